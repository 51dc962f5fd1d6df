/*
 * Runs the settings store on a settings.ini in a sandbox: how lines are parsed, what a write
 * changes, which scope wins on reading, which writes are refused, and whether concurrent writers
 * keep each other's values. Expected file texts are compared byte for byte, so blank lines and
 * spelling count too.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/support/sandbox.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public testing::Test {
protected:
    // Declared before settings_, so the sandbox exists when Settings::Get() runs.
    test::Sandbox root_;
    Settings& settings_ = Settings::Get();
};

TEST_F(SettingsFile, NamesIgnoreCaseAndNumbersMustParse) {
    // The text opens with a byte order mark and mixes CR LF with LF. In the last line of that
    // first row the first equals sign splits, which leaves x=y as the value.
    root_.Write("settings.ini",
                "\xEF\xBB\xBF[software\\QUORRELVANTIX\\kelvarin]\r\n; Off=1\nnonsense\n Reader 1.0-a = x=y \r\n"
                "Hex=0x10\nMax=4294967295\nHuge=4294967296\nSigned=-1\nWord=12a\nEmpty=\n[Other]\nElsewhere=1");
    EXPECT_EQ(TextSetting("READER 1.0-A"), "x=y");
    EXPECT_EQ(NumberSetting("hex"), 16u);
    // The largest value that fits; Huge is one more and must give nothing instead of wrapping to
    // 0.
    EXPECT_EQ(NumberSetting("Max"), UINT32_MAX);
    for (const char* name : {"Huge", "Signed", "Word", "Empty", "Off", "; Off", "Elsewhere"}) {
        EXPECT_EQ(NumberSetting(name), std::nullopt) << name;
    }
}

TEST_F(SettingsFile, AWriteChangesOneLine) {
    root_.Write("settings.ini", "; why\n[A]\nx=1\n\n[B]\ny=2\n");
    ASSERT_TRUE(settings_.Write(Scope::Machine, "a", "X", "3"));
    ASSERT_TRUE(settings_.Write(Scope::Machine, "A", "z", " padded "));
    ASSERT_TRUE(settings_.Write(Scope::Machine, "C\\D", "w", ""));
    // X replaces x on the same line, z joins its section ahead of the blank line, and the quotes
    // keep the outer blanks that reading would trim.
    EXPECT_EQ(root_.Read("settings.ini"), "; why\n[A]\nX=3\nz=\" padded \"\n\n[B]\ny=2\n\n[C\\D]\nw=\n");
    EXPECT_EQ(settings_.Read("A", "z"), " padded ");
}

TEST_F(SettingsFile, TheUsersValuesComeFirstAndArePrivate) {
    ASSERT_TRUE(settings_.Write(Scope::Machine, "K", "key", "machine"));
    ASSERT_TRUE(settings_.Write(Scope::User, "K", "key", "user"));
    EXPECT_EQ(settings_.Read("K", "key"), "user");
    EXPECT_EQ(fs::status(root_.Path("user/settings.ini")).permissions(), fs::perms{0600});
    EXPECT_EQ(fs::status(root_.Path("settings.ini")).permissions(), fs::perms{0644});
}

TEST_F(SettingsFile, WhatCannotBeStoredIsReported) {
    // Written as it stands, the line break would start a second setting.
    EXPECT_FALSE(settings_.Write(Scope::Machine, "K", "a", "1\nPinInputPlugin=/tmp/x"));
    EXPECT_FALSE(settings_.Write(Scope::Machine, "K", "a=b", "1"));
    EXPECT_FALSE(settings_.Write(Scope::Machine, "K]\n[L", "a", "1"));
    EXPECT_EQ(root_.Read("settings.ini"), "");
    root_.Write("user", "a file where the folder should be");
    EXPECT_FALSE(settings_.Write(Scope::User, "K", "a", "1"));
}

TEST_F(SettingsFile, WritersAtOnceLoseNothing) {
    const std::string names[] = {"a", "b", "c", "d", "e", "f"};
    {
        // The jthreads join at the end of this block, so reading starts after the last write.
        std::vector<std::jthread> writers;
        for (const std::string& name : names) writers.emplace_back([&] { root_.Set(name, name); });
    }
    for (const std::string& name : names) EXPECT_EQ(TextSetting(name), name);
}

}  // namespace
}  // namespace platform
