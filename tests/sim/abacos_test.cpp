/*
 * Sends raw commands to the simulated card and checks data and status words: PIN counters, access
 * rules, files, key generation and import, signing, deciphering and memory limits. Most tests
 * start from a card that Personalise has set up, where the order matters because later steps rely
 * on the PINs and the selection that earlier ones left. Reset ends logins but keeps the counters,
 * while Reopened carries the card's snapshot into a new object. Signatures and cryptograms are
 * checked against OpenSSL, not against the simulation's own arithmetic.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "sim/abacos/abacos_card.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::abacos {
namespace {

using test::AnswerData;
using test::ExpectDialogue;
using test::Say;

// Given to the application 5015 at its creation, behind 840c, and used later to select it by name
// with 00a4040c.
constexpr std::string_view kPkcs15Name = "a000000063504b43532d3135";
// A format 2 block: the digit 2, the count of PIN digits, the digits, then f up to eight bytes.
// Here 8 digits follow, in kDeliveryBlock 6.
constexpr std::string_view kCardPinBlock = "2812345678ffffff";
constexpr std::string_view kDeliveryBlock = "26694027ffffffff";
// The application's PINs are sent as they stand, without block form or filler, so their length may
// vary.
constexpr std::string_view kUserPin = "313233343536";
constexpr std::string_view kSoPin = "3132333435363738";
constexpr std::string_view kOdf =
    "a006300404024400a106300404024401a306300404024403a406300404024404a706300404024407a806300404024408";

/// A BER object in hexadecimal.
std::string Wrapped(uint32_t tag, const std::string& value) {
    return ToHex(sim::Tlv(tag, Hex(value)));
}

/// CREATE FILE with the FCP in its 6F template.
std::string Create(std::string_view type, const std::string& fcp) {
    // The type is the third byte of the command: 38 for a DF, 00 for a file. Another value, 01, is
    // tested below to be refused with 6a86.
    return "00e0" + std::string(type) + "00|" + Wrapped(0x6F, Wrapped(0x62, fcp));
}

// The size goes behind 8002 as two big-endian bytes, so 48 gives 80020030. The access string must
// be eight bytes, as 8c08 fixes its length.
std::string EfFcp(std::string_view id, size_t size, std::string_view access) {
    return "8002" + ToHex(BigEndian16(size)) + "820101 8302" + std::string(id) + "850100 8800 8a0103 8c08" +
           std::string(access);
}

// The names must come to 13 bytes, because 870d fixes their length.
std::string Environment(std::string_view number, std::string_view names) {
    return "00da017b|8301" + std::string(number) + "ab00 870d" + std::string(names);
}

/// The steps of our installer, byte for byte: the card PIN, the application with its PINs and environments, and
/// the four files that it writes.
void Personalise(Card& card) {
    const std::string tokenInfo = "3011 0203312e30 040100 0c06414241434f53 8000";
    // The card PIN is changed from the delivery value and then presented, since creating the
    // application without it gives 6982. The application stays selected from its creation on, so
    // the environments, the PINs and later the files all go into it.
    ExpectDialogue(
        card,
        {{"00a4000c", "9000"},
         {"00240008|" + std::string(kDeliveryBlock) + std::string(kCardPinBlock), "9000"},
         {"00200008|" + std::string(kCardPinBlock), "9000"},
         {Create("38", "820138 83025015 8a0103 c1020200 8c0657000012 1212 840c" + std::string(kPkcs15Name)), "9000"},
         {Environment("02", "0000000000ff020000000000 00"), "9000"},
         {"00da01c8|830102 8507 0302ff04100100 ab12 860220009000 86022401 a0069e01129e0133 8706" +
              std::string(kUserPin),
          "9000"},
         {Environment("03", "0000000003ff030000000000 00"), "9000"},
         {"00da01c8|830103 8507 0a03ff04100100 ab0d 860220009000 86022401 9e0113 8708" + std::string(kSoPin), "9000"},
         {"00da01c7|830103 8508 040100790a81ff00 ab05 8401829000 8718 080200000366000018" + std::string(30, '0'),
          "9000"}});
    // The content of 5600 is 35 characters and 13 zero bytes, 48 together, which a later test
    // reads back as 0030 in the file's FCP.
    const std::pair<std::string_view, std::string> files[] = {
        {"5600", ToHex(Ascii("1.0" + std::string(32, '0'))) + std::string(26, '0')},
        {"5031", std::string(kOdf)},
        {"5032", tokenInfo},
        {"4408", "3003 0c0150"}};
    for (const auto& [id, content] : files) {
        const size_t size = Hex(content).size();
        // Each file is made just as large as its content, filled, and activated last: once
        // activated, the access rules given here refuse the write with 6982.
        ExpectDialogue(card, {{Create("00", EfFcp(id, size, "7fffff00ffffff00")), "9000"},
                              {"00d60000|" + content, "9000"},
                              {"00440000|" + std::string(id), "9000"}});
    }
    // The application is activated after its files are in place. From then on, creating a file in
    // it takes the user PIN.
    ExpectDialogue(card, {{"00a4000c", "9000"}, {"00440000|5015", "9000"}, {"00a4000c", "9000"}});
}

// The card comes back in the session that set it up, which is why tests of access rules reset or
// reopen it first.
std::unique_ptr<AbacosCard> PersonalisedCard() {
    auto card = MakeBlankCard();
    Personalise(*card);
    return card;
}

/// The card after it was put away and opened anew.
std::unique_ptr<AbacosCard> Reopened(AbacosCard& card) {
    auto reopened = std::make_unique<AbacosCard>();
    reopened->Restore(card.Snapshot());
    return reopened;
}

/// A key DF as our card code makes it: generation template, environment 1 with the user PIN and key 82, GENERATE,
/// activation.
void GenerateKey(Card& card, std::string_view id, size_t bits) {
    // The memory asked for the DF is eight bytes for each byte of the modulus and 100 more: 2048
    // bits give 2148, or 0864.
    const std::string size = ToHex(BigEndian16(bits / 8 * 8 + 100));
    const std::string bitsHex = ToHex(BigEndian16(bits));
    const std::string halfHex = ToHex(BigEndian16(bits / 2));
    // The new DF stays selected up to its activation, so the template, the environment and the key
    // land in it. The last command goes back to its parent, and a caller must select the DF again
    // to use the key.
    ExpectDialogue(card, {{Create("38", "820138 8302" + std::string(id) + "8a0103 c102" + size + "8c024000"), "9000"},
                          {"00da01c7|830182 8508 0c80144804 81ff00 ab0e 860246839000 87032a8086 9e0111 8706" + bitsHex +
                               "fff4" + halfHex,
                           "9000"},
                          {Environment("01", "0000000000ff0200000000 8200"), "9000"},
                          {"00468682", "9000"},
                          {"00440000", "9000"},
                          {"00a4030c", "9000"}});
}

struct PublicKey {
    Bytes modulus;
    Bytes exponent;
};

// Leaves the key DF selected, which a signing or deciphering command right after it relies on.
PublicKey ReadPublicKey(Card& card, std::string_view keyDf) {
    EXPECT_EQ(Say(card, "00a4010c|" + std::string(keyDf)), "9000");
    EXPECT_EQ(Say(card, "00468382"), "6c00") << "short Le";
    const Bytes answer = AnswerData(Say(card, "00468382000000"));
    Cursor in(answer);
    in.Expect(Hex("7f49"));
    // Reads a BER length: 82 announces two bytes, 81 one byte, and a smaller value is the length
    // itself. A modulus of 256 bytes has 82 01 00.
    const auto length = [&in]() -> size_t {
        const uint8_t first = in.U8();
        return first == 0x82 ? in.U16() : first == 0x81 ? in.U8() : first;
    };
    // Moves past the length of the whole template; the two numbers inside have their own.
    length();
    in.Expect(Hex("81"));
    PublicKey key;
    key.modulus = in.Take(length());
    in.Expect(Hex("82"));
    key.exponent = in.Take(length());
    return key;
}

/// PKCS#1 v1.5 type 1 over a SHA-256 DigestInfo, without its leading 00: the block that the card signs.
Bytes SignatureBlock(size_t modulusSize, const Bytes& digest) {
    // The DigestInfo is 19 bytes of prefix and 32 of digest, 51 in all. For a modulus of 256 bytes
    // that leaves 256 - 51 - 3 = 202 bytes of ff, and a block of 255 bytes without the leading 00.
    const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), digest});
    return Join({Hex("01"), Bytes(modulusSize - digestInfo.size() - 3, 0xFF), Hex("00"), digestInfo});
}

Bytes Sha256(const Bytes& message) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), digest.data());
    return digest;
}

Bytes FromBlob(const tul::Blob& blob) {
    return Bytes(blob.begin(), blob.end());
}

TEST(AbacosCard, ShowsItsHistoricalBytesAndChipData) {
    auto card = MakeBlankCard();
    EXPECT_EQ(ToHex(card->HistoricalBytes()), kHistoricalBytes);
    const Bytes serial = AnswerData(Say(*card, "00ca019100"));
    EXPECT_EQ(serial.size(), 8U);
    EXPECT_EQ(AnswerData(Say(*card, "00ca019300")), Hex(kProductionData));
    // The serial number must come from the snapshot, as a new card object takes the old one's
    // place here.
    EXPECT_EQ(AnswerData(Say(*Reopened(*card), "00ca019100")), serial);
    EXPECT_EQ(AnswerData(Say(*card, "00ca018000")).size(), 2U);
    // Three different refusals: an object that is not there, a wrong first parameter, and an
    // instruction that the card does not have.
    ExpectDialogue(*card, {{"00ca018500", "6a88"}, {"00ca028000", "6a86"}, {"00b2010400", "6d00"}});
}

TEST(AbacosCard, TakesTheCardPinOnlyAsAFormat2BlockAndCountsItsTries) {
    auto card = MakeBlankCard();
    // Without data the command only asks for the state. The three malformed blocks give 6a80 and
    // cost no try: the first well-formed wrong one still goes from 63c3 to 63c2. The right PIN
    // restores the counter, so the next mistake gives 63c2 again and not 63c1, and that mistake
    // also ends the login.
    ExpectDialogue(*card, {{"00200008", "63c3"},
                           {"00200008|" + ToHex(Ascii(kDeliveryCardPin)), "6a80"},
                           {"00200008|2d694027ffffffff", "6a80"},
                           {"00200008|26694027ffffff0f", "6a80"},
                           {"00200008|26694028ffffffff", "63c2"},
                           {"00200008", "63c2"},
                           {"00200008|" + std::string(kDeliveryBlock), "9000"},
                           {"00200008", "9000"},
                           {"00200008|26694028ffffffff", "63c2"},
                           {"00200008", "63c2"}});
    card->Reset();
    // The reset did not refill the counter, so it goes on from 2 to 1 and 0. After that even the
    // right PIN gets 6983.
    ExpectDialogue(*card, {{"00200008|26694028ffffffff", "63c1"},
                           {"00200008|26694028ffffffff", "63c0"},
                           {"00200008|" + std::string(kDeliveryBlock), "6983"},
                           {"00200008", "6983"}});
}

TEST(AbacosCard, LetsOnlyTheCardPinCreateTheApplication) {
    auto card = MakeBlankCard();
    const std::string application =
        Create("38", "820138 83025015 8a0103 c1020200 8c0657000012 1212 840c" + std::string(kPkcs15Name));
    // After the change the delivery PIN counts as a wrong try, and the same creation command that
    // failed at first goes through with the new PIN.
    ExpectDialogue(*card, {{application, "6982"},
                           {"00240008|" + std::string(kDeliveryBlock) + std::string(kCardPinBlock), "9000"},
                           {"00200008|" + std::string(kDeliveryBlock), "63c2"},
                           {"00200008|" + std::string(kCardPinBlock), "9000"},
                           {application, "9000"}});
}

TEST(AbacosCard, KeepsWhatTheInstallerWroteAndActivated) {
    auto personalised = PersonalisedCard();
    auto card = Reopened(*personalised);
    // The file holds 48 bytes, so a read at offset 0030 starts just behind its end and gives 6b00.
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {"00a4020c|5031", "9000"},
                           {"00b0000000", std::string(kOdf) + "9000"},
                           {"00b0003000", "6b00"},
                           {"00d60000|00", "6982"},
                           {"00e40000", "6982"}});
    // Activated: the access rules hold now, even with the user PIN.
    ExpectDialogue(*card,
                   {{"00200002|" + std::string(kUserPin), "9000"}, {"00a4020c|5031", "9000"}, {"00d60000|00", "6982"}});
    // Activation has turned the 8a byte from 03 into 05. The 85 and 88 entries sent at creation
    // are not in the answer.
    EXPECT_EQ(AnswerData(Say(*card, "00a40204|5600")),
              Hex("6218 80020030 820101 83025600 8a0105 8c087fffff00ffffff00"));
    const Bytes fcp = AnswerData(Say(*card, "00a4000c") == "9000" ? Say(*card, "00a40104|5015") : "");
    EXPECT_NE(ToHex(fcp).find("8a0105"), std::string::npos) << ToHex(fcp);
    EXPECT_NE(ToHex(fcp).find("840c" + std::string(kPkcs15Name)), std::string::npos) << ToHex(fcp);
}

TEST(AbacosCard, GuardsTheApplicationsFilesWithTheUserPinOfItsEnvironment) {
    auto card = PersonalisedCard();
    card->Reset();
    const std::string privateFile = Create("00", EfFcp("a400", 4, "7f12ff00ffff1212"));
    // The new file is selected by its creation, so the write and the activation that follow act on
    // it without another selection.
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {privateFile, "6982"},
                           {"00200002|313233", "63c2"},
                           {"00200002|" + std::string(kUserPin), "9000"},
                           {privateFile, "9000"},
                           {"00d60000|01020304", "9000"},
                           {"00440000", "9000"}});
    card->Reset();
    // Reading and deleting need the PIN again after the reset. A failed selection must leave no
    // file selected: if a400 stayed current after 6a82, the delete behind it would erase a400
    // instead of giving 6986.
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {"00a4020c|a400", "9000"},
                           {"00b0000000", "6982"},
                           {"00e40000", "6982"},
                           {"00200002|" + std::string(kUserPin), "9000"},
                           {"00b0000000", "010203049000"},
                           // Our card code deletes a file after selecting it, and ignores a failed selection.
                           {"00a4020c|a401", "6a82"},
                           {"00e40000", "6986"},
                           {"00a4020c|a400", "9000"},
                           {"00e40000", "9000"},
                           {"00a4020c|a400", "6a82"}});
}

TEST(AbacosCard, SignsWithAGeneratedKeyAPaddedBlockThatOpenSslVerifies) {
    auto card = PersonalisedCard();
    ExpectDialogue(*card,
                   {{"00a4040c|" + std::string(kPkcs15Name), "9000"}, {"00200002|" + std::string(kUserPin), "9000"}});
    GenerateKey(*card, "a081", 2048);
    const PublicKey key = ReadPublicKey(*card, "a081");
    ASSERT_EQ(key.modulus.size(), 256U);

    const Bytes message = Ascii("the message to sign");
    const std::string sign = "002a8086||" + ToHex(SignatureBlock(256, Sha256(message))) + "|0000";
    const Bytes signature = AnswerData(Say(*card, sign));
    // The key is built from what the card itself gave out, so a wrong public key fails here as
    // much as a wrong signature.
    EXPECT_TRUE(test::OpenSslKey::FromRsaPublicKey(key.modulus, key.exponent).Verifies("SHA256", message, signature));

    // The key needs the user PIN, and is gone with the DF that holds it.
    card->Reset();
    // Selecting the key DF needs no PIN, but signing and deleting do. With the PIN given, a block
    // of two bytes fails for its length alone. Once the DF is deleted nothing is selected, so both
    // delete and activate give 6986.
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {"00a4010c|a081", "9000"},
                           {sign, "6982"},
                           {"00e40000", "6982"},
                           {"00200002|" + std::string(kUserPin), "9000"},
                           {"002a8086|0102", "6700"},
                           {"002a9e9a|0102", "6a86"},
                           {"00a4030c", "9000"},
                           {"00a4010c|a081", "9000"},
                           {"00e40000", "9000"},
                           {"00a4010c|a081", "6a82"},
                           {"00e40000", "6986"},
                           {"00440000", "6986"}});
}

TEST(AbacosCard, DeciphersWithAKeyImportedFromItsPrimes) {
    const auto rsa = test::OpenSslKey::Rsa(1024);
    // An ASN.1 INTEGER is signed, so a number whose top bit is set needs a zero byte in front;
    // hence SignedNumber here and Number for the plain modulus below.
    const auto integer = [&](const char* name) { return ToHex(sim::Tlv(0x02, FromBlob(rsa.SignedNumber(name)))); };
    // The fields stand in the order of a PKCS#1 private key. Modulus and private exponent are left
    // empty (0200), so the card has to work them out from the primes.
    const std::string privateKey =
        Wrapped(0x30, "020100 0200" + integer("e") + "0200" + integer("rsa-factor1") + integer("rsa-factor2"));
    // The same object as in GenerateKey for 1024 bits (0400, half of it 0200), but with 0011 where
    // that one has fff4, and with the private key behind it.
    const std::string keyObject =
        "830182 8508 0c80144804 81ff00 ab0e 860246839000 87032a8086 9e0111 8706 0400 0011 0200" + privateKey;

    auto card = PersonalisedCard();
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {"00200002|" + std::string(kUserPin), "9000"},
                           {Create("38", "820138 8302a082 8a0103 c1020400 8c024000"), "9000"},
                           {Environment("01", "0000000000ff0200000000 8200"), "9000"},
                           {"00da01c7||" + ToHex(Hex(keyObject)), "9000"},
                           {"00440000", "9000"},
                           {"00a4030c", "9000"}});
    // The modulus was not sent, so equality shows that the card multiplied the primes.
    EXPECT_EQ(ReadPublicKey(*card, "a082").modulus, FromBlob(rsa.Number("n")));

    const Bytes message = Ascii("a secret");
    const Bytes cryptogram = FromBlob(rsa.Encrypt(message));
    // The card returns the whole decrypted block of 128 bytes, with its leading 00 02 and the
    // padding; the message is at the end, and taking it out is left to the host.
    const Bytes block = AnswerData(Say(*card, "002a8086|" + ToHex(cryptogram) + "|00"));
    ASSERT_EQ(block.size(), 128U);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 2), Hex("0002"));
    EXPECT_EQ(Bytes(block.end() - static_cast<std::ptrdiff_t>(message.size()), block.end()), message);
}

TEST(AbacosCard, UnblocksTheUserPinOnlyAfterTheSoPin) {
    auto card = PersonalisedCard();
    card->Reset();
    // Three wrong tries block the PIN, and then neither the right PIN nor a change with the old
    // one is accepted. After the SO PIN, a new PIN of three bytes is refused and one of four is
    // taken. That refills the counter but logs nobody in, so the empty query gives 63c3 and not
    // 9000.
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {"00200002|30303030", "63c2"},
                           {"00200002|30303030", "63c1"},
                           {"00200002|30303030", "63c0"},
                           {"00200002|" + std::string(kUserPin), "6983"},
                           {"00240102|39393939", "6982"},
                           {"00240002|" + std::string(kUserPin) + "39393939", "6982"},
                           {"00200003|" + std::string(kSoPin), "9000"},
                           {"00240102|393939", "6a80"},
                           {"00240102|39393939", "9000"},
                           {"00200002", "63c3"},
                           {"00200002|39393939", "9000"},
                           {"00240103|39393939", "9000"}});
    card->Reset();
    // The last command before the reset replaced the SO PIN, so the old one now fails. 63c9 after
    // one mistake means ten tries, against three for the user PIN.
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {"00200003|" + std::string(kSoPin), "63c9"},
                           {"00200003|39393939", "9000"}});
}

TEST(AbacosCard, ErasesTheApplicationOnlyAfterTheCardPin) {
    auto blank = MakeBlankCard();
    // Taken before anything is written, to show at the end that deleting the application gives
    // back all the memory it used.
    const Bytes freeWhenBlank = AnswerData(Say(*blank, "00ca018000"));
    auto card = PersonalisedCard();
    card->Reset();
    // Once the application is gone, the card PIN is changed back to the delivery value, because
    // Personalise starts from that one and is run again below.
    ExpectDialogue(*card, {{"00a4010c|5015", "9000"},
                           {"00e40000", "6982"},
                           {"00a4000c", "9000"},
                           {"00e40000", "6985"},
                           {"00200008|" + std::string(kDeliveryBlock), "63c2"},
                           {"00200008|" + std::string(kCardPinBlock), "9000"},
                           {"00a4010c|5015", "9000"},
                           {"00e40000", "9000"},
                           {"00a4000c", "9000"},
                           {"00240008|" + std::string(kCardPinBlock) + std::string(kDeliveryBlock), "9000"},
                           {"00a4040c|" + std::string(kPkcs15Name), "6a82"}});
    EXPECT_EQ(AnswerData(Say(*card, "00ca018000")), freeWhenBlank);
    Personalise(*Reopened(*card));
}

TEST(AbacosCard, RefusesWhatDoesNotFitAndKeepsWhatIsThere) {
    auto card = PersonalisedCard();
    // With 100 bytes left, a file of 200 and a DF of 0100 (256) both fail with 6a84.
    card->Os().Files().SetFreeMemory(100);
    // The user PIN comes first, so that the refusals are about size, identifier and type and not
    // about access. The last read shows that the refused creation of 5031 left the existing file
    // whole. In the second dialogue the DF has 0010 (16) bytes, too few for the 20 bytes of the
    // environment object.
    ExpectDialogue(*card, {{"00a4040c|" + std::string(kPkcs15Name), "9000"},
                           {"00200002|" + std::string(kUserPin), "9000"},
                           {Create("00", EfFcp("a401", 200, "7f12ff00ffff1200")), "6a84"},
                           {Create("00", EfFcp("5031", 10, "7f12ff00ffff1200")), "6a89"},
                           {Create("38", "820138 8302a083 8a0103 c1020100 8c024000"), "6a84"},
                           {Create("00", EfFcp("a401", 0, "7f12ff00ffff1200")), "6a80"},
                           {Create("01", EfFcp("a401", 10, "7f12ff00ffff1200")), "6a86"},
                           {"00a4020c|5031", "9000"},
                           {"00b0000000", std::string(kOdf) + "9000"}});
    // Objects go into a DF while it is being set up, and fill only the memory that it has.
    ExpectDialogue(*card, {{"00a4030c", "9000"},
                           {Environment("04", "0000000000ff020000000000 00"), "6982"},
                           {Create("38", "820138 8302a084 8a0103 c1020010 8c024000"), "9000"},
                           {Environment("01", "0000000000ff0200000000 8200"), "6a84"}});
}

}  // namespace
}  // namespace sim::abacos
