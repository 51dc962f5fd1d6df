#include <gtest/gtest.h>
#include <openssl/evp.h>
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

/// The other key that the tests give the administrator.
constexpr std::string_view kNewKey = "0123456789abcdeffedcba98765432100f1e2d3c4b5a6978";
/// PUT DATA OCI of the administrator key 04 with a new value, as the layout writes it.
const std::string kPutAdministratorKey =
    "00da016e|83020004850803008200ffff0000860800050505050505058f18" + std::string(kNewKey);

class CardOsMinidriver : public testing::Test {
protected:
    CardOsMinidriver() {
        auto issued = MakeBlankCard(kV4);
        Issue(*issued);
        card_ = MakeBlankCard(kV4);
        card_->Restore(issued->Snapshot());
    }

    /// EXTERNAL AUTHENTICATE 84 with a fresh challenge enciphered under the key, in OpenSSL's TripleDES.
    std::string Authenticate(std::string_view key) {
        const Bytes challenge = AnswerData(Say(*card_, "0084000008"));
        EXPECT_EQ(challenge.size(), 8U);
        return Say(*card_, "00820084|" + ToHex(test::OpenSslCipher(EVP_des_ede3_ecb(), Hex(key), challenge)));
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

TEST_F(CardOsMinidriver, ProvesTheAdministratorKeyWithAChallengeThatServesOnce) {
    ASSERT_EQ(Say(*card_, kSelectApplication), "9000");
    EXPECT_EQ(Say(*card_, "00820084|0000000000000000"), "6985");
    EXPECT_EQ(Authenticate(kNewKey), "6300");
    // The challenge went with the wrong answer.
    EXPECT_EQ(Say(*card_, "00820084|0000000000000000"), "6985");
    const Bytes challenge = AnswerData(Say(*card_, "0084000008"));
    const std::string response = ToHex(test::OpenSslCipher(EVP_des_ede3_ecb(), Hex(kAdministratorKey), challenge));
    EXPECT_EQ(Say(*card_, "00820084|" + response), "9000");
    EXPECT_EQ(Say(*card_, "00820084|" + response), "6985");
    // A PIN or a list is no key to authenticate with, and VERIFY takes no key.
    for (const std::string header : {"00820081|", "00820085|", "00820087|"}) {
        ASSERT_EQ(Say(*card_, "0084000008").size(), 20U);
        EXPECT_EQ(Say(*card_, header + response), "6a88") << header;
    }
    EXPECT_EQ(Say(*card_, "00200084|3132333435363738"), "6a88");
}

TEST_F(CardOsMinidriver, TakesANewAdministratorKeyAndAdministratorFilesOnlyAfterTheAdministratorKey) {
    const std::string createAdministratorFile = "00e00000|62198002002082010183 02a20685010086 09000505050505050505";
    test::ExpectDialogue(*card_, {
                                     {kSelectApplication, "9000"},
                                     {"00200082|" + ToHex(Ascii(kSoPin)), "9000"},
                                     {"80100000", "9000"},
                                     {kPutAdministratorKey, "6982"},
                                     // Either the SO PIN or the administrator makes files.
                                     {createAdministratorFile, "9000"},
                                     {"00d60000|0102", "6982"},
                                 });
    EXPECT_EQ(Authenticate(kAdministratorKey), "9000");
    test::ExpectDialogue(*card_, {{"00d60000|0102", "9000"}, {kPutAdministratorKey, "9000"}, {"80100000", "9000"}});
    // The new key ended the proof of the old one, and only the new one is proven from now on.
    EXPECT_EQ(Say(*card_, "00d60000|0304"), "6982");
    EXPECT_EQ(Authenticate(kAdministratorKey), "6300");
    EXPECT_EQ(Authenticate(kNewKey), "9000");
    EXPECT_EQ(Say(*card_, "00d60000|0304"), "9000");
    card_->Reset();
    test::ExpectDialogue(*card_, {{kSelectApplication, "9000"}, {"00a4020c|a206", "9000"}, {"00d60000|0506", "6982"}});
}

TEST_F(CardOsMinidriver, GeneratesSignsWithAndDeletesAKeyPairInANewKeyDirectory) {
    // The commands of the product's CardOS code for a 1024-bit key pair of container 1, key kind 2.
    const std::string createDirectory = "00e00000|6219810204008201388302a12185010086 09000303030303030303";
    const std::string placeholder = "8f82" + std::string(260, 'f');
    test::ExpectDialogue(*card_, {
                                     {kSelectApplication, "9000"},
                                     {"00200081|" + ToHex(Ascii(kUserPin)), "9000"},
                                     {"80100000", "9000"},
                                     {createDirectory, "6982"},
                                 });
    ASSERT_EQ(Authenticate(kAdministratorKey), "9000");
    test::ExpectDialogue(*card_,
                         {
                             {createDirectory, "9000"},
                             {"00e00000|62198002012c8201058302000185010086 09000000ffff0000ffff", "9000"},
                             {"00da016e|83022001 850822000c0fffff0000 8609010303030303030303" + placeholder, "9000"},
                             {"00da016e|83022101 850802000c0fffff0000 8609010303030303030303" + placeholder, "9000"},
                             {"00460000|2001000100100018", "9000"},
                             {"80100000", "9000"},
                             {"00a4020c|0001", "9000"},
                         });
    const Bytes modulus = RecordNumber(AnswerData(Say(*card_, "00b2010400")));
    const Bytes exponent = RecordNumber(AnswerData(Say(*card_, "00b2020400")));
    ASSERT_EQ(modulus.size(), 128U);
    const auto key = test::OpenSslKey::FromRsaPublicKey(modulus, exponent);

    test::ExpectDialogue(*card_, {{kSelectApplication, "9000"},
                                  {"00a4010c|a121", "9000"},
                                  {"0022034000", "9000"},
                                  {"0022f1b80383010100", "9000"}});
    const std::string answer = Say(*card_, "002a8086|00" + ToHex(SignatureBlock(Hex(kDigestInfo), 128)) + "|00");
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), AnswerData(answer))) << answer;

    test::ExpectDialogue(*card_, {
                                     {"00e40000|0001", "9000"},
                                     {kSelectApplication, "9000"},
                                     {"00e40000|a121", "9000"},
                                     {"00a4010c|a121", "6a82"},
                                     {"00e40000|a121", "6a82"},
                                 });
}

}  // namespace
}  // namespace sim::cardos::minidriver
