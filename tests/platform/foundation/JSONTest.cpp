/*
 * Tests JSONSerialization in both directions through two helpers that convert between text and
 * Data. The reading tests check which Value::Type each number becomes and how a byte-order mark
 * and duplicate keys are handled. They also check that every malformed input gives an empty
 * optional and an Error in NSCocoaErrorDomain with code 3840 and a debug description, that
 * top-level scalars need ReadingFragmentsAllowed, and that JSONReadingLimits refuse texts over a
 * count, depth or memory bound. The writing tests check escapes, key order, number text, pretty
 * printing and errors for unwritable values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/foundation/JSON.h"

namespace {

// Takes the error pointer last with a null default, so each failure case can be run with and
// without one.
std::optional<Value> parse(const std::string& text, unsigned options = 0, Error* error = nullptr) {
    return JSONSerialization::JSONObjectWithData(dataFromString(text), options, error);
}

// An absent Data becomes nullopt, so EXPECT_FALSE on the result covers the writer's failure path.
std::optional<std::string> write(const Value& v, unsigned options = 0, Error* error = nullptr) {
    auto data = JSONSerialization::dataWithJSONObject(v, options, error);
    if (!data) return std::nullopt;
    return stringFromData(*data);
}

}  // namespace

// Integers that fit int64 stay Int, and 9223372036854775808 fits only unsigned, so it becomes
// UInt. 18446744073709551616 and anything below INT64_MIN fall back to Real. So does any number
// with a fraction or an exponent: 1e2 reads as Real 100.0, not Int 100.
TEST(JSONSerialization, ReadsNumbersAsTheirKinds) {
    auto v = parse(R"([1, -1, 9223372036854775807, 9223372036854775808, 18446744073709551616,
                       -9223372036854775809, 1.5, 1e2, true, false, null, "a\u00e9\ud83d\ude00\/"])");
    ASSERT_TRUE(v);
    struct Case {
        Value value;
        Value::Type type;
    } expected[] = {
        {1, Value::Type::Int},
        {-1, Value::Type::Int},
        {INT64_MAX, Value::Type::Int},
        {9223372036854775808ULL, Value::Type::UInt},
        {18446744073709551616.0, Value::Type::Real},
        {-9223372036854775809.0, Value::Type::Real},
        {1.5, Value::Type::Real},
        {100.0, Value::Type::Real},
        {true, Value::Type::Bool},
        {false, Value::Type::Bool},
        {nullptr, Value::Type::Null},
        {"a\u00e9\U0001F600/", Value::Type::String},
    };
    ASSERT_EQ(std::size(expected), v->count());
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // The type is checked on its own, so each number's kind is pinned down and not only its
        // value.
        EXPECT_EQ(expected[i].type, (*v)[i].type());
        EXPECT_EQ(expected[i].value, (*v)[i]);
    }
}

TEST(JSONSerialization, ReadsNestedObjects) {
    // The leading UTF-8 byte-order mark and whitespace are skipped. "a" appears twice and only the
    // later value, 2, is kept. The inner empty array stays an empty array.
    auto v = parse("\xEF\xBB\xBF {\"b\": {\"x\": [ ]}, \"a\": [1, {\"y\": \"z\"}], \"a\": 2}\n");
    ASSERT_TRUE(v);
    EXPECT_EQ(Value::dictionary({{"a", 2}, {"b", Value::dictionary({{"x", Value::array()}})}}), *v);
}

TEST(JSONSerialization, ReadFailuresAreCocoaError3840) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"number fragment", "1"},
        {"string fragment", "\"a\""},
        {"trailing comma", "[1,]"},
        {"garbage after", "{\"a\":1} x"},
        {"single quotes", "{'a':1}"},
        {"invalid UTF-8", "[\"\xFF\"]"},
        {"lone surrogate", "[\"\\ud800\"]"},
        {"raw control character", "[\"a\x01\"]"},
        {"number overflow", "[1e400]"},
        {"unclosed", "[[1]"},
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The error starts in the POSIX domain, so the checks prove the reader replaces both
        // domain and code.
        Error error(NSPOSIXErrorDomain, 1);
        EXPECT_FALSE(parse(c.text, 0, &error));
        EXPECT_EQ(NSCocoaErrorDomain, error.domain());
        EXPECT_EQ(3840, error.code());
        EXPECT_FALSE(error.userInfo()["NSDebugDescription"].stringValue().empty());
        EXPECT_FALSE(parse(c.text));  // no error pointer
    }
    // 512 nested arrays still parse, so the default depth bound lies between 512 and the refused
    // 100000.
    EXPECT_TRUE(parse(std::string(512, '[') + std::string(512, ']')));
}

// A JSON null read as a fragment is a present Value that isNull, not an empty optional.
TEST(JSONSerialization, FragmentsOnlyWhenAllowed) {
    const unsigned allow = JSONSerialization::ReadingFragmentsAllowed;
    EXPECT_EQ(Value(7), parse(" 7 ", allow));
    EXPECT_EQ(Value("s"), parse("\"s\"", allow));
    auto null = parse("null", allow);
    ASSERT_TRUE(null);
    EXPECT_TRUE(null->isNull());
    Error error;
    EXPECT_FALSE(parse("null", 0, &error));
    EXPECT_EQ(3840, error.code());
}

TEST(JSONSerialization, WritesCompactWithThePlatformsEscapes) {
    struct Case {
        Value value;
        std::string json;
    } cases[] = {
        {Value::array({"a/b", "q\"\\", "\n\t\r\b\f\x01\x1f\x7f", "\u00e9\U0001F600"}),
         "[\"a\\/b\",\"q\\\"\\\\\",\"\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\",\"\u00e9\U0001F600\"]"},
        {Value::dictionary({{"b", 1}, {"a", Value::array({true, false, nullptr})}, {"c/d", Value::dictionary()}}),
         "{\"a\":[true,false,null],\"b\":1,\"c\\/d\":{}}"},
        {Value::array({0.1, 1.0, -2.5, 1e300, 2.5e-7, 1.0 / 3}), "[0.1,1,-2.5,1e+300,2.5e-07,0.3333333333333333]"},
        {Value::array({INT64_MIN, static_cast<unsigned long long>(UINT64_MAX), 0}),
         "[-9223372036854775808,18446744073709551615,0]"},
        {Value::array(), "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_TRUE(JSONSerialization::isValidJSONObject(c.value));
        EXPECT_EQ(c.json, write(c.value));
        // What is written reads back as the same value.
        EXPECT_EQ(c.value, parse(c.json));
    }
}

// Pretty output indents by two spaces, puts " : " between key and value and one element per line,
// keeps an empty dictionary as {}, and ends without a newline.
TEST(JSONSerialization, PrettyPrinting) {
    EXPECT_EQ("{\n  \"a\" : [\n    1,\n    {}\n  ],\n  \"b\" : \"x\"\n}",
              write(Value::dictionary({{"a", Value::array({1, Value::dictionary()})}, {"b", "x"}}),
                    JSONSerialization::WritingPrettyPrinted));
}

// isValidJSONObject and the writer reject the same values, and the writer reports them with the
// reader's domain and code.
TEST(JSONSerialization, UnwritableValuesGiveAnErrorNotAnException) {
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"top-level string", "text"},
        {"top-level number", 3},
        {"top-level null", nullptr},
        {"data inside", Value::array({Data{1, 2}})},
        {"date inside", Value::dictionary({{"d", Date(0)}})},
        {"NaN", Value::array({std::nan("")})},
        {"infinity", Value::array({std::numeric_limits<double>::infinity()})},
        {"invalid UTF-8 string", Value::array({"\xC3"})},
        {"invalid UTF-8 key", Value::dictionary({{"\xFF", 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(JSONSerialization::isValidJSONObject(c.value));
        Error error;
        EXPECT_FALSE(write(c.value, 0, &error));
        EXPECT_EQ(NSCocoaErrorDomain, error.domain());
        EXPECT_EQ(3840, error.code());
        EXPECT_FALSE(error.userInfo()["NSDebugDescription"].stringValue().empty());
    }
}

TEST(JSONSerialization, ReadingLimitsRefuseWhatWouldCostTooMuch) {
    // zeros(n) holds n+1 values counting the array: zeros(999) is exactly 1000, the maxValues
    // bound, and zeros(1000) is one over.
    auto zeros = [](std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text += i ? ",0" : "0";
        return text + "]";
    };
    // Builds a dictionary whose keys are "0", "1", ..., each with a string of length 's'
    // characters. strings(10, 1000) holds about 10 KB of text under the 64 KB bound, and
    // strings(100, 1000) about 100 KB. strings(2000, 0) has only empty strings and is still
    // refused, so entries themselves count toward memory.
    auto strings = [](std::size_t count, std::size_t length) {
        std::string text = "{";
        for (std::size_t i = 0; i < count; ++i)
            text += (i ? ",\"" : "\"") + std::to_string(i) + "\":\"" + std::string(length, 's') + "\"";
        return text + "}";
    };
    JSONReadingLimits values;
    values.maxValues = 1000;
    // With maxDepth 3, [[[1]]] (three arrays) is accepted and a fourth level is refused.
    JSONReadingLimits depth;
    depth.maxDepth = 3;
    JSONReadingLimits memory;
    memory.maxBytes = 64 * 1024;
    const struct {
        const char* what;
        std::string text;
        JSONReadingLimits limits;
        bool accepted;
        const char* debugDescription;
    } cases[] = {
        {"values at the bound (the array counts)", zeros(999), values, true, ""},
        {"one value more", zeros(1000), values, false, "Too many values."},
        {"many small values", zeros(200000), values, false, "Too many values."},
        {"depth at the bound", "[[[1]]]", depth, true, ""},
        {"one level more", "[[[[1]]]]", depth, false, "Too many nested arrays or dictionaries."},
        {"strings within the memory", strings(10, 1000), memory, true, ""},
        {"strings past the memory", strings(100, 1000), memory, false, "The values would take too much memory."},
        {"many entries past the memory", strings(2000, 0), memory, false, "The values would take too much memory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Error error;
        const auto parsed = JSONSerialization::JSONObjectWithData(dataFromString(c.text), 0, &error, c.limits);
        EXPECT_EQ(parsed.has_value(), c.accepted);
        // The error is examined only for refused texts.
        if (c.accepted) continue;
        EXPECT_EQ(error.domain(), NSCocoaErrorDomain);
        EXPECT_EQ(error.code(), 3840);
        EXPECT_EQ(error.userInfo()["NSDebugDescription"].stringValue(), c.debugDescription);
    }
    // Without limits the same texts read as before.
    EXPECT_TRUE(parse(zeros(200000)));
}
