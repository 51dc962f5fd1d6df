/*
 * Exercises the PlusID card: its device data, the login by finger and PIN, file access rules, and
 * RSA keys that are generated or imported. Finger results are queued in the simulated card before
 * the command that captures one. Most key cases install a profile as administrator, log in as user
 * and then work in the inner directory 2001. Logins, the current file and the try counters are
 * card state, so each dialogue relies on the rows before it. OpenSSL supplies the other side of
 * the signature and decryption checks.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "sim/plusid/plusid_card.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::plusid {
namespace {

using test::AnswerData;
using test::ExpectDialogue;
using test::Say;

const std::string kAdmin = ToHex(Ascii(kAdministratorPinValue));
const std::string kUser = ToHex(Ascii(kUserPinValue));
/// The profile DF 2000 and the object DF 2001 as our card code creates them.
constexpr std::string_view kProfileDf =
    "00e00000426240820138830220008a0101ab348001109000800106a008a406830101950108800140a008a406830100950108800101a010a4"
    "06830100950108a406830101950108";
constexpr std::string_view kObjectDf =
    "00e000003562338201388302 2001 8a0101ab278001109000800106a008a406830101950108800141a010a406830100950108a40683010"
    "1950108";
/// EF 0001, 480 bytes: read always, update after the user PIN, delete after either PIN.
constexpr std::string_view kDirectoryFcp =
    "6240c00201e0820101830200018a0101ab308c0800a480a800b000b190008c0200d6a008a4068301019501088c0200e4a010a406830100950"
    "108a406830101950108";
// The file identifier c040 sits at characters 14 to 17, and the import case replaces it there to
// create c041. A change before that point moves the offset.
constexpr std::string_view kPublicKeyFcp =
    "62558201798302c0408a0101ab498c0a00a480a800b000cb008790008e0300478190008e03004780a008a4068301019501088703db0000a0"
    "08a4068301019501088c0200e4a010a406830100950108a406830101950108";
// The identifier c060 is at the same characters 14 to 17 as in the public key's data, and is
// replaced in the same way.
constexpr std::string_view kPrivateKeyFcp =
    "62568201798302c0608a0101ab4a8c0400a480a890008e03004780a008a4068301019501088703db0000a008a4068301019501088c020087"
    "a008a4068301019501088c0200e4a010a406830100950108a406830101950108";

// A single byte as two hex digits, so the value must lie within 0 to 255.
std::string Length(size_t size) {
    return ToHex(Bytes{static_cast<uint8_t>(size)});
}

// The stored value is the mode less two: 00 for two factors and 01 for three. Writing it needs the
// administrator PIN, so the login comes before the selections.
void SetFactorMode(Card& card, int mode) {
    ExpectDialogue(card, {{"00a4000c", "9000"},
                          {"00200000|" + kAdmin, "9000"},
                          {"00a4010c|c0b0", "9000"},
                          {"00a4000c|c11d", "9000"},
                          {"00db0000|5f830601" + Length(mode - 2), "9000"},
                          {"80220100", "9000"}});
}

/// The zr profile's DFs and record directory as our installer writes them, all activated.
void InstallProfile(Card& card) {
    // A created file becomes the current one, so 2001 lands inside 2000 and the directory file
    // inside 2001 without any selection. The six bytes are written before the activation, because
    // from then on an update needs the user PIN. Activation runs from the innermost file outwards.
    ExpectDialogue(card, {{"00a4000c", "9000"},
                          {"00200000|" + kAdmin, "9000"},
                          {std::string(kProfileDf), "9000"},
                          {std::string(kObjectDf), "9000"},
                          {"00e00000|" + std::string(kDirectoryFcp), "9000"},
                          {"00d60000|060000020000", "9000"},
                          {"00440000", "9000"},
                          {"00a4000c", "9000"},
                          {"00a4010c|2000", "9000"},
                          {"00440000", "9000"},
                          {"00a4010c|2001", "9000"},
                          {"00440000", "9000"},
                          {"80220100", "9000"}});
}

/// Three-factor login: the finger, then the PIN.
void LogInUser(PlusIdCard& card) {
    // The finger must be queued before the capture command, which uses it up. In three-factor mode
    // the PIN is accepted only after that match.
    card.Os().ScriptFingers({Fingerprint::Match});
    ExpectDialogue(card, {{"8002000000", "9000"}, {"00200001|" + kUser, "9000"}});
}

TEST(PlusIdCard, AnswersItsDeviceDataObjects) {
    auto card = MakeBlankCard();
    ExpectDialogue(*card, {{"00a4010c|c0b0", "9000"}, {"00a4000c|c11c", "9000"}});
    // The length 07 counts the version text and the closing zero byte, so this line expects a
    // version of six characters.
    EXPECT_EQ(AnswerData(Say(*card, "00cb0000|5c035f8204")), Join({Hex("5f820407"), Ascii(kVersion), Hex("00")}));
    // A tag list may name several objects; both come back in one answer, in the order asked for.
    EXPECT_EQ(AnswerData(Say(*card, "00cb0000|5c065f82065f8207")), Hex("5f82060101 5f82070150"));
    EXPECT_EQ(AnswerData(Say(*card, "00cb0000|5c035f8209")).size(), 8U);
    ExpectDialogue(*card, {{"00cb0000|5c035f8299", "6a88"}, {"00db0000|5f82010141", "6982"}});
    // The answer names c11c, so the refused commands in between have left the selection alone.
    EXPECT_EQ(AnswerData(Say(*card, "80a8ffff")), Hex("6f0d 620b 80020000 820101 8302c11c"));
}

TEST(PlusIdCard, InThreeFactorModeTakesTheUserPinOnlyAfterAMatchingFinger) {
    auto card = MakeBlankCard();
    // Each capture command takes one entry: no match gives 6300, no enrolled templates 6984, a
    // match 9000. The fourth capture finds the queue empty and answers 6f00.
    card->Os().ScriptFingers({Fingerprint::NoMatch, Fingerprint::NoTemplates, Fingerprint::Match});
    // Before a match even the right PIN gets 6985 and costs no try. One match then covers both the
    // wrong PIN and the right one after it. The logout with 80220101 ends the session, and the
    // query shows 63c3, as success gave the lost try back.
    ExpectDialogue(*card, {{"00200001|" + kUser, "6985"},
                           {"8002000000", "6300"},
                           {"00200001|" + kUser, "6985"},
                           {"8002000000", "6984"},
                           {"8002000000", "9000"},
                           {"00200001|393939", "63c2"},
                           {"00200001|" + kUser, "9000"},
                           {"00200001", "9000"},
                           {"80220101", "9000"},
                           {"00200001", "63c3"},
                           {"8002000000", "6f00"}});
}

TEST(PlusIdCard, InTwoFactorModeGivesASessionPinForEachMatchingFinger) {
    auto card = MakeBlankCard();
    ExpectDialogue(*card, {{"00a4010c|c0b0", "9000"}, {"00a4000c|c11d", "9000"}, {"00db0000|5f83060100", "6982"}});
    SetFactorMode(*card, 2);
    EXPECT_EQ(card->Os().FactorMode(), 2);
    card->Os().ScriptFingers({Fingerprint::Match, Fingerprint::Match});
    // In this mode the capture itself returns data: tag 83, a length and eight bytes that serve as
    // the PIN of the session.
    const Bytes first = AnswerData(Say(*card, "80020000"));
    ASSERT_EQ(first.size(), 10U);
    EXPECT_EQ(first[0], 0x83);
    const std::string session = ToHex(Bytes(first.begin() + 2, first.end()));
    // The user's own PIN no longer opens the card, and it cannot be changed to a new one here. The
    // logout ends the session PIN too, so its second use fails.
    ExpectDialogue(*card, {{"00200001|" + kUser, "6300"},
                           {"00200001|" + session, "9000"},
                           {"00240101|" + kUser, "6985"},
                           {"80220101", "9000"},
                           {"00200001|" + session, "6300"}});
    const Bytes second = AnswerData(Say(*card, "80020000"));
    // A new match must give a new value, or a session PIN seen earlier could be used again.
    EXPECT_NE(second, first);
    EXPECT_EQ(Say(*card, "00200001|" + ToHex(Bytes(second.begin() + 2, second.end()))), "9000");
}

TEST(PlusIdCard, EnforcesAFilesRulesFromItsActivationOn) {
    auto installed = MakeBlankCard();
    // Without the administrator PIN the profile cannot be created at all.
    ExpectDialogue(*installed, {{std::string(kProfileDf), "6982"}});
    InstallProfile(*installed);
    // Opened anew, it has kept the files, their state and its PINs.
    auto card = std::make_unique<PlusIdCard>();
    card->Restore(installed->Snapshot());
    // Reading is free, while updating, deleting and creating a key file are refused, so the
    // activated rules came along with the snapshot.
    ExpectDialogue(*card, {{"00a4010c|2000", "9000"},
                           {"00a4010c|2001", "9000"},
                           {"00a4000c|0001", "9000"},
                           {"00b0000006", "0600000200009000"},
                           {"00d60000|01", "6982"},
                           {"00e40000", "6982"},
                           {"00e00000|" + std::string(kPublicKeyFcp), "6982"}});
    LogInUser(*card);
    // Deletion acts on the current file. The first removes file 0001, the second the directory
    // 2001 around it, and a third finds nothing to delete and gets 6986. The user may remove 2001
    // but not 2000, which needs the administrator.
    ExpectDialogue(*card, {{"00a4000c|0001", "9000"},
                           {"00d60000|01", "9000"},
                           {"00e40000", "9000"},
                           {"00e40000", "9000"},
                           {"00a4010c|2001", "6a82"},
                           {"00e40000", "6986"},
                           {"00a4000c", "9000"},
                           {"00a4010c|2000", "9000"},
                           {"00e40000", "6982"},
                           {"00200000|" + kAdmin, "9000"},
                           {"00e40000", "9000"}});
}

// Builds the PKCS #1 signature block that the card only has to raise to the private exponent. The
// DigestInfo has 19 + 32 = 51 bytes, so a block of 128 bytes gets 74 bytes of FF and one of 256
// gets 202. The digest must be a SHA-256 value, as the prefix announces 32 bytes.
Bytes SignatureBlock(size_t size, const Bytes& digest) {
    const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), digest});
    return Join({Hex("0001"), Bytes(size - digestInfo.size() - 3, 0xFF), Hex("00"), digestInfo});
}

/// Generates key n in the object DF and signs with it, chained where the block does not fit one command.
void ExpectSignatureThatOpenSslVerifies(PlusIdCard& card, size_t bits) {
    // The card's number for the key size, 06 for 1024 bits and 07 for 2048. The same number is P1
    // when signing.
    const std::string algorithm = bits == 1024 ? "06" : "07";
    ExpectDialogue(card, {{"00a4000c", "9000"},
                          {"00a4010c|2000", "9000"},
                          {"00a4010c|2001", "9000"},
                          {"00e00000|" + std::string(kPublicKeyFcp), "9000"},
                          {"00440000", "9000"},
                          {"00e00000|" + std::string(kPrivateKeyFcp), "9000"},
                          {"00440000", "9000"}});
    // P1 80 generates the pair, and P1 81 below reads the public key of the stored pair. Only the
    // second answer is used, so the key checked is the one the card kept.
    AnswerData(Say(card, "00478080|ac038001" + algorithm));
    const Bytes publicKey = AnswerData(Say(card, "00478180"));
    const TlvList parts = TlvList(publicKey).Inside(0x7F49);
    const Bytes& modulus = parts.Get(0x81);
    const Bytes& exponent = parts.Get(0x82);
    ASSERT_EQ(modulus.size() * 8, bits);

    const Bytes message = Ascii("the message to sign");
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), digest.data());
    // The empty 82 asks for the result and 81 carries the block; the answer brings the signature
    // back under 82.
    const Bytes request = sim::Tlv(0x7C, {sim::Tlv(0x82, Bytes{}), sim::Tlv(0x81, SignatureBlock(bits / 8, digest))});
    std::string answer;
    // For 1024 bits the request has 136 bytes and fits one command. For 2048 bits it has 266, so
    // 255 go in a link with class 10 and the last 11 in the closing command.
    if (request.size() <= 255) {
        answer = Say(card, "00870680|" + ToHex(request) + "|00");
    } else {
        const ByteView all(request);
        EXPECT_EQ(Say(card, "10870780|" + ToHex(all.first(255))), "9000");
        answer = Say(card, "00870780|" + ToHex(all.subspan(255)) + "|00");
    }
    const Bytes signature = TlvList(AnswerData(answer)).Inside(0x7C).Get(0x82);
    // OpenSSL hashes the message itself, so the digest and the padding built above are checked
    // along with the key.
    EXPECT_TRUE(test::OpenSslKey::FromRsaPublicKey(modulus, exponent).Verifies("SHA256", message, signature));
}

TEST(PlusIdCard, SignsWithAGeneratedKeyOnlyForTheUser) {
    for (const size_t bits : {1024, 2048}) {
        auto card = MakeBlankCard();
        InstallProfile(*card);
        LogInUser(*card);
        ExpectSignatureThatOpenSslVerifies(*card, bits);
        card->Reset();
        // After the reset the directories can still be selected, but signing and generating get
        // 6982, because the login is gone. Reference 82 gets 6a88, as only key 80 was generated.
        ExpectDialogue(*card, {{"00a4010c|2000", "9000"},
                               {"00a4010c|2001", "9000"},
                               {"00478182", "6a88"},
                               {"008706"
                                "80|7c0482008100|00",
                                "6982"},
                               {"00478080|ac03800106", "6982"}});
    }
}

/// PUT DATA of a whole object, chained in links of 255 bytes.
void PutChained(Card& card, const Bytes& object) {
    ByteView rest(object);
    // The comparison is strict, so the closing command always carries data for a non-empty object:
    // 510 bytes go as 255 and 255, not as two links and an empty end.
    for (; rest.size() > 255; rest = rest.subspan(255)) {
        EXPECT_EQ(Say(card, "10db0000|" + ToHex(rest.first(255))), "9000");
    }
    EXPECT_EQ(Say(card, "00db0000|" + ToHex(rest)), "9000");
}

TEST(PlusIdCard, DeciphersWithAnImportedKey) {
    const auto rsa = test::OpenSslKey::Rsa(1024);
    const auto number = [&](const char* name) {
        const tul::Blob value = rsa.Number(name);
        return Bytes(value.begin(), value.end());
    };
    const Bytes publicKey = sim::Tlv(0x7F49, {Hex("800106"), sim::Tlv(0x81, number("n")), sim::Tlv(0x82, number("e"))});
    // The private half consists of the CRT values alone: the two primes, the coefficient and the
    // two exponents. The private exponent itself is not sent.
    const Bytes privateKey =
        sim::Tlv(0x7F48, {Hex("800106"), sim::Tlv(0x92, number("rsa-factor1")), sim::Tlv(0x93, number("rsa-factor2")),
                          sim::Tlv(0x94, number("rsa-coefficient1")), sim::Tlv(0x95, number("rsa-exponent1")),
                          sim::Tlv(0x96, number("rsa-exponent2"))});
    // The split at 255 bytes further down needs an object longer than that.
    ASSERT_GT(privateKey.size(), 255U);

    auto card = MakeBlankCard();
    InstallProfile(*card);
    LogInUser(*card);
    ExpectDialogue(*card, {{"00a4000c", "9000"},
                           {"00a4010c|2000", "9000"},
                           {"00a4010c|2001", "9000"},
                           {"00e00000|" + std::string(kPrivateKeyFcp).replace(14, 4, "c061"), "9000"},
                           {"00440000", "9000"}});
    // The private half needs its public half first.
    EXPECT_EQ(Say(*card, "10db0000|" + ToHex(ByteView(privateKey).first(255))), "9000");
    // The card accepts the first link without looking at the object and refuses only when the
    // chain is complete.
    EXPECT_EQ(Say(*card, "00db0000|" + ToHex(ByteView(privateKey).subspan(255))), "6985");
    ExpectDialogue(*card,
                   {{"00e00000|" + std::string(kPublicKeyFcp).replace(14, 4, "c041"), "9000"}, {"00440000", "9000"}});
    PutChained(*card, publicKey);
    // Creating the public file made it current, so the private file must be selected again before
    // its data is put.
    EXPECT_EQ(Say(*card, "00a4000c|c061"), "9000");
    PutChained(*card, privateKey);

    const Bytes message = Ascii("a secret");
    const tul::Blob encrypted = rsa.Encrypt(message);
    const Bytes cryptogram(encrypted.begin(), encrypted.end());
    const Bytes request = sim::Tlv(0x7C, {sim::Tlv(0x82, Bytes{}), sim::Tlv(0x81, cryptogram)});
    // Reference 81 belongs to files c041 and c061, as 80 does to c040 and c060.
    const Bytes block = TlvList(AnswerData(Say(*card, "00870681|" + ToHex(request) + "|00"))).Inside(0x7C).Get(0x82);
    ASSERT_EQ(block.size(), 128U);
    // The card returns the whole decrypted block with its type 2 padding, so the message is looked
    // for at the end. Removing the padding is left to the caller.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 2), Hex("0002"));
    EXPECT_EQ(Bytes(block.end() - static_cast<std::ptrdiff_t>(message.size()), block.end()), message);
    // P1 07 stands for 2048 bits and does not match this 1024-bit key.
    EXPECT_EQ(Say(*card, "00870781|" + ToHex(request) + "|00"), "6a86");
}

TEST(PlusIdCard, LetsTheAdministratorResetAndRewriteTheUserPin) {
    auto card = MakeBlankCard();
    card->Os().ScriptFingers({Fingerprint::Match, Fingerprint::Match});
    // Builds the PIN object with the value filled with zeros to 16 bytes and two bytes of 3 at the
    // end. The length is a separate argument, so that a record can claim 20 bytes, more than the
    // field holds, and be refused with 6a80.
    const auto record = [](const std::string& pin, size_t length) {
        Bytes padded = Hex(pin);
        padded.resize(16, 0x00);
        return "00db0000|" +
               ToHex(sim::Tlv(0x7F46, {sim::Tlv(0x81, Bytes{static_cast<uint8_t>(length)}), sim::Tlv(0x82, padded),
                                       sim::Tlv(0x83, Bytes{3}), sim::Tlv(0x84, Bytes{3})}));
    };
    // Three wrong PINs block the user PIN, after which the right one gets 6983. The counter reset
    // and the new record are both refused until the administrator logs in. The reset alone brings
    // back three tries for the old value, while the record replaces the value, so the old PIN then
    // costs a try and the new one passes.
    ExpectDialogue(*card, {{"8002000000", "9000"},
                           {"00200001|30303030", "63c2"},
                           {"00200001|30303030", "63c1"},
                           {"00200001|30303030", "63c0"},
                           {"00200001|" + kUser, "6983"},
                           {"002c0301", "6982"},
                           {"00a4000c|c001", "9000"},
                           {record("39393939", 4), "6982"},
                           {"00200000|" + kAdmin, "9000"},
                           {"002c0301", "9000"},
                           {"00200001", "63c3"},
                           {record("39393939", 20), "6a80"},
                           {record("39393939", 4), "9000"},
                           {"80220100", "9000"},
                           {"00200001|" + kUser, "63c2"},
                           {"00200001|39393939", "9000"}});
}

}  // namespace
}  // namespace sim::plusid
