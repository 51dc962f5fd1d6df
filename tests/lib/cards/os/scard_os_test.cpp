/*
 * Runs the card OS against a simulated ISO card and compares both the results and the exact
 * commands that were sent. Sent() empties the command log, so each comparison covers the calls
 * since the previous one. Replies injected for a command prefix make the card misbehave, and those
 * set to last forever stay in force until ClearFaults. Much of this concerns the loops that read
 * files and random bytes in pieces: where they end, when they retry with a smaller length and when
 * they give up.
 */
#include "lib/cards/os/access_conditions.h"
#include "lib/cards/os/piece_reads.h"
#include "tests/lib/cards/iso_card_fixture.h"

namespace tul {
namespace {

using sim::fault::Reply;
using sim::fault::Status;
using test::CardErrorOf;
using test::ConnectedCard;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::StartsWith;

// Must match what the simulator holds in its long file. The period of 251 is no divisor of 256, so
// a block read from the wrong offset does not look like the right one: byte 256 is 5, not 0.
Blob LongFile() {
    Blob content(600);
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<uint8_t>(i % 251);
    return content;
}

TEST(SCardOS, SelectsInEveryWay) {
    ConnectedCard<> c;
    EXPECT_THAT(c.os.SelectFile(SelectType::EF, "3f0050005001"), testing::Not(IsEmpty()));
    // A path given as an EF is selected step by step, with P1 as 00 for the master file, 01 for
    // the directory and 02 for the file.
    EXPECT_THAT(c.Sent(), ElementsAre("00a4000c023f00", "00a4010002500000", "00a4020002500100"));

    c.os.SelectFile(SelectType::MasterFile, 0x1234);
    c.os.SelectFile(SelectType::Path, "50005001");
    c.os.SelectFile(SelectType::EF, Blob());
    c.os.SelectApp({});
    // Four calls send two commands. The master file select ignores 0x1234, and the empty file ID
    // and empty application ID send nothing.
    EXPECT_THAT(c.Sent(), ElementsAre("00a4000c023f00", "00a40900045000500100"));

    c.os.SelectApplication(1);
    EXPECT_EQ(c.Sent().back(), "00a4040c08" + std::string(sim::iso::kApplicationId));
    EXPECT_THAT(c.os.GetApplicationID(2), IsEmpty());

    EXPECT_EQ(CardErrorOf([&] { c.os.ReadBinary(0x7777); }), "error select file, SCardOS::SelectFile, 6a82");
    EXPECT_EQ(CardErrorOf([&] { c.os.SelectApp({1, 2, 3, 4, 5}); }), "error select AID, SCardOS::SelectFile, 6a82");
    // Three bytes are no whole number of two-byte file IDs. The status 0 shows that the OS refused
    // and not the card.
    EXPECT_EQ(CardErrorOf([&] { c.os.ReadBinary("3f0050"); }), "bad FID, SCardOS::SelectFile, 0");
}

TEST(SCardOS, ReadsAndWritesFilesUnderBothProtocols) {
    for (const auto protocol : {sim::Protocol::T0, sim::Protocol::T1}) {
        ConnectedCard<> c(protocol);
        Blob expected = LongFile();
        EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile), expected);

        c.os.UpdateBinary(sim::iso::kLongFile, Blob(300, 0xEE), 10);
        const auto sent = c.Sent();
        // The 300 bytes go out as 127, 127 and 46, at offsets 10, 137 and 264, which are 000a,
        // 0089 and 0108.
        EXPECT_THAT(std::vector(sent.end() - 3, sent.end()),
                    ElementsAre(StartsWith("00d6000a7f"), StartsWith("00d600897f"), StartsWith("00d601082e")));
        std::fill_n(expected.begin() + 10, 300, 0xEE);
        EXPECT_EQ(c.os.ReadBinary("3f000001"), expected);

        EXPECT_EQ(CardErrorOf([&] { c.os.ReadBinary(sim::iso::kPrivateFile); }),
                  "error read binary, SCardOS::ReadBinary, 6982");

        // A wrong Le that the card names again after the card access has corrected it once.
        c.card.InjectOn("00b00100", Status(0x6C20), 2);
        c.Sent();
        EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile), expected);
        // Under T0 the length 20 that the card named is asked for, under T1 a piece of 70, which
        // is 112 bytes.
        EXPECT_THAT(c.Sent(), testing::Contains(protocol == sim::Protocol::T0 ? "00b0010020" : "00b0010070"));
    }
}

TEST(SCardOS, EndsAReadWhereverTheCardDoes) {
    ConnectedCard<> c;
    // 6282 says that the file ended early. The two bytes before it still count.
    c.card.InjectOn("00b00100", Reply({0xAA, 0xBB, 0x62, 0x82}));
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile), LongFile().slice(0, 256) + hex2blob("aabb"));
    // An offset that the card rejects after the first block is taken as the end of the file, not
    // as an error.
    c.card.InjectOn("00b00100", Status(sw::IncorrectP1P2));
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile), LongFile().slice(0, 256));

    // Success without data must end the read too, or the loop would ask for the same offset
    // forever.
    c.card.InjectOn("00b00100", Status(sw::Ok), sim::Card::kForever);
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile).size(), 256u);
    c.card.ClearFaults();
    c.Sent();

    c.card.InjectOn("00b0", Status(sw::WrongLength));
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile), LongFile());
    // After the refusal the read starts again with 70, then asks for a full block (00) at offset
    // 0x70. The smaller length is not kept for the rest.
    EXPECT_THAT(c.Sent(), testing::IsSupersetOf({"00b0000070", "00b0007000"}));
}

TEST(SCardOS, ReadsShortBlocksToTheEndButRefusesACardThatAnswersInCrumbs) {
    for (const size_t block : {kLeastPieceSize, size_t{0x70}, size_t{255}}) {
        ConnectedCard<> c;
        c.card.InjectOn("00b0", sim::fault::Cut(block), sim::Card::kForever);
        EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile), LongFile()) << block;
    }
    // The same answer at every offset, as of a file without end. One byte short of the least piece is refused later.
    const std::pair<const char*, size_t> kCrumbs[] = {
        {"019000", 2}, {"01029000", 2}, {"0102030405060708090a0b0c0d0e0f9000", kLeastPieceSize + 1}};
    for (const auto& [crumb, commands] : kCrumbs) {
        ConnectedCard<> c;
        c.card.InjectOn("00b0", Reply(sim::Hex(crumb)), sim::Card::kForever);
        // Every answer reports success, so the status is 0: it is the OS that gives up.
        EXPECT_EQ(CardErrorOf([&] { c.os.ReadBinary(sim::iso::kLongFile); }),
                  "error read binary, SCardOS::ReadBinary, 0");
        // At 15 bytes an answer, 16 answers bring 240 bytes, still 15 pieces of 16, but 17 bring
        // 255, less than 16 pieces. Answers of one or two bytes are refused at the second command.
        EXPECT_EQ(c.card.CountCommands("00b0"), commands) << crumb;
    }
}

sim::Bytes EndlessBlock() {
    sim::Bytes endless(256, 0x55);
    endless.insert(endless.end(), {0x90, 0x00});
    return endless;
}

TEST(SCardOS, EndsAReadAtTheSizeThatTheSelectionGave) {
    // A card that answers every block in full and with success, as of a file without end.
    ConnectedCard<> c;
    c.card.InjectOn("00b0", Reply(EndlessBlock()), sim::Card::kForever);
    // The selection gives 600 bytes. Two blocks make 512, so a third is read, and the result keeps
    // all 768 without being cut to the size.
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile).size(), 3 * 256u);
    EXPECT_EQ(c.card.CountCommands("00b0"), 3u);

    // Sizes that say nothing: none, zero, and one of three bytes.
    for (const char* fcp : {"6203820101", "620780020000820101", "62088003000258820101"}) {
        c.card.InjectOn("00a4", Reply(sim::Hex(std::string(fcp) + "9000")));
        // Without a usable size the read runs to 0x8000 bytes, which is 128 blocks of 256.
        EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile).size(), 0x8000u) << fcp;
    }
}

TEST(SCardOS, NeverLetsAnOffsetNameAnotherFile) {
    ConnectedCard<> c;
    c.card.InjectOn("00a4", Status(sw::Ok));
    c.card.InjectOn("00b0", Reply(EndlessBlock()), sim::Card::kForever);
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kLongFile).size(), 0x8000u);
    // The offset of READ BINARY has 15 bits. In P1 the top bit marks a short file identifier, so
    // offset 0x8000 would address some other file.
    EXPECT_EQ(c.card.CountCommands("00b080"), 0u);

    // 0x7FC0 leaves room for 64 bytes below 0x8000. The 200 are refused before the first command,
    // so no part of them is written.
    EXPECT_THROW(c.os.UpdateBinary(sim::iso::kLongFile, Blob(200), 0x7FC0), SmartcardException);
    EXPECT_EQ(c.card.CountCommands("00d6"), 0u);
}

TEST(SCardOS, ReadsRecords) {
    ConnectedCard<> c;
    c.os.SelectFile(SelectType::EF, sim::iso::kRecordFile);
    // Number 0 asks for the next record, so the same call moves on from "one" to "two". Other
    // numbers are absolute.
    EXPECT_EQ(c.os.ReadRecord(0), Blob("one"));
    EXPECT_EQ(c.os.ReadRecord(0), Blob("two"));
    EXPECT_EQ(c.os.ReadRecord(3), Blob("three"));
    // A record past the last gives an empty blob, which lets a caller loop until nothing comes.
    EXPECT_THAT(c.os.ReadRecord(4), IsEmpty());
    c.os.SelectMasterFile();
    // Once the master file is selected there is no current file to read records from, and that is
    // an error, not an end.
    EXPECT_EQ(CardErrorOf([&] { c.os.ReadRecord(1); }), "error read record, SCardOS::ReadRecord, 6986");
}

TEST(SCardOS, CreatesAndDeletesFiles) {
    ConnectedCard<> c;
    const auto create = [&](const std::string& size) {
        c.os.SelectMasterFile();
        // The length 0f counts 15 bytes and holds as long as `size` is four hex digits.
        c.os.CreateEF(hex2blob("620f8002" + size + "8201018302444486020000"));
    };
    // The failed attempt must leave no file behind, or the next create with the same ID would
    // fail.
    EXPECT_EQ(CardErrorOf([&] { create("ffff"); }), "not enough memory., SCardOS::CreateEF, 6a84");
    create("0010");
    EXPECT_EQ(c.os.ReadBinary(0x4444).size(), 16u);
    EXPECT_THAT(CardErrorOf([&] { create("0010"); }), StartsWith("error create EF. Perhaps not enough memory"));

    EXPECT_EQ(CardErrorOf([&] { c.os.DeleteEF(hex2blob("444400")); }), "bad FID, SCardOS::DeleteEF, 0");
    c.os.DeleteEF(0x4444);
    // Deleting a second time finds nothing, which proves that the first delete worked.
    EXPECT_EQ(CardErrorOf([&] { c.os.DeleteEF(0x4444); }), "error delete EF, SCardOS::DeleteEF, 6a82");
}

TEST(SCardOS, GivesAllRandomBytesOrNone) {
    ConnectedCard<> c;
    EXPECT_THAT(c.os.GetRandom(0), IsEmpty());
    EXPECT_EQ(c.os.GetRandom(600).size(), 600u);
    // Le 00 asks for 256 bytes. Three answers make 768, of which 600 are returned.
    EXPECT_THAT(c.Sent(), ElementsAre("0084000000", "0084000000", "0084000000"));
    EXPECT_EQ(c.os.GetRandom(255).size(), 255u);
    EXPECT_THAT(c.Sent(), ElementsAre("00840000ff"));

    c.card.InjectOn("0084", Status(sw::WrongLength));
    EXPECT_EQ(c.os.GetRandom(20).size(), 20u);
    // After the refusal of 14, which is 20 bytes, it goes on in pieces of 8. Three of them give
    // 24, enough for 20.
    EXPECT_THAT(c.Sent(), ElementsAre("0084000014", "0084000008", "0084000008", "0084000008"));
    c.card.InjectOn("0084", Status(sw::WrongLength));
    EXPECT_EQ(CardErrorOf([&] { c.os.GetRandom(256); }), "get random failed, SCardOS::GetRandom, 6700");
    // A refused request for a full 256 bytes is not repeated in smaller pieces.
    EXPECT_THAT(c.Sent(), ElementsAre("0084000000"));

    c.card.InjectOn("0084", sim::fault::Cut(4), sim::Card::kForever);
    EXPECT_EQ(c.os.GetRandom(20).size(), 20u);
    // Short answers are added up: five of 4 bytes make 20.
    EXPECT_EQ(c.Sent().size(), 5u);

    c.card.ClearFaults();
    // The first command succeeds and the second brings no bytes. The 256 already received must not
    // be returned as if they were the 300.
    c.card.InjectAfter(1, sim::fault::Cut(0));
    EXPECT_THAT(CardErrorOf([&] { c.os.GetRandom(300); }), StartsWith("get random failed"));
}

TEST(SCardOS, ChecksPersonalizationValuesInOrder) {
    ConnectedCard<> c;
    const auto check = [&](size_t so, size_t user, size_t serial, uint32_t retries) {
        return CardErrorOf([&] {
            c.os.CheckPersonalizationParams(TokenProfileType::PKCS15, "Install", {}, Blob(so), Blob(user), Blob(serial),
                                            retries);
        });
    };
    // Each call mends what the one before complained of, so the messages give the order: SO PIN,
    // user PIN, a retry counter of 0, serial number. Sixteen bytes of serial number pass and 17 do
    // not. For the counter, 1 passes while 0 and 16 fail.
    EXPECT_EQ(check(5, 3, 17, 0), "wrong pin length (so pin), Install, 0");
    EXPECT_EQ(check(6, 11, 17, 0), "wrong pin length (user pin), Install, 0");
    EXPECT_EQ(check(10, 4, 17, 0), "bad retry counter, Install, 0");
    EXPECT_EQ(check(10, 4, 17, 15), "serial number too long, Install, 0");
    EXPECT_EQ(check(10, 4, 16, 16), "bad retry counter, Install, 0");
    EXPECT_EQ(check(10, 4, 16, 1), "no error");
}

TEST(SCardOS, TellsALockedProfileByItsAttributes) {
    ConnectedCard<> c;
    const auto isLocked = [&](const std::string& information) {
        // The injected reply answers the select of file 1000, whose attributes in tag 86 decide
        // the result.
        c.card.InjectOn("00a40100021000", Reply(sim::Hex(information + "9000")));
        return HasInitialAccessConditions(c.os);
    };
    EXPECT_TRUE(isLocked("6f0e820138860900ffffffff00ffff00"));
    // Differs from the line above in the last attribute byte alone.
    EXPECT_FALSE(isLocked("6f0e820138860900ffffffff00ffff01"));
    // These attributes lack the 6f around them and hold eight of the nine bytes they announce.
    EXPECT_FALSE(isLocked("860900ffffffff00ffff"));
    // Only the first set of attributes counts.
    EXPECT_TRUE(isLocked("6f16860900ffffffff00ffff00860900ffffffff00ffff01"));
    EXPECT_FALSE(isLocked("6f16860900ffffffff00ffff01860900ffffffff00ffff00"));
    EXPECT_FALSE(isLocked(""));
}

}  // namespace
}  // namespace tul
