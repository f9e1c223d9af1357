/*
 * Turns objects into tagged binary records and back, and compresses and uncompresses those records
 * with Snappy. Mapping calls bind each property of an entity class to a one-byte tag and a value
 * type. They fill three tables that every later write and read consults: definitions by tag,
 * definitions by class in mapping order, and a built-in definition for bare strings. Writing walks
 * an object's definitions and emits a tag and value for each, then an end byte, recursing into
 * nested objects and arrays. Reading runs a Reader over a moving offset that rebuilds the object
 * from the class of its first tag, and large Snappy blocks are checked and cut in one pass, then
 * uncompressed in segments on several threads.
 */
#include "documents/records/BPDocumentSchema.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include <snappy-sinksource.h>
#include <snappy.h>

#include "model/TWErrorAdditions.h"
#include "model/TWLogger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Format.h"

namespace {

// The most elements an array read from a file has room made for before they
// are read; beyond it the array grows with the elements really there.
constexpr std::uint64_t kMaxArrayReservation = 4096;

// Every read and write failure in this file carries BPBinaryProtocolErrorDomain and code -1; only
// the message tells them apart.
Error protocolError(const std::string& message) { return twErrorWithDomain(BPBinaryProtocolErrorDomain, -1, message); }

// A wrong mapping is a programming error in a fixed table: log it and stop.
[[noreturn]] void mappingFailure(const std::string& message) {
    // The message names the class, property and tag at fault, so it is logged before the process
    // stops.
    TWLogError("%@", message);
    std::abort();
}

// The built-in string definition has no entity class, so this gives a null pointer for it instead
// of dereferencing null.
const char* nameOf(const BPEntityClass* c) { return c ? c->name().c_str() : nullptr; }

}  // namespace

// --- Tag definitions ---

BPDocumentTagDefinition BPDocumentTagDefinition::definitionWithTag(std::uint8_t tag, std::uint64_t type,
                                                                   std::optional<std::string> propertyName,
                                                                   const BPEntityClass* entityClass) {
    // The property description is looked up once, here at mapping time, so later gets and sets
    // never search by name. It stays unset when there is no class or no property name, as with the
    // string record definition.
    BPDocumentTagDefinition d;
    d.tag_ = tag;
    d.type_ = type;
    d.propertyName_ = std::move(propertyName);
    d.entityClass_ = entityClass;
    if (entityClass && d.propertyName_) d.property_ = entityClass->declaredProperty(*d.propertyName_);
    return d;
}

// --- Mapping ---

BPDocumentSchema::BPDocumentSchema() {
    // Built-in definition so a bare std::string can be written and read without any mapping call.
    // It goes only into stringTagDefinitions_ and never into the by-tag table, so Reader
    // special-cases BPTagStringRecord.
    definitions_.push_back(
        BPDocumentTagDefinition::definitionWithTag(BPTagStringRecord, BPTagTypeString, std::nullopt, nullptr));
    stringTagDefinitions_.push_back(&definitions_.back());
}

BPDocumentSchema::~BPDocumentSchema() = default;

// Each map call only picks the tag type; _mappProperty checks that the property's declared kind
// fits that type.
void BPDocumentSchema::mapNSStringProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeString, tag, c);
}
void BPDocumentSchema::mapNSArrayProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeArray, tag, c);
}
void BPDocumentSchema::mapDoubleProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeDouble, tag, c);
}
void BPDocumentSchema::mapNSIntegerProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeInteger, tag, c);
}
void BPDocumentSchema::mapNSUIntegerProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeUnsignedInteger, tag, c);
}
void BPDocumentSchema::mapNSDateWithSecondsPrecisionProperty(const std::string& p, std::uint8_t tag,
                                                             const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeDateWithSecondsPrecision, tag, c);
}
void BPDocumentSchema::mapNSMutableArrayProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeMutableArray, tag, c);
}
void BPDocumentSchema::mapObjectProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeObject, tag, c);
}
void BPDocumentSchema::mapBOOLProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeBool, tag, c);
}
void BPDocumentSchema::mapNSDataProperty(const std::string& p, std::uint8_t tag, const BPEntityClass& c) {
    _mappProperty(p, BPTagTypeData, tag, c);
}

// Checks run in order: both names are present, the tag is not reserved, the tag is still free, and
// the property is declared with a kind that fits. Any failed check aborts the process. On success
// the definition is entered by tag and appended to its class's list.
void BPDocumentSchema::_mappProperty(const std::string& property, std::uint64_t type, std::uint8_t tag,
                                     const BPEntityClass& entityClass) {
    if (property.empty() || entityClass.name().empty())
        mappingFailure("ERROR: Property name and entity class are required");
    if (tag < BPFirstMappableTag)
        mappingFailure(stringWithFormat("ERROR: The tag '%d' is within the range of reserved tags and cannot be used "
                                        "for: %@/%@",
                                        static_cast<int>(tag), entityClass.name(), property));
    // A tag is unique across all classes, not just within one, because a reader finds the class
    // from the tag alone.
    if (const BPDocumentTagDefinition* existing = tagDefinitionByTag_[tag])
        mappingFailure(stringWithFormat("ERROR: The tag '%d' is already defined for: %@/%@ and cannot be used for: "
                                        "%@/%@",
                                        static_cast<int>(tag), nameOf(existing->entityClass()),
                                        existing->propertyName(), entityClass.name(), property));
    const BPPropertyDescription* declared = entityClass.declaredProperty(property);
    if (!declared || !_verifyType(type, *declared))
        mappingFailure(stringWithFormat("ERROR: The property '%@.%@' is not of type: %lu!", entityClass.name(),
                                        property, static_cast<unsigned long>(type)));

    definitions_.push_back(BPDocumentTagDefinition::definitionWithTag(tag, type, property, &entityClass));
    const BPDocumentTagDefinition* def = &definitions_.back();
    tagDefinitionByTag_[tag] = def;
    // The order of mapping calls for a class is the order its values are written, and the first
    // definition also names the class in an all-nil record.
    tagDefinitionsByClass_[entityClass.type()].push_back(def);
    // Tracked only for nextAvailableTag_useForTransientDocumentsOnly.
    if (tag > highestMappedTag_) highestMappedTag_ = tag;
}

// Some types accept several kinds. Double takes Double or Float, Integer takes Int, Long or
// LongLong, and UnsignedInteger takes their unsigned forms. An unknown type matches nothing, so
// mapping it aborts.
bool BPDocumentSchema::_verifyType(std::uint64_t type, const BPPropertyDescription& property) {
    using K = BPPropertyKind;
    K k = property.kind;
    switch (type) {
        case BPTagTypeString: return k == K::String;
        case BPTagTypeArray: return k == K::Array;
        case BPTagTypeDouble: return k == K::Double || k == K::Float;
        case BPTagTypeInteger: return k == K::Long || k == K::LongLong || k == K::Int;
        case BPTagTypeUnsignedInteger:
            return k == K::UnsignedLongLong || k == K::UnsignedLong || k == K::UnsignedInt;
        case BPTagTypeDateWithSecondsPrecision: return k == K::Date;
        case BPTagTypeMutableArray: return k == K::MutableArray;
        case BPTagTypeObject: return BPPropertyKindIsObject(k);
        case BPTagTypeBool: return k == K::Bool;
        case BPTagTypeData: return k == K::Data;
        default: return false;
    }
}

// One past the highest mapped tag, but never below 10. With the highest at 3 this gives 10; with
// the highest at 42 it gives 43.
std::uint8_t BPDocumentSchema::nextAvailableTag_useForTransientDocumentsOnly() const {
    int highest = highestMappedTag_ < 9 ? 9 : highestMappedTag_;
    return static_cast<std::uint8_t>(highest + 1);
}

// Null for a type that has no mappings. Otherwise the list points into the schema's own table, in
// mapping order.
const std::vector<const BPDocumentTagDefinition*>* BPDocumentSchema::tagDefinitionsForClass(
    std::type_index type) const {
    auto it = tagDefinitionsByClass_.find(type);
    return it == tagDefinitionsByClass_.end() ? nullptr : &it->second;
}

std::string BPDocumentSchema::classNameOfObject(const BPObject& object) const {
    // A mapped object reports its class name from the mapping rather than from the object; only an
    // unmapped one uses its own className().
    if (auto defs = tagDefinitionsForClass(object.type())) return defs->front()->entityClass()->name();
    return object.className();
}

// --- Writing ---

std::optional<Data> BPDocumentSchema::serialize(const BPObject& object, Error* error) const {
    // The error is cleared first, so it is set only when nullopt comes back. A failed write
    // returns none of the partly written bytes.
    Error::clear(error);
    Data data;
    Error e;
    if (!_serialize(object, data, 0, e)) {
        Error::set(error, e);
        return std::nullopt;
    }
    return data;
}

// Records are concatenated with no count or length prefix, because each one ends in its own end
// byte and parseDelimited relies on that. One failing object discards the whole result.
std::optional<Data> BPDocumentSchema::serializeDelimited(const std::vector<BPObject>& objects, Error* error) const {
    Error::clear(error);
    Data data;
    Error e;
    for (const auto& object : objects) {
        if (!_serialize(object, data, 0, e)) {
            Error::set(error, e);
            return std::nullopt;
        }
    }
    return data;
}

// All records are compressed together as one Snappy block. An empty object list gives empty Data,
// which compressData returns as is.
std::optional<Data> BPDocumentSchema::serializeDelimitedAndCompress(const std::vector<BPObject>& objects,
                                                                    Error* error) const {
    auto data = serializeDelimited(objects, error);
    if (!data) return std::nullopt;
    return BPSnappy::compressData(*data, error);
}

// Writes the element count (not a byte length) as a varint, then each element as a full record one
// level deeper. For example, two strings give 02, then two string records each ending in its end
// byte.
bool BPDocumentSchema::_appendArray(const std::vector<BPObject>& array, Data& into, int depth, Error& error) const {
    fcAppendUnsignedInt64AsVarint(into, array.size());
    for (const auto& element : array)
        if (!_serialize(element, into, depth + 1, error)) return false;
    return true;
}

// Writes each non-nil mapped value as a tag byte followed by its value, then one end byte. Nesting
// is counted so that output the Reader would refuse is never produced.
bool BPDocumentSchema::_serialize(const BPObject& object, Data& into, int depth, Error& error) const {
    if (!object) {
        error = protocolError("Object to serialize must not be nil.");
        return false;
    }
    // The Reader counts depth the same way: one level for each nested object and each array
    // element.
    if (depth > kBPMaxNestingDepth) {
        error = protocolError(
            stringWithFormat("Objects nested deeper than %d levels cannot be written.", kBPMaxNestingDepth));
        return false;
    }
    // Of the unmapped objects, only a string can be written, using the built-in string definition.
    const std::vector<const BPDocumentTagDefinition*>* defs = tagDefinitionsForClass(object.type());
    if (!defs) {
        if (!object.is<std::string>()) {
            error = protocolError(stringWithFormat("No properties defined in schema for class: %@", object.className()));
            return false;
        }
        defs = &stringTagDefinitions_;
    }

    bool wroteValue = false;
    for (const BPDocumentTagDefinition* def : *defs) {
        // A string record's value is the string itself, while mapped properties go through their
        // getter. A nil value (monostate) is skipped, so it takes no bytes.
        BPValue value = def->tag() == BPTagStringRecord ? BPValue(*object.exactly<std::string>())
                                                        : def->property()->get(object.get());
        if (std::holds_alternative<std::monostate>(value)) continue;

        // The tag's position is kept so that a value of the wrong kind can be cut back off the
        // output together with its tag.
        std::size_t tagPosition = into.size();
        fcAppendUint8(into, def->tag());
        bool ok = true;
        switch (def->type()) {
            case BPTagTypeString:
                if (auto s = std::get_if<std::string>(&value)) {
                    // A length varint, then the raw bytes. For example, "abc" gives 03 61 62 63.
                    fcAppendUnsignedInt64AsVarint(into, s->size());
                    into.insert(into.end(), s->begin(), s->end());
                } else {
                    ok = false;
                }
                break;
            case BPTagTypeData:
                if (auto d = std::get_if<Data>(&value)) {
                    fcAppendUnsignedInt64AsVarint(into, d->size());
                    into.insert(into.end(), d->begin(), d->end());
                } else {
                    ok = false;
                }
                break;
            case BPTagTypeArray:
            case BPTagTypeMutableArray:
                if (auto a = std::get_if<std::vector<BPObject>>(&value)) {
                    // A nested failure returns at once with its error already set. The partial
                    // bytes stay in the buffer, and the public callers discard that buffer.
                    if (!_appendArray(*a, into, depth, error)) return false;
                } else {
                    ok = false;
                }
                break;
            case BPTagTypeDouble:
                // Always 8 bytes, least significant byte first.
                if (auto d = BPValueDouble(value))
                    fcAppendDoubleAsFixedSize(into, *d);
                else
                    ok = false;
                break;
            case BPTagTypeInteger:
                // Zigzag keeps small negative numbers short: -1 is written as 01, 1 as 02, and -2
                // as 03.
                if (auto i = BPValueInteger(value))
                    fcAppendSignedInt64AsVarint(into, *i);
                else
                    ok = false;
                break;
            case BPTagTypeUnsignedInteger:
                // Written as a plain varint: 300 becomes AC 02.
                if (auto u = BPValueUnsigned(value))
                    fcAppendUnsignedInt64AsVarint(into, *u);
                else
                    ok = false;
                break;
            case BPTagTypeDateWithSecondsPrecision:
                // Only whole seconds survive a round trip. 1.9 s after 1970 is written as 1, and a
                // time before 1970 is written as 0.
                if (auto d = std::get_if<Date>(&value))
                    fcAppendUnsignedInt64AsVarint(into, fcWholeSecondsSince1970(*d));
                else
                    ok = false;
                break;
            case BPTagTypeBool:
                // Only the low byte is written. True (1) and false (0) are single bytes that the
                // reader's varint read takes back unchanged.
                if (auto i = BPValueInteger(value))
                    fcAppendUint8(into, static_cast<std::uint8_t>(*i & 0xFF));
                else
                    ok = false;
                break;
            case BPTagTypeObject:
                // The nested object is written inline as a complete record with its own end byte,
                // which tells the reader where it stops.
                if (auto o = std::get_if<BPObject>(&value)) {
                    if (!_serialize(*o, into, depth + 1, error)) return false;
                } else {
                    ok = false;
                }
                break;
            default:
                ok = false;
                break;
        }
        if (!ok) {
            // A getter whose value does not fit its mapping: a fault of the registry.
            into.resize(tagPosition);
            error = protocolError(stringWithFormat("Invalid tag type: %lu", static_cast<unsigned long>(def->type())));
            return false;
        }
        wroteValue = true;
    }

    // A record of nothing but an end byte would read back as no object at all. An object whose
    // values are all nil is therefore written as the marker byte, the tag of its class's first
    // definition and an end byte: three bytes in all.
    if (wroteValue) {
        fcAppendUint8(into, BPTagEndOfRecord);
    } else {
        fcAppendUint8(into, BPTagAllNilPropertiesRecord);
        fcAppendUint8(into, defs->front()->tag());
        fcAppendUint8(into, BPTagEndOfRecord);
    }
    return true;
}

// --- Reading ---

// One parse: reads records at a moving offset and keeps the first error.
// Range failures throw BPRangeException and are caught by the entry point.
class BPDocumentSchema::Reader {
public:
    // The offset is held by reference, so the caller's offset ends just past what was consumed;
    // parseDelimited resumes from there.
    Reader(const BPDocumentSchema& schema, BPBytes data, std::size_t& offset)
        : schema_(schema), data_(data), offset_(offset) {}

    // The first protocol error found. Every path that sets it returns an empty object, and each
    // caller checks it before going on.
    Error error;

    // Reads tags until an end byte or the end of the data. The first tag that is not a string tag
    // creates an instance of its class, each later tag must belong to that same class, and each
    // value is stored through the property's setter.
    BPObject readObject(int depth) {
        if (depth > kBPMaxNestingDepth) {
            error = protocolError(stringWithFormat("Records nested deeper than %d levels.", kBPMaxNestingDepth));
            return {};
        }
        BPObject object;
        const BPEntityClass* objectClass = nullptr;
        while (true) {
            // At the end of the data the object is returned as built so far: empty if no tag was
            // read, which is how parseDelimited recognises the end of the records.
            if (offset_ >= data_.size()) return object;
            std::uint8_t tag = fcReadUint8StartingAt(data_, offset_);

            // All-nil record: the byte after the marker names the class through any of its tags,
            // and the byte after that is taken as the end byte.
            if (tag == BPTagAllNilPropertiesRecord) {
                std::uint8_t classTag = fcReadUint8StartingAt(data_, offset_);
                const BPDocumentTagDefinition* def = schema_.tagDefinitionForTag(classTag);
                if (!def) {
                    error = protocolError(stringWithFormat(
                        "No tag definition found for tag: %d when reading all nil-property entity",
                        static_cast<int>(classTag)));
                    return {};
                }
                fcReadUint8StartingAt(data_, offset_);  // the end byte
                // A fresh instance, with none of its properties set from the data.
                return def->entityClass()->newInstance();
            }
            if (tag == BPTagEndOfRecord) return object;

            // The string definition is not in the by-tag table, so it is picked out here.
            const BPDocumentTagDefinition* def = tag == BPTagStringRecord ? schema_.stringTagDefinitions_.front()
                                                                          : schema_.tagDefinitionForTag(tag);
            if (!def) {
                error = protocolError(stringWithFormat("Unsupported tag: %d", static_cast<int>(tag)));
                return {};
            }

            // objectClass stays null after a string record, so any tag other than the end byte
            // after a string value fails here too.
            if (object) {
                if (def->entityClass() != objectClass || !objectClass) {
                    error = protocolError(stringWithFormat(
                        "Expected tag for class: %@, but got tag: %lu/%@/%@",
                        objectClass ? objectClass->name() : object.className(), static_cast<unsigned long>(tag),
                        nameOf(def->entityClass()), def->propertyName()));
                    return {};
                }
            } else if (tag != BPTagStringRecord) {
                // The first mapped tag decides the class for the whole record.
                objectClass = def->entityClass();
                object = objectClass->newInstance();
            }

            // An error set deeper down stops the parse here. A value that is only missing is
            // handled just below.
            BPValue value = readValue(*def, depth);
            if (error) return {};
            // Without an error, a missing value means a string that was not valid UTF-8, or a
            // nested object or array element that found no bytes left at its start.
            if (std::holds_alternative<std::monostate>(value)) {
                error = protocolError(stringWithFormat("No value for tag: %lu/%@/%@", static_cast<unsigned long>(tag),
                                                       nameOf(def->entityClass()), def->propertyName()));
                return {};
            }

            if (tag == BPTagStringRecord) {
                // A string record's result is the string itself, not an entity.
                object = BPObject::string(std::move(std::get<std::string>(value)));
            } else if (!def->property()->set(object.get(), std::move(value))) {
                // Well-formed, but not what the property holds (say, a card record
                // where statistics belong).
                error = protocolError(stringWithFormat("Value does not fit property for tag: %lu/%@/%@",
                                                       static_cast<unsigned long>(tag), nameOf(def->entityClass()),
                                                       def->propertyName()));
                return {};
            }
        }
    }

private:
    // Reads the value in the form its definition's type was written. Running past the data throws
    // BPRangeException, which parseNextObjectIn catches.
    BPValue readValue(const BPDocumentTagDefinition& def, int depth) {
        switch (def.type()) {
            case BPTagTypeString: {
                auto s = fcReadUTF8StringStartingAt(data_, offset_);
                if (!s) return std::monostate{};
                return std::move(*s);
            }
            case BPTagTypeData:
                return fcReadNSDataStartingAt(data_, offset_);
            case BPTagTypeDouble:
                return fcReadDoulbeAsFixedSizeStartingAt(data_, offset_);
            case BPTagTypeInteger:
                return fcReadSignedInt64AsVarintStartingAt(data_, offset_);
            case BPTagTypeUnsignedInteger:
            // Booleans are written as a single byte 0 or 1, which is also a one-byte varint.
            case BPTagTypeBool:
                return fcReadUnsignedInt64AsVarintStartingAt(data_, offset_);
            case BPTagTypeDateWithSecondsPrecision:
                // Whole seconds come back as a date with no fractional part.
                return Date::fromTimeIntervalSince1970(
                    static_cast<double>(fcReadUnsignedInt64AsVarintStartingAt(data_, offset_)));
            case BPTagTypeArray:
            case BPTagTypeMutableArray:
                return readArray(depth);
            case BPTagTypeObject: {
                BPObject nested = readObject(depth + 1);
                // An empty nested object (error or no bytes left) becomes a missing value, which
                // makes readObject fail.
                if (!nested) return std::monostate{};
                return nested;
            }
            default:
                error = protocolError(stringWithFormat("Unsupported type '%lu' of tag: %lu%@/%@",
                                                       static_cast<unsigned long>(def.type()),
                                                       static_cast<unsigned long>(def.tag()),
                                                       nameOf(def.entityClass()), def.propertyName()));
                return std::monostate{};
        }
    }

    // Reads an element count, then that many records one level deeper. Any empty element ends the
    // array as a missing value.
    BPValue readArray(int depth) {
        std::size_t countOffset = offset_;
        std::uint64_t count = fcReadUnsignedInt64AsVarintStartingAt(data_, offset_);
        // Every element takes at least one byte: a count beyond the bytes left
        // is a range failure, found before the array is allocated.
        if (count > data_.size() - offset_)
            throw BPRangeException(stringWithFormat("array count %lu at offset %lu exceeds the %lu bytes left",
                                                    static_cast<unsigned long>(count),
                                                    static_cast<unsigned long>(countOffset),
                                                    static_cast<unsigned long>(data_.size() - offset_)));
        // Room is made for the elements as they are read: a count that the
        // bytes left could hold may still be far more than memory can (each
        // element is much larger in memory than its one byte, and nested
        // arrays may each claim all the bytes left).
        std::vector<BPObject> array;
        // The reservation is capped. A count of 1,000,000 with 2 MB left passes the check above,
        // but room is made for only 4,096 elements up front.
        array.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, kMaxArrayReservation)));
        for (std::uint64_t i = 0; i < count; ++i) {
            // One level deeper, as _appendArray writes it.
            BPObject element = readObject(depth + 1);
            if (!element) return std::monostate{};
            array.push_back(std::move(element));
        }
        return array;
    }

    const BPDocumentSchema& schema_;
    BPBytes data_;
    std::size_t& offset_;
};

// Reads a single record from the start of the data; any bytes after its end byte are ignored.
BPObject BPDocumentSchema::parse(BPBytes data, Error* error) const {
    std::size_t offset = 0;
    return parseNextObjectIn(data, offset, error);
}

// The error is cleared first. Range failures and any other standard exception (such as
// std::bad_alloc) become protocol errors. An empty result with no error means there was no record
// at the offset.
BPObject BPDocumentSchema::parseNextObjectIn(BPBytes data, std::size_t& offset, Error* error) const {
    Error::clear(error);
    Reader reader(*this, data, offset);
    BPObject object;
    try {
        object = reader.readObject(0);
    } catch (const BPRangeException& e) {
        Error::set(error, protocolError(stringWithFormat("Error parsing binary data: %@", e.what())));
        return {};
    } catch (const std::exception& e) {
        // Memory running out (or any other failure) while reading is a read
        // error like any other, never an exception out of a document read.
        Error::set(error, protocolError(stringWithFormat("Error parsing binary data: %@", e.what())));
        return {};
    }
    if (reader.error) {
        Error::set(error, reader.error);
        return {};
    }
    return object;
}

// Reads records one after another until an empty result. An empty result with no error returns
// everything read so far (an empty list for empty input); one with an error discards everything.
// An all-nil record still yields an instance, so it does not end the loop.
std::optional<std::vector<BPObject>> BPDocumentSchema::parseDelimited(BPBytes data, Error* error) const {
    std::vector<BPObject> objects;
    std::size_t offset = 0;
    while (true) {
        Error e;
        BPObject object = parseNextObjectIn(data, offset, &e);
        if (!object) {
            if (e) {
                Error::set(error, e);
                return std::nullopt;
            }
            return objects;
        }
        objects.push_back(std::move(object));
    }
}

// --- Snappy ---

std::optional<Data> BPSnappy::compressData(BPBytes data, Error* error) {
    Error::clear(error);
    // Empty input gives empty output rather than a Snappy block. uncompressInto likewise turns
    // empty input into empty output.
    if (data.empty()) return Data();
    // Compressed into a scratch block of the worst-case size, left
    // uninitialised, then copied out at its real size.
    std::unique_ptr<char[]> scratch(new char[snappy::MaxCompressedLength(data.size())]);
    std::size_t length = 0;
    // RawCompress reports the real compressed size through `length`, which is at most
    // MaxCompressedLength.
    snappy::RawCompress(reinterpret_cast<const char*>(data.data()), data.size(), scratch.get(), &length);
    // Any non-empty input compresses to at least its length varint, so zero bytes counts as a
    // failure.
    if (length == 0) {
        Error::set(error, protocolError(stringWithFormat("Got 0 bytes after compressing %lu bytes.",
                                                         static_cast<unsigned long>(data.size()))));
        return std::nullopt;
    }
    // Only the bytes actually produced are copied out of the scratch block.
    return Data(scratch.get(), scratch.get() + length);
}

namespace {

// The length a block states, checked against what its size could hold;
// nullopt when it fails. (A large block is checked whole as it is cut into
// segments, before its output is allocated: segmentsToUncompress.)
std::optional<std::size_t> checkedUncompressedLength(const char* block, std::size_t blockLength) {
    // Refuses a stated length greater than the block length times kMaxExpansionFactor, plus less
    // than one factor from the integer division. A small block therefore cannot claim a huge
    // output before anything is allocated.
    std::size_t length = 0;
    if (!snappy::GetUncompressedLength(block, blockLength, &length)) return std::nullopt;
    if (length / BPSnappy::kMaxExpansionFactor > blockLength) return std::nullopt;
    return length;
}

}  // namespace


namespace {

// A large block is uncompressed in segments on several threads. Snappy
// compresses its input 64 KiB at a time and no copy reaches back before the
// 64 KiB it lies in, so the elements that start at such a multiple of the
// output can be uncompressed apart from those before them. One pass over the
// elements, writing nothing, checks the block as uncompressing it would and
// finds those places; a block whose copies do reach back (from another
// encoder) is cut only where none does, or not at all.
constexpr std::size_t kSegmentsFrom = BPSnappy::kValidateFirstLength;  // output bytes
// The output span within which Snappy copies stay; segments are cut only at multiples of it.
constexpr std::size_t kFragment = std::size_t{64} << 10;
// The segment length is chosen from this, so that a block is cut into no more than about this many
// segments.
constexpr std::size_t kMaxSegments = 32;
// The most helpers passed to concurrentPerform; fewer are passed when there are fewer segments.
constexpr std::size_t kSegmentHelpers = 5;

// One independently uncompressible run of elements and the output range it fills. Ranges of
// different segments do not overlap.
struct Segment {
    const char* begin;  // its elements
    const char* end;
    std::size_t out;     // where its output starts
    std::size_t length;  // and how long it is
};

// Reads up to 4 bytes, least significant first: 34 12 gives 0x1234.
std::uint32_t loadLittleEndian(const char* at, std::size_t bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(at[i])) << (8 * i);
    return value;
}

// The elements of a block (its stated length's varint already read) that
// must make `length` bytes, cut into segments of about `segmentLength`
// output bytes each; empty when they are not a valid block.
std::vector<Segment> segmentsOf(const char* p, const char* end, std::size_t length, std::size_t segmentLength) {
    // Walks every element once, checks that it fits the block and the stated length, and counts
    // the output produced so far, so that cuts fall exactly at element boundaries.
    std::vector<Segment> segments;
    std::size_t produced = 0;
    const char* start = p;
    std::size_t startOut = 0;
    std::size_t nextCut = segmentLength;
    while (p < end) {
        // A cut is made at the start of an element, once the output so far has reached nextCut and
        // is an exact multiple of 64 KiB. With segments of 256 KiB, the first cut comes at the
        // first element that starts at 262,144 bytes of output or at a later multiple of 64 KiB.
        if (produced >= nextCut && produced % kFragment == 0) {
            segments.push_back({start, p, startOut, produced - startOut});
            start = p;
            startOut = produced;
            nextCut = produced + segmentLength;
        }
        // The low two bits give the element kind: 0 is a literal, 1 is a copy with an 11-bit
        // offset, 2 is a copy with a 2-byte offset and 3 is a copy with a 4-byte offset.
        const auto tag = static_cast<std::uint8_t>(*p++);
        std::size_t elementLength = 0;
        std::size_t offset = 0;
        switch (tag & 3) {
            case 0: {
                // The upper six bits hold the literal length minus one. Values 60 to 63 mean that
                // length minus one follows in 1 to 4 bytes instead (60 means 1 byte, 63 means 4).
                elementLength = tag >> 2;
                if (elementLength >= 60) {
                    const std::size_t bytes = elementLength - 59;
                    if (static_cast<std::size_t>(end - p) < bytes) return {};
                    elementLength = loadLittleEndian(p, bytes);
                    p += bytes;
                }
                // The stored value is the length minus one: tag 08 has upper bits 2 and means 3
                // literal bytes.
                ++elementLength;
                if (static_cast<std::size_t>(end - p) < elementLength) return {};
                p += elementLength;
                produced += elementLength;
                if (produced > length) return {};
                continue;
            }
            case 1:
                if (p == end) return {};
                // Length 4 to 11 comes from three bits; the offset is the top three tag bits above
                // the next byte. Tag 2D gives length 7 and offset 256 plus the next byte.
                elementLength = 4 + ((tag >> 2) & 7);
                offset = (static_cast<std::size_t>(tag >> 5) << 8) | static_cast<std::uint8_t>(*p++);
                break;
            case 2:
                if (end - p < 2) return {};
                // Length 1 to 64 comes from the upper six bits.
                elementLength = 1 + (tag >> 2);
                offset = loadLittleEndian(p, 2);
                p += 2;
                break;
            default:
                if (end - p < 4) return {};
                elementLength = 1 + (tag >> 2);
                offset = loadLittleEndian(p, 4);
                p += 4;
                break;
        }
        // A copy must reach back at least one byte and not before the start of the output, as
        // Snappy itself requires.
        if (offset == 0 || offset > produced) return {};
        // A copy from before its segment joins the segment to those before.
        while (produced - offset < startOut) {
            start = segments.back().begin;
            startOut = segments.back().out;
            segments.pop_back();
        }
        produced += elementLength;
        // The elements may never produce more than the stated length, checked after each element.
        if (produced > length) return {};
    }
    // The elements must fill the stated length exactly, as a whole uncompress would require.
    if (produced != length) return {};
    // The last segment runs to the end of the block.
    segments.push_back({start, end, startOut, produced - startOut});
    return segments;
}

// A segment's elements behind the varint of its length, as Snappy reads a
// block.
class SegmentSource : public snappy::Source {
public:
    // Puts the varint of the segment's length in front of its elements, so that Snappy reads each
    // segment as a complete block of its own.
    explicit SegmentSource(const Segment& segment) : body_(segment.begin), bodyEnd_(segment.end) {
        fcAppendUnsignedInt64AsVarint(head_, segment.length);
    }
    std::size_t Available() const override {
        return head_.size() - headAt_ + static_cast<std::size_t>(bodyEnd_ - body_);
    }
    // Hands out the rest of the length varint first, and only then the elements.
    const char* Peek(std::size_t* length) override {
        if (headAt_ < head_.size()) {
            *length = head_.size() - headAt_;
            return reinterpret_cast<const char*>(head_.data()) + headAt_;
        }
        *length = static_cast<std::size_t>(bodyEnd_ - body_);
        return body_;
    }
    void Skip(std::size_t n) override {
        // A skip uses up what is left of the head first, and the rest comes off the elements; one
        // skip may span both.
        const std::size_t fromHead = std::min(n, head_.size() - headAt_);
        headAt_ += fromHead;
        body_ += n - fromHead;
    }

private:
    Data head_;
    std::size_t headAt_ = 0;
    const char* body_;
    const char* bodyEnd_;
};

// The block's segments when it is large enough to be cut (empty when it is
// not); nullopt when it is not a valid block.
std::optional<std::vector<Segment>> segmentsToUncompress(const char* block, std::size_t blockLength,
                                                         std::size_t length) {
    // An empty list means the block is uncompressed whole, not that it failed.
    if (length < kSegmentsFrom) return std::vector<Segment>();
    // Behind the stated length (read already: its varint ends within the block).
    std::size_t head = 0;
    // The varint is read again only to learn its size, which is where the elements start.
    fcReadUnsignedInt64AsVarintStartingAt(BPBytes(reinterpret_cast<const std::uint8_t*>(block), blockLength), head);
    // Length over 32, rounded up to a multiple of 64 KiB, unless half of kSegmentsFrom is larger.
    // A 64 MiB output gives 2 MiB segments.
    const std::size_t segmentLength =
        std::max(kSegmentsFrom / 2, (length / kMaxSegments + kFragment - 1) / kFragment * kFragment);
    auto segments = segmentsOf(block + head, block + blockLength, length, segmentLength);
    // A valid large block always yields at least one segment, so an empty list means the pass
    // rejected it.
    if (segments.empty()) return std::nullopt;
    return segments;
}

// Each segment writes only its own range of `out`, so the threads never write the same bytes; one
// failure fails the whole block.
bool uncompressSegments(const std::vector<Segment>& segments, char* out) {
    std::atomic<bool> failed{false};
    DispatchQueue::concurrentPerform(
        segments.size(),
        [&](std::size_t i) {
            SegmentSource source(segments[i]);
            if (!snappy::RawUncompress(&source, out + segments[i].out)) failed = true;
        },
        std::min(kSegmentHelpers, segments.size() - 1));
    return !failed;
}

// Uncompresses the block after `skip` into what `make(length, inSegments)`
// gives.
template <class Out, class Make>
std::optional<Out> uncompressInto(BPBytes data, std::size_t skip, Error* error, Make make) {
    // Empty data, or no bytes after `skip`, gives an empty output and counts as success.
    Error::clear(error);
    if (data.empty() || data.size() <= skip) return make(0, false);
    const char* block = reinterpret_cast<const char*>(data.data()) + skip;
    const std::size_t blockLength = data.size() - skip;
    auto fail = [&]() -> std::nullopt_t {
        Error::set(error, protocolError(stringWithFormat("Failed to uncompress %lu bytes.",
                                                         static_cast<unsigned long>(data.size()))));
        return std::nullopt;
    };
    // The stated length is checked, then the segment pass validates a large block, and only then
    // is the output allocated. A bad block therefore never costs its claimed size in memory.
    const auto length = checkedUncompressedLength(block, blockLength);
    if (!length) return fail();
    // The pass that cuts a large block checks it whole before its output is allocated.
    const auto segments = segmentsToUncompress(block, blockLength, *length);
    if (!segments) return fail();
    try {
        // inSegments is true only when more than one segment will be written, telling `make`
        // whether several threads will fill the output.
        Out out = make(*length, segments->size() > 1);
        auto* into = reinterpret_cast<char*>(out.data());
        // A small block, or a large one that stays a single segment, is uncompressed whole; a
        // stated length of 0 needs no call.
        if (segments->size() > 1 ? !uncompressSegments(*segments, into)
                                 : *length > 0 && !snappy::RawUncompress(block, blockLength, into))
            return fail();
        return out;
    } catch (const std::bad_alloc&) {
        return fail();
    }
}

}  // namespace

std::optional<BPSnappy::Block> BPSnappy::uncompressBlock(BPBytes data, std::size_t skip, Error* error) {
    // Not zero-filled: every byte is written or the block fails.
    return uncompressInto<Block>(data, skip, error, [](std::size_t length, bool inSegments) {
        // A segmented output is left for the writing threads to fault in; any other output is made
        // in the usual way.
        return inSegments ? Block(length, Block::WrittenOnThreads{}) : Block(length);
    });
}

// Reads only the stated length's varint, without the expansion check or any validation of the
// elements; nullopt when nothing follows `skip` or the varint is bad.
std::optional<std::size_t> BPSnappy::statedLength(BPBytes data, std::size_t skip) {
    std::size_t length = 0;
    if (data.size() <= skip ||
        !snappy::GetUncompressedLength(reinterpret_cast<const char*>(data.data()) + skip, data.size() - skip, &length))
        return std::nullopt;
    return length;
}

std::optional<Data> BPSnappy::uncompressData(BPBytes data, std::size_t skip, Error* error) {
    // Same path into a Data of the stated length; whether the threads write it makes no difference
    // to how it is made.
    return uncompressInto<Data>(data, skip, error, [](std::size_t length, bool) { return Data(length); });
}
