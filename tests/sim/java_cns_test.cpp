/*
 * Drives simulated CNS cards with commands written as hex text and compares the answers and status
 * words. Most Gemalto cases start from one helper that writes the profile to a blank card, resets
 * it and selects the applet and the master file. The current directory, the pending challenge, the
 * PIN state and the try counters live in the card, so the rows of a dialogue depend on their
 * order. Cryptograms, signatures and encrypted data are made or checked with OpenSSL, which gives
 * the simulator an independent counterpart.
 */
#include <gtest/gtest.h>

#include "sim/java/cns_issuer.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::java {
namespace {

using test::AnswerData;
using test::Say;

// The part after the bar is the data field without its length byte. Commands without a bar, such
// as the master file selection below, spell out the length themselves.
const std::string kSelectGemalto = "00a40400|" + std::string(CnsApplet::kGemalto.aid);
const std::string kSelectTarn = "00a40400|" + std::string(CnsApplet::kTarn.aid);
constexpr std::string_view kSelectMasterFile = "00a40000023f0000";
constexpr std::string_view kSelectSignatureDirectory = "00a4000002140000";
// Six ASCII digits filled with FF to the 8 bytes the card compares; P2 9d is the PIN reference.
constexpr std::string_view kVerifyPin = "0020009d|313233343536ffff";
// A DER DigestInfo around a 20-byte SHA-1 value, 35 bytes in all. It goes to the card as it
// stands, so the signature is verified with a null digest name and not by hashing a message.
constexpr std::string_view kDigestInfo = "3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d";
/// The header of a private-key object before generation, key 04, as the card's key generation writes it.
constexpr std::string_view kKeyObjectHeader =
    "83022004 85082200880fffff0000 86071d1dffffffff1d cb10ffff0201ffffffffffffffffffffffff";

// Puts one length byte before the data, so "83020003" becomes "0483020003". The count has a single
// byte, so the data must stay within 255 bytes. Going through bytes also drops the blanks of the
// input, which lets callers compute character offsets in the result.
std::string Counted(std::string_view hex) {
    const Bytes bytes = Hex(hex);
    return ToHex(Join({Bytes{uint8_t(bytes.size())}, bytes}));
}

/// GET CHALLENGE, and the challenge under the key as OpenSSL enciphers it.
std::string Cryptogram(Card& card, std::string_view key) {
    // The card accepts one attempt per challenge, so the result must go into the next
    // authentication. The challenge is one 8-byte DES block, which is why ECB with the 16-byte
    // two-key triple DES key is enough.
    const Bytes challenge = AnswerData(Say(card, "0084000008"));
    return ToHex(test::OpenSslCipher(EVP_des_ede_ecb(), Hex(key), challenge));
}

// Returns the status word unchecked, so a caller can expect success, a falling try counter or a
// blocked key. P2 03 selects the key object with the identifier 0003.
std::string Authentication(Card& card, std::string_view key = cns::kAdministrationKey) {
    return Say(card, "00820003|" + Cryptogram(card, key));
}

std::unique_ptr<Card> PersonalisedGemalto() {
    auto card = MakeBlankGemaltoCns();
    cns::WriteProfile(*card, CnsApplet::kGemalto.aid);
    // The reset ends whatever access the writing of the profile had, so callers start
    // unauthenticated and have to earn each right themselves.
    card->Reset();
    test::ExpectAnswers(
        *card, {{kSelectGemalto, "6f0f840da00000003080000000025e2002 9000"}, {std::string(kSelectMasterFile), ""}});
    return card;
}

TEST(GemaltoCnsCard, IsDeliveredWithAnEmptyMasterFileThatAnyoneMayWrite) {
    auto card = MakeBlankGemaltoCns();
    EXPECT_EQ(ToHex(card->HistoricalBytes()), chip::kGemaltoCns);
    // The 48 characters are the 24 bytes that cb18 announces. With the other objects, 5 + 4 + 3 +
    // 11 + 26, they make the 49 bytes behind 6231 in the expected answer.
    const std::string openRules = "8609000000000000000000 cb18" + std::string(48, 'f');
    test::ExpectAnswers(*card,
                        {{kSelectGemalto, "6f0f840da00000003080000000025e2002 9000"},
                         {std::string(kSelectMasterFile), "6231 8203380000 83023f00 850101" + openRules + "9000"},
                         {std::string(kSelectSignatureDirectory), "6a82"},
                         {"0084000008", ""}});
    // The challenge was requested just before, so 6a88 can only speak of the absent key and not of
    // a missing challenge.
    EXPECT_EQ(Say(*card, "00820003|0011223344556677"), "6a88");
}

TEST(GemaltoCnsCard, TakesTheInstallersProfileAndThenGuardsItsMasterFileWithTheAdministrationKey) {
    auto card = PersonalisedGemalto();
    // The administration key object 0003 as the card takes it: its parts are 4, 10, 9, 18 and 18
    // bytes long, so the count in front is 3b, and 8f10 introduces the 16 key bytes.
    const std::string rootKey =
        Counted("83020003 850883038203ffff0008 86070003ffffffffff cb10ffff0504ffffffffffffffffffffffff 8f10" +
                std::string(cns::kAdministrationKey));
    // An installer that meets a card written before goes on after the authentication, as the card refuses the key.
    EXPECT_EQ(Say(*card, "00da016e" + rootKey), "6982");
    EXPECT_EQ(Say(*card, "00e00000|6209 8203380000 83021500"), "6982");
    EXPECT_EQ(Authentication(*card), "9000");
    // The same bytes were refused above with 6982, so it was the access right and not the format
    // that failed there.
    EXPECT_EQ(Say(*card, "00da016e" + rootKey), "9000");

    // DF 1400 answers the FCP that created it, and its PINs are 8 bytes filled with FF.
    const std::string directory =
        "6235 81020010 8203380000 83021400 850101 8609ff00000000000000ff cb18" + std::string(48, 'f') + "9000";
    // The rows share one try counter. The query without data reports three tries, a PIN filled
    // with 00 costs one, and after the right PIN the same query answers 9000. Ten bytes for PIN 9e
    // fail on length with 6700, and reference 1d, which lacks the high bit of 9d, finds no PIN.
    test::ExpectAnswers(*card, {{std::string(kSelectSignatureDirectory), directory},
                                {"0020009d", "63c3"},
                                {"0020009d|3132333435360000", "63c2"},
                                {std::string(kVerifyPin), "9000"},
                                {"0020009d", "9000"},
                                {"002c009d|3132333435363738313233343536ffff", "6985"},
                                {"0020009e|3132333435363738ffff", "6700"},
                                {"0020001d|313233343536ffff", "6a88"}});
}

TEST(GemaltoCnsCard, AuthenticatesTheTripleDesKeyWithOneChallengePerCommand) {
    auto card = PersonalisedGemalto();
    const std::string wrongKey = "00112233445566778899aabbccddeeff";
    EXPECT_EQ(Authentication(*card, wrongKey), "63c2");
    // The failed attempt has used up its challenge, so the card answers 6985 before it looks at
    // the cryptogram. The next authentication shows that this costs no try.
    EXPECT_EQ(Say(*card, "00820003|0011223344556677"), "6985");
    const std::string cryptogram = Cryptogram(*card, cns::kAdministrationKey);
    // The second row repeats a correct cryptogram and still fails, because success uses up the
    // challenge as well.
    test::ExpectAnswers(*card, {{"00820003|" + cryptogram, "9000"}, {"00820003|" + cryptogram, "6985"}});
    // A success gives the tries back.
    EXPECT_EQ(Authentication(*card, wrongKey), "63c2");
    EXPECT_EQ(Authentication(*card, wrongKey), "63c1");
    EXPECT_EQ(Authentication(*card, wrongKey), "63c0");
    // With the counter at zero even the right key is refused.
    EXPECT_EQ(Authentication(*card), "6983");
}

TEST(GemaltoCnsCard, GeneratesIntoTheKeyObjectsAndTheirPublicKeyFile) {
    auto card = PersonalisedGemalto();
    std::string ones;
    for (int i = 0; i < 128; ++i) ones += "01";
    // The length after 8f is one plain byte: 82 is 130, for the bytes 81 and 00 and the 128
    // placeholder bytes that the generation later replaces.
    const std::string modulus = Counted(std::string(kKeyObjectHeader) + "8f828100" + ones);
    std::string exponent = modulus;
    // Offsets skip the two characters of the count and then take two per byte. Byte 2 turns the
    // identifier 2004 into 2104, and byte 6 turns the leading 22 under tag 85 into 02.
    exponent.replace(2 + 2 * 2, 2, "21").replace(2 + 6 * 2, 2, "02");
    const std::string keyFile =
        "62358002012c8203050000830210048501018609000303ffffff03ffffcb18ffffff01ff01" + std::string(36, 'f');
    const std::string generate = "0046000008 2004100400000018";
    // The generation names the key object 2004 and the public key file 1004. Each missing
    // condition has its own status, in this order: 6a88 without both objects, 6a82 without the
    // file, 6982 without the PIN.
    test::ExpectAnswers(*card, {{std::string(kSelectSignatureDirectory), ""},
                                {generate, "6a88"},
                                {"00da016e" + modulus, "9000"},
                                {"00da016e" + exponent, "9000"},
                                {generate, "6a82"},
                                {"00e00000|" + keyFile, "9000"},
                                {generate, "6982"},
                                {std::string(kVerifyPin), "9000"},
                                {generate, "9000"},
                                // The key pair of the profile is generated after the administration key.
                                {"0046000008 2003100300000018", "6982"}});
    ASSERT_EQ(Authentication(*card), "9000");
    test::ExpectAnswers(*card, {{"0046000008 2003100300000018", "9000"}, {"00a4000002100400", ""}});

    // Record 1 holds the modulus and record 2 the exponent. Each has four bytes before the number:
    // tag, length, an inner length that counts the zero byte too, and that zero. For the modulus
    // these are 10, 82, 81 and 00, hence 132 bytes in all.
    const Bytes first = AnswerData(Say(*card, "00b2010400"));
    const Bytes second = AnswerData(Say(*card, "00b2020400"));
    ASSERT_EQ(first.size(), 3 + 129u);
    EXPECT_EQ(ToHex(ByteView(first).first(4)), "10828100");
    EXPECT_EQ(ToHex(second), "11050400010001");
    const auto key = test::OpenSslKey::FromRsaPublicKey(ByteView(first).subspan(4), ByteView(second).subspan(4));
    const std::string sign = "002a9e9a|" + std::string(kDigestInfo) + "|80";
    // Environment 03 is restored first, then 830104 picks key 04 for signing. No new VERIFY is
    // needed, as the PIN given before the generation still holds.
    test::ExpectAnswers(*card, {{std::string(kSelectSignatureDirectory), ""},
                                {"0022f30300", "9000"},
                                {"0022f30900", "6a88"},
                                {"0022f1b6|830104", "9000"}});
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), AnswerData(Say(*card, sign))));

    // The private key goes with 80E4; DF 1400 holds files, which keeps it from being deleted.
    test::ExpectAnswers(*card, {{"80e4016e|2004", "9000"},
                                {"0022f1b6|830104", "6a88"},
                                {"80e40000|1004", "6a86"},
                                {std::string(kSelectMasterFile), ""},
                                {"00e40000|1400", "6985"}});
}

TEST(GemaltoCnsCard, IsErasedFileByFileAndThenTakesTheProfileAgainAfterTheAdministrationKey) {
    auto card = PersonalisedGemalto();
    ASSERT_EQ(Authentication(*card), "9000");
    // A directory can be deleted only from its parent and only when empty: with file 0002 left the
    // card still answers 6985. That is why the dialogue moves back and forth between the two
    // directories.
    test::ExpectAnswers(*card, {{std::string(kSelectSignatureDirectory), ""},
                                {"00e40000|1008", "9000"},
                                {"00e40000|1008", "6a82"},
                                {"00e40000|1003", "9000"},
                                {"00e40000|0001", "9000"},
                                {std::string(kSelectMasterFile), ""},
                                {"00e40000|1400", "6985"},
                                {std::string(kSelectSignatureDirectory), ""},
                                {"00e40000|0002", "9000"},
                                {std::string(kSelectMasterFile), ""},
                                {"00e40000|1400", "9000"},
                                {std::string(kSelectSignatureDirectory), "6a82"}});

    // The MF keeps its keys and rules: the installer's first object is refused until it authenticates.
    card->Reset();
    EXPECT_THROW(cns::WriteProfile(*card, CnsApplet::kGemalto.aid), std::runtime_error);
    const std::string directory =
        "00e00000|6235 81020010 8203380000 83021400 850101 8609ff00000000000000ff cb18" + std::string(48, 'f');
    // Sends the refused creation by hand to see its status word, which the exception above does
    // not show. Once it succeeds, PIN 9d answers 6a88, so the PINs went with the old directory.
    test::ExpectAnswers(*card, {{std::string(kSelectMasterFile), ""}, {directory, "6982"}});
    ASSERT_EQ(Authentication(*card), "9000");
    test::ExpectAnswers(*card, {{directory, "9000"}, {"0020009d", "6a88"}});
}

/// A card of each maker as it is issued: the demo key 3 signs and deciphers under the signature PIN, and its
/// certificate in EF.C_Carta holds its public key.
class IssuedCnsCard : public testing::TestWithParam<bool> {};

TEST_P(IssuedCnsCard, SignsAndDeciphersWithTheDemoKeyOfItsCertificate) {
    const bool tarn = GetParam();
    // As a kind of card is kept: in a file, and read into a card of the model.
    std::unique_ptr<Card> card = tarn ? MakeBlankCard() : MakeBlankGemaltoCns();
    card->Restore((tarn ? cns::IssueTarnCns() : cns::IssueGemaltoCns())->Snapshot());
    // Each card knows only its own applet. After the failed selection of the other one, its own is
    // selected again before the path down to the certificate file.
    test::ExpectAnswers(*card, {{tarn ? kSelectTarn : kSelectGemalto, ""},
                                {tarn ? kSelectGemalto : kSelectTarn, "6a82"},
                                {tarn ? kSelectTarn : kSelectGemalto, ""},
                                {std::string(kSelectMasterFile), ""},
                                {"00a4000002110000", ""},
                                {"00a4000002110100", ""}});
    Bytes certificate;
    // The offset goes into P1 and P2, so the block at 0x0100 is read with 00b0010080. Blocks are
    // always asked for in full, 128 bytes at a time.
    for (size_t offset = 0; offset < cns::kCardCertificateSize; offset += 0x80) {
        Append(certificate, AnswerData(Say(*card, "00b0" + ToHex(BigEndian16(offset)) + "80")));
    }
    const auto key = test::OpenSslKey::FromCertificate(certificate);

    const std::string sign = "002a9e9a|" + std::string(kDigestInfo) + "|80";
    // The key is chosen before the PIN is given, so 6982 shows that choosing it is free and using
    // it is not.
    test::ExpectAnswers(*card, {{std::string(kSelectMasterFile), ""},
                                {std::string(kSelectSignatureDirectory), ""},
                                {"0022f30300", "9000"},
                                {"0022f1b6|830103", "9000"},
                                {sign, "6982"},
                                {std::string(kVerifyPin), "9000"}});
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), AnswerData(Say(*card, sign))));

    // Deciphering uses environment 02 and the b8 template in place of b6. The 00 before the
    // cryptogram is the padding indicator, and the card returns the five plain bytes with the
    // padding removed.
    const tul::Blob cryptogram = key.Encrypt(Hex("0102030405"));
    test::ExpectAnswers(
        *card, {{"0022f30200", "9000"},
                {"0022f1b8|830103", "9000"},
                {"002a8086|00" + ToHex(Bytes(cryptogram.begin(), cryptogram.end())) + "|80", "0102030405 9000"}});

    // The Tarn card deletes files with class 80 too, the Gemalto card does not.
    EXPECT_EQ(Say(*card, "80e40000|0008"), tarn ? "9000" : "6a86");
}

INSTANTIATE_TEST_SUITE_P(Makers, IssuedCnsCard, testing::Bool(),
                         [](const auto& info) { return info.param ? "Tarn" : "Gemalto"; });

}  // namespace
}  // namespace sim::java
