/*
 * Drives the simulated Feitian card from blank to issued to wiped, and uses OpenSSL to prove that
 * its RSA results are right. Commands are text with bars between header, data and Le. The usual
 * path is to verify the user PIN, select DF 5072, create or fill a public and a private key file,
 * name the private one by MSE and then decipher. Selection, login and the named key are state on
 * the card, so the order of the rows matters and a reset means starting over.
 */
#include <gtest/gtest.h>

#include "sim/core/key.h"
#include "sim/core/pkcs15.h"
#include "sim/feitian/feitian.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::feitian {
namespace {

using test::AnswerData;
using test::Say;

std::string Text(std::string_view text) {
    return ToHex(Ascii(text));
}

const std::string kVerifyUser = "00200001|" + Text(kUserPin);
// P1 08 selects by a path from the MF, which the path leaves out: 5015, then 5072.
const std::string kSelectKeyPairs = "00a40800|50155072";
constexpr std::string_view kDigestInfo = "3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d";

/// The FCPs with which the product makes a key pair's files in DF 5072.
std::string PrivateKeyFile(std::string_view id, std::string_view bits) {
    // Length 1a is 26: four items of 4 bytes and the 10 of item 86. So id and bits must be four
    // hex digits each; bits 0400 is 1024.
    return "00e00000|621a 82021200 8302" + std::string(id) + "8502" + std::string(bits) +
           "86081011 1011ffffffff 87020044";
}
std::string PublicKeyFile(std::string_view id, std::string_view bits) {
    return "00e00000|6216 82021100 8302" + std::string(id) + "8502" + std::string(bits) + "8608ff111111ffffffff";
}

// P1 02 reads the modulus and 01 the exponent. The two reads may run in either order, which does
// not matter because each names its file.
test::OpenSslKey PublicKey(Card& card, std::string_view id) {
    return test::OpenSslKey::FromRsaPublicKey(AnswerData(Say(card, "80b40200|" + std::string(id) + "|00")),
                                              AnswerData(Say(card, "80b40100|" + std::string(id) + "|00")));
}

/// PSO DECIPHER of a signature block that starts with one 00, as the product signs.
Bytes Sign(Card& card, size_t modulusSize) {
    const std::string block = ToHex(SignatureBlock(Hex(kDigestInfo), modulusSize));
    // A 2048-bit block has 256 bytes, one more than a one-byte length can tell, so it goes in
    // extended form with Le 0000; 128 bytes fit the short form. The caller must first log in and
    // name the key by MSE.
    return AnswerData(
        Say(card, (modulusSize > 255 ? "002a8086||" : "002a8086|") + block + (modulusSize > 255 ? "|0000" : "|00")));
}

// The maker's block is taken once: before it select and create get 6985, after it select gets 6a82
// until the MF exists, and a repeat gets 6985 with or without an MF.
TEST(FeitianCard, WantsTheMakersBlockBeforeItHasAnMf) {
    auto card = MakeBlankCard();
    EXPECT_EQ(ToHex(card->HistoricalBytes()), kNewHistoricalBytes);
    const std::string master = "00e00000|6212 82023800 83023f00 86081010ff10ffffffff";
    test::ExpectAnswers(*card, {{"00a40000023f00", "6985"},
                                {master, "6985"},
                                {"84e10000|" + std::string(48, '0'), "6a80"},
                                {"84e10000|" + std::string(kInitialisationBlock), "9000"},
                                {"84e10000|" + std::string(kInitialisationBlock), "6985"},
                                {"00a40000023f00", "6a82"},
                                {master, "9000"},
                                {"00a40000023f00", "6212 82023800 83023f00 86081010ff10ffffffff 9000"},
                                {"84e10000|" + std::string(kInitialisationBlock), "6985"}});
    card->Reset();
    EXPECT_EQ(ToHex(card->HistoricalBytes()), kHistoricalBytes);
}

TEST(FeitianCard, TellsTheTriesToAnEmptyVerifyAndUnblocksTheUserPinWithTheSoPin) {
    auto card = IssueCard();
    const std::string wrong = "00200001|" + Text("00000000");
    // A verify without data costs no try: it tells the tries left, or 9000 once logged in.
    test::ExpectAnswers(*card, {{"00a40000023f00", ""},
                                {"00200001", "63c5"},
                                {"00200002", "63c3"},
                                {"00200003", "63ca"},
                                {wrong, "63c4"},
                                {kVerifyUser, "9000"},
                                {"00200001", "9000"},
                                {"00200004", "6a88"}});
    // Starting at 63c4 again shows that the correct PIN had restored all five tries.
    for (const std::string_view left : {"63c4", "63c3", "63c2", "63c1", "63c0"}) {
        EXPECT_EQ(Say(*card, wrong), left);
    }
    // The wrong tries also ended the login, and the right PIN no longer helps. A wrong SO PIN
    // costs a try of its own counter, 3 to 2; the right one, with the new PIN straight after it,
    // makes the user PIN usable again.
    test::ExpectAnswers(*card, {{"00200001", "63c0"},
                                {kVerifyUser, "6983"},
                                {"002c0001|" + Text("00000000") + Text("11223344"), "63c2"},
                                {"002c0001|" + Text(kSoPin) + Text("11223344"), "9000"},
                                {"00200001|" + Text("11223344"), "9000"},
                                {"00200001", "9000"}});
}

TEST(FeitianCard, GeneratesAKeyPairUnderTheUserPinAndSignsWithThePaddingThatItIsGiven) {
    auto card = IssueCard();
    // Each refusal has its own cause: 6982 before the PIN, 6a82 while the public file is absent,
    // 6a80 for 0800 bits against files of 0400, 6981 for one file given twice. Deciphering before
    // MSE has named a key gets 6985, and MSE refuses the public file.
    test::ExpectAnswers(*card, {{kSelectKeyPairs, ""},
                                {PrivateKeyFile("4f03", "0400"), "6982"},
                                {kVerifyUser, "9000"},
                                {PrivateKeyFile("4f03", "0400"), "9000"},
                                {"00460000|01 0400 4f03 4e03", "6a82"},
                                {PublicKeyFile("4e03", "0400"), "9000"},
                                {"00460000|01 0800 4f03 4e03", "6a80"},
                                {"00460000|01 0400 4f03 4f03", "6981"},
                                // The public key file may come first.
                                {"00460000|01 0400 4e03 4f03", "9000"},
                                {"002a8086|" + std::string(256, '0'), "6985"},
                                {"002241b8|8001848102 4e03", "6981"},
                                {"002241b8|8001848102 4f03", "9000"}});
    const test::OpenSslKey key = PublicKey(*card, "4e03");
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), Sign(*card, 128)));

    // Deciphering gives the whole block; taking the padding off is the product's.
    const tul::Blob cryptogram = key.Encrypt(Hex("0102030405"));
    const Bytes block = AnswerData(Say(*card, "002a8086|" + ToHex(Bytes(cryptogram.begin(), cryptogram.end()))));
    EXPECT_EQ(MessageOfBlock(block), Hex("0102030405"));
    EXPECT_EQ(Say(*card, "002a8680|0102030405060708|00"), "6a81");

    // After a reset the key can be named again without the PIN, but using it gets 6982.
    card->Reset();
    test::ExpectAnswers(
        *card, {{kSelectKeyPairs, ""}, {"002241b8|8001848102 4f03", "9000"}, {"002a8086|" + ToHex(block), "6982"}});
}

TEST(FeitianCard, ImportsA2048BitKeyPartByPartAndDeciphersInExtendedLength) {
    auto card = IssueCard();
    const test::OpenSslKey key = test::OpenSslKey::Rsa(2048);
    test::ExpectAnswers(*card, {{kVerifyUser, ""},
                                {kSelectKeyPairs, ""},
                                {PrivateKeyFile("4f02", "0800"), ""},
                                {PublicKeyFile("4e02", "0800"), ""}});
    const std::pair<std::string, const char*> parts[] = {{"80e70100", "e"},
                                                         {"80e70200", "n"},
                                                         {"80e70300", "d"},
                                                         {"80e70400", "rsa-factor1"},
                                                         {"80e70500", "rsa-factor2"},
                                                         {"80e70600", "rsa-exponent1"},
                                                         {"80e70700", "rsa-exponent2"},
                                                         {"80e70800", "rsa-coefficient1"}};
    for (const auto& [header, name] : parts) {
        // The headers have equal length, so comparing them as text orders them by P1: 01 and 02,
        // the public parts, go to 4e02 and the rest to 4f02.
        const char* file = header < "80e70300" ? "4e02" : "4f02";
        const tul::Blob number = key.Number(name);
        // The file identifier precedes the number, so the modulus takes 2 + 256 = 258 bytes and
        // needs the extended form; the shorter parts use it too.
        EXPECT_EQ(Say(*card, header + "||" + file + ToHex(Bytes(number.begin(), number.end()))), "9000") << name;
    }
    EXPECT_EQ(Say(*card, "80e70300|4e02 01"), "6981");
    const tul::Blob modulus = key.Number("n");
    EXPECT_EQ(AnswerData(Say(*card, "80b40200|4e02|00")), Bytes(modulus.begin(), modulus.end()));
    test::ExpectAnswers(*card, {{"002241b8|8001848102 4f02", "9000"}});
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), Sign(*card, 256)));
}

// Anyone who may install a secret key may install a new one; a key that is there is the user's to replace.
TEST(FeitianCard, ReplacesASecretKeyOnlyUnderTheConditionForChangingOfItsRecord) {
    auto card = IssueCard();
    const auto selectKeyDirectory = [&] {
        test::ExpectAnswers(*card, {{"00a40400|" + std::string(pkcs15::kAid), ""}, {"00a40000|536b", ""}});
    };
    // Selecting the directory anew lets install and encipher be called in any order; the login
    // made further down outlasts these selections.
    const auto install = [&](std::string_view value) {
        selectKeyDirectory();
        return Say(*card, "80e30000|0501 10111010 0000ff33" + std::string(value));
    };
    const auto encipher = [&] {
        selectKeyDirectory();
        test::ExpectAnswers(*card, {{"002241b8|800101 830101", ""}});
        return Say(*card, "002a8680|1111111111111111|00");
    };
    EXPECT_EQ(install("0123456789abcdeffedcba9876543210"), "9000");
    const std::string first = encipher();
    ASSERT_TRUE(first.ends_with("9000")) << first;
    EXPECT_EQ(install("00112233445566778899aabbccddeeff"), "6982");
    // The same plaintext under the same key gives the same answer, so this shows that the refused
    // install left the old key in place.
    EXPECT_EQ(encipher(), first);

    test::ExpectAnswers(*card, {{kVerifyUser, ""}});
    EXPECT_EQ(install("00112233445566778899aabbccddeeff"), "9000");
    const std::string second = encipher();
    EXPECT_TRUE(second.ends_with("9000")) << second;
    EXPECT_NE(second, first);
}

TEST(FeitianCard, IsIssuedWithTheDemoKeyAndItsCertificateInTheDirectories) {
    // As a kind of card is kept: in a file, and read into a new card.
    auto card = MakeBlankCard();
    card->Restore(IssueCard()->Snapshot());
    EXPECT_EQ(ToHex(card->HistoricalBytes()), kHistoricalBytes);
    Bytes certificate;
    test::ExpectAnswers(*card, {{"00a40400|" + std::string(pkcs15::kAid), ""}, {"00a4000002440400", ""}});
    const Bytes cdf = AnswerData(Say(*card, "00b0000000"));
    ASSERT_GE(cdf.size(), 2u);
    // The file begins with a two-byte big-endian length that does not count itself, so the
    // directory is the first length + 2 bytes and the search stays within them.
    const size_t length = size_t(cdf[0] << 8 | cdf[1]);
    ASSERT_LE(length, cdf.size() - 2);
    EXPECT_NE(ToHex(ByteView(cdf).first(length + 2)).find("43044301"), std::string::npos);
    test::ExpectAnswers(*card, {{"00a40800|50154304", ""}, {"00a4000002430100", ""}});
    // Each read asks for 80 hex, or 128, bytes at the offset reached so far. The last four digits
    // are the status word: an answer of only those ends the loop, and so does a status other than
    // 9000, once its data is kept.
    for (std::string answer;
         (answer = Say(*card, "00b0" + ToHex(BigEndian16(certificate.size())) + "80")).size() > 4;) {
        Append(certificate, Hex(answer.substr(0, answer.size() - 4)));
        if (!answer.ends_with("9000")) break;
    }
    const auto key = test::OpenSslKey::FromCertificate(certificate);
    test::ExpectAnswers(*card, {{kVerifyUser, ""}, {kSelectKeyPairs, ""}, {"002241b8|8001848102 4f01", ""}});
    const tul::Blob modulus = key.Number("n");
    EXPECT_EQ(AnswerData(Say(*card, "80b40200|4e01|00")), Bytes(modulus.begin(), modulus.end()));
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), Sign(*card, kDemoKeyBits / 8)));
}

// Reference 03 has ten tries, so one wrong value leaves 9. Once the MF is deleted a verify finds
// no PIN and gets 6a82, yet the maker's block stays refused, because the initialisation is not
// undone.
TEST(FeitianCard, DeletesTheMfWithAllThatIsInItAndLeavesTheCardInitialised) {
    auto card = IssueCard();
    test::ExpectAnswers(*card, {{"00a40000023f00", ""},
                                {"00200003|" + Text("3160852740"), "63c9"},
                                {"00200003|" + Text(kCardPin), "9000"},
                                {"00e40000|3f00", "9000"},
                                {"00a40000023f00", "6a82"},
                                {"00200001", "6a82"},
                                {"84e10000|" + std::string(kInitialisationBlock), "6985"}});
    card->Reset();
    EXPECT_EQ(ToHex(card->HistoricalBytes()), kHistoricalBytes);
}

}  // namespace
}  // namespace sim::feitian
