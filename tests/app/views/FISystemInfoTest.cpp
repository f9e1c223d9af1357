/*
 * Tests FISystemInfo, which reports the device model, the OS version string and the first
 * preferred language, and joins them into a three-line text. SetUp pins the machine name and the
 * OS version string through SystemInformation overrides. TearDown clears both overrides and the
 * stored AppleLanguages list, so each test starts from the same fixed values and leaves no
 * preferences behind for the next one.
 */
#include <gtest/gtest.h>

#include "app/views/FISystemInfo.h"
#include "platform/analytics/SystemInformation.h"
#include "platform/foundation/Languages.h"
#include "platform/foundation/UserDefaults.h"

namespace {

class FISystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        SystemInformation::setHardwareMachineOverride("iPhone14,2");
        SystemInformation::setOperatingSystemVersionStringOverride("Version 17.2 (Build 21C62)");
    }
    void TearDown() override {
        SystemInformation::setHardwareMachineOverride(std::nullopt);
        SystemInformation::setOperatingSystemVersionStringOverride(std::nullopt);
        UserDefaults::standard().removeObjectForKey("AppleLanguages");
    }
};

// Only an exact leading "Version " with its space is dropped. "Version17.2" and lowercase
// "version" stay whole, "OS Version 17" keeps the word because it is not at the start, and
// "Version " alone leaves an empty string.
TEST_F(FISystemInfoTest, OSVersionLosesOnlyALeadingVersionWord) {
    struct Case {
        const char* system;
        const char* expected;
    } cases[] = {
        {"Version 17.2 (Build 21C62)", "17.2 (Build 21C62)"},
        {"17.2 (Build 21C62)", "17.2 (Build 21C62)"},
        {"Version17.2", "Version17.2"},
        {"version 17.2", "version 17.2"},
        {"Version ", ""},
        {"OS Version 17", "OS Version 17"},
    };
    for (const auto& c : cases) {
        SystemInformation::setOperatingSystemVersionStringOverride(c.system);
        // Streaming c.system names the failing input when one case of the table breaks.
        EXPECT_EQ(FISystemInfo::osversion(), c.expected) << c.system;
    }
}

TEST_F(FISystemInfoTest, SystemInfoText) {
    // The first entry of the stored list wins, so "de-DE" is reported and "en" is ignored.
    UserDefaults::standard().setObject(Value::array({Value("de-DE"), Value("en")}), "AppleLanguages");
    EXPECT_EQ(FISystemInfo::platform(), "iPhone14,2");
    EXPECT_EQ(FISystemInfo::language(), "de-DE");
    EXPECT_EQ(FISystemInfo::systemInfo(), "Device: iPhone14,2\niOS Version: 17.2 (Build 21C62)\nLanguage: de-DE");
}

TEST_F(FISystemInfoTest, NoPreferredLanguage) {
    UserDefaults::standard().setObject(Value::array(), "AppleLanguages");
    // An empty stored list gives no language at all, and the joined text then writes "(null)" in
    // its place.
    EXPECT_EQ(FISystemInfo::language(), std::nullopt);
    EXPECT_EQ(FISystemInfo::systemInfo(), "Device: iPhone14,2\niOS Version: 17.2 (Build 21C62)\nLanguage: (null)");
}

// Nothing stored: the system's default from the locale names a language.
TEST_F(FISystemInfoTest, LanguageFromTheLocale) {
    UserDefaults::standard().removeObjectForKey("AppleLanguages");
    const auto language = FISystemInfo::language();
    ASSERT_TRUE(language.has_value());
    EXPECT_EQ(*language, Languages::preferredLanguages().front());
    // When the language falls back to the locale default, the joined text must not carry the
    // "(null)" marker.
    EXPECT_EQ(FISystemInfo::systemInfo().find("(null)"), std::string::npos);
}

}  // namespace
