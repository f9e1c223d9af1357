/*
 * Tests the binary record schema on a small object graph of its own, Note, Box and Gauge, which no
 * other file uses. Each type gets an entity class of getter and setter lambdas. TestSchema maps
 * each property to a tag from 10 to 21, and objects are written with serialize or
 * serializeDelimited and read back with parse, parseDelimited or parseNextObjectIn. The writing
 * tests pin exact bytes, and the reading tests cover ends of data, malformed or deeply nested
 * input, memory use and mutated records. The last tests cover the Snappy compression that wraps
 * delimited record streams, including large blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "documents/records/BPDataAdditions.h"
#include "documents/records/BPDocumentSchema.h"
#include "support/ChildProcess.h"

namespace {

// --- A small object graph of its own ---

struct Note {
    // An optional member is left out of a record while empty; integerValue has no empty state, so
    // its tag is written even when it is 0.
    std::optional<std::string> name;
    std::optional<std::string> stringValue;
    std::optional<Date> dateValue;
    std::int64_t integerValue = 0;
};

// Box can hold any records: items holds several, child holds one, so chains of boxes reach the
// nesting limit.
struct Box {
    std::optional<std::vector<BPObject>> items;
    BPObject child;
    std::optional<std::string> label;
};

// Gauge carries one property of each remaining value kind: double, unsigned, BOOL, data, and an
// immutable array.
struct Gauge {
    double weight = 0;
    std::uint64_t count = 0;
    bool flag = false;
    std::optional<Data> blob;
    std::optional<std::vector<BPObject>> tags;
};

// No entity class describes this type, so writing it must fail.
struct Unmapped {};

using K = BPPropertyKind;

// The getter turns an empty optional into an empty value; the setter accepts only a string value
// and returns false for anything else, leaving the member unchanged.
template <class T>
void stringProperty(BPEntityClass& c, const char* name, std::optional<std::string> T::*m) {
    c.property<T>(
        name, K::String, [m](const T& o) { return BPValueFromOptionalString(o.*m); },
        [m](T& o, BPValue&& v) {
            auto s = std::get_if<std::string>(&v);
            if (s) o.*m = *s;
            return s != nullptr;
        });
}

// The kind picks Array or MutableArray, and the schema's mapping functions check it: mapping
// Box.items, a MutableArray, as an array stops the process.
template <class T>
void arrayProperty(BPEntityClass& c, const char* name, K kind, std::optional<std::vector<BPObject>> T::*m) {
    c.property<T>(
        name, kind, [m](const T& o) -> BPValue { return o.*m ? BPValue(*(o.*m)) : BPValue(); },
        [m](T& o, BPValue&& v) {
            auto a = std::get_if<std::vector<BPObject>>(&v);
            if (a) o.*m = *a;
            return a != nullptr;
        });
}

// Built once on first call and returned by reference, so TestSchema's mappings and each test share
// one class object.
const BPEntityClass& noteClass() {
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<Note>("Note");
        stringProperty(c, "name", &Note::name);
        stringProperty(c, "stringValue", &Note::stringValue);
        // The date setter takes the stored Date as it is; seconds are cut to whole ones by the
        // schema, not here.
        c.property<Note>(
            "dateValue", K::Date, [](const Note& n) -> BPValue { return n.dateValue ? BPValue(*n.dateValue) : BPValue(); },
            [](Note& n, BPValue&& v) {
                n.dateValue = std::get<Date>(v);
                return true;
            });
        // The integer getter never returns an empty value, which is why 0 still gets written.
        c.property<Note>(
            "integerValue", K::Long, [](const Note& n) -> BPValue { return n.integerValue; },
            [](Note& n, BPValue&& v) {
                n.integerValue = *BPValueInteger(v);
                return true;
            });
        return c;
    }();
    return c;
}

const BPEntityClass& boxClass() {
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<Box>("Box");
        arrayProperty(c, "items", K::MutableArray, &Box::items);
        c.property<Box>(
            "child", K::Object, [](const Box& b) -> BPValue { return b.child ? BPValue(b.child) : BPValue(); },
            [](Box& b, BPValue&& v) {
                b.child = std::get<BPObject>(v);
                return true;
            });
        stringProperty(c, "label", &Box::label);
        return c;
    }();
    return c;
}

const BPEntityClass& gaugeClass() {
    static const BPEntityClass c = [] {
        auto c = BPEntityClass::describing<Gauge>("Gauge");
        c.property<Gauge>(
            "weight", K::Double, [](const Gauge& g) -> BPValue { return g.weight; },
            [](Gauge& g, BPValue&& v) {
                g.weight = *BPValueDouble(v);
                return true;
            });
        c.property<Gauge>(
            "count", K::UnsignedLong, [](const Gauge& g) -> BPValue { return g.count; },
            [](Gauge& g, BPValue&& v) {
                g.count = *BPValueUnsigned(v);
                return true;
            });
        // The flag is handed over as an unsigned 0 or 1, and any nonzero value read back counts as
        // true.
        c.property<Gauge>(
            "flag", K::Bool, [](const Gauge& g) -> BPValue { return std::uint64_t(g.flag); },
            [](Gauge& g, BPValue&& v) {
                g.flag = *BPValueUnsigned(v) != 0;
                return true;
            });
        c.property<Gauge>(
            "blob", K::Data, [](const Gauge& g) -> BPValue { return g.blob ? BPValue(*g.blob) : BPValue(); },
            [](Gauge& g, BPValue&& v) {
                g.blob = std::get<Data>(v);
                return true;
            });
        arrayProperty(c, "tags", K::Array, &Gauge::tags);
        return c;
    }();
    return c;
}

// One tag per property, 10 to 21; tags below 10 are reserved, and the next free tag is 22.
class TestSchema : public BPDocumentSchema {
public:
    TestSchema() {
        mapNSMutableArrayProperty("items", 10, boxClass());
        mapNSStringProperty("name", 11, noteClass());
        mapNSStringProperty("stringValue", 12, noteClass());
        mapNSDateWithSecondsPrecisionProperty("dateValue", 13, noteClass());
        mapNSIntegerProperty("integerValue", 14, noteClass());
        mapObjectProperty("child", 15, boxClass());
        mapNSStringProperty("label", 16, boxClass());
        mapDoubleProperty("weight", 17, gaugeClass());
        mapNSUIntegerProperty("count", 18, gaugeClass());
        mapBOOLProperty("flag", 19, gaugeClass());
        mapNSDataProperty("blob", 20, gaugeClass());
        mapNSArrayProperty("tags", 21, gaugeClass());
    }
};

// Each int is cut to its low byte.
Data bytes(std::initializer_list<int> list) {
    Data d;
    for (int b : list) d.push_back(static_cast<std::uint8_t>(b));
    return d;
}

std::string hex(const Data& d) { return fcHexadecimalString(d); }

// Sets only the name and the integer, so the string and date stay nil and unwritten.
BPObject note(std::optional<std::string> name, std::int64_t integerValue = 0) {
    auto n = std::make_shared<Note>();
    n->name = std::move(name);
    n->integerValue = integerValue;
    return BPObject::of(n);
}

BPObject box(std::vector<BPObject> items) {
    auto b = std::make_shared<Box>();
    b->items = std::move(items);
    return BPObject::of(b);
}

std::string message(const Error& e) { return e.localizedDescription(); }

}  // namespace

// --- Writing ---

TEST(BPDocumentSchema, RecordLayoutMatchesTheFormat) {
    // Tracing 0b036162630e0a00: tag 11 (name), count 3, "abc"; tag 14 (integerValue), 0a, the
    // zigzag form of 5; then the end byte 0.
    TestSchema schema;
    // A note with a name and an integer; the nil string and date are left out.
    EXPECT_EQ(hex(*schema.serialize(note("abc", 5))), "0b036162630e0a00");
    // In an array property: the count, the element records, then the end byte.
    EXPECT_EQ(hex(*schema.serialize(box({note("abc", 5)}))), "0a010b036162630e0a0000");
    // An empty string is written with a zero count; an empty array as its count 0.
    EXPECT_EQ(hex(*schema.serialize(note(""))), "0b000e0000");
    EXPECT_EQ(hex(*schema.serialize(box({}))), "0a0000");
    // A string element is a string record.
    EXPECT_EQ(hex(*schema.serialize(box({BPObject::string("hi")}))), "0a010202686900" "00");

    // Scalars of every kind: double little-endian, unsigned varint, one BOOL byte, data.
    auto g = std::make_shared<Gauge>();
    // 1.5 is the eight bytes 000000000000f83f, 300 the varint ac 02, true the single byte 01, and
    // the blob its count 02 then de ad; tags stays nil and has no tag.
    g->weight = 1.5;
    g->count = 300;
    g->flag = true;
    g->blob = bytes({0xde, 0xad});
    EXPECT_EQ(hex(*schema.serialize(BPObject::of(g))), "11000000000000f83f" "12ac02" "1301" "1402dead" "00");
}

TEST(BPDocumentSchema, AllNilRecordIsTheEmptyMarkerAndReadsBackBetweenOtherRecords) {
    TestSchema schema;
    auto empty = std::make_shared<Box>();
    // A box with every property nil has nothing to write, so it becomes the marker 01, a tag of
    // its class (10, Box.items), then the end byte.
    EXPECT_EQ(hex(*schema.serialize(BPObject::of(empty))), "010a00");

    // The marker inside an array, followed by another element, inside a box
    // followed by a further property; then a second record in the same stream.
    auto outer = std::make_shared<Box>();
    // The marker is the first array element, so the reader must return to the array, read the note
    // after it and then the label.
    outer->items = std::vector<BPObject>{BPObject::of(std::make_shared<Box>()), note("n")};
    outer->label = "after";
    // The middle record of the stream is a bare marker.
    auto stream = schema.serializeDelimited({BPObject::of(outer), BPObject::of(std::make_shared<Box>()), note("x")});
    ASSERT_TRUE(stream);

    Error error;
    auto objects = schema.parseDelimited(*stream, &error);
    ASSERT_TRUE(objects) << error.description();
    ASSERT_EQ(objects->size(), 3u);
    auto readOuter = (*objects)[0].exactly<Box>();
    ASSERT_TRUE(readOuter);
    ASSERT_EQ(readOuter->items->size(), 2u);
    auto inner = (*readOuter->items)[0].exactly<Box>();
    ASSERT_TRUE(inner);
    // A box read from the marker keeps items nil rather than an empty array.
    EXPECT_FALSE(inner->items);
    EXPECT_EQ((*readOuter->items)[1].exactly<Note>()->name, "n");
    EXPECT_EQ(readOuter->label, "after");
    EXPECT_TRUE((*objects)[1].is<Box>());
    EXPECT_EQ((*objects)[2].exactly<Note>()->name, "x");
}

TEST(BPDocumentSchema, DatesKeepWholeSecondsSince1970) {
    TestSchema schema;
    struct Case {
        double since1970;
        double readBack;
    } cases[] = {{1.9, 1}, {-0.5, 0}, {-86400 * 365.0, 0}, {1700000000.75, 1700000000}, {NAN, 0}};
    for (const auto& c : cases) {
        auto n = std::make_shared<Note>();
        n->dateValue = Date::fromTimeIntervalSince1970(c.since1970);
        Error error;
        auto read = schema.parse(*schema.serialize(BPObject::of(n)), &error).exactly<Note>();
        ASSERT_TRUE(read) << error.description();
        EXPECT_EQ(read->dateValue->timeIntervalSince1970(), c.readBack) << c.since1970;
    }
}

TEST(BPDocumentSchema, RoundTripKeepsEveryValueType) {
    TestSchema schema;
    auto g = std::make_shared<Gauge>();
    g->weight = -0.1;
    // These values push every kind to its edge: the largest unsigned value is a ten-byte varint,
    // the smallest int64 is written zigzagged, and an empty blob must come back as empty data, not
    // nil.
    g->count = std::numeric_limits<std::uint64_t>::max();
    g->flag = true;
    g->blob = Data();
    // "ä" is two UTF-8 bytes, and a plain string and a note share one Array property.
    g->tags = std::vector<BPObject>{BPObject::string("ä"), note("n", std::numeric_limits<std::int64_t>::min())};
    auto b = std::make_shared<Box>();
    b->child = BPObject::of(g);
    b->items = std::vector<BPObject>{};

    Error error;
    auto read = schema.parse(*schema.serialize(BPObject::of(b)), &error).exactly<Box>();
    ASSERT_TRUE(read) << error.description();
    auto rg = read->child.exactly<Gauge>();
    ASSERT_TRUE(rg);
    EXPECT_EQ(rg->weight, -0.1);
    EXPECT_EQ(rg->count, g->count);
    EXPECT_TRUE(rg->flag);
    EXPECT_EQ(rg->blob, Data());
    ASSERT_EQ(rg->tags->size(), 2u);
    EXPECT_EQ(*(*rg->tags)[0].exactly<std::string>(), "ä");
    EXPECT_EQ((*rg->tags)[1].exactly<Note>()->integerValue, std::numeric_limits<std::int64_t>::min());
    // An empty items array is written as a zero count and comes back present but empty.
    EXPECT_TRUE(read->items && read->items->empty());
}

TEST(BPDocumentSchema, WriteFailures) {
    TestSchema schema;
    Error error;
    // One unmapped element fails the whole write, and the message names the C++ type as the type
    // information gives it.
    EXPECT_FALSE(schema.serialize(box({BPObject::of(std::make_shared<Unmapped>())}), &error));
    EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain);
    EXPECT_EQ(error.code(), -1);
    EXPECT_EQ(message(error), "No properties defined in schema for class: (anonymous namespace)::Unmapped");

    // A nil object anywhere in a delimited list fails the list.
    EXPECT_FALSE(schema.serializeDelimited({note("a"), BPObject()}, &error));
    EXPECT_EQ(message(error), "Object to serialize must not be nil.");
}

TEST(BPDocumentSchema, NestingDepthIsTheSameLimitForWritingAndReading) {
    TestSchema schema;
    // Builds `records` boxes, each the child of the one before; the innermost gets a label so it
    // is an ordinary record, not the all-nil marker.
    auto chain = [](int records) {
        auto top = std::make_shared<Box>();
        auto at = top;
        for (int i = 1; i < records; ++i) {
            auto next = std::make_shared<Box>();
            at->child = BPObject::of(next);
            at = next;
        }
        at->label = "bottom";
        return top;
    };
    // Levels 0 to kBPMaxNestingDepth are allowed.
    Error error;
    // With kBPMaxNestingDepth + 1 records the innermost sits at level kBPMaxNestingDepth, the
    // deepest allowed, and the reader accepts what the writer produced.
    auto deepest = schema.serialize(BPObject::of(chain(kBPMaxNestingDepth + 1)), &error);
    ASSERT_TRUE(deepest) << error.description();
    EXPECT_TRUE(schema.parse(*deepest, &error)) << error.description();

    EXPECT_FALSE(schema.serialize(BPObject::of(chain(kBPMaxNestingDepth + 2)), &error));
    EXPECT_EQ(message(error), "Objects nested deeper than 128 levels cannot be written.");

    // A cycle is refused the same way instead of recursing forever.
    auto cyclic = std::make_shared<Box>();
    // The box is its own child, so writing never reaches a bottom and has to stop at the depth
    // limit.
    cyclic->child = BPObject::of(cyclic);
    EXPECT_FALSE(schema.serialize(BPObject::of(cyclic), &error));
    // Clearing the child breaks the box's reference to itself.
    cyclic->child = BPObject();
}

TEST(BPDocumentSchema, NextAvailableTag) {
    BPDocumentSchema empty;
    // An empty schema offers the first unreserved tag, 10; TestSchema's highest tag is 21, so it
    // offers 22.
    EXPECT_EQ(empty.nextAvailableTag_useForTransientDocumentsOnly(), 10);
    TestSchema schema;
    EXPECT_EQ(schema.nextAvailableTag_useForTransientDocumentsOnly(), 22);
}

TEST(BPDocumentSchemaDeathTest, WrongMappingsStopTheProcess) {
    // The threadsafe style runs each death check in a freshly started test binary instead of a
    // plain fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::function<void(BPDocumentSchema&)> map;
        const char* message;
    } cases[] = {
        {[](BPDocumentSchema& s) { s.mapNSStringProperty("", 20, noteClass()); },
         "ERROR: Property name and entity class are required"},
        {[](BPDocumentSchema& s) { s.mapNSStringProperty("name", 9, noteClass()); },
         "ERROR: The tag '9' is within the range of reserved tags and cannot be used for: Note/name"},
        {[](BPDocumentSchema& s) { s.mapNSStringProperty("label", 11, boxClass()); },
         "ERROR: The tag '11' is already defined for: Note/name and cannot be used for: Box/label"},
        {[](BPDocumentSchema& s) { s.mapNSIntegerProperty("name", 30, noteClass()); },
         "ERROR: The property 'Note.name' is not of type: 3!"},
        {[](BPDocumentSchema& s) { s.mapNSArrayProperty("items", 30, boxClass()); },
         "ERROR: The property 'Box.items' is not of type: 1!"},
        {[](BPDocumentSchema& s) { s.mapNSStringProperty("missing", 30, noteClass()); },
         "ERROR: The property 'Note.missing' is not of type: 0!"},
    };
    // Each case gets a fresh TestSchema, so its only clash is with the tags TestSchema already
    // holds, such as 11 for Note/name. The "type" number in three messages is the kind the mapping
    // function requires.
    for (const auto& c : cases) {
        TestSchema schema;
        EXPECT_DEATH(c.map(schema), c.message);
    }
}

// --- Reading ---

TEST(BPDocumentSchema, ParsesTheFormatsExampleRecords) {
    TestSchema schema;
    Error error;
    // These are the bytes RecordLayoutMatchesTheFormat writes for a box holding one note.
    auto b = schema.parse(bytes({0x0a, 0x01, 0x0b, 0x03, 0x61, 0x62, 0x63, 0x0e, 0x0a, 0x00, 0x00}), &error)
                 .exactly<Box>();
    ASSERT_TRUE(b) << error.description();
    ASSERT_EQ(b->items->size(), 1u);
    auto n = (*b->items)[0].exactly<Note>();
    EXPECT_EQ(n->name, "abc");
    EXPECT_EQ(n->integerValue, 5);
    EXPECT_FALSE(n->stringValue);
}

TEST(BPDocumentSchema, EndsOfDataAndRecords) {
    TestSchema schema;
    Error error;
    // Data ending between two properties gives the object read so far.
    auto n = schema.parse(bytes({0x0b, 0x01, 0x61}), &error).exactly<Note>();
    ASSERT_TRUE(n);
    EXPECT_FALSE(error);
    EXPECT_EQ(n->name, "a");
    // No data, or an end byte where a record would begin: no object, no error.
    EXPECT_FALSE(schema.parse(Data(), &error));
    EXPECT_FALSE(error);
    // After the first record's end byte, a 00 where the next record would begin ends the list, so
    // the record after it is never read.
    auto list = schema.parseDelimited(bytes({0x0b, 0x01, 0x61, 0x00, 0x00, 0x0b, 0x01, 0x62, 0x00}), &error);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->size(), 1u);

    // Several records of one buffer are read by passing the offset on.
    Data two = bytes({0x0b, 0x01, 0x61, 0x00, 0x0a, 0x00, 0x00});
    // The note takes the 4 bytes 0b 01 61 00; the box 0a 00 00 reads items as an empty array and
    // ends at offset 7.
    std::size_t offset = 0;
    EXPECT_TRUE(schema.parseNextObjectIn(two, offset).is<Note>());
    EXPECT_EQ(offset, 4u);
    EXPECT_TRUE(schema.parseNextObjectIn(two, offset).is<Box>());
    EXPECT_EQ(offset, 7u);

    // An empty list writes, compresses and parses as nothing.
    auto compressed = schema.serializeDelimitedAndCompress({});
    ASSERT_TRUE(compressed);
    EXPECT_TRUE(compressed->empty());
    EXPECT_TRUE(schema.parseDelimited(*BPSnappy::uncompressData(*compressed))->empty());
}

TEST(BPDocumentSchema, ParseDelimitedLeavesTheCallersErrorAloneOnSuccess) {
    TestSchema schema;
    // The error is set beforehand, so a success that wrote to it would show here.
    Error error("Earlier", 7);
    EXPECT_TRUE(schema.parseDelimited(bytes({0x0b, 0x00, 0x00}), &error));
    EXPECT_EQ(error.domain(), "Earlier");
}

// Every malformed record fails with a record-layer error: no crash, no huge
// allocation, no object.
TEST(BPDocumentSchema, HostileRecordsFailCleanly) {
    TestSchema schema;
    // Builds `times` copies of `unit` followed by `tail`, which gives nesting 10000 levels deep.
    auto repeat = [](Data unit, std::size_t times, Data tail) {
        Data d;
        for (std::size_t i = 0; i < times; ++i) d.insert(d.end(), unit.begin(), unit.end());
        d.insert(d.end(), tail.begin(), tail.end());
        return d;
    };
    struct Case {
        const char* what;
        Data data;
        std::string message;  // the start of the error's description
    } cases[] = {
        {"string ends early", bytes({0x0b, 0x05, 0x61, 0x62}), "Error parsing binary data: "},
        {"string count near 2^63", bytes({0x0b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f, 0x61}),
         "Error parsing binary data: "},
        {"data count of 2^64-1", bytes({0x14, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
         "Error parsing binary data: "},
        {"array count of 2^32", bytes({0x0a, 0x80, 0x80, 0x80, 0x80, 0x10, 0x0b, 0x00, 0x00}),
         "Error parsing binary data: "},
        {"double ends early", bytes({0x11, 0x00, 0x00, 0x00}), "Error parsing binary data: "},
        {"varint of 11 bytes", bytes({0x0e, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
         "Error parsing binary data: "},
        {"varint ends early", bytes({0x0e, 0x80}), "Error parsing binary data: "},
        {"empty marker ends early", bytes({0x01, 0x0b}), "Error parsing binary data: "},
        {"reserved tag", bytes({0x05}), "Unsupported tag: 5"},
        {"unmapped tag", bytes({0x0b, 0x00, 0xc8, 0x00}), "Unsupported tag: 200"},
        {"empty marker of unknown class", bytes({0x01, 0x63, 0x00}),
         "No tag definition found for tag: 99 when reading all nil-property entity"},
        {"bytes that are not UTF-8", bytes({0x0b, 0x02, 0xc3, 0x28, 0x00}), "No value for tag: 11/Note/name"},
        {"tag of another class", bytes({0x0b, 0x01, 0x61, 0x0a, 0x00, 0x00}),
         "Expected tag for class: Note, but got tag: 10/Box/items"},
        {"string record with a property", bytes({0x02, 0x01, 0x61, 0x0b, 0x01, 0x61, 0x00}),
         "Expected tag for class: NSString, but got tag: 11/Note/name"},
        {"nested record that is empty", bytes({0x0f, 0x00, 0x00}), "No value for tag: 15/Box/child"},
        {"array element that is empty", bytes({0x0a, 0x01, 0x00, 0x00}), "No value for tag: 10/Box/items"},
        {"objects nested 10000 deep", repeat(bytes({0x0f}), 10000, bytes({0x10, 0x00})),
         "Records nested deeper than 128 levels."},
        {"arrays nested 10000 deep", repeat(bytes({0x0a, 0x01}), 10000, bytes({0x0a, 0x00})),
         "Records nested deeper than 128 levels."},
    };
    // Each input must fail twice: as one record read from offset 0, with the domain, code -1 and
    // message prefix checked, and as a delimited list.
    for (const auto& c : cases) {
        Error error;
        std::size_t offset = 0;
        EXPECT_FALSE(schema.parseNextObjectIn(c.data, offset, &error)) << c.what;
        EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain) << c.what;
        EXPECT_EQ(error.code(), -1) << c.what;
        EXPECT_EQ(message(error).substr(0, c.message.size()), c.message) << c.what << ": " << message(error);
        EXPECT_FALSE(schema.parseDelimited(c.data)) << c.what;
    }
}

TEST(BPDocumentSchema, ArrayCountsThatTheBytesCouldHoldClaimNoMemoryBeforeTheirElements) {
    // Arrays nested 60 deep, each counting every byte after its count, the
    // innermost element empty: the reading must fail on that element, not
    // on memory claimed for elements that never come (60 x 512 KB counts would
    // claim gigabytes).
    constexpr std::size_t kSize = 512 * 1024;
    constexpr std::size_t kLevels = 60;
    // The buffer is zero-filled, and the 60 levels take bytes 0 to 239, so the innermost element
    // starts with a 0 end byte and is empty.
    Data d(kSize, 0);
    for (std::size_t i = 0; i < kLevels; ++i) {
        const std::size_t at = i * 4;
        // Each count is the number of bytes after it; level 0 has 524288 − 4 = 524284, written as
        // the three-byte varint fc ff 1f.
        const std::size_t count = kSize - (at + 4);
        d[at] = 0x0a;  // Box.items: the element is a box whose first tag is items again
        d[at + 1] = static_cast<std::uint8_t>((count & 0x7f) | 0x80);
        d[at + 2] = static_cast<std::uint8_t>(((count >> 7) & 0x7f) | 0x80);
        d[at + 3] = static_cast<std::uint8_t>(count >> 14);
    }
    // The parse runs in a child process limited to 256 MiB, and the lambda returns true only when
    // it fails with the empty-element error.
    auto outcome = memorant_test::runInChildWithMemoryBudget(256u << 20, [&] {
        TestSchema schema;
        Error error;
        std::size_t offset = 0;
        if (schema.parseNextObjectIn(d, offset, &error)) return false;
        return message(error) == "No value for tag: 10/Box/items";
    });
    // The child must exit normally with status 0; running out of memory or crashing shows up here.
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.status, 0);
}

// Every prefix and every single-byte change of a record that uses all value
// types parses to an object or fails with an error, never both, never a crash.
TEST(BPDocumentSchema, TruncatedAndAlteredRecordsNeverCrash) {
    TestSchema schema;
    auto g = std::make_shared<Gauge>();
    g->weight = 2.25;
    g->count = 70000;
    g->blob = bytes({1, 2, 3});
    g->tags = std::vector<BPObject>{BPObject::string("t")};
    auto n = std::make_shared<Note>();
    n->name = "name";
    n->stringValue = "value";
    n->dateValue = Date::fromTimeIntervalSince1970(1e9);
    n->integerValue = -42;
    auto inner = std::make_shared<Box>();
    inner->label = "inner";
    auto b = std::make_shared<Box>();
    b->items = std::vector<BPObject>{BPObject::of(n), BPObject::string("s"), BPObject::of(g)};
    b->child = BPObject::of(inner);
    b->label = "outer";
    // The record holds every value kind: strings, a date, a negative integer, a double, an
    // unsigned count, data, both array kinds, a nested object and a string element.
    const Data record = *schema.serialize(BPObject::of(b));

    auto check = [&](const Data& data, const std::string& what) {
        Error error;
        BPObject object = schema.parse(data, &error);
        EXPECT_FALSE(object && error) << what;
        // Only empty data or data starting with the end byte may give neither an object nor an
        // error, as EndsOfDataAndRecords shows.
        EXPECT_TRUE(object || error || data.empty() || data[0] == 0) << what;
        if (error) {
            EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain) << what;
        }
    };
    // Every length short of the whole record is tried.
    for (std::size_t length = 0; length < record.size(); ++length)
        check(Data(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length)),
              "prefix of " + std::to_string(length));
    for (std::size_t i = 0; i < record.size(); ++i) {
        // The values are the end byte, the marker, a string record, the Box.items and Box.child
        // tags, and the varint edges 7f, 80 and ff.
        for (std::uint8_t value : {0x00, 0x01, 0x02, 0x0a, 0x0f, 0x7f, 0x80, 0xff}) {
            Data altered = record;
            altered[i] = value;
            check(altered, "byte " + std::to_string(i) + " = " + std::to_string(value));
        }
    }
}

// --- Snappy ---

TEST(BPSnappy, CompressesOneRawBlockAndRefusesDamagedOnes) {
    Data plain;
    // 5000 bytes of "flashcard" repeated, so the block is mostly copies.
    for (int i = 0; i < 5000; ++i) plain.push_back(static_cast<std::uint8_t>("flashcard"[i % 9]));
    auto block = BPSnappy::compressData(plain);
    ASSERT_TRUE(block);
    // A raw block begins with the varint of the uncompressed length (5000 = 88 27).
    EXPECT_EQ((*block)[0], 0x88);
    EXPECT_EQ((*block)[1], 0x27);
    EXPECT_EQ(*BPSnappy::uncompressData(*block), plain);

    // The block may follow other bytes that are skipped.
    Data prefixed = bytes({0xaa, 0xbb});
    prefixed.insert(prefixed.end(), block->begin(), block->end());
    // Offset 2 skips aa bb; an offset at the very end gives empty data.
    EXPECT_EQ(*BPSnappy::uncompressData(prefixed, 2), plain);
    EXPECT_TRUE(BPSnappy::uncompressData(prefixed, prefixed.size())->empty());
    EXPECT_TRUE(BPSnappy::uncompressData(Data())->empty());
    EXPECT_TRUE(BPSnappy::compressData(Data())->empty());

    Data truncated(block->begin(), block->end() - 3);
    // 05 states 5 bytes, then ff is a 64-byte copy whose four offset bytes ff ff ff ff reach
    // before the start of the output.
    Data garbage = bytes({0x05, 0xff, 0xff, 0xff, 0xff, 0xff});
    // A stated length of 2^40 bytes for a block of 7 bytes.
    Data impossible = bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 0x00});
    // A stated length that the elements do not fill.
    Data shortElements = bytes({0x0a, 0x08, 'a', 'b', 'c'});
    // A length varint of ten bytes.
    Data overlongLength = bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01});
    // Each failure reports the full input size in its message.
    for (const Data* bad : {&truncated, &garbage, &impossible, &shortElements, &overlongLength}) {
        Error error;
        EXPECT_FALSE(BPSnappy::uncompressData(*bad, &error)) << hex(*bad);
        EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain);
        EXPECT_EQ(message(error), "Failed to uncompress " + std::to_string(bad->size()) + " bytes.");
    }
    Error error;
    // Offset 1 starts at bb, so the block is read from the wrong byte.
    EXPECT_FALSE(BPSnappy::uncompressData(prefixed, 1, &error));
    EXPECT_EQ(message(error), "Failed to uncompress " + std::to_string(prefixed.size()) + " bytes.");
}

// Large blocks are uncompressed in pieces on several threads: what comes out
// is what one pass gives, whether the encoder's copies stay within its 64 KiB
// pieces (Snappy's) or reach back across them, and a damaged one fails.
TEST(BPSnappy, LargeBlocksUncompressWholeInPiecesAndDamagedOnesFail) {
    // Cards' texts, about 12 MiB: numbers make literals between the copies.
    Data cards;
    // Texts are added until they reach 12 MiB; i * 7919 % 1000003 keeps the numbers varied, so
    // literals break up the copies.
    for (int i = 0; cards.size() < (std::size_t{12} << 20); ++i) {
        const std::string card = "Question " + std::to_string(i * 7919 % 1000003) + ": what is <b>this</b>?\x01Answer " +
                                  std::to_string(i) + " with a few more words\x02";
        cards.insert(cards.end(), card.begin(), card.end());
    }
    auto compressed = BPSnappy::compressData(cards);
    ASSERT_TRUE(compressed);
    Data prefixed = bytes({0x01, 0x02, 0x03});
    prefixed.insert(prefixed.end(), compressed->begin(), compressed->end());
    // uncompressBlock skips the 3 prefix bytes and returns a block compared against the input byte
    // for byte.
    auto block = BPSnappy::uncompressBlock(prefixed, 3);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->size(), cards.size());
    EXPECT_TRUE(std::equal(cards.begin(), cards.end(), block->data()));

    // Another encoder's: a 64 KiB literal, then 64-byte copies each from
    // 64 KiB back, up to 8 MiB: no piece can be cut out on its own.
    constexpr std::size_t piece = 65536, total = std::size_t{8} << 20;
    Data reaching;
    // Writes the stated length as a varint: 8388608 is 2^23, giving 80 80 80 04.
    for (std::size_t value = total; ; value >>= 7) {
        reaching.push_back(static_cast<std::uint8_t>(value >= 0x80 ? (value & 0x7F) | 0x80 : value));
        if (value < 0x80) break;
    }
    Data literal(piece);
    for (std::size_t i = 0; i < piece; ++i) literal[i] = static_cast<std::uint8_t>(i * 31 + i / 256);
    reaching.insert(reaching.end(), {0xf4, 0xff, 0xff});  // a literal of 65536 bytes (length - 1 in two bytes)
    reaching.insert(reaching.end(), literal.begin(), literal.end());
    // (8388608 − 65536) / 64 = 130048 copies; in each, tag ff means a 64-byte copy with a
    // four-byte offset, and 00 00 01 00 little-endian is 65536.
    for (std::size_t out = piece; out < total; out += 64)
        reaching.insert(reaching.end(), {0xff, 0x00, 0x00, 0x01, 0x00});  // copy 64 bytes from 65536 back
    auto repeated = BPSnappy::uncompressData(reaching);
    ASSERT_TRUE(repeated);
    ASSERT_EQ(repeated->size(), total);
    // Every 64 KiB of output must repeat the literal exactly.
    for (std::size_t at = 0; at < total; at += piece)
        ASSERT_TRUE(std::equal(literal.begin(), literal.end(), repeated->begin() + static_cast<std::ptrdiff_t>(at)))
            << at;

    // Cut short, a copy from before the start, a length it does not fill.
    Data truncated(compressed->begin(), compressed->end() - 100);
    Data tooFarBack = reaching;
    // Index size − 5000 + 4 is the top offset byte of the 1000th copy from the end; that copy
    // writes at 8388608 − 64000 = 8324608, which is far less than 16842752.
    tooFarBack[reaching.size() - 5 * 1000 + 4] = 0x01;  // a copy near the end from 16,842,752 back
    Data shortOfLength = reaching;
    // Dropping the last copy leaves the output 64 bytes short of the stated 8 MiB.
    shortOfLength.resize(reaching.size() - 5);
    for (const Data* bad : {&truncated, &tooFarBack, &shortOfLength}) {
        Error error;
        // uncompressBlock with offset 0 must fail with the same message as uncompressData.
        EXPECT_FALSE(BPSnappy::uncompressBlock(*bad, 0, &error));
        EXPECT_EQ(message(error), "Failed to uncompress " + std::to_string(bad->size()) + " bytes.");
    }
}
