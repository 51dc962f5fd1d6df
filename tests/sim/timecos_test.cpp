#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "sim/timecos/timecos.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::timecos {
namespace {

using test::AnswerData;
using test::ExpectDialogue;
using test::OpenSslCipher;
using test::Say;

constexpr std::string_view kCardKey = "6b4d52f0a3197c2e85d04ba6f91e3c07";
constexpr std::string_view kUserPin = "31323334ffffffff";
constexpr std::string_view kSoPin = "3132333435363738";
constexpr std::string_view kPkcs15Name = "a000000063504b43532d3135";

Bytes IsoPadded(Bytes data) {
    data.push_back(0x80);
    while (data.size() % 8 != 0) data.push_back(0x00);
    return data;
}

/// Single DES is three-key TripleDES with one key three times, which needs no legacy provider.
Bytes SingleDes(ByteView key) {
    return Join({key, key, key});
}

/// ISO 9797-1 MAC algorithm 3, cut to 4 bytes, as OpenSSL computes it.
Bytes RetailMacByOpenSsl(ByteView key, const Bytes& data, ByteView iv) {
    const Bytes chained = OpenSslCipher(EVP_des_ede3_cbc(), SingleDes(key.first(8)), IsoPadded(data), iv);
    const ByteView last = ByteView(chained).last(8);
    const Bytes undone = OpenSslCipher(EVP_des_ede3_ecb(), SingleDes(key.subspan(8)), last, {}, false);
    Bytes mac = OpenSslCipher(EVP_des_ede3_ecb(), SingleDes(key.first(8)), undone);
    mac.resize(4);
    return mac;
}

std::string Ok(Card& card, const std::string& command) {
    std::string answer = Say(card, command);
    EXPECT_TRUE(answer.ends_with("9000")) << command << " -> " << answer;
    return answer;
}

/// The steps of our installer, byte for byte, with user PIN "1234" (3 tries) and SO PIN "12345678" (5 tries).
std::unique_ptr<TimecosCard> PersonalisedCard() {
    auto card = MakeBlankCard();
    const std::string key(kCardKey);
    const std::string keyFile = "80e00000|3f00df01f0ffff";
    const std::string externalKey = "80d40100|39f0aa0a77" + key;
    for (const std::string& command :
         {std::string("00a4000002 3f00"), keyFile, externalKey, "80e05015|38fffff1f1ffffff" + std::string(kPkcs15Name),
          std::string("00a4000002 5015"), keyFile, externalKey, "80d40101|3af0ef0133" + std::string(kUserPin),
          "80d40102|fbf0f00155" + std::string(kSoPin), "80d40100|37f0f0ff55" + key, "00200001|" + std::string(kUserPin),
          std::string("80e05031|28 0030 f0f1ffdf"),
          std::string("00d60000|a006300404024470a106300404024471a306300404024473a406300404024474a70630040402447"
                      "7a806300404024478"),
          std::string("80e04478|28 005a f0f1ffdf"), std::string("80e04470|28 012c f0f1ffdf")}) {
        Ok(*card, command);
    }
    card->Reset();
    return card;
}

void EnterApplication(Card& card) {
    Ok(card, "00a4000002 5015");
}

TEST(TimecosCard, AnnouncesItselfAndRefusesWhatItDoesNotKnow) {
    auto card = MakeBlankCard();
    EXPECT_EQ(card->HistoricalBytes(), Hex(kHistoricalBytes));
    ExpectDialogue(*card, {{"002a9e9a|00", "6d00"},
                           {"00e00000|6200", "6d00"},
                           {"80e04401|28012cf1f1ffdf00", "6700"},
                           {"80e04401|28012c", "6700"},
                           {"80e04401|99012cf1f1ffdf", "6a80"},
                           {"80d40100|39f0aa0a77" + std::string(kCardKey), "6a82"}});
}

// The key files hold the PINs and the key with which the card is erased: not for the user either.
TEST(TimecosCard, GivesOutNoKeyFile) {
    auto card = PersonalisedCard();
    Ok(*card, "00a4000002 0000");
    ExpectDialogue(*card, {{"00b2010400", "6982"}});
    EnterApplication(*card);
    Ok(*card, "00200001|" + std::string(kUserPin));
    Ok(*card, "00a4000002 0000");
    ExpectDialogue(*card, {{"00b2010400", "6982"}, {"00b2020400", "6982"}});
}

TEST(TimecosCard, CountsWrongPinsAndAnswersTheCounterToAnEmptyVerify) {
    auto card = PersonalisedCard();
    EnterApplication(*card);
    ExpectDialogue(*card, {{"00200001", "63c3"},
                           {"00200001|31323335ffffffff", "63c2"},
                           {"00200001|31323334", "6700"},
                           {"00200003|31323334ffffffff", "6a88"},
                           {"00200001|" + std::string(kUserPin), "9000"},
                           {"00200001", "9000"},
                           {"80240001|" + std::string(kUserPin) + "35363738ffffffff", "9000"}});
    card->Reset();
    EnterApplication(*card);
    ExpectDialogue(*card, {{"00200001|" + std::string(kUserPin), "63c2"},
                           {"00200001|35363738ffffffff", "9000"},
                           {"00200001|00000000ffffffff", "63c2"},
                           {"00200001|00000000ffffffff", "63c1"},
                           {"00200001|00000000ffffffff", "63c0"},
                           {"00200001|35363738ffffffff", "6983"},
                           {"00200001", "6983"}});
}

TEST(TimecosCard, WritesAndCreatesOnlyAfterThePin) {
    auto card = PersonalisedCard();
    EnterApplication(*card);
    Ok(*card, "00a4000002 4470");
    ExpectDialogue(*card, {{"00b0000004",
                            "00000000"
                            "9000"},
                           {"00d60000|3000", "6982"},
                           {"80e04401|28012cf1f1ffdf", "6982"},
                           {"80d40101|3af0ef0133" + std::string(kUserPin), "6a89"},
                           {"00200001|" + std::string(kUserPin), "9000"},
                           {"00d60000|3000", "9000"},
                           {"80e04401|28012cf1f1ffdf", "9000"},
                           {"80e04401|28012cf1f1ffdf", "6a89"},
                           {"00d60000|1122", "9000"}});
    // A private file is read only after the PIN; the write survives the reset.
    card->Reset();
    EnterApplication(*card);
    Ok(*card, "00a4000002 4401");
    ExpectDialogue(*card,
                   {{"00b0000002", "6982"}, {"00200001|" + std::string(kUserPin), "9000"}, {"00b0000002", "11229000"}});
}

TEST(TimecosCard, AFullCardRefusesANewFileAndKeepsTheOthers) {
    auto card = PersonalisedCard();
    EnterApplication(*card);
    Ok(*card, "00200001|" + std::string(kUserPin));
    card->Os().Files().SetFreeMemory(200);
    ExpectDialogue(*card, {{"80e04401|28012cf1f1ffdf", "6a84"}, {"80e04401|280064f1f1ffdf", "9000"}});
    card->Reset();
    EnterApplication(*card);
    EXPECT_TRUE(Say(*card, "00a4000002 4470").ends_with("9000"));
    EXPECT_TRUE(Say(*card, "00a4000002 4401").ends_with("9000"));
}

struct PublicKey {
    Bytes modulus, exponent;
};

PublicKey Generate(Card& card, size_t bits) {
    const bool longKey = bits == 2048;
    Ok(card, longKey ? "80e00001|3d028af0f1f1ff" : "80e00001|3d014af0f1f1ff");
    Ok(card, longKey ? "80e00002|3e0107f0f1f0ff" : "80e00002|3e0087f0f1f0ff");
    Bytes answer = AnswerData(Say(card, longKey ? "80ce010100" : "80ce000100"));
    if (longKey) Append(answer, AnswerData(Say(card, "80ce010107")));
    Cursor in(answer);
    in.Expect({0x6E, static_cast<uint8_t>(longKey ? 0x00 : 0x80)});
    PublicKey key{.modulus = in.Take(bits / 8)};
    in.Expect({0x65});
    key.exponent = in.TakeCounted();
    in.ExpectEnd();
    return key;
}

Bytes SignatureBlock(size_t modulusSize, const Bytes& message) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), digest.data());
    const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), digest});
    return Join({Hex("0001"), Bytes(modulusSize - digestInfo.size() - 3, 0xFF), Hex("00"), digestInfo});
}

/// Signs (c2) or deciphers (c8) with key 01 in one command, or in the three parts of a 2048-bit block; the answer to
/// the last part, or to the first part that the card refuses.
std::string UseKey(Card& card, const std::string& instruction, ByteView block) {
    const std::string header = "80" + instruction;
    if (block.size() < 256) return Say(card, header + "0001|" + ToHex(block) + "|00");
    for (const ByteView part : {block.first(253), block.subspan(253, 2)}) {
        std::string answer = Say(card, header + "8001|" + ToHex(part));
        if (answer != "9000") return answer;
    }
    return Say(card, header + "0001|" + ToHex(block.last(1)) + "|00");
}

class TimecosSigning : public testing::TestWithParam<size_t> {};

TEST_P(TimecosSigning, SignsAndDeciphersWithAGeneratedKeyThatOpenSslChecks) {
    const size_t bits = GetParam();
    auto card = PersonalisedCard();
    EnterApplication(*card);
    Ok(*card, "00200001|" + std::string(kUserPin));
    const PublicKey key = Generate(*card, bits);
    const auto openSsl = test::OpenSslKey::FromRsaPublicKey(key.modulus, key.exponent);

    const Bytes message = Ascii("the message to sign");
    const Bytes block = SignatureBlock(bits / 8, message);
    const Bytes signature = AnswerData(UseKey(*card, "c2", block));
    EXPECT_TRUE(openSsl.Verifies("SHA256", message, signature));

    const Bytes secret = Ascii("a secret");
    const auto encrypted = openSsl.Encrypt(secret);
    const Bytes cryptogram(encrypted.begin(), encrypted.end());
    ASSERT_EQ(cryptogram.size(), bits / 8);
    const Bytes deciphered = AnswerData(UseKey(*card, "c8", cryptogram));
    // The card gives back the whole block; the padding is for the host to take off.
    ASSERT_EQ(deciphered.size(), bits / 8);
    EXPECT_EQ(Bytes(deciphered.begin(), deciphered.begin() + 2), Hex("0002"));
    EXPECT_EQ(Bytes(deciphered.end() - static_cast<ptrdiff_t>(secret.size()), deciphered.end()), secret);

    // The private key is never read, and is used only after the PIN.
    card->Reset();
    EnterApplication(*card);
    Ok(*card, "00a4000002 0001");
    EXPECT_EQ(Say(*card, "00b0000010"), "6982");
    EXPECT_EQ(UseKey(*card, "c2", block), "6982");
}

INSTANTIATE_TEST_SUITE_P(KeySizes, TimecosSigning, testing::Values(1024, 2048));

TEST(TimecosCard, ErasesOnlyAfterExternalAuthenticationWithTheCardKey) {
    auto card = PersonalisedCard();
    const Bytes key = Hex(kCardKey);
    Ok(*card, "00a4000002 3f00");
    ExpectDialogue(*card, {{"800e000000", "6982"}, {"00820000|0000000000000000", "6985"}});

    Bytes challenge = AnswerData(Say(*card, "0084000008"));
    Bytes wrongKey = key;
    wrongKey[0] ^= 0x10;  // not a parity bit
    ExpectDialogue(*card, {{"00820000|" + ToHex(OpenSslCipher(EVP_des_ede_ecb(), wrongKey, challenge)), "63c6"},
                           {"800e000000", "6982"}});

    challenge = AnswerData(Say(*card, "0084000008"));
    ExpectDialogue(*card, {{"00820000|" + ToHex(OpenSslCipher(EVP_des_ede_ecb(), key, challenge)), "9000"},
                           {"800e000000", "9000"},
                           {"00a4000002 5015", "6a82"}});
    // The empty card takes a new profile.
    card->Reset();
    Ok(*card, "80e00000|3f00df01f0ffff");
}

TEST(TimecosCard, InstallsSecretKeysByNumberAfterThePin) {
    auto card = PersonalisedCard();
    EnterApplication(*card);
    const std::string install = "80e30000|05 01 10111010 0000ff33 ";
    const std::string key(kCardKey);
    ExpectDialogue(*card, {{install + key, "6982"},
                           {"002241b8|800101 830101", "6a88"},
                           {"00200001|" + std::string(kUserPin), "9000"},
                           {install + key, "9000"},
                           {"80e30000|05 02 10111010 0000ff33 " + key + "0011223344556677", "9000"},
                           {install + "00112233445566778899aabbccddeeff", "9000"},
                           {install + "0011", "6700"},
                           {"002241b8|800101 830101", "9000"},
                           {"002281b8|800103 830102", "9000"},
                           {"002241b8|800102 830101", "6a80"}});

    // Reopened, the card holds the second value of key 1 and key 2, and nothing else.
    auto reopened = MakeBlankCard();
    reopened->Restore(card->Snapshot());
    const File* keys = reopened->Os().Files().Find({0x5015, kKeyFile});
    ASSERT_NE(keys, nullptr);
    std::vector<Bytes> secretKeys;
    for (const Bytes& entry : keys->records) {
        if (entry[1] == record::SecretKey) secretKeys.push_back(entry);
    }
    ASSERT_EQ(secretKeys.size(), 2U);
    EXPECT_EQ(secretKeys[0], Hex("020510111010 0000ff33" + key + "0011223344556677"));
    EXPECT_EQ(secretKeys[1], Hex("010510111010 0000ff33 00112233445566778899aabbccddeeff"));
}

/// The unblocking command that our library builds, here built with OpenSSL.
std::string UnblockCommand(const Bytes& challenge, ByteView key, std::string_view soPin, std::string_view newPin) {
    const Bytes plain = IsoPadded(Join({Hex("10"), Hex(soPin), Hex(newPin)}));
    const Bytes cryptogram = OpenSslCipher(EVP_des_ede_ecb(), key, plain);
    const Bytes header = Join({Hex("842c0002"), Bytes{static_cast<uint8_t>(cryptogram.size() + 4)}});
    const Bytes mac = RetailMacByOpenSsl(key, Join({header, cryptogram}), Join({challenge, Bytes(4, 0)}));
    return ToHex(Join({header, cryptogram, mac}));
}

TEST(TimecosCard, UnblocksTheUserPinThroughTheEncipheredMacedCommand) {
    auto card = PersonalisedCard();
    const Bytes key = Hex(kCardKey);
    EnterApplication(*card);
    const std::string newPin = "3837363534ffffff";

    Bytes challenge = AnswerData(Say(*card, "0084000004"));
    EXPECT_EQ(Say(*card, UnblockCommand(challenge, key, kSoPin, newPin)), "6985") << "the PIN is not blocked";
    for (int i = 0; i < 3; ++i) Say(*card, "00200001|00000000ffffffff");
    ExpectDialogue(*card, {{"00200001", "6983"}});

    challenge = AnswerData(Say(*card, "0084000004"));
    std::string tampered = UnblockCommand(challenge, key, kSoPin, newPin);
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    EXPECT_EQ(Say(*card, tampered), "6988");
    challenge = AnswerData(Say(*card, "0084000004"));
    EXPECT_EQ(Say(*card, UnblockCommand(challenge, key, "3837363534333231", newPin)), "63c4");
    EXPECT_EQ(Say(*card, UnblockCommand(challenge, key, kSoPin, newPin)), "6985") << "each challenge serves once";

    challenge = AnswerData(Say(*card, "0084000004"));
    EXPECT_EQ(Say(*card, UnblockCommand(challenge, key, kSoPin, newPin)), "9000");
    card->Reset();
    EnterApplication(*card);
    ExpectDialogue(*card, {{"00200001", "63c3"}, {"00200001|" + newPin, "9000"}});
}

}  // namespace
}  // namespace sim::timecos
