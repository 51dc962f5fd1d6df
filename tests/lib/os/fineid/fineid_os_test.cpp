#include "lib/os/fineid/fineid_os.h"

#include "lib/core/conversions.h"
#include "tests/lib/cards/iso_card_fixture.h"

namespace tul {
namespace {

using sim::fault::Reply;
using test::CardErrorOf;
using testing::ElementsAre;

constexpr size_t kFileSize = 600;
/// Control information that gives the size, 600, in the applet's own tag 81; and the status.
constexpr std::string_view kSizeInformation = "6204810202589000";

struct SelectCase {
    SelectType type;
    std::string_view id;
    std::string_view sent;
};

TEST(FinEIDOS, SelectsAsTheAppletDoes) {
    test::ConnectedCard<FinEIDOS> c;
    // The card need not know the files: the commands are what counts.
    c.card.InjectOn("00a4", Reply(sim::Hex("9000")), sim::Card::kForever);
    const SelectCase cases[] = {
        {SelectType::Path, "3f004b01", "00a40800024b01"},
        {SelectType::Path, "3f0050164b02", "00a408000450164b02"},
        {SelectType::Path, "50164b02", "00a40900024b02"},
        {SelectType::Path, "4b02", "00a40900024b02"},
        {SelectType::DF, "5016", "00a40100025016"},
        {SelectType::EF, "4331", "00a40200024331"},
        {SelectType::EF, "3f0050154401", "00a408000450154401"},
        {SelectType::MasterFile, "1234", "00a40000023f00"},
        {SelectType::Application, "a000000063", "00a4040c05a000000063"},
    };
    for (const SelectCase& test : cases) {
        c.os.SelectFile(test.type, hex2blob(test.id));
        EXPECT_THAT(c.Sent(), ElementsAre(test.sent)) << test.id;
    }
    EXPECT_EQ(CardErrorOf([&] { c.os.SelectFile(SelectType::EF, Blob()); }),
              "error select file, FinEIDOS::SelectFile, 0");
    EXPECT_TRUE(c.Sent().empty());
}

TEST(FinEIDOS, NamesTheSelectionThatFailed) {
    test::ConnectedCard<FinEIDOS> c;
    c.card.InjectOn("00a4", Reply(sim::Hex("6a88")), sim::Card::kForever);
    EXPECT_EQ(CardErrorOf([&] { c.os.SelectFile(SelectType::Path, hex2blob("3f004b01")); }),
              "error select Path, JavaCardOS::SelectFile, 6a88");
    EXPECT_EQ(CardErrorOf([&] { c.os.SelectFile(SelectType::DF, hex2blob("5016")); }),
              "error select file, JavaCardOS::SelectFile, 6a88");
    EXPECT_EQ(CardErrorOf([&] { c.os.SelectFile(SelectType::Application, hex2blob("a000000063")); }),
              "error select AID, JavaCardOS::SelectFile, 6a88");
    EXPECT_EQ(CardErrorOf([&] { c.os.GetFileSize(hex2blob("3f004331")); }),
              "error select file, FinEIDOS::SelectFile, 6a88");
}

TEST(FinEIDOS, ReadsAFileInPiecesOfTheSizeThatItsControlInformationGives) {
    test::ConnectedCard<FinEIDOS> c;
    c.card.InjectOn("00a409000450154401", Reply(sim::Hex(kSizeInformation)), sim::Card::kForever);
    const auto piece = [](size_t size) { return Reply(sim::Join({sim::Bytes(size, 0x5A), sim::Hex("9000")})); };
    c.card.InjectOn("00b0", piece(UINT8_MAX), 2);
    c.card.InjectOn("00b001fe", piece(kFileSize - 2 * UINT8_MAX));

    EXPECT_EQ(c.os.GetFileSize(hex2blob("3f0050154401")), static_cast<int32_t>(kFileSize));
    EXPECT_EQ(c.os.ReadBinary(hex2blob("3f0050154401")), Blob(kFileSize, 0x5A));
    EXPECT_THAT(c.Sent(),
                ElementsAre("00a409000450154401", "00a409000450154401", "00b00000ff", "00b000ffff", "00b001fe5a"));

    // Without a size there is nothing to read.
    c.card.InjectOn("00a40900024402", Reply(sim::Hex("62038201019000")), sim::Card::kForever);
    EXPECT_EQ(c.os.GetFileSize(hex2blob("4402")), -1);
    EXPECT_TRUE(c.os.ReadBinary(hex2blob("4402")).empty());
}

TEST(FinEIDOS, RefusesAFileOfTheLargestSizeThatComesAByteAtATime) {
    test::ConnectedCard<FinEIDOS> c;
    c.card.InjectOn("00a409000450154401", Reply(sim::Hex("620481027fff9000")), sim::Card::kForever);
    c.card.InjectOn("00b0", Reply(sim::Hex("5a9000")), sim::Card::kForever);
    EXPECT_EQ(CardErrorOf([&] { c.os.ReadBinary(hex2blob("3f0050154401")); }),
              "error read binary, ISCardOS::ReadBinary, 0");
    EXPECT_EQ(c.card.CountCommands("00b0"), 2u);
}

TEST(FinEIDOS, RefusesASizeThatNoReadReachesWithoutReading) {
    test::ConnectedCard<FinEIDOS> c;
    // 64,510 bytes: the last offset that a read can name is 32,767.
    c.card.InjectOn("00a409000450154401", Reply(sim::Hex("62048102fbfe9000")), sim::Card::kForever);
    c.card.InjectOn("00b0", Reply(sim::Join({sim::Bytes(60, 0x5A), sim::Hex("9000")})), sim::Card::kForever);
    EXPECT_EQ(CardErrorOf([&] { c.os.ReadBinary(hex2blob("3f0050154401")); }),
              "error read binary, ISCardOS::ReadBinary, 0");
    EXPECT_EQ(c.card.CountCommands("00b0"), 0u);
}

TEST(FinEIDOS, DeciphersWithAPaddingIndicator) {
    test::ConnectedCard<FinEIDOS> c;
    const Blob cryptogram(128, 0xC3);
    c.card.InjectOn("002a8086", Reply(sim::Hex("0102039000")));
    EXPECT_EQ(c.os.Decipher(cryptogram), hex2blob("010203"));
    EXPECT_THAT(c.Sent(), ElementsAre("002a80868100" + blob2hex(cryptogram) + "00"));

    c.card.InjectOn("002a8086", Reply(sim::Hex("6a80")));
    EXPECT_EQ(CardErrorOf([&] { c.os.Decipher(cryptogram); }), "Sign error, FinEIDOS::Decipher, 6a80");
}

}  // namespace
}  // namespace tul
