#include <gtest/gtest.h>
#include <zlib.h>

#include "sim/cardos/minidriver.h"
#include "sim/core/key.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::cardos::minidriver {
namespace {

using test::AnswerData;
using test::Say;

constexpr std::string_view kDigestInfo = "3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kSelectApplication = "00a4040c|" + std::string(kApplicationId);

Bytes Read(Card& card, uint16_t id) {
    EXPECT_TRUE(Say(card, "00a40200|" + ToHex(BigEndian16(id)) + "|00").ends_with("9000"));
    return test::ReadCurrentEf(card);
}

Bytes Inflate(const Bytes& file) {
    EXPECT_EQ(ToHex(ByteView(file).first(2)), "0100");
    Bytes out(2000);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, file.data() + 4, file.size() - 4), Z_OK);
    out.resize(size);
    return out;
}

/// A number of a public-key record: its tag, a length, the encoded number's length, 00 and the number.
Bytes RecordNumber(const Bytes& record) {
    return Bytes(record.begin() + 4, record.end());
}

class CardOsMinidriver : public testing::Test {
protected:
    CardOsMinidriver() {
        auto issued = MakeBlankCard(kV4);
        Issue(*issued);
        card_ = MakeBlankCard(kV4);
        card_->Restore(issued->Snapshot());
    }

    std::unique_ptr<CardOsCard> card_;
};

TEST_F(CardOsMinidriver, KeepsTheLayoutsTablesAndFilesInTheApplication) {
    test::ExpectDialogue(*card_, {{"00a4000c|3f00", "9000"}, {"00a4010c|a000", "9000"}, {"00a4020c|a001", "9000"}});
    ASSERT_EQ(Say(*card_, kSelectApplication), "9000");
    const Bytes directories = Read(*card_, 0xA001);
    EXPECT_EQ(directories.size(), 192U);
    EXPECT_EQ(ToHex(ByteView(directories).subspan(12, 6)), "01006d736370");
    const Bytes table = Read(*card_, 0xA002);
    ASSERT_EQ(table.size(), 768U);
    // Entry 3 is cardinfo in the root, 64 bytes, whose byte 55 counts the containers.
    EXPECT_EQ(ToHex(ByteView(table).subspan(48, 16)), "010000" + ToHex(Ascii("cardinfo")) +
                                                          "000000"
                                                          "4000");
    const Bytes cardInfo = Read(*card_, 0xA203);
    EXPECT_EQ(cardInfo.at(55), 1);
    const Bytes map = Read(*card_, 0xA204);
    ASSERT_EQ(map.size(), 86U);
    EXPECT_EQ(ToHex(ByteView(map).subspan(80)), "030000000004");
    EXPECT_EQ(Say(*card_, "00a40200|a206|00"), "6a82");
}

TEST_F(CardOsMinidriver, SignsWithTheKeyOfContainerZeroAfterTheUserPin) {
    ASSERT_EQ(Say(*card_, kSelectApplication), "9000");
    const auto key = test::OpenSslKey::FromCertificate(Inflate(Read(*card_, 0xA205)));
    ASSERT_EQ(Say(*card_, "00a4010c|a110"), "9000");
    ASSERT_EQ(Say(*card_, "00a4020c|0001"), "9000");
    EXPECT_EQ(RecordNumber(AnswerData(Say(*card_, "00b2010400"))), test::BytesOf(key.Number("n")));
    EXPECT_EQ(RecordNumber(AnswerData(Say(*card_, "00b2020400"))), test::BytesOf(key.Number("e")));
    EXPECT_EQ(Say(*card_, "00a4010c|a120"), "6a82");

    test::ExpectDialogue(*card_, {{"0022034000", "9000"}, {"0022f1b80383010100", "9000"}});
    const std::string sign = "002a8086|00" + ToHex(SignatureBlock(Hex(kDigestInfo), 128)) + "|00";
    EXPECT_EQ(Say(*card_, sign), "6982");
    ASSERT_EQ(Say(*card_, kSelectApplication), "9000");
    EXPECT_EQ(Say(*card_, "00200081|" + ToHex(Ascii(kUserPin))), "9000");
    test::ExpectDialogue(*card_, {{"00a4010c|a110", "9000"}, {"0022034000", "9000"}, {"0022f1b80383010100", "9000"}});
    const std::string answer = Say(*card_, sign);
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), AnswerData(answer))) << answer;
}

TEST_F(CardOsMinidriver, MakesAndDeletesFilesAfterTheSoPinInTheAdministrationPhase) {
    const std::string create = "00e00000|62198002012c8201018302a20685010086 09ff0303030303030303";
    test::ExpectDialogue(*card_, {
                                     {kSelectApplication, "9000"},
                                     {"80100000", "9000"},
                                     {create, "6982"},
                                     {"00200081|" + ToHex(Ascii(kUserPin)), "9000"},
                                     {create, "6982"},
                                     {"00200082|" + ToHex(Ascii(kSoPin)), "9000"},
                                     {create, "9000"},
                                     {"80100000", "9000"},
                                     {kSelectApplication, "9000"},
                                     {"00a4020c|a206", "9000"},
                                     {"00d60000|0102", "9000"},
                                 });
    card_->Reset();
    test::ExpectDialogue(*card_, {
                                     {kSelectApplication, "9000"},
                                     {"00e40000|a206", "6982"},
                                     // The file's own conditions name either PIN for deleting it.
                                     {"00200081|" + ToHex(Ascii(kUserPin)), "9000"},
                                     {"00e40000|a206", "9000"},
                                     {"00a4020c|a206", "6a82"},
                                 });
}

}  // namespace
}  // namespace sim::cardos::minidriver
