/*
 * Tests the per-document settings store, which keeps typed values in one key-value map over
 * defaults registered for the whole process. Defaults fill in keys that have no stored value, and
 * any value equal to its default is not stored. The helpers write the settings through
 * FCCUserDocumentSettingsSchema; roundTrip also parses the bytes back and checks that the parser
 * consumed the whole record. Later tests cover the study-option accessors, strict parsing of the
 * box-interval list, copying, stopping an enumeration, malformed records, and reads from a second
 * thread during writes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

#include "documents/records/BPDataAdditions.h"
#include "documents/records/FCCUserDocumentSettings.h"

// The registered defaults are process-wide: every test uses keys of its own.

namespace {

// Returns the record as hex so byte-level expectations compare as strings. A failed write reports
// the error's description and returns an empty string, so the caller's comparison fails instead of
// crashing.
std::string settingsRecordHex(const FCCUserDocumentSettings* settings) {
    FCCUserDocumentSettingsSchema schema;
    Error error;
    auto data = schema.serializeUserDocumentSettings(settings, &error);
    EXPECT_TRUE(data) << error.description();
    return data ? fcHexadecimalString(*data) : "";
}

// Writes the settings and parses them again from offset 0. The offset check proves the parser
// stopped exactly at the end of the record. The written Data is dereferenced without a check, so
// the write must succeed.
std::shared_ptr<FCCUserDocumentSettings> roundTrip(const FCCUserDocumentSettings& settings) {
    FCCUserDocumentSettingsSchema schema;
    Data data = *schema.serializeUserDocumentSettings(&settings);
    std::size_t offset = 0;
    Error error;
    auto read = schema.parseSettingsAsNextObjectIn(data, offset, &error);
    EXPECT_TRUE(read) << error.description();
    EXPECT_EQ(offset, data.size());
    return read;
}

}  // namespace

TEST(FCCUserDocumentSettings, RecordBytes) {
    // A null settings object and an empty one give the same bytes, so a reader cannot tell them
    // apart.
    EXPECT_EQ(settingsRecordHex(nullptr), "0a0000");
    FCCUserDocumentSettings empty;
    EXPECT_EQ(settingsRecordHex(&empty), "0a0000");

    FCCUserDocumentSettings one;
    one.setStringSetting("x", "k");
    // The container's array of one setting: 0B 01 6B 0C 01 78 0E 00 00.
    EXPECT_EQ(settingsRecordHex(&one), "0a01" "0b016b0c01780e0000" "00");

    FCCUserDocumentSettings kinds;
    // The record lists "d" before "i" although "i" was set first.
    kinds.setIntegerSetting(-3, "i");
    // The expected record holds 300, not 300.9, so fractional seconds are dropped on write.
    kinds.setDateSetting(Date::fromTimeIntervalSince1970(300.9), "d");
    // "d": name, date of 300 s, integer 0; then "i": name, integer -3 (zigzag 05).
    EXPECT_EQ(settingsRecordHex(&kinds), "0a02" "0b01640dac020e0000" "0b01690e0500" "00");
}

TEST(FCCUserDocumentSettings, DefaultsApplyAndValuesEqualToThemAreNotStored) {
    FCCUserDocumentSettings::registerDefaultSettings({{"test.shuffle", Value(false)}, {"test.name", Value("dflt")}});
    FCCUserDocumentSettings s;
    // A registered default counts as a value, while an unknown key reads as false and 0 with no
    // error.
    EXPECT_TRUE(s.hasValueForSetting("test.shuffle"));
    EXPECT_FALSE(s.hasValueForSetting("test.unknown"));
    EXPECT_FALSE(s.boolSettingForKey("test.unknown"));
    EXPECT_EQ(s.integerSettingForKey("test.unknown"), 0);
    EXPECT_EQ(s.stringSettingForKey("test.name"), "dflt");

    s.setBoolSetting(true, "test.shuffle");
    EXPECT_TRUE(s.boolSettingForKey("test.shuffle"));
    // Setting the value back to false, which equals the default, must still read false.
    s.setBoolSetting(false, "test.shuffle");
    EXPECT_FALSE(s.boolSettingForKey("test.shuffle"));
    // A boolean default NO equals the integer 0.
    s.setIntegerSetting(0, "test.shuffle");
    // A string equal to its default removes the entry, so the map ends empty and the record equals
    // the one for no settings.
    s.setStringSetting("dflt", "test.name");
    EXPECT_TRUE(s.settings().empty());
    EXPECT_EQ(settingsRecordHex(&s), "0a0000");

    s.setStringSetting("mine", "test.name");
    // Removing the explicit value makes the default visible again.
    s.removeSettingForKey("test.name");
    EXPECT_EQ(s.stringSettingForKey("test.name"), "dflt");

    // A later registration replaces the default.
    FCCUserDocumentSettings::registerDefaultSettings({{"test.name", Value("other")}});
    // Defaults are looked up at read time rather than copied in at construction, so the existing
    // object sees the new default.
    EXPECT_EQ(s.stringSettingForKey("test.name"), "other");
}

TEST(FCCUserDocumentSettings, StoredValuesComeBackFromTheRecord) {
    FCCUserDocumentSettings::registerStudyModeDefaultSettings();
    FCCUserDocumentSettings s;
    // registerStudyModeDefaultSettings supplies a default for the shuffle key.
    EXPECT_TRUE(s.hasValueForSetting(FCShuffleCardsSettingKey));
    s.setBoolSetting(true, FCShuffleCardsSettingKey);
    s.setStringSetting("text", "test.rt.string");
    s.setDateSetting(Date::fromTimeIntervalSince1970(1000.75), "test.rt.date");
    s.setIntegerSetting(-12, "test.rt.int");

    auto read = roundTrip(s);
    ASSERT_TRUE(read);
    // A boolean comes back as the integer 1.
    EXPECT_EQ(read->settingForKey(FCShuffleCardsSettingKey), Value(1));
    EXPECT_TRUE(read->settingForKey(FCShuffleCardsSettingKey).isInteger());
    EXPECT_TRUE(read->boolSettingForKey(FCShuffleCardsSettingKey));
    EXPECT_EQ(read->stringSettingForKey("test.rt.string"), "text");
    // 1000.75 comes back as 1000 because the record keeps only whole seconds.
    EXPECT_EQ(read->dateSettingForKey("test.rt.date"), Date::fromTimeIntervalSince1970(1000));
    EXPECT_EQ(read->integerSettingForKey("test.rt.int"), -12);
    // All four values differ from their defaults, so all four survive the record.
    EXPECT_EQ(read->settings().size(), 4u);
}

TEST(FCCUserDocumentSettings, ReadingDropsValuesEqualToTheDefaultsOfThatTime) {
    FCCUserDocumentSettings s;
    s.setIntegerSetting(4, "test.later");
    FCCUserDocumentSettings::registerDefaultSettings({{"test.later", Value(4)}});
    // The setter compared against the defaults of that time, when there were none, so 4 was
    // stored.
    EXPECT_EQ(s.settings().size(), 1u);  // stored before the default existed
    auto read = roundTrip(s);
    // The parser compares against the defaults registered when it reads, so the stored 4 is
    // dropped. The getter still yields 4 through the default.
    EXPECT_TRUE(read->settings().empty());
    EXPECT_EQ(read->integerSettingForKey("test.later"), 4);
}

TEST(FCCUserDocumentSettings, StudyOptions) {
    FCCUserDocumentSettings s;
    // A negative count is clamped, and the resulting 0 is stored under the raw key.
    s.setQuestionsPerMultipleChoiceTest(-5);
    EXPECT_EQ(s.settingForKey("MCQuestionsPerTest"), Value(0));
    s.setQuestionsPerMultipleChoiceTest(12);
    EXPECT_EQ(s.questionsPerMultipleChoiceTest(), 12);

    EXPECT_FALSE(s.keepOriginalMultipleChoiceAnswerOrder());
    s.setKeepOriginalMultipleChoiceAnswerOrderWithKeepOriginalOrder(true);
    EXPECT_EQ(s.settingForKey("MCKeepOriginalMultipleChoiceAnswerOrder"), Value(true));

    // With nothing stored the result is nullopt, which differs from an empty list.
    EXPECT_EQ(s.spacedRepetitionBoxIntervals(), std::nullopt);
    s.setSpacedRepetitionBoxIntervalsWithIntervals(std::vector<std::int64_t>{1, 3, 7, 14});
    // Intervals are stored as a comma-joined decimal string without spaces.
    EXPECT_EQ(s.stringSettingForKey("SRBoxIntervals"), "1,3,7,14");
    EXPECT_EQ(roundTrip(s)->spacedRepetitionBoxIntervals(), (std::vector<std::int64_t>{1, 3, 7, 14}));
    // An empty vector stores an empty string, which reads back as an empty list rather than
    // nullopt.
    s.setSpacedRepetitionBoxIntervalsWithIntervals(std::vector<std::int64_t>{});
    EXPECT_EQ(s.spacedRepetitionBoxIntervals(), std::vector<std::int64_t>{});
    // nullopt removes the key entirely.
    s.setSpacedRepetitionBoxIntervalsWithIntervals(std::nullopt);
    EXPECT_FALSE(s.hasValueForSetting("SRBoxIntervals"));
}

TEST(FCCUserDocumentSettings, StudyOptionKeysAndExplicitZero) {
    EXPECT_EQ(FCCUserDocumentSettings::MultipleChoiceQuestionsPerTest(), "MCQuestionsPerTest");
    EXPECT_EQ(FCCUserDocumentSettings::KeepOriginalMultipleChoiceAnswerOrder(),
              "MCKeepOriginalMultipleChoiceAnswerOrder");
    EXPECT_EQ(FCCUserDocumentSettings::SpacedRepetitionBoxIntervalsKey(), "SRBoxIntervals");

    FCCUserDocumentSettings s;
    // An unset value and a stored 0 both read as 0; only hasValueForSetting tells them apart.
    EXPECT_EQ(s.questionsPerMultipleChoiceTest(), 0);
    EXPECT_FALSE(s.hasValueForSetting("MCQuestionsPerTest"));
    s.setQuestionsPerMultipleChoiceTest(0);  // stored although it reads as absent
    EXPECT_TRUE(s.hasValueForSetting("MCQuestionsPerTest"));
    s.setKeepOriginalMultipleChoiceAnswerOrderWithKeepOriginalOrder(false);
    EXPECT_TRUE(s.hasValueForSetting("MCKeepOriginalMultipleChoiceAnswerOrder"));
}

TEST(FCCUserDocumentSettings, BoxIntervalsAreReadStrictly) {
    using Ints = std::vector<std::int64_t>;
    // Empty fields are skipped. Each field must be one optional sign followed by digits that fill
    // the field and fit int64. One bad field turns the whole result into nullopt.
    struct Case {
        const char* stored;
        std::optional<Ints> read;
    } cases[] = {
        {"2,4,8,16", Ints{2, 4, 8, 16}},
        {"+3,-2", Ints{3, -2}},
        {",,7,,", Ints{7}},
        {"", Ints{}},
        {",,,", Ints{}},
        {"-9223372036854775808,9223372036854775807", Ints{INT64_MIN, INT64_MAX}},
        {" 5", std::nullopt},
        {"5, 6", std::nullopt},
        {"5 ", std::nullopt},
        {"5d", std::nullopt},
        {"1.5", std::nullopt},
        {"2,x,4", std::nullopt},  // never a partly read list
        {"9223372036854775808", std::nullopt},
        {"+-3", std::nullopt},
        {"--3", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh object per case keeps stored strings from leaking between cases; the stored text
        // is printed on failure.
        FCCUserDocumentSettings s;
        s.setStringSetting(c.stored, "SRBoxIntervals");
        EXPECT_EQ(s.spacedRepetitionBoxIntervals(), c.read) << '"' << c.stored << '"';
    }
}

TEST(FCCUserDocumentSettings, CopyEnumerateAndStop) {
    FCCUserDocumentSettings s;
    s.setStringSetting("a", "test.e.a");
    s.setStringSetting("b", "test.e.b");
    // copy() gives an independent object, so the later change to the original leaves the copy's
    // value as "a".
    auto copy = s.copy();
    s.setStringSetting("changed", "test.e.a");
    EXPECT_EQ(copy->stringSettingForKey("test.e.a"), "a");

    std::vector<std::string> seen;
    // Setting *stop on the first call ends the enumeration, so exactly one key is seen; here it is
    // "test.e.a".
    copy->enumerateSettingKeysAndSettingValuesUsingBlock([&](const std::string& key, const Value&, bool* stop) {
        seen.push_back(key);
        *stop = true;
    });
    EXPECT_EQ(seen, std::vector<std::string>{"test.e.a"});
}

TEST(FCCUserDocumentSettings, HostileSettingsRecords) {
    FCCUserDocumentSettingsSchema schema;
    struct Case {
        const char* what;
        Data data;
        // When true, parsing succeeds and the broken entry is dropped, leaving no settings. When
        // false, parsing fails with a binary-protocol error.
        bool readable;  // true: settings without the broken entry
    } cases[] = {
        {"a setting record at top level", {0x0b, 0x01, 0x6b, 0x0e, 0x02, 0x00}, false},
        {"a setting without a name", {0x0a, 0x01, 0x0c, 0x01, 0x78, 0x0e, 0x00, 0x00, 0x00}, true},
        {"a string inside the container", {0x0a, 0x01, 0x02, 0x01, 0x78, 0x00, 0x00}, false},
        {"a container inside the container", {0x0a, 0x01, 0x0a, 0x00, 0x00, 0x00}, false},
    };
    for (const auto& c : cases) {
        std::size_t offset = 0;
        Error error;
        auto read = schema.parseSettingsAsNextObjectIn(c.data, offset, &error);
        // Per the labels, only the container may appear at top level. A setting without a name is
        // skipped, and any other kind of record inside the container fails the parse.
        EXPECT_EQ(read != nullptr, c.readable) << c.what;
        if (read) {
            EXPECT_TRUE(read->settings().empty()) << c.what;
        } else {
            EXPECT_EQ(error.domain(), BPBinaryProtocolErrorDomain) << c.what;
        }
    }
}

// Readers on another thread see whole values while the main thread changes
// the settings and registers defaults.
TEST(FCCUserDocumentSettings, ReadableFromAnotherThreadWhileChanged) {
    // The main thread makes 2000 passes. Each pass writes a 40-character string, cycles through 50
    // integer keys and 50 default keys, and removes the string every third pass.
    FCCUserDocumentSettings s;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::thread reader([&] {
        while (!done.load()) {
            auto text = s.stringSettingForKey("test.t.text");
            // The string is either absent or exactly 40 characters; any other length would be a
            // torn read.
            if (text && text->size() != 40) ++badReads;
            s.hasValueForSetting("test.t.default");
            s.enumerateSettingKeysAndSettingValuesUsingBlock([](const std::string&, const Value&, bool*) {});
        }
    });
    for (int i = 0; i < 2000; ++i) {
        s.setStringSetting(std::string(40, static_cast<char>('a' + i % 26)), "test.t.text");
        s.setIntegerSetting(i, "test.t.n" + std::to_string(i % 50));
        FCCUserDocumentSettings::registerDefaultSettings({{"test.t.default" + std::to_string(i % 50), Value(i)}});
        if (i % 3 == 0) s.removeSettingForKey("test.t.text");
    }
    // done is atomic so the reader's loop sees it and ends; the join happens before badReads is
    // checked.
    done = true;
    reader.join();
    EXPECT_EQ(badReads.load(), 0);
}
