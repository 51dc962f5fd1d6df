/*
 * Checks that MiniDriverJava finds, reads, writes and deletes files on a simulated Java card, and
 * that DetectMiniDriverJava accepts that layout and no near miss of it. The fixture inserts the
 * card and starts the library with the java-minidriver tables; a test then opens a token, acts on
 * it and compares the result with the simulator's file list or with the hex commands that the card
 * recorded. An open token keeps the tables that it loaded, so a test that alters the card's bytes
 * itself opens a new token before it looks.
 */
#include "lib/tokens/minidriver/minidriver_java.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tables/library.h"
#include "sim/java/minidriver_applet.h"
#include "sim/models.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The minidriver layout on a Java card as the simulator issues it, under the tables that know only that layout.

namespace tul {
namespace {

using test::ErrorOf;

// Members are initialised in the order of their declaration, and card's initialiser calls
// reader.Insert, so reader has to stay above card.
class JavaMiniDriver : public testing::Test {
protected:
    JavaMiniDriver() : card(reader.Insert(sim::java::IssueJavaMinidriver())) {
        sandbox.Set("CARD_TABLES", "java-minidriver");
        InitializeLibrary();
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card& card;
};

TEST_F(JavaMiniDriver, FindsEachFileByItsNamesWithoutRegardToCaseAndReadsItAtItsRecordedSize) {
    const auto token = test::OpenToken<MiniDriverJava>();
    const auto files = sim::java::MinidriverFiles();
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        const std::string_view directory = files[i].directory == 0 ? "" : "mscp";
        // The index that FindFile returns is the file's place in the simulator's list, which is
        // also its place in the card's file table.
        EXPECT_EQ(token->FindFile(directory, files[i].name), i);
        std::string upper(files[i].name);
        for (char& c : upper) c = static_cast<char>(std::toupper(c));
        EXPECT_EQ(token->FindFile(directory, upper), i);
        EXPECT_EQ(token->ReadFile(directory, files[i].name), Blob(files[i].content));
    }
    // A file in another directory than the one named, or one that the tables lack, is not there.
    EXPECT_EQ(token->FindFile("mscp", "cardid"), std::nullopt);
    EXPECT_EQ(token->FindFile("", "nofile"), std::nullopt);
    EXPECT_EQ(token->FindFile("nodir", "cardid"), std::nullopt);
    // FindFile reports a missing file as an empty optional, while ReadFile throws.
    EXPECT_EQ(test::CardErrorOf([&] { token->ReadFile("", "nofile"); }),
              "file not found, MiniDriverToken::WriteFile, 80100024");
    EXPECT_EQ(token->GetCardInfo().size(), MiniDriverToken::kCardInfoSize);

    // The entry's size decides, not the file's: what the file holds beyond it is cut off, and zeros make up the rest.
    sim::FileSystem& applet =
        dynamic_cast<sim::java::JavaCard&>(card).InstalledApplet(sim::java::MinidriverApplet::kAid).Files();
    // A reference into the applet's own storage: each change to it alters what the card answers
    // from then on. Entry 0 of the table is cardid, so its identifier is FileIdentifier(0), A200.
    sim::Bytes& cardId = applet.Find({0xA000, MiniDriverToken::FileIdentifier(0)})->content;
    const sim::Bytes original = cardId;
    cardId.insert(cardId.end(), {0xEE, 0xEE, 0xEE});
    EXPECT_EQ(test::OpenToken<MiniDriverJava>()->ReadFile("", "cardid"), Blob(original));
    // Two bytes fewer than the entry records: the token has to return the shortened content and
    // then two zeros, at the full recorded length.
    cardId.assign(original.begin(), original.end() - 2);
    EXPECT_EQ(test::OpenToken<MiniDriverJava>()->ReadFile("", "cardid"),
              Blob(sim::Join({sim::Bytes(original.begin(), original.end() - 2), sim::Bytes(2, 0x00)})));
    cardId = original;

    // A name is looked up in the directory asked for, past an entry of the same name in another one; an entry not in
    // use is none.
    sim::Bytes& table = dynamic_cast<sim::java::JavaCard&>(card)
                            .InstalledApplet(sim::java::MinidriverApplet::kAid)
                            .Files()
                            .Find({0xA000, 0xA002})
                            ->content;
    // Builds one table entry of 16 bytes: the in-use flag, 00 01, the name padded with zeros up to
    // byte 14, then 04 00. For "cardid" that is 3 + 6 bytes, 5 zeros and the last 2. A name of
    // more than 11 characters would be cut by the resize.
    const auto entry = [](uint8_t inUse, std::string_view name) {
        sim::Bytes bytes = sim::Join({sim::Bytes{inUse, 0x00, 0x01}, sim::Ascii(name)});
        bytes.resize(14);
        return sim::Join({bytes, sim::Bytes{0x04, 0x00}});
    };
    const sim::Bytes added = sim::Join({entry(1, "cardid"), entry(0, "unused")});
    // Entries 40 and 41 are overwritten, bytes 640 to 671. std::copy doesn't grow the table, so it
    // must already hold at least 672 bytes.
    std::copy(added.begin(), added.end(), table.begin() + 16 * 40);
    const auto reopened = test::Downcast<MiniDriverJava>(test::OpenAnyToken());
    EXPECT_EQ(reopened->FindFile("mscp", "cardid"), 40u);
    EXPECT_EQ(reopened->FindFile("", "cardid"), 0u);
    EXPECT_EQ(reopened->FindFile("mscp", "unused"), std::nullopt);
}

TEST_F(JavaMiniDriver, WritesOneEntryOfATableAtItsOffsetAndAFileAtItsIdentifier) {
    const auto token = test::OpenToken<MiniDriverJava>();
    card.ForgetCommands();
    // Both tables were loaded when the token was opened, so loading them again sends no command.
    token->LoadFileTable();
    token->LoadDirectoryTable();
    EXPECT_TRUE(card.Commands().empty());

    token->VerifyUserPin(Blob(test::kUserPin));
    card.ForgetCommands();
    token->WriteDirectoryEntry(3);
    token->WriteFileEntry(3);
    // Offset 0x0024 is 36, the fourth directory entry at 12 (0x0c) bytes each: 3 * 12.
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("00d600240c")));
    // Offset 0x0030 is 48, the fourth file entry at 16 (0x10) bytes each: 3 * 16.
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("00d6003010")));
    EXPECT_EQ(MiniDriverToken::FileIdentifier(0), 0xA200);
    // The identifier is A200 plus the index: 47 is 0x2F, hence A22F.
    EXPECT_EQ(MiniDriverToken::FileIdentifier(47), 0xA22F);

    const auto cardinfo = token->FindFile("", "cardinfo");
    ASSERT_TRUE(cardinfo);
    // As long as the present content, because a read returns the entry's recorded size and a
    // shorter value would come back with zeros behind it.
    const Blob changed(token->ReadFileByIndex(*cardinfo).size(), 0x5A);
    token->WriteFileByIndex(*cardinfo, changed);
    const auto reopened = test::Downcast<MiniDriverJava>(test::OpenAnyToken());
    EXPECT_EQ(reopened->ReadFileByIndex(*cardinfo), changed);

    // From wherever the card stands.
    reopened->GetCardOS().SelectMasterFile();
    // The master file is selected now, so the deletion has to find its way to the applet's
    // directory by itself.
    reopened->DeleteFileByIndex(*cardinfo);
    EXPECT_THROW(reopened->ReadFileByIndex(*cardinfo), Exception);
    // The neighbouring file must survive the deletion. Index 0 belongs to cardid, so the
    // subtraction can't wrap.
    EXPECT_NO_THROW(reopened->ReadFileByIndex(*cardinfo - 1));
}

TEST_F(JavaMiniDriver, OffersNoKeysAndVerifiesThePinsOfTheApplication) {
    const auto token = test::OpenToken<MiniDriverJava>();
    for (const auto& [name, action] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
             {"keys", [&] { token->GetTokenKeyCount(); }},
             {"certificates", [&] { token->GetCertificateCount(); }},
             {"profile", [&] { token->GetProfileName(); }},
         }) {
        // The two empty fields show that the refusal names no function and carries no card status.
        EXPECT_EQ(test::CardErrorOf(action), "function not supported., , 0") << name;
    }
    card.ForgetCommands();
    token->VerifyUserPin(Blob(test::kUserPin));
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("00200081")));
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("000000")); }), "wrong PIN entered");
    // Passes by not throwing.
    token->VerifySOPin(Blob("12345678"));
}

TEST_F(JavaMiniDriver, AnotherJavaLayoutIsNotTakenForIt) {
    reader.Insert(sim::java::IssueJavaMinidriver());
    const auto os = test::OpenCardOS<JavaCardOS>();
    // The positive case comes first, so that the refusals below are due to the card and not to the
    // setup.
    EXPECT_TRUE(DetectMiniDriverJava(*os));
    reader.Insert(sim::MakeModel("java"));
    EXPECT_FALSE(DetectMiniDriverJava(*test::OpenCardOS<JavaCardOS>()));

    // Without its directory table the layout is not there, though the file table is.
    auto& laidOut = reader.Insert(sim::java::IssueJavaMinidriver());
    sim::FileSystem& files = laidOut.InstalledApplet(sim::java::MinidriverApplet::kAid).Files();
    // Remove takes a bare identifier, so the directory that holds A001 is selected before it.
    files.Select(*files.Find({0xA000}));
    files.Remove(0xA001);
    reader.Reinsert();
    EXPECT_FALSE(DetectMiniDriverJava(*test::OpenCardOS<JavaCardOS>()));
}

}  // namespace
}  // namespace tul
