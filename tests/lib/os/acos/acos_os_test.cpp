/*
 * Runs the ACOS card OS against a simulated card and checks both what ends up on the card and the
 * commands sent to get it there. A test usually builds an AcosReader, acts through its card OS,
 * then compares files, status words, error texts or recorded commands. Reopen stands for taking
 * the card out and putting it back: logins and the command log are gone, while the card's content
 * stays. Sent returns the log and empties it, so a bare call marks where the next check begins.
 * InjectOn replaces the card's answer to a command given by its first hex digits, which lets an
 * installation stop at a chosen step. Expected error texts end in the status word in hex, or 0
 * where the error carries none.
 */
#include "lib/os/acos/acos_os.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "lib/cards/encoding/info_records.h"
#include "lib/crypto/emsa/emsa.h"
#include "sim/acos/issued_cards.h"
#include "tests/lib/os/acos/acos_reader.h"
#include "tests/support/openssl.h"

namespace tul {
namespace {

using sim::fault::Reply;
using test::AcosReader;
using test::CardErrorOf;
using test::Filled;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Good values that a test changes in one place. The user PIN has the shortest permitted length, 4,
// and the SO PIN the longest, 8, so both ends of the range are in use. With serialNumber and label
// empty, the installed token information shows the card's own serial number and the label of the
// profile.
AcosZrValues Values() {
    return {.serialNumber = {},
            .transportPin = hex2blob(sim::acos::kTransportPin),
            .soPin = Blob{"87654321"},
            .userPin = Blob{"1234"},
            .label = {},
            .retryCounter = 5};
}

// SHA256 writes into a buffer it takes to be large enough, so the blob has its 32 bytes before the
// call.
Blob Sha256(const Blob& data) {
    Blob digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

// What the profile creation offers and checks before it sends anything.
TEST(ACOS, OffersTheKlvdAndTheCorporateProfileWithTheirPinLengths) {
    AcosReader c;
    EXPECT_THAT(c.os->GetSupportedProfileTypes(), ElementsAre(TokenProfileType::KLVD, TokenProfileType::Corporate));
    for (const TokenProfileType profile : {TokenProfileType::KLVD, TokenProfileType::Corporate}) {
        // The installer enforces the same bounds: LeavesTheCardBlankWhenAnInstallationIsRefused
        // goes one past them with user PINs of 9 and 3 characters and an SO PIN of 5. Both places
        // have to change together.
        EXPECT_EQ(c.os->GetPinLengthRange(profile, ProfileParameterKind::UserPin), (SizeRange{4, 8}));
        EXPECT_EQ(c.os->GetPinLengthRange(profile, ProfileParameterKind::SOPin), (SizeRange{6, 8}));
    }
}

// The profile is read by a new ACOS object after Reopen, which knows nothing of the installation,
// so the answer has to come from the card's content.
TEST(ACOS, InstallsEachZrProfileAndThenRecognisesIt) {
    const std::string_view klvd = ACOS::kKlvdApplication;
    const std::string_view main = ACOS::kMainApplication;
    const struct {
        std::string_view aid;  ///< Empty for the profile with an EC application.
        TokenProfileType profile;
        std::vector<std::string_view> applications;
        std::string_view label;
    } kCases[] = {
        {main, TokenProfileType::Corporate, {main}, "Austria Card ACOS EMV corporate profile"},
        {klvd, TokenProfileType::KLVD, {klvd}, "Austria Card ACOS EMV KLVD profile"},
        // Only the very text of the main identifier gives the corporate label.
        {"d276000098a00000", TokenProfileType::Corporate, {main}, "Austria Card ACOS EMV KLVD profile"},
        {"", TokenProfileType::AcosZrRsaEcc, {main, ACOS::kECApplication}, "Austria Card ACOS EMV corporate profile"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.aid);
        AcosReader c;
        EXPECT_EQ(c.os->GetTokenProfileType(), TokenProfileType::Unknown);
        // The empty identifier stands for the installer that takes none: it makes the main
        // application and the EC application in one call.
        row.aid.empty() ? c.os->Install_zrProfileECC(Values()) : c.os->Install_zrProfile(Values(), row.aid);

        ACOS& os = c.Reopen();
        EXPECT_EQ(os.GetTokenProfileType(), row.profile);
        // Both applications of the EC profile have their own PINs, directory and token
        // information, and both carry the label of the main one. The PINs are therefore tried in
        // each application, with the full number of tries.
        for (const std::string_view aid : row.applications) {
            SCOPED_TRACE(aid);
            os.SelectApp(hex2blob(aid));
            // The 4 leading bytes and 476 zeros make 480, or 0x01E0, the size in the file's
            // creation command. The installer fills it with two updates of 0xF0 bytes, at offsets
            // 0 and 0xF0.
            const Blob directory = os.ReadBinary(0x0001);
            EXPECT_EQ(directory, hex2blob("06000002") + Blob(476, 0x00));
            const TokenInfoRecord info(os.ReadBinary(0x0002));
            EXPECT_EQ(info.label, row.label);
            EXPECT_EQ(info.serialNumber, blob2hex(hex2blob(sim::acos::kSerialNumber)));
            EXPECT_EQ(info.userPinMinLength, 4);
            EXPECT_EQ(info.userPinMaxLength, 8);
            // The user PIN has the tries it was given; the PUK opens.
            EXPECT_EQ(c.Send("00200081", Filled("9999")), 0x63C4);
            // The wrong PIN before this took one of the five tries, hence 63C4 with four left. The
            // right one must still be accepted after it.
            EXPECT_EQ(c.Send("00200081", Filled("1234")), sw::Ok);
            EXPECT_EQ(c.Send("00200082", Filled("87654321")), sw::Ok);
        }
    }
}

// The rows share one card, so a refusal that left something behind would disturb the rows after
// it. The host finds these faults itself; the wrong transport PIN further down is found by the
// card.
TEST(ACOS, LeavesTheCardBlankWhenAnInstallationIsRefused) {
    AcosReader c;
    const auto install = [&](auto change) {
        AcosZrValues values = Values();
        change(values);
        return CardErrorOf([&] { c.os->Install_zrProfile(values, ACOS::kMainApplication); });
    };
    const struct {
        // A plain function pointer is enough because the lambdas capture nothing. A row spoils a
        // single value, so its error text can come from that value alone.
        void (*change)(AcosZrValues&);
        std::string_view error;
    } kChecks[] = {
        {[](AcosZrValues& v) { v.userPin = Blob{"123456789"}; },
         "wrong pin length (user pin), ACOS::Install_zrProfile, 0"},
        {[](AcosZrValues& v) { v.userPin = Blob{"123"}; }, "wrong pin length (user pin), ACOS::Install_zrProfile, 0"},
        {[](AcosZrValues& v) { v.soPin = Blob{"12345"}; }, "wrong pin length (so pin), ACOS::Install_zrProfile, 0"},
        {[](AcosZrValues& v) { v.retryCounter = 16; }, "bad retry counter, ACOS::Install_zrProfile, 0"},
        {[](AcosZrValues& v) { v.serialNumber = Blob(17, '1'); }, "serial number too long, ACOS::Install_zrProfile, 0"},
    };
    for (const auto& check : kChecks) {
        EXPECT_EQ(install(check.change), check.error);
        // Refused before the transport PIN is sent.
        EXPECT_THAT(c.Sent(), IsEmpty());
    }
    // This refusal comes from the card, as its status word shows: 63C7 means that the wrong
    // transport PIN has left seven tries. The application must not have been begun by then.
    EXPECT_EQ(install([](AcosZrValues& v) { v.transportPin = hex2blob("0000000000000000"); }),
              "Verify Transport-PIN error, ACOS::Write_zrProfile, 63c7");
    EXPECT_EQ(c.Reopen().GetTokenProfileType(), TokenProfileType::Unknown);

    // A refusal on the way stops there: the EC application is not begun while the main one is unfinished.
    c.card.InjectOn("80e0020002", Reply(sim::Hex("6985")));
    // The prefix fits the finishing command of either application. The main one is finished first,
    // so the refusal hits it, and the single registration found below, with 2000 and not 2001,
    // shows that the EC application was never started.
    EXPECT_EQ(CardErrorOf([&] { c.os->Install_zrProfileECC(Values()); }),
              "Create END ZR_DF, ACOS::Write_zrProfile, 6985");
    EXPECT_THAT(c.Sent("8052"), ElementsAre("8052ffff0b200008d276000098a00000"));
}

TEST(ACOS, TakesOnACardWhereARefusedInstallationStopped) {
    // The card deletes nothing: a run again passes over what is there, if its PINs are those given.
    AcosReader c;
    // It differs from Values() in the user PIN alone, so a refusal of a repeated run can be put
    // down to the PIN check.
    AcosZrValues otherPin = Values();
    otherPin.userPin = Blob{"5678"};
    // The refused command is the header of the PUK, object 82. The user PIN is already on the card
    // at that point, so the next run has something to compare its own PIN with.
    c.card.InjectOn("80f400000fc10d82", Reply(sim::Hex("6581")));
    EXPECT_EQ(CardErrorOf([&] { c.os->Install_zrProfile(Values(), ACOS::kMainApplication); }),
              "Write PUK Install Header, ACOS::Write_zrProfile, 6581");
    // Its application answers, but holds no profile until it is finished.
    EXPECT_EQ(c.Reopen().GetTokenProfileType(), TokenProfileType::Unknown);
    EXPECT_FALSE(c.os->HoldsZrProfile());
    // Each run begins in the MF, as on a card put back.
    EXPECT_EQ(CardErrorOf([&] { c.Reopen().Install_zrProfile(otherPin, ACOS::kMainApplication); }),
              "Write PIN  value, ACOS::Write_zrProfile, 63c4");
    // The run before failed on the PIN with 63C4, which cost one of five tries. With the right
    // values this run passes over what exists, writes the missing PUK and files, and finishes the
    // application.
    c.Reopen().Install_zrProfile(Values(), ACOS::kMainApplication);
    EXPECT_TRUE(c.Reopen().HoldsZrProfile());
    c.os->SelectApp(hex2blob(ACOS::kMainApplication));
    EXPECT_EQ(c.Send("00200082", Filled("87654321")), sw::Ok);
    // Finished, it takes no installation again: it is refused before the transport PIN.
    EXPECT_EQ(CardErrorOf([&] { c.Reopen().Install_zrProfile(Values(), ACOS::kMainApplication); }),
              "Register ZR_DF error, ACOS::Write_zrProfile, 6a89");
    // Reopen emptied the log, so this covers the last run alone. No VERIFY at all was sent, and a
    // repeated attempt on a finished card costs no try of the transport PIN.
    EXPECT_THAT(c.Sent("0020"), IsEmpty());

    // Refused after the main application is finished, the profile with EC keys gets its EC application on a run
    // again whose user PIN opens the main one.
    AcosReader ec;
    // The bytes 2001 belong to the EC application and 2000 to the main one, so the main
    // application is finished before this refusal. That is why the card then passes for a complete
    // corporate profile.
    ec.card.InjectOn("8052ffff0b2001", Reply(sim::Hex("6581")));
    EXPECT_EQ(CardErrorOf([&] { ec.os->Install_zrProfileECC(Values()); }),
              "Register ZR_DF error, ACOS::Write_zrProfile, 6581");
    EXPECT_EQ(ec.Reopen().GetTokenProfileType(), TokenProfileType::Corporate);
    EXPECT_TRUE(ec.os->HoldsZrProfile());
    EXPECT_EQ(CardErrorOf([&] { ec.Reopen().Install_zrProfileECC(otherPin); }),
              "Write PIN Install Header, ACOS::Write_zrProfile, 63c4");
    // Refused at the last step, the EC application has its token information but is not finished: it is taken on.
    ec.card.InjectOn("80e00200022001", Reply(sim::Hex("6581")));
    EXPECT_EQ(CardErrorOf([&] { ec.Reopen().Install_zrProfileECC(Values()); }),
              "Create END ZR_DF, ACOS::Write_zrProfile, 6581");
    // The finished main application does not count here: while the EC application is begun but
    // unfinished, the card has no profile. Otherwise a half-made card would pass for a corporate
    // one.
    EXPECT_EQ(ec.Reopen().GetTokenProfileType(), TokenProfileType::Unknown);
    EXPECT_FALSE(ec.os->HoldsZrProfile());
    ec.Reopen().Install_zrProfileECC(Values());
    EXPECT_TRUE(ec.Reopen().HoldsZrProfile());
    EXPECT_EQ(ec.os->GetTokenProfileType(), TokenProfileType::AcosZrRsaEcc);
    // Once it is finished, neither installer takes the card on again.
    EXPECT_EQ(CardErrorOf([&] { ec.Reopen().Install_zrProfileECC(Values()); }),
              "Register ZR_DF error, ACOS::Write_zrProfile, 6a89");
    EXPECT_EQ(CardErrorOf([&] { ec.Reopen().Install_zrProfile(Values(), ACOS::kMainApplication); }),
              "Register ZR_DF error, ACOS::Write_zrProfile, 6a89");
}

// On a blank card the installers send the card's own sequence, after nothing but the selections that ask whether an
// application they would make is there already: those come before the transport PIN.
TEST(ACOS, SendsTheInstallationOfABlankCardInItsOrder) {
    // The order carries the meaning: registration, creation (inserted further down, as it depends
    // on the profile), user PIN, PUK, directory file 0001, token information 0002, and the
    // finishing command last, sent from the MF. Finishing earlier would let an interrupted card
    // pass for complete. A PIN object takes two commands, its header and then its value filled
    // with FF to 8 bytes.
    const std::vector<std::string> main = {
        "8052ffff0b200008d276000098a00000",
        "00a4040c08d276000098a00000",
        "80f400000fc10d81000860810080168100055aa5",
        "80f401000bc2098131323334ffffffff",
        "00a4040c08d276000098a00000",
        "80f400000fc10d82000860810f40168200035ac3",
        "80f401000bc209823837363534333231",
        "00a4040c08d276000098a00000",
        "80e00300110001010101e00000608181818181818169",
        "00d60000f0060000020000000000000000000000000000",
        "00d600f0f0000000000000000000000000000000000000",
        "00a4040c08d276000098a00000",
        "80e00300110002020100800000608181818181818169",
        "00d6000050304e04274175737472696120436172642041",
        "00a40000023f00",
        "80e00200022000",
    };
    // The same steps as for the main application with fewer selections: one before both PIN
    // objects and one before both files, where the main application is selected again for each PIN
    // and each file.
    const std::vector<std::string> ec = {
        "8052ffff0b200108d276000098a00001",
        "80e001000e5120018181818181810000ffff69",
        "00a4040c08d276000098a00001",
        "80f400000fc10d81000860c10880168100055aa5",
        "80f401000bc2098131323334ffffffff",
        "80f400000fc10d82000860810f40168200035ac3",
        "80f401000bc209823837363534333231",
        "00a4040c08d276000098a00001",
        "80e00300110001010101e00000608181818181818169",
        "00d60000f0060000020000000000000000000000000000",
        "00d600f0f0000000000000000000000000000000000000",
        "80e00300110002020100800000608181818181818169",
        "00d6000050304e04274175737472696120436172642041",
        "00a40000023f00",
        "80e00200022001",
    };
    // The question is a SELECT by name, followed by a return to the MF whatever the answer, so the
    // installation starts from the same place each time.
    const auto asked = [](std::string_view aid) {
        return std::vector<std::string>{"00a4040008" + std::string(aid) + "00", "00a40000023f00"};
    };
    const auto opened = std::vector<std::string>{"80f6000008", "0020000108a1b2c3d4e5f60718"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // The creation command is the one step of the main application that differs between the two
    // profiles. It goes to index 1, directly after the registration.
    std::vector<std::string> corporate = main;
    corporate.insert(corporate.begin() + 1, "80e001000d2000a08181a081810000ffff69");
    std::vector<std::string> mainOfEc = main;
    mainOfEc.insert(mainOfEc.begin() + 1, "80e001000e4120008181818181810000ffff69");

    const auto sent = [](bool withEc) {
        AcosReader c;
        withEc ? c.os->Install_zrProfileECC(Values()) : c.os->Install_zrProfile(Values(), ACOS::kMainApplication);
        std::vector<std::string> commands;
        // 46 hex digits are 23 bytes: the 5 header bytes and the first 18 of the data. That shows
        // which file, PIN or application is meant without spelling out long contents; shorter
        // commands stay whole.
        for (const std::string& command : c.Sent()) {
            // The answers that T=0 fetches.
            if (!command.starts_with("00c0")) commands.push_back(command.substr(0, 46));
        }
        return commands;
    };
    EXPECT_EQ(sent(false), join({asked("d276000098a00000"), opened, corporate}));
    // The EC application is asked for first although it is made last. Both questions come before
    // the transport PIN, so a finished card can be turned away without using up a try.
    EXPECT_EQ(sent(true), join({asked("d276000098a00001"), asked("d276000098a00000"), opened, mainOfEc, ec}));
}

// An application's DF tells by its life cycle status (ISO 7816-4) whether an installation finished it: only creation
// and initialisation mean a DF still being made. A value that tells nothing must not open a DF in use to the installer.
TEST(ACOS, TellsAnApplicationFinishedByItsLifeCycleStatus) {
    using State = ACOS::ZrApplicationState;
    // In the answers, tag 8A holds the life cycle byte: 8a0101 is creation and 8a0103
    // initialisation. The row starting with 6f06 lacks these three bytes. All answers but the
    // refusal count as Finished unless they clearly say Begun, so doubt protects an existing
    // application.
    const struct {
        const char* answer;  ///< To the SELECT by name.
        State state;
    } kCases[] = {
        {"6f098201388401018a01019000", State::Begun},     // creation
        {"6f098201388401018a01039000", State::Begun},     // initialisation
        {"6f098201388401018a01059000", State::Finished},  // operational, activated
        {"6f098201388401018a01049000", State::Finished},  // operational, deactivated
        {"6f098201388401018a010c9000", State::Finished},  // terminated
        {"6f098201388401018a01009000", State::Finished},  // no information given
        {"6f068201388401019000", State::Finished},        // no life cycle
        {"6a82", State::Absent},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.answer);
        AcosReader c;
        c.card.InjectOn("00a40400", Reply(sim::Hex(row.answer)));
        // The card is blank in every row, so the state comes from the injected answer and not from
        // an application really present.
        EXPECT_EQ(c.os->GetZrApplicationState(ACOS::kMainApplication), row.state);
        // Where an installation begins.
        EXPECT_THAT(c.Sent(), Contains("00a40000023f00"));
    }
}

TEST(ACOS, SendsTheInstallationsPinHeadersWithTheirTries) {
    // The last two bytes of the header follow the tries: the low half of the final byte repeats
    // them and the high half is their complement. 3 gives C3, 15 gives 0F, and the default 5 gives
    // A5. A changed counter therefore alters two places in the command.
    const struct {
        int16_t tries;
        std::string_view header;
    } kCases[] = {
        {3,
         "80f400000fc10d8100086081008016810003"
         "5ac3"},
        {15,
         "80f400000fc10d810008608100801681000f"
         "5a0f"},
    };
    for (const auto& row : kCases) {
        AcosReader c;
        AcosZrValues values = Values();
        values.retryCounter = row.tries;
        c.os->Install_zrProfile(values, ACOS::kMainApplication);
        // The PUK header is the same in both rows: its 3 tries do not follow retryCounter, which
        // applies to the user PIN.
        EXPECT_THAT(c.Sent("80f4"), ElementsAre(std::string(row.header),
                                                "80f401000bc20981"
                                                "31323334ffffffff",
                                                "80f400000fc10d82000860810f40168200035ac3",
                                                "80f401000bc20982"
                                                "3837363534333231"));
    }
}

// Sizes matter here because a read takes its length from the file's control information, not from
// what was written. File 0003 is private and larger than one command can carry; file 0004 is open
// and small.
TEST(ACOS, ReadsAndWritesFilesByTheSizeInTheirControlInformation) {
    AcosReader c;
    c.os->Install_zrProfile(Values(), ACOS::kMainApplication);
    ACOS& os = c.Reopen();
    os.SelectApp(hex2blob(ACOS::kMainApplication));
    ASSERT_EQ(c.Send("00200081", Filled("1234")), sw::Ok);
    const int32_t memory = os.GetFreeMemory();

    c.Sent();
    // The third argument decides the access byte after the size: 81 for the private file, 60 for
    // the open one. The other fields differ just in file identifier and size.
    os.CreateEF(0x0003, 0x0200, true);
    os.CreateEF(0x0004, 0x0010, false);
    EXPECT_THAT(c.Sent("80e0"), ElementsAre("80e0030011"
                                            "0003"
                                            "0001"
                                            "0200"
                                            "0000"
                                            "81"
                                            "81818181818181"
                                            "5a",
                                            "80e0030011"
                                            "0004"
                                            "0001"
                                            "0010"
                                            "0000"
                                            "60"
                                            "81818181818181"
                                            "5a"));
    // An upper bound, not an exact value: the card gives up at least the 512 bytes of the larger
    // file, and what else it needs for the two files is left open.
    EXPECT_LE(os.GetFreeMemory(), memory - 0x0200);

    Blob content;
    // Since 7 is odd, the byte values repeat only after 256 steps. A block written at the wrong
    // offset, such as 127, would start with a different byte and show up in the comparison.
    for (size_t i = 0; i < 300; ++i) content.push_back(static_cast<uint8_t>(i * 7));
    os.UpdateBinary(0x0003, content, 0);
    os.UpdateBinary(0x0004, Blob{"open"}, 0);
    std::vector<std::string> updates;
    for (const auto& command : c.Sent("00d6")) updates.push_back(command.substr(0, 10));
    // Updates go out in blocks of at most 127 bytes: 300 = 127 + 127 + 46, at offsets 0, 0x7F and
    // 0xFE. The fourth header is the 4-byte write to the other file.
    EXPECT_THAT(updates, ElementsAre("00d600007f", "00d6007f7f", "00d600fe2e", "00d6000004"));

    os.SelectApp(hex2blob(ACOS::kMainApplication));
    EXPECT_EQ(os.GetEFSize(0x0003), 0x0200);
    EXPECT_EQ(os.ReadBinary(0x0003), content + Blob(0x0200 - 300, 0x00));
    // Reads take at most 0x70 bytes: 512 = 4 * 112 + 64, so the last one asks for 0x40 at offset
    // 0x01C0. They run on past the 300 written bytes and return the zeros behind them.
    EXPECT_THAT(c.Sent("00b0"), ElementsAre("00b0000070", "00b0007070", "00b000e070", "00b0015070", "00b001c040"));
    EXPECT_EQ(CardErrorOf([&] { os.GetEFSize(0x0009); }), "error select file, ACOS::GetEFSize, 6a82");

    // After a reset the private file needs the user PIN again; the other one does not.
    c.Reopen().SelectApp(hex2blob(ACOS::kMainApplication));
    EXPECT_EQ(c.os->ReadBinary(0x0004), Blob{"open"} + Blob(12, 0x00));
    EXPECT_EQ(CardErrorOf([&] { c.os->ReadBinary(0x0003); }), "error read binary, ACOS::ReadBinary, 0");
}

TEST(ACOS, ReportsARefusedAndAShortFreeMemoryAnswer) {
    AcosReader c;
    c.card.InjectOn("80fa000000", Reply(sim::Hex("6a88")));
    EXPECT_EQ(CardErrorOf([&] { c.os->GetFreeMemory(); }), "GET DATA error, CardOS_M4::GetFreeMemory, 6a88");
    // One data byte before the 9000 is too short for a size. The card reports success here, so the
    // error carries no status word and names the response instead.
    c.card.InjectOn("80fa000000", Reply(sim::Hex("019000")));
    EXPECT_EQ(CardErrorOf([&] { c.os->GetFreeMemory(); }), "bad response, CardOS_M4::GetFreeMemory, 0");
    // The size is two bytes, high byte first: 0x01F4 = 1 * 256 + 244 = 500.
    c.card.InjectOn("80fa000000", Reply(sim::Hex("01f49000")));
    EXPECT_EQ(c.os->GetFreeMemory(), 500);
}

TEST(ACOS, SignsAndDeciphersWithTheRsaKeyOfTheSecurityEnvironment) {
    AcosReader c(sim::acos::MakeBlankCard());
    sim::acos::IssueKlvd(c.card);
    ACOS& os = c.Reopen();
    EXPECT_EQ(os.GetTokenProfileType(), TokenProfileType::KLVD);
    EXPECT_EQ(os.GetSerialNumber(), hex2blob(sim::acos::kSerialNumber));

    os.SelectApp(hex2blob(ACOS::kKlvdApplication));
    // The public key is taken from the card before the PIN is given and handed to OpenSSL, so the
    // signature is verified outside the card OS under test.
    const auto key = test::OpenSslKey::FromRsaPublicKey(os.ReadBinary(sim::acos::kKlvdKey), hex2blob("010001"));
    ASSERT_EQ(c.Send("00200081", Filled(sim::acos::kUserPin)), sw::Ok);

    const Blob message{"signed on the card"};
    // The key has to be chosen before signing. The template is A4, for authentication, which fits
    // the INTERNAL AUTHENTICATE (0088) that the signature is then made with.
    ASSERT_EQ(c.Send("002241a4", hex2blob("840183800101")), sw::Ok);
    const auto encoder = EMSAReg::CreateEMSAAlg("PKCS1V1_5EMSA");
    encoder->SetParam(KeyParam::Hash, "SHA256");
    encoder->Reset(1024);
    encoder->Write(message);
    encoder->Finalize();
    c.Sent();
    // The command carries 0x33 = 51 bytes: the 19 bytes of the SHA-256 DigestInfo prefix and the
    // 32 of the hash.
    const Blob signature = os.ComputeDigitalSignature(*encoder);
    EXPECT_TRUE(key.Verifies("SHA256", message, signature));
    // The card pads: it gets the DigestInfo alone.
    EXPECT_THAT(c.Sent("0088"), ElementsAre(HasSubstr("0088100033"
                                                      "3031300d060960864801650304020105000420")));

    // Deciphering has its own template, B8 for confidentiality. The one set for signing does not
    // serve here.
    ASSERT_EQ(c.Send("002281b8", hex2blob("840183")), sw::Ok);
    EXPECT_EQ(os.Decipher(key.Encrypt(message)), message);
    // 6A81 is turned into the general text for a missing function and loses its status word. Other
    // refusals, like 6982 below, stay a decrypt error and keep theirs.
    c.card.InjectOn("002a8086", Reply(sim::Hex("6a81")));
    EXPECT_EQ(CardErrorOf([&] { os.Decipher(key.Encrypt(message)); }), "function not supported., ACOS::Decipher, 0");
    c.card.InjectOn("002a8086", Reply(sim::Hex("6982")));
    EXPECT_EQ(CardErrorOf([&] { os.Decipher(key.Encrypt(message)); }), "decrypt error, ACOS::Decipher, 6982");
    EXPECT_EQ(CardErrorOf([&] { os.AgreeKey(message); }), "function not supported., ACOS::AgreeKey, 0");
}

TEST(ACOS, SignsAHashWithTheEcKeyOfTheSecurityEnvironmentInDer) {
    AcosReader c(sim::acos::MakeBlankCard());
    sim::acos::IssueTrustSign(c.card);
    ACOS& os = c.Reopen();
    // Signing must work although no profile is recognised: the selected file, the PIN and the
    // security environment are enough.
    EXPECT_EQ(os.GetTokenProfileType(), TokenProfileType::Unknown);

    os.GetCardAccess().SendAPDU(hex2blob("00a40000"), hex2blob("df70"), 0x00);
    const auto key = test::OpenSslKey::FromCertificate(os.ReadBinary(sim::acos::trust::kSignatureCertificate));
    // This card's PIN field is filled with zeros, not FF. The fill is part of the 8 bytes sent, so
    // the default of Filled would give a different value.
    ASSERT_EQ(c.Send("00200081", Filled(sim::acos::kUserPin, 0x00)), sw::Ok);
    ASSERT_EQ(c.Send("002281b6", hex2blob("840188")), sw::Ok);
    const Blob message{"signed with the EC key"};
    EXPECT_TRUE(key.Verifies("SHA256", message, os.ComputeDigitalSignatureHash(Sha256(message))));

    // r and s are unsigned: a high first byte gets a zero in front.
    const Blob r = hex2blob("80") + Blob(31, 0x01);
    const Blob s = hex2blob("01") + Blob(31, 0x02);
    c.card.InjectOn(
        "002a9e9a",
        Reply(sim::Join({sim::Bytes(r.begin(), r.end()), sim::Bytes(s.begin(), s.end()), sim::Hex("9000")})));
    // The card answers with r and s as 32 plain bytes each. r starts with 0x80 and would read as
    // negative in DER, so it becomes 33 bytes (0221), while s stays at 32 (0220). The sequence
    // length is 2 + 33 + 2 + 32 = 69, or 0x45.
    EXPECT_EQ(os.ComputeDigitalSignatureHash(Sha256(message)), hex2blob("3045022100") + r + hex2blob("0220") + s);
    // The hash is handed over by a command of its own, 002A9081, before 002A9E9A asks for the
    // signature. A refusal of this first step must be reported and not be covered by the second.
    c.card.InjectOn("002a9081", Reply(sim::Hex("6a80")));
    EXPECT_EQ(CardErrorOf([&] { os.ComputeDigitalSignatureHash(Sha256(message)); }),
              "PSO - PUT_HASH error, ACOS::ComputeDigitalSignature, 6a80");
}

}  // namespace
}  // namespace tul
