/*
 * Checks Settings against the real registry: the reg tool prepares values under HKLM, and the
 * tests read them back and write user values over them. The fixture clears the test key from both
 * hives after each test.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/windows/wide_text.h"

// The registry's own tool writes and reads the values here, so the test does not take our word for them.

namespace platform {
namespace {

constexpr char kTestKey[] = "Software\\quorrelvantix\\kelvarin\\Tests";

int Reg(const std::string& arguments) {
    return _wsystem(Widen("reg " + arguments + " >nul 2>nul").c_str());
}

class RegistrySettings : public testing::Test {
protected:
    // Runs even when an ASSERT ends a test early. The status is ignored, since a test may have
    // made no key in one of the hives.
    ~RegistrySettings() override {
        Reg(std::string("delete HKCU\\") + kTestKey + " /f");
        Reg(std::string("delete HKLM\\") + kTestKey + " /f");
    }
};

TEST_F(RegistrySettings, ReadsTextsAndNumbersThatTheRegistryToolWrote) {
    ASSERT_EQ(Reg(std::string("add HKLM\\") + kTestKey + " /v \"Reader 1.0-a\" /t REG_SZ /d \"x=y\" /f"), 0);
    ASSERT_EQ(Reg(std::string("add HKLM\\") + kTestKey + " /v Retries /t REG_DWORD /d 0x10 /f"), 0);
    // It begins with digits, so a parser that stopped at the first other character would give 12;
    // the answer must be nothing.
    ASSERT_EQ(Reg(std::string("add HKLM\\") + kTestKey + " /v Word /t REG_SZ /d 12a /f"), 0);
    ASSERT_EQ(Reg(std::string("add HKLM\\") + kTestKey + " /v Blob /t REG_BINARY /d 0102 /f"), 0);

    Settings& settings = Settings::Get();
    // Key and value name are in another case than they were written in, which the registry
    // ignores.
    EXPECT_EQ(settings.Read("SOFTWARE\\Quorrelvantix\\Kelvarin\\tests", "READER 1.0-A"), "x=y");
    EXPECT_EQ(settings.ReadNumber(kTestKey, "retries"), 16u);
    EXPECT_EQ(settings.ReadNumber(kTestKey, "Word"), std::nullopt);
    EXPECT_EQ(settings.Read(kTestKey, "Blob"), std::nullopt);
    EXPECT_EQ(settings.Read(kTestKey, "Missing"), std::nullopt);
}

TEST_F(RegistrySettings, PrefersTheUsersValueAndWritesInUtf16) {
    ASSERT_EQ(Reg(std::string("add HKLM\\") + kTestKey + " /v Both /t REG_SZ /d machine /f"), 0);
    Settings& settings = Settings::Get();
    EXPECT_EQ(settings.Read(kTestKey, "Both"), "machine");
    // The literal is split because a hex escape takes every hex digit that follows: "\x9F" and "e"
    // together would be one escape.
    ASSERT_TRUE(settings.Write(Scope::User, kTestKey, "Both",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e \xE2\x82\xAC"));
    EXPECT_EQ(settings.Read(kTestKey, "Both"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
    // What the tool writes in UTF-16 reads as UTF-8.
    ASSERT_EQ(Reg(std::string("add HKLM\\") + kTestKey + " /v Text /t REG_SZ /d \"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\" /f"),
              0);
    EXPECT_EQ(settings.Read(kTestKey, "Text"), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    // The length is given because the text would otherwise end at its zero. A text with a zero
    // inside must be refused, not cut to "a".
    EXPECT_FALSE(settings.Write(Scope::User, kTestKey, "Cut", std::string_view("a\0b", 3)));
}

}  // namespace
}  // namespace platform
