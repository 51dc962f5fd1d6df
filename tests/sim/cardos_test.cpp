#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/des.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include "sim/cardos/cardos_card.h"
#include "sim/cardos/gdo.h"
#include "sim/cardos/images.h"
#include "sim/cardos/klvd.h"
#include "sim/cardos/siemens_cns.h"
#include "tests/support/openssl.h"
#include "tests/support/simulated_reader.h"

namespace sim::cardos {
namespace {

using test::Send;

constexpr std::string_view kOk = "9000";

/// The data of an answer that must end in 9000.
Bytes Data(const std::string& answer) {
    EXPECT_TRUE(answer.ends_with(kOk)) << answer;
    return Hex(answer.substr(0, answer.size() - std::min<size_t>(answer.size(), 4)));
}

std::string Repeat(std::string_view hex, size_t times) {
    std::string repeated;
    for (size_t i = 0; i < times; ++i) repeated += hex;
    return repeated;
}

/// A command written as "header|data" gets its Lc; any other is sent as written.
std::string WithLc(const std::string& command) {
    const size_t bar = command.find('|');
    if (bar == std::string::npos) return command;
    const Bytes data = Hex(command.substr(bar + 1));
    return command.substr(0, bar) + ToHex(Bytes{static_cast<uint8_t>(data.size())}) + ToHex(data);
}

std::string Say(Card& card, const std::string& command) {
    return Send(card, WithLc(command));
}

/// Sends the header with the data and its Lc.
std::string SendData(Card& card, const std::string& header, const Bytes& data) {
    return Send(card, header + ToHex(Bytes{static_cast<uint8_t>(data.size())}) + ToHex(data));
}

const Image& ImageOf(const Chip& chip, std::string_view what) {
    for (const Image& image : chip.images) {
        if (image.what == what) return image;
    }
    throw std::logic_error("no such image");
}

/// Installs every package of the chip as the chip maker's scripts do: code files in parts of 240 bytes, their
/// activations in links of 246.
void Install(Card& card, const Chip& chip) {
    if (chip.changesStartKey) {
        const std::string answer = SendData(card, "84240000", StandIn(chip, ImageOf(chip, "change-key")));
        EXPECT_TRUE(answer == kOk || answer == "6984") << answer;
    }
    ASSERT_EQ(SendData(card, "84400001", StandIn(chip, ImageOf(chip, "format"))), kOk);
    for (const Image& image : chip.images) {
        const std::string name(image.what);
        if (!name.starts_with("CF")) continue;
        const Bytes code = StandIn(chip, image);
        ASSERT_EQ(Send(card, "00a4000c"), kOk);
        const Bytes parameters =
            chip.v4
                ? Hex("62 0f 8002" + ToHex(BigEndian16(code.size())) + "820121 8302" + name + "850100 8606ff00ffffff00")
                : Hex("6f 14 8102" + ToHex(BigEndian16(code.size())) + "8203210000 8302" + name +
                      "8503000000 8606ff00ffffff00");
        ASSERT_EQ(SendData(card, "00e00000", parameters), kOk) << name;
        for (size_t offset = 0; offset < code.size(); offset += 240) {
            const Bytes part(code.begin() + offset, code.begin() + std::min(code.size(), offset + 240));
            ASSERT_EQ(SendData(card, "00d6" + ToHex(BigEndian16(offset)), part), kOk);
        }
        const Bytes activation = StandIn(chip, ImageOf(chip, "load-executable-" + name));
        size_t offset = 0;
        for (; activation.size() - offset > 246; offset += 246) {
            ASSERT_EQ(SendData(card, "94200000", Bytes(activation.begin() + offset, activation.begin() + offset + 246)),
                      kOk);
        }
        ASSERT_EQ(SendData(card, "84200000", Bytes(activation.begin() + offset, activation.end())), kOk) << name;
    }
}

struct ChipRow {
    const Chip* chip;
    std::string firstPackage;
};

class EveryChip : public testing::TestWithParam<ChipRow> {};

TEST_P(EveryChip, LeavesManufacturingOnlyWithTheStandInsOfItsMaker) {
    const Chip& chip = *GetParam().chip;
    const auto card = MakeBlankCard(chip);
    EXPECT_EQ(Say(*card, "00ca018301"), "349000");
    EXPECT_EQ(Say(*card, "00ca018202"), "c8" + ToHex(Bytes{chip.version}) + "9000");
    EXPECT_EQ(Say(*card, "00a4000c023f00"), "6985");
    EXPECT_EQ(Say(*card, "80100000"), "6985");

    // Another chip's format, and a format of the right length with one byte changed, are refused.
    const Chip& other = &chip == &kM401 ? kM401a : kM401;
    Bytes format = StandIn(chip, ImageOf(chip, "format"));
    format.back() ^= 1;
    if (chip.changesStartKey) {
        EXPECT_EQ(SendData(*card, "84240000", StandIn(other, ImageOf(other, "change-key"))), "6988");
        EXPECT_EQ(SendData(*card, "84240000", StandIn(chip, ImageOf(chip, "change-key"))), kOk);
        EXPECT_EQ(SendData(*card, "84240000", StandIn(chip, ImageOf(chip, "change-key"))), "6984");
    }
    EXPECT_EQ(SendData(*card, "84400001", format), "6988");
    EXPECT_EQ(Say(*card, "00ca018301"), "349000");

    Install(*card, chip);
    EXPECT_EQ(Say(*card, "00ca018301"), "209000");
    EXPECT_EQ(Say(*card, "00ca018800").substr(0, 22), GetParam().firstPackage);
    EXPECT_EQ(Say(*card, "80100000"), kOk);
    EXPECT_EQ(Say(*card, "00ca018301"), "109000");
    EXPECT_EQ(Say(*card, "00ca019600"), chip.ellipticCurves ? "0101c09000" : "6a88");

    // A code file keeps its code unread, and its activation must be its own.
    EXPECT_EQ(Say(*card, "80100000"), kOk);
    EXPECT_EQ(Say(*card, "00a40200 02 cf13 00").substr(0, 2), chip.v4 ? "62" : "6f");
    EXPECT_EQ(Say(*card, "00b0000010"), "6982");
    EXPECT_EQ(SendData(*card, "84200000", Bytes(ImageOf(chip, "load-executable-CF13").size)), "6988");
}

INSTANTIATE_TEST_SUITE_P(Chips, EveryChip,
                         testing::Values(ChipRow{&kV4, "e10901041c02c8068f0101"},
                                         ChipRow{&kM401, "e10901040701c8038f0101"},
                                         ChipRow{&kM401a, "e10901041301c8048f0101"},
                                         ChipRow{&kM401aEc, "e10901041501c8048f0101"}),
                         [](const auto& info) {
                             std::string name(info.param.chip->name);
                             std::erase(name, '.');
                             std::erase(name, '-');
                             return name;
                         });

TEST(StandIns, HaveTheSizeAskedForThoughOneOfAnotherSizeWasMadeBefore) {
    const Image& format = ImageOf(kM401, "format");
    const Bytes whole = StandIn(kM401, format);
    EXPECT_EQ(StandIn(kM401, {format.what, 8}), Bytes(whole.begin(), whole.begin() + 8));
    EXPECT_EQ(StandIn(kM401, format), whole);
}

struct AtrRow {
    const Chip* chip;
    std::string data;
    std::string historicalBytes;
};

// The answers to reset that our installers write: V4 without a check byte, M4 with one.
class NewAnswerToReset : public testing::TestWithParam<AtrRow> {};

TEST_P(NewAnswerToReset, ShowsItsHistoricalBytesFromTheNextReset) {
    const AtrRow& row = GetParam();
    const auto card = MakeBlankCard(*row.chip);
    Install(*card, *row.chip);
    Bytes spoiled = Hex(row.data);
    spoiled.back() ^= 0x01;
    EXPECT_EQ(Say(*card, "00a4000c"), kOk);
    if (!row.chip->v4) {
        EXPECT_EQ(SendData(*card, "00da02c0", spoiled), "6a80");
    }
    EXPECT_EQ(SendData(*card, "00da02c0", Hex(row.data)), kOk);
    EXPECT_EQ(card->HistoricalBytes(), Hex(row.historicalBytes));
    card->Reset();
    EXPECT_TRUE(ToHex(card->Atr()).find(row.historicalBytes) != std::string::npos) << ToHex(card->Atr());
}

INSTANTIATE_TEST_SUITE_P(Installers, NewAnswerToReset,
                         testing::Values(AtrRow{&kV4, "01f41800ffc10a31fe5556347a72", "56347a72"},
                                         AtrRow{&kV4, "01ff1800ffc10a31fe55006b0508c806011101434e53103180",
                                                "006b0508c806011101434e53103180"},
                                         AtrRow{&kM401, "01f49800ffc11031fe554d347a72a9", "4d347a72"},
                                         AtrRow{&kM401aEc, "01f69800ffc11031fe554d347a725f45b1", "4d347a725f45"}));

// What the M4 zr installer writes, byte for byte: the 8B objects and the one-byte length of 8F included.
constexpr std::string_view kInitialPin = "35383230343639313337";
const std::string kNoSecureMessaging16 = Repeat("ff", 16);

void WriteZrProfile(Card& card) {
    const std::string sm = "8b10" + kNoSecureMessaging16;
    const std::pair<std::string, std::string> script[] = {
        {"00a4000c023f00", "9000"},
        {"00da016e|830200738508020a874affff000a86080073ff0000000000" + sm + "8f0a 31323334353600000000", "9000"},
        {"00e00000|6f33 8102ffff 8203380000 83022000 8503010200 8609000000000000000000 8b14" + Repeat("ff", 20),
         "9000"},
        {"00da016f|8408d276000098c00000", "9000"},
        {"00da016e|830200028508020a874affff000686080002ff0000000000" + sm + "8f0a" + std::string(kInitialPin), "9000"},
        {"00da016e|83020001850802038703ffff000486080003030000000000" + sm + "8f0a" + std::string(kInitialPin), "9000"},
        {"00da016e|83020003850802007f00ffff0000860800ffffffffffffff" + sm + "8f030102ff", "9000"},
        {"00200081|" + std::string(kInitialPin), "9000"},
        {"00da016d|830140860200008f06000000000000", "9000"},
        {"00a4040c|d276000098c00000", "9000"},
        {"00e00000|6f33 8102ffff 8203380000 83022001 8503010200 8609000000000000000000 8b14" + Repeat("ff", 20),
         "9000"},
        {"00a4040c|d276000098c00000", "9000"},
        {"00a4010002200100", ""},
        {"00e00000|6f37 810201e0 8203010000 83020001 8503010000 8609000100000001010000 8b18" + Repeat("ff", 24),
         "9000"},
        {"00d60000|06000002" + Repeat("00", 236), "9000"},
        {"00d600f0|" + Repeat("00", 240), "9000"},
        {"00e00000|6f37 81020080 8203010000 83020002 8503010000 8609000100000001010000 8b18" + Repeat("ff", 24),
         "9000"},
        {"00a4040c|d276000098c00000", "9000"},
        {"00da016f|860900ff010101ff010101 8b14" + Repeat("ff", 20), "9000"},
        {"00a4040c|d276000098c00000", "9000"},
        {"00a4010c|2001", "9000"},
        {"00da016f|860900ff010101ff010101 8b14" + Repeat("ff", 20), "9000"},
        {"00a4000c023f00", "9000"},
        {"00da016f|8609007373737373737373", "9000"},
        {"80100000", "9000"},
        {"00a40100 02 2000 00", ""},
        {"00200082|" + std::string(kInitialPin), "9000"},
        {"00240182|3132333435363738", "9000"},
        {"00240181|313233343536", "9000"},
    };
    for (const auto& [command, answer] : script) {
        const std::string got = Send(card, WithLc(command));
        if (!answer.empty()) {
            ASSERT_EQ(got, answer) << command;
        } else {
            ASSERT_TRUE(got.ends_with(kOk)) << command;
        }
    }
}

std::unique_ptr<CardOsCard> PersonalisedM4() {
    auto card = MakeBlankCard(kM401);
    Install(*card, kM401);
    WriteZrProfile(*card);
    card->Reset();
    return card;
}

void ExpectDialogue(Card& card, std::initializer_list<std::pair<std::string, std::string>> dialogue) {
    for (const auto& [command, answer] : dialogue) {
        EXPECT_EQ(Send(card, WithLc(command)), ToHex(Hex(answer))) << command;
    }
}

const std::string kM4KeyDf = "00e00000|6f1d 81020010 8203380000 83024b01 8503010200 8609000101010101010101";
const std::string kM4RecordEf =
    "00e00000|6f37 8102012c 8203050000 83020001 850301012c 8609000000ffff0000ffff 8b18" + Repeat("ff", 24);

TEST(CardOsAccess, KeepsToTheBytesOfItsObjectsAndFilesAcrossResets) {
    const auto card = PersonalisedM4();
    ExpectDialogue(*card, {
                              {"00ca018301", "10 9000"},
                              {"00a4040c|d276000098c00000", "9000"},
                              {"00a4020c|2001", "6a82"},
                              {"00a4010c|2001", "9000"},
                              {"00a4020c|0001", "9000"},
                              {"00b00000 06", "060000020000 9000"},
                              {"80100000", "9000"},
                              // The directory takes the user PIN, which lies in DF 2000 above it.
                              {"00d60006|0102", "6982"},
                              {"00200081|313131313131", "63c2"},
                              {"00200081", "63c2"},
                              {"00200081|313233343536", "9000"},
                              {"00a4020c|0001", "9000"},
                              {"00d60006|0102", "9000"},
                              {"00a4000c|3f00", "9000"},
                              {"00e00000|6f1d 81020010 8203380000 83024b01 8503010200 8609000101010101010101", "6982"},
                              {"00200073|31323334353600000000", "9000"},
                              {"80100000", "9000"},
                              {"00e00000|6f1d 81020010 8203380000 83024b01 8503010200 8609000101010101010101", "6985"},
                          });
    card->Reset();
    ExpectDialogue(*card, {
                              {"00ca018301", "10 9000"},
                              {"00a4040c|d276000098c00000", "9000"},
                              {"00200081", "63c3"},
                              // Only the SO PIN, or the PIN itself, may give the user PIN a new value.
                              {"00240181|393939393939", "6982"},
                              {"00200081|000000000000", "63c2"},
                              {"00200081|000000000000", "63c1"},
                              {"00200081|000000000000", "63c0"},
                              {"00200081|313233343536", "6983"},
                              {"00200082|3132333435363738", "9000"},
                              {"00240181|393939393939", "9000"},
                              {"00200081|393939393939", "9000"},
                              {"00240181|3939", "6700"},
                              {"00240081|393939393939 31323334", "9000"},
                              {"00200081|31323334", "9000"},
                          });
}

Bytes RaisedToE(const Bytes& signature, const Bytes& exponent, const Bytes& modulus) {
    const auto number = [](const Bytes& bytes) {
        return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr);
    };
    BIGNUM* s = number(signature);
    BIGNUM* e = number(exponent);
    BIGNUM* n = number(modulus);
    BN_CTX* context = BN_CTX_new();
    BN_mod_exp(s, s, e, n, context);
    Bytes result(modulus.size());
    BN_bn2binpad(s, result.data(), static_cast<int>(result.size()));
    BN_CTX_free(context);
    BN_free(s);
    BN_free(e);
    BN_free(n);
    return result;
}

Bytes SignatureBlock(size_t size) {
    Bytes block(size, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    const Bytes message = Ascii("the message to sign");
    std::copy(message.begin(), message.end(), block.end() - static_cast<std::ptrdiff_t>(message.size()));
    block[size - message.size() - 1] = 0x00;
    return block;
}

TEST(CardOsKeys, GenerateIntoTheirPlaceholdersAndSignRawBlocksThatOpenSslVerifies) {
    const auto card = PersonalisedM4();
    const std::string placeholder = "8b10" + kNoSecureMessaging16 + "8f82" + Repeat("ff", 130);
    ExpectDialogue(*card, {
                              {"00a4040c|d276000098c00000", "9000"},
                              {"00200081|313233343536", "9000"},
                              {"00a4010c|2001", "9000"},
                              {"80100000", "9000"},
                              {kM4KeyDf, "9000"},
                              {kM4RecordEf, "9000"},
                              {"00da016e|830220018508 22000c0fffff0000 86080101010101010101" + placeholder, "9000"},
                              {"00da016e|830221018508 02000c0fffff0000 86080101010101010101" + placeholder, "9000"},
                              // Bytes 4 to 7 are 00000018, or 00100018 for a key of modulus and exponent.
                              {"00460000|2001000100000019", "6a80"},
                              {"00460000|2001000101000018", "6a80"},
                              {"00460000|2001000100000018", "9000"},
                              {"80100000", "9000"},
                          });
    const Bytes modulusRecord = Data(Say(*card, "00b2010400"));
    const Bytes exponentRecord = Data(Say(*card, "00b2110000"));
    ASSERT_EQ(modulusRecord.size(), 132u);
    EXPECT_EQ(ToHex(ByteView(modulusRecord).first(4)), "10828100");
    EXPECT_EQ(ToHex(exponentRecord), "11050400010001");
    EXPECT_EQ(Say(*card, "00b2120000"), "6a83");

    const Bytes modulus(modulusRecord.begin() + 4, modulusRecord.end());
    const Bytes block = SignatureBlock(modulus.size());
    ExpectDialogue(*card, {{"0022034000", "9000"}, {"0022f1b80383010100", "9000"}});
    EXPECT_EQ(SendData(*card, "002a8086", Join({Bytes{0x00}, ByteView(block).subspan(1)})), "6700");
    const Bytes signature = Data(SendData(*card, "002a8086", Join({Bytes{0x00}, block})));
    EXPECT_EQ(RaisedToE(signature, Hex("010001"), modulus), block);

    card->Reset();
    ExpectDialogue(*card, {{"00a4040c|d276000098c00000", "9000"},
                           {"00a4010c|2001", "9000"},
                           {"00a4010c|4b01", "9000"},
                           {"0022034000", "9000"},
                           {"0022f1b80383010100", "9000"}});
    EXPECT_EQ(SendData(*card, "002a8086", Join({Bytes{0x00}, block})), "6982");
}

TEST(CardOsKeys, GenerateLargeKeysInCrtFormAndAnswerWithTheirPublicKey) {
    const auto card = MakeBlankCard(kV4);
    Install(*card, kV4);
    const std::string header = "850822000a4fffff0000 8609 01 0101010101010101 8f80" + Repeat("ff", 128);
    ExpectDialogue(*card,
                   {
                       {"00a4000c", "9000"},
                       {"00da016e|830200018508 02038743ffff0004 8607 00030200000000 8f06 313233343536", "9000"},
                       {"00da016d|830101860200008f06000000000000", "9000"},
                       {"00200001|313233343536", "9000"},
                       // The parameters of the PKCS#15 DFs say 19 and carry 27 bytes.
                       {"00e00000|6219 81020050 820138 83025015 850301ffff 8609000000000000000000", "9000"},
                       {"00e00000|6220 81020400 8206382100fe0002 83024b01 850301446a 8609000000ffff01010000", "9000"},
                       {"00e00000|6219 80020240 820101 83025501 850100 8609000101010101010101", "9000"},
                       {"00da016e|83022001" + header, "9000"},
                       {"00da016e|83022101" + header, "9000"},
                       {"00da016e|83022201" + header, "9000"},
                       {"00da016e|83022301" + header, "9000"},
                       {"00da016e|83022401" + header, "9000"},
                   });
    // A key in CRT form takes no other parameters.
    EXPECT_EQ(Say(*card, "00468000 000008 2001550100100018 0000"), "6a80");
    const std::string answer = Say(*card, "00468000 000008 2001550100000018 0000");
    const Bytes publicKey = Data(answer);
    ASSERT_EQ(publicKey.size(), 5u + 4 + 256 + 5);
    EXPECT_EQ(ToHex(ByteView(publicKey).first(9)), "7f4982010981820100");
    EXPECT_EQ(ToHex(ByteView(publicKey).last(5)), "8203010001");
    const Bytes modulus(publicKey.begin() + 9, publicKey.begin() + 9 + 256);
    EXPECT_EQ(Data(Say(*card, "00b00000 00")).size(), 256u);

    const Bytes block = SignatureBlock(256);
    ExpectDialogue(*card, {{"80100000", "9000"}, {"00220301", "9000"}, {"002201b8|840101", "9000"}});
    const Bytes signature = Data(Say(*card, "002a8086 000101 00" + ToHex(block) + "0000"));
    EXPECT_EQ(RaisedToE(signature, Hex("010001"), modulus), block);
}

Bytes Des(ByteView key, ByteView block, int direction) {
    DES_cblock keyBlock;
    std::copy(key.begin(), key.begin() + 8, keyBlock);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&keyBlock, &schedule);
    DES_cblock in;
    DES_cblock out;
    std::copy(block.begin(), block.begin() + 8, in);
    DES_ecb_encrypt(&in, &out, &schedule, direction);
    return Bytes(out, out + 8);
}

/// TripleDES in CBC mode from a zero IV with the keys A, B and C, block by block.
Bytes TripleDesCbc(ByteView key, ByteView data, bool encrypt) {
    Bytes chain(8, 0), output;
    for (size_t offset = 0; offset < data.size(); offset += 8) {
        Bytes block(data.begin() + offset, data.begin() + offset + 8);
        if (encrypt) {
            for (size_t i = 0; i < 8; ++i) block[i] ^= chain[i];
            block = Des(key.subspan(16), Des(key.subspan(8), Des(key, block, DES_ENCRYPT), DES_DECRYPT), DES_ENCRYPT);
            chain = block;
        } else {
            Bytes plain =
                Des(key, Des(key.subspan(8), Des(key.subspan(16), block, DES_DECRYPT), DES_ENCRYPT), DES_DECRYPT);
            for (size_t i = 0; i < 8; ++i) plain[i] ^= chain[i];
            chain = block;
            block = plain;
        }
        Append(output, block);
    }
    return output;
}

/// ISO 9797-1 MAC algorithm 3 over input that is already whole blocks, with the final key C of a 24-byte key.
Bytes RetailMac(ByteView key, ByteView input) {
    Bytes chain(8, 0);
    for (size_t offset = 0; offset < input.size(); offset += 8) {
        for (size_t i = 0; i < 8; ++i) chain[i] ^= input[offset + i];
        chain = Des(key, chain, DES_ENCRYPT);
    }
    return Des(key.subspan(16), Des(key.subspan(8), chain, DES_DECRYPT), DES_ENCRYPT);
}

Bytes ZeroPadded(Bytes data) {
    while (data.size() % 8 != 0) data.push_back(0);
    return data;
}

TEST(CardOsSecureMessaging, TakesUpdatesOnlyUnderTheMacAndCipherOfTheFilesKeys) {
    const Bytes encryptionKey = Hex("0123456789abcdeffedcba98765432100011223344556677");
    const Bytes macKey = Hex("8899aabbccddeeff0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    const auto card = MakeBlankCard(kV4);
    Install(*card, kV4);
    ExpectDialogue(
        *card, {
                   {"00a4000c", "9000"},
                   {"00e00000|6219 80020010 820101 83020405 850100 8609000000000000000000", "9000"},
                   {"00d60000|" + Repeat("00", 16), "9000"},
                   {"00da016f|cb18 ffff0504" + Repeat("ff", 20), "9000"},
                   {"00da016e|83021005 8508030503 45ffff0000 8607 00000000000000 8f18" + ToHex(encryptionKey), "9000"},
                   {"00da016e|83021004 8508030582 45ffff0000 8607 00000000000000 8f18" + ToHex(macKey), "9000"},
                   {"00d60000|4142", "6982"},
               });

    const Bytes plain = Ascii("secret data");
    Bytes padded = Join({plain, Hex("80")});
    padded = ZeroPadded(padded);
    const Bytes cryptogram = Join(
        {Hex("87"), Bytes{static_cast<uint8_t>(padded.size() + 1), 0x01}, TripleDesCbc(encryptionKey, padded, true)});
    const Bytes header = Hex("0cd6000000000000");
    const Bytes mac = RetailMac(macKey, Join({header, ZeroPadded(cryptogram)}));
    const Bytes data = Join({cryptogram, Hex("8e08"), mac});

    Bytes wrong = data;
    wrong.back() ^= 1;
    EXPECT_EQ(SendData(*card, "0cd60000", wrong), "6988");
    EXPECT_EQ(Say(*card, "00b00000 10"), Repeat("00", 16) + "9000");

    const Bytes reply = Data(SendData(*card, "0cd60000", data));
    ASSERT_EQ(reply.size(), 3u + 8 + 10);
    const ByteView replyCryptogram = ByteView(reply).first(11);
    EXPECT_EQ(ToHex(replyCryptogram.first(3)), "870901");
    EXPECT_EQ(ToHex(TripleDesCbc(encryptionKey, replyCryptogram.subspan(3), false)), "8000000000000000");
    EXPECT_EQ(ToHex(ByteView(reply).subspan(11, 2)), "8e08");
    EXPECT_EQ(ToHex(ByteView(reply).last(8)),
              ToHex(RetailMac(macKey, Join({header, ZeroPadded(Join({replyCryptogram}))}))));
    EXPECT_EQ(Say(*card, "00b00000 0b"), ToHex(plain) + "9000");
}

TEST(CardOsSecretKeys, CipherInCbcModeWithIsoPaddingAndTakeAForgedPaddingBlock) {
    const Bytes key = Hex("0123456789abcdeffedcba98765432100011223344556677");
    const auto card = MakeBlankCard(kV4);
    Install(*card, kV4);
    ExpectDialogue(*card,
                   {
                       {"00a4000c", "9000"},
                       {"00da016e|830200018508 02038743ffff0004 8607 00030200000000 8f06 313233343536", "9000"},
                       {"00da016d|830101860200008f06000000000000", "9000"},
                       {"00200001|313233343536", "9000"},
                       {"00e00000|6219 81020400 820138 8302536b 850100 8609000000000000000000", "9000"},
                       {"00e00000|6219 81020400 820138 83024b05 850100 8609000101010101010101", "9000"},
                       {"00da016e|83022005 8508 03000300ffff0000 8609 01 0101010101010101 8f18" + ToHex(key), "9000"},
                       {"80100000", "9000"},
                   });
    card->Reset();
    ExpectDialogue(*card, {
                              {"00a4010c|536b", "9000"},
                              {"00a4010c|4b05", "9000"},
                              {"00220301", "9000"},
                              {"0022f1b8|830105", "9000"},
                              {"002a8680|4142434445464748", "6982"},
                              {"00200001|313233343536", "9000"},
                          });
    const Bytes block = Hex("4142434445464748");
    const Bytes enciphered = Data(SendData(*card, "002a8680", block));
    EXPECT_EQ(ToHex(enciphered), "01" + ToHex(TripleDesCbc(key, Join({block, Hex("8000000000000000")}), true)));

    // One block alone: the second, made on the card, deciphers to a block of padding.
    const Bytes cipherBlock(enciphered.begin() + 1, enciphered.begin() + 9);
    Bytes forged = cipherBlock;
    forged[0] ^= 0x80;
    const Bytes padding = Data(SendData(*card, "002a8680", forged));
    const Bytes twoBlocks = Join({cipherBlock, ByteView(padding).subspan(1, 8)});
    EXPECT_EQ(SendData(*card, "002a8086", Join({Hex("00"), twoBlocks})), ToHex(block) + "9000");

    // Data that no short command of the chip carries go in the extended form.
    const Bytes longData(250, 0x5A);
    EXPECT_EQ(SendData(*card, "002a8680", longData), "6700");
    const Bytes longEnciphered = Data(Send(*card, "002a86800000fa" + ToHex(longData) + "0000"));
    EXPECT_EQ(ToHex(longEnciphered), "01" + ToHex(TripleDesCbc(key, Join({longData, Hex("800000000000")}), true)));
}

/// The domain records of P-256, from OpenSSL's numbers.
std::vector<std::string> P256Records() {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *x = BN_new(), *y = BN_new();
    EC_GROUP_get_curve(group, p, a, b, nullptr);
    EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, nullptr);
    const auto value = [](const BIGNUM* number) {
        Bytes bytes(32);
        BN_bn2binpad(number, bytes.data(), 32);
        return "2100" + ToHex(bytes);
    };
    std::vector<std::string> records = {"80e28101|8122" + value(p), "80e28201|8222" + value(a),
                                        "80e28301|8322" + value(b), "80e28401|8444" + value(x) + value(y),
                                        "80e28501|8522" + value(EC_GROUP_get0_order(group))};
    for (BIGNUM* number : {p, a, b, x, y}) BN_free(number);
    EC_GROUP_free(group);
    return records;
}

TEST(CardOsEllipticCurves, GeneratesOnTheDomainOfItsRecordsAndSignsForOpenSsl) {
    const auto card = MakeBlankCard(kM401aEc);
    Install(*card, kM401aEc);
    ExpectDialogue(*card, {
                              {"00a4000c", "9000"},
                              {"00da016e|830200018508 02038703ffff0004 8607 00030300000000 8f06 313233343536", "9000"},
                              {"00da016d|830140860200008f06000000000000", "9000"},
                              {"00200001|313233343536", "9000"},
                              {kM4KeyDf, "9000"},
                              {"00e00000|6f1d 81020400 8203010000 83020003 8503010000 8609000101010101010101", "9000"},
                              {"00e00000|6f1d 81020400 8203050000 83020002 8503000000 8609000101010101010101", "9000"},
                          });
    for (const std::string& record : P256Records()) EXPECT_EQ(Send(*card, WithLc(record)), kOk) << record;
    ExpectDialogue(
        *card,
        {
            {"80e2c101", "9000"},
            {"00e00000|6f1d 81020100 8203050000 83020001 8503000000 8609000101010101010101", "9000"},
            {"00da016e|8302200185080200040fffff0000 86080101010101010101 8f2f e002000200" + Repeat("00", 42), "9000"},
            {"804600000420010001", "9000"},
            {"80100000", "9000"},
            {"00a4020c|0002", "9000"},
        });
    const std::vector<std::string> records = P256Records();
    EXPECT_EQ(Say(*card, "00B281000000"), records[0].substr(9) + "9000");
    EXPECT_EQ(Say(*card, "00B284010000"), "8422" + records[3].substr(9 + 4 + 68) + "9000");

    ASSERT_EQ(Say(*card, "00a4020c|0001"), kOk);
    const Bytes point = Data(Say(*card, "00B2860000"));
    ASSERT_EQ(point.size(), 70u);
    EXPECT_EQ(ToHex(ByteView(point).first(4)), "86442100");

    Bytes digest(32);
    EVP_Digest("message", 7, digest.data(), nullptr, EVP_sha256(), nullptr);
    ExpectDialogue(*card, {{"0022f34000", "9000"}, {"0022f1b60383010100", "9000"}});
    const Bytes signature = Data(SendData(*card, "002a9e9a", digest));
    ASSERT_EQ(signature.size(), 64u);

    EC_KEY* key = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    const Bytes uncompressed = Join({Hex("04"), ByteView(point).subspan(4, 32), ByteView(point).subspan(38, 32)});
    const uint8_t* in = uncompressed.data();
    ASSERT_NE(o2i_ECPublicKey(&key, &in, static_cast<long>(uncompressed.size())), nullptr);
    ECDSA_SIG* ecdsa = ECDSA_SIG_new();
    ECDSA_SIG_set0(ecdsa, BN_bin2bn(signature.data(), 32, nullptr), BN_bin2bn(signature.data() + 32, 32, nullptr));
    EXPECT_EQ(ECDSA_do_verify(digest.data(), 32, ecdsa, key), 1);
    ECDSA_SIG_free(ecdsa);
    EC_KEY_free(key);
}

TEST(CardOsErase, NeedsTheCardPinAndCountsAWrongOne) {
    const auto card = MakeBlankCard(kM401);
    Install(*card, kM401);
    const std::string erase = "84060000|" + ToHex(StandIn(kM401, ImageOf(kM401, "erase")));
    ExpectDialogue(*card, {
                              {"00a4000c", "9000"},
                              {"00da016e|830200738508020a874affff000a86080073ff0000000000 8f0a "
                               "31323334353600000000",
                               "9000"},
                              {"80100000", "9000"},
                              {erase, "6985"},
                              {"00200073|39393939393900000000", "63c9"},
                              {"80100000", "9000"},
                              {erase, "6982"},
                              {"00ca018301", "20 9000"},
                              {"00a4000c", "9000"},
                              {"80100000", "9000"},
                              {"00200073|31323334353600000000", "9000"},
                              {"00200073", "9000"},
                              {"80100000", "9000"},
                              {"84060000|" + Repeat("00", 16), "6988"},
                              {erase, "9000"},
                              {"00ca018301", "34 9000"},
                              {"00ca018800", "9000"},
                              {"00a4000c", "6985"},
                          });
}

TEST(KlvdCard, IsIssuedWithItsDemoKeyReadyToSign) {
    const auto issued = MakeBlankCard(kV4);
    klvd::Issue(*issued);
    // What the card keeps without power is all there is to it.
    const auto card = MakeBlankCard(kV4);
    card->Restore(issued->Snapshot());
    ExpectDialogue(*card, {
                              {"00ca018301", "10 9000"},
                              {"00a4010c|2000", "6a82"},
                              {"00a4040c|a000000341000001", "9000"},
                              {"00a4010c|2001", "9000"},
                              {"00a4020c|0001", "9000"},
                              {"00b00000 0c", "060000020000 010100030004 9000"},
                              {"00a4040c|a000000341000001", "9000"},
                              {"00200081|313233343536", "9000"},
                              {"00a4010c|2001", "9000"},
                              {"00a4010c|0004", "9000"},
                          });
    ASSERT_EQ(Say(*card, "00a4020c|0001"), kOk);
    const Bytes publicKey = Join({Data(Say(*card, "00b00000 00")), Data(Say(*card, "00b00100 20"))});
    ASSERT_EQ(ToHex(ByteView(publicKey).first(9)), "7f4982010981820100");
    const Bytes modulus(publicKey.begin() + 9, publicKey.begin() + 9 + 256);
    ExpectDialogue(*card, {{"0022034000", "9000"}, {"0022f1b80383010100", "9000"}});
    const Bytes block = SignatureBlock(256);
    const Bytes signature = Data(Say(*card, "002a8086 000101 00" + ToHex(block) + "0000"));
    EXPECT_EQ(RaisedToE(signature, Hex("010001"), modulus), block);
}

/// The parts of one BER value in a row, by tag; short and long lengths. With `firstOnly` it stops after the first,
/// as a reader of a file that holds one value and then free bytes does.
std::vector<std::pair<uint8_t, Bytes>> Parts(ByteView encoded, bool firstOnly = false) {
    std::vector<std::pair<uint8_t, Bytes>> parts;
    while (!encoded.empty() && !(firstOnly && !parts.empty())) {
        if (encoded.size() < 2) throw std::runtime_error("a TLV is cut short");
        const uint8_t tag = encoded[0];
        size_t length = encoded[1], header = 2;
        if (length > 0x80) {
            const size_t count = length & 0x7F;
            if (encoded.size() < 2 + count) throw std::runtime_error("a TLV is cut short");
            length = 0;
            for (size_t i = 0; i < count; ++i) length = length << 8 | encoded[2 + i];
            header += count;
        }
        if (encoded.size() < header + length) throw std::runtime_error("a TLV is cut short");
        parts.emplace_back(tag, Bytes(encoded.begin() + header, encoded.begin() + header + length));
        encoded = encoded.subspan(header + length);
    }
    return parts;
}

using GdoObject = std::map<Bytes, Bytes>;

/// The objects of each sequence of a GDO directory, by the sequence's type; NULL places as type 0.
std::vector<std::pair<uint8_t, std::vector<GdoObject>>> ReadDirectory(ByteView file) {
    std::vector<std::pair<uint8_t, std::vector<GdoObject>>> sequences;
    for (const auto& [tag, sequence] : Parts(Parts(file, true).at(0).second)) {
        if (tag == 0x05) {
            sequences.push_back({0, {}});
            continue;
        }
        const auto typed = Parts(sequence);
        std::vector<GdoObject> objects;
        for (const auto& [setTag, object] : Parts(Parts(typed.at(1).second).at(0).second)) {
            // A token object wraps its set once more, with the type that it describes.
            const Bytes set = setTag == 0x30 ? Parts(Parts(object).at(1).second).at(0).second : object;
            GdoObject attributes;
            for (const auto& [pairTag, pair] : Parts(set)) {
                const auto tagAndValue = Parts(pair);
                attributes[tagAndValue.at(0).second] = tagAndValue.at(1).second;
            }
            objects.push_back(std::move(attributes));
        }
        sequences.push_back({typed.at(0).second.at(0), std::move(objects)});
    }
    return sequences;
}

const Bytes& Attribute(const GdoObject& object, uint8_t tag) {
    static const Bytes kNone;
    const auto found = object.find(Bytes{tag});
    return found == object.end() ? kNone : found->second;
}

Bytes Of(const tul::Blob& blob) {
    return Bytes(blob.begin(), blob.end());
}

std::unique_ptr<CardOsCard> IssuedGdoCard() {
    const auto issued = MakeBlankCard(kM401);
    gdo::Issue(*issued);
    auto card = MakeBlankCard(kM401);
    card->Restore(issued->Snapshot());
    return card;
}

/// Signs the block of `SignatureBlock` with key `number` in the DF at `path` below the GDO application, as the
/// product's GDO key does.
Bytes SignWithGdoKey(Card& card, const Bytes& path, uint8_t number) {
    ExpectDialogue(card, {{"00a4040c|05040200", "9000"},
                          {"00a4090c|" + ToHex(path), "9000"},
                          {"0022f34000", "9000"},
                          {"0022f1b8038301" + ToHex(Bytes{number}) + "00", "9000"}});
    return Data(Say(card, "002a8086 81 00" + ToHex(SignatureBlock(128)) + "00"));
}

TEST(GdoCard, IsIssuedWithADirectoryWhoseDemoKeySignsForItsCertificate) {
    const auto card = IssuedGdoCard();
    ExpectDialogue(*card, {{"00ca018301", "10 9000"}, {"00a4040c|05040200", "9000"}, {"00a4020c|0001", "9000"}});
    Bytes file;
    for (std::string answer; (answer = Say(*card, "00b0" + ToHex(BigEndian16(file.size())) + "00")) != "6b00";) {
        const Bytes part = Data(answer);
        ASSERT_FALSE(part.empty());
        Append(file, part);
        if (part.size() < 256) break;
    }
    const auto directory = ReadDirectory(file);
    std::vector<uint8_t> types;
    types.reserve(directory.size());
    for (const auto& [type, objects] : directory) types.push_back(type);
    EXPECT_EQ(types, (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x00}));

    // The PINs are found by their labels; their references are their ids less 80.
    const auto& pins = directory[0].second;
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(Attribute(pins[0], gdo::kLabel), Ascii("PIN"));
    EXPECT_EQ(Attribute(pins[1], gdo::kLabel), Ascii("PUK"));
    const uint8_t userPin = static_cast<uint8_t>(Attribute(pins[0], gdo::kId).at(0) - 0x80);
    const uint8_t puk = static_cast<uint8_t>(Attribute(pins[1], gdo::kId).at(0) - 0x80);
    ExpectDialogue(*card, {{"0020 00" + ToHex(Bytes{puk}) + "|3132333435363738", "9000"},
                           {"0020 00" + ToHex(Bytes{userPin}) + "|313233343536", "9000"}});

    const auto& keys = directory[2].second;
    const auto& certificates = directory[3].second;
    ASSERT_EQ(keys.size(), 2u);
    ASSERT_EQ(certificates.size(), 2u);
    EXPECT_EQ(Attribute(keys[0], gdo::kState), Bytes{gdo::kFilled});
    EXPECT_EQ(Attribute(keys[1], gdo::kState), Bytes{gdo::kFree});
    EXPECT_EQ(Attribute(certificates[1], gdo::kState), Bytes{gdo::kFree});
    EXPECT_EQ(Attribute(keys[0], gdo::kSize), Hex("0400"));

    // The certificate lies where its object says.
    ExpectDialogue(*card, {{"00a4040c|" + ToHex(Attribute(certificates[0], gdo::kAid)), "9000"},
                           {"00a4090c|" + ToHex(Attribute(certificates[0], gdo::kPath)), "9000"},
                           {"00a4020c|" + ToHex(Attribute(certificates[0], gdo::kId)), "9000"}});
    const Bytes certificate = Join({Data(Say(*card, "00b00000 00")), Data(Say(*card, "00b00100 00"))});
    const auto demo = test::OpenSslKey::FromCertificate(certificate);

    // So does the key's public half, two records behind headers of three bytes.
    const Bytes publicKeyObject = Parts(Attribute(keys[0], gdo::kPublicKey)).at(0).second;
    const Bytes publicKeyFile = Parts(Parts(publicKeyObject).at(0).second).at(1).second;
    EXPECT_EQ(publicKeyFile, Hex("0001"));
    const Bytes path = Attribute(keys[0], gdo::kPath);
    ExpectDialogue(*card, {{"00a4040c|05040200", "9000"},
                           {"00a4090c|" + ToHex(path), "9000"},
                           {"00a4020c|" + ToHex(publicKeyFile), "9000"}});
    const Bytes modulus = Data(Say(*card, "00b2000200"));
    const Bytes exponent = Data(Say(*card, "00b2000200"));
    EXPECT_EQ(Bytes(modulus.begin() + 4, modulus.end()), Of(demo.Number("n")));
    EXPECT_EQ(Bytes(exponent.begin() + 4, exponent.end()), Of(demo.Number("e")));

    const Bytes signature = SignWithGdoKey(*card, path, Attribute(keys[0], gdo::kId).at(0));
    EXPECT_TRUE(demo.Verifies(nullptr, Ascii("the message to sign"), signature));

    // The product rewrites the directory in place, longer with each new object.
    ExpectDialogue(
        *card, {{"00a4040c|05040200", "9000"}, {"00a4020c|0001", "9000"}, {"00d60700|" + Repeat("30", 16), "9000"}});
}

/// How the product fills a free key object: GENERATE into its placeholders, or the public key's records and the
/// two key objects of PUT DATA.
enum class Filling { Generate, Import };

class GdoFreeKey : public testing::TestWithParam<Filling> {};

TEST_P(GdoFreeKey, TakesTheProductsKeyAndSignsWithIt) {
    const auto card = IssuedGdoCard();
    const std::string path = "10000002";
    // Nothing changes before the user PIN.
    ExpectDialogue(*card, {{"00a4040c|05040200", "9000"},
                           {"00a4090c|" + path, "9000"},
                           {"80100000", "9000"},
                           {"004600000820020001 00000018", "6982"},
                           {"80100000", "9000"},
                           {"0020 0001|313233343536", "9000"},
                           {"00a4040c|05040200", "9000"},
                           {"00a4090c|" + path, "9000"}});
    const auto key = test::OpenSslKey::Rsa(1024);
    if (GetParam() == Filling::Generate) {
        ExpectDialogue(*card, {{"80100000", "9000"}, {"004600000820020001 00000018", "9000"}, {"80100000", "9000"}});
    } else {
        // A length byte, 00 and the number: the record behind its tag, the key object behind 8F.
        const auto encoded = [](const Bytes& number) {
            return ToHex(
                       Bytes{static_cast<uint8_t>(number.size() + 2), static_cast<uint8_t>(number.size() + 1), 0x00}) +
                   ToHex(number);
        };
        const auto component = [&](uint8_t tag, const Bytes& number) { return ToHex(Bytes{tag}) + encoded(number); };
        const auto object = [&](std::string_view prefix, const Bytes& number) {
            return "00da016e|" + std::string(prefix) + encoded(number);
        };
        const Bytes n = Of(key.Number("n")), d = Of(key.Number("d"));
        ExpectDialogue(
            *card,
            {{"00a4090c|0001", "9000"},
             {"00e20000|" + component(0x10, n), "9000"},
             {"00e20000|" + component(0x11, Of(key.Number("e"))), "9000"},
             {"80100000", "9000"},
             {object("83022002850822000c0fffff0000860801010101010101018b10" + Repeat("ff", 16) + "8f", n), "9000"},
             {object("83022102850802000c0fffff0000860801010101010101018b10" + Repeat("ff", 16) + "8f", d), "9000"},
             {"80100000", "9000"}});
    }
    card->Reset();
    ExpectDialogue(*card, {{"0020 0001|313233343536", "9000"},
                           {"00a4040c|05040200", "9000"},
                           {"00a4090c|" + path, "9000"},
                           {"00a4020c|0001", "9000"}});
    const Bytes modulus = Data(Say(*card, "00b2000200"));
    const Bytes exponent = Data(Say(*card, "00b2000200"));
    ASSERT_EQ(Bytes(modulus.begin(), modulus.begin() + 4), (Bytes{0x10, 0x82, 0x81, 0x00}));
    const auto onCard = test::OpenSslKey::FromRsaPublicKey(Bytes(modulus.begin() + 4, modulus.end()),
                                                           Bytes(exponent.begin() + 4, exponent.end()));
    if (GetParam() == Filling::Import) {
        EXPECT_EQ(Bytes(modulus.begin() + 4, modulus.end()), Of(key.Number("n")));
    }
    const Bytes signature = SignWithGdoKey(*card, Hex(path), 0x02);
    EXPECT_TRUE(onCard.Verifies(nullptr, Ascii("the message to sign"), signature));
}

INSTANTIATE_TEST_SUITE_P(GdoCard, GdoFreeKey, testing::Values(Filling::Generate, Filling::Import));

TEST(GdoCard, DeletesFilesAndIsErasedOnlyWithTheCardPin) {
    const auto card = IssuedGdoCard();
    const std::string erase = "84060000|" + ToHex(StandIn(kM401, ImageOf(kM401, "erase")));
    ExpectDialogue(*card,
                   {
                       {"00a4040c|05040200", "9000"},
                       {"00a4090c|2000", "9000"},
                       {"80100000", "9000"},
                       {"00e40000|0001", "6982"},
                       {"0020 0001|313233343536", "9000"},
                       {"00e40000|0001", "9000"},
                       {"00a4020c|0001", "6a82"},
                       {"80100000", "9000"},
                       // The eraser's steps: the card PIN in OPERATIONAL, then ADMINISTRATION and the erase file.
                       {"00200073|3132333435363739", "63c9"},
                       {"80100000", "9000"},
                       {erase, "6982"},
                       {"80100000", "9000"},
                       {"00200073|3132333435363738", "9000"},
                       {"80100000", "9000"},
                       {erase, "9000"},
                       {"00ca018301", "34 9000"},
                   });
}

TEST(SiemensCnsCard, HasTheCnsTreeWithoutTheVendorApplicationAndSignsWithItsAuthenticationKey) {
    const auto issued = MakeBlankCard(kV4);
    siemens_cns::Issue(*issued);
    const auto card = MakeBlankCard(kV4);
    card->Restore(issued->Snapshot());
    // What tells the layout apart: EF.GDO and EF_CardStatus, and neither the vendor application nor DF 2000.
    ExpectDialogue(*card, {
                              {"00ca018301", "10 9000"},
                              {"00a4000c", "9000"},
                              {"00a4020c|2f02", "9000"},
                              {"00a4000c", "9000"},
                              {"00a4020c|3f02", "9000"},
                              {"00a4040c|d276000098c00000", "6a82"},
                              {"00a4000c", "9000"},
                              {"00a4010c|2000", "6a82"},
                              {"00a4010c|1400", "9000"},
                              {"00a4080c|1200", "9000"},
                              {"00a4020c|1202", "9000"},
                              {"00b00000 00", "4800 9000"},
                              // Written only under secure messaging, and the others only after the PIN.
                              {"00d60000|01", "6982"},
                              {"00a4080c|1000", "9000"},
                              {"00a4020c|1002", "9000"},
                              {"00d60000|01", "6982"},
                          });

    ExpectDialogue(*card, {{"00a4080c|1100", "9000"}, {"00a4020c|1101", "9000"}});
    Bytes file;
    for (size_t offset = 0; offset < siemens_cns::kCertificateFileSize; offset += 0x70) {
        const size_t size = std::min<size_t>(0x70, siemens_cns::kCertificateFileSize - offset);
        Append(file, Data(Say(*card, "00b0" + ToHex(BigEndian16(offset)) + ToHex(Bytes{static_cast<uint8_t>(size)}))));
    }
    ASSERT_EQ(file.size(), siemens_cns::kCertificateFileSize);
    const size_t certificateSize = 4 + (size_t{file[2]} << 8 | file[3]);
    ASSERT_EQ(ToHex(ByteView(file).first(2)), "3082");
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(certificateSize), file.end()),
              Bytes(file.size() - certificateSize, 0x00));
    const auto demo = test::OpenSslKey::FromCertificate(ByteView(file).first(certificateSize));

    ExpectDialogue(*card, {{"00a4080c|3f01", "9000"}});
    const Bytes modulus = Data(Say(*card, "00b2010400"));
    const Bytes exponent = Data(Say(*card, "00b2020400"));
    EXPECT_EQ(Bytes(modulus.begin() + 4, modulus.end()), Of(demo.Number("n")));
    EXPECT_EQ(Bytes(exponent.begin() + 4, exponent.end()), Of(demo.Number("e")));

    ExpectDialogue(*card, {{"00a4000c", "9000"},
                           {"00220303", "9000"},
                           {"0022f1b80383010100", "9000"},
                           {"002a8086 81 00" + ToHex(SignatureBlock(128)) + "00", "6982"},
                           // PIN 10 is kept filled with FF to eight bytes.
                           {"00200010|313233343536", "63c2"},
                           {"00200010|313233343535ffff", "63c1"},
                           {"00200011|3132333435363738", "9000"},
                           {"00200010|313233343536ffff", "9000"}});
    const Bytes signature = Data(Say(*card, "002a8086 81 00" + ToHex(SignatureBlock(128)) + "00"));
    EXPECT_TRUE(demo.Verifies(nullptr, Ascii("the message to sign"), signature));
}

// The objects and files of the CNS profile as our writer sends them, the odd ones included: key parts behind 8F 82
// with one length byte, the installed public key as objects 00 03 and 01 03, TripleDES keys of class 08 and lists
// of PINs that the D000 DFs write twice.
TEST(CardOsCns, TakesTheWritersObjectsAndGeneratesTheAuthenticationKeyIntoThem) {
    const auto card = MakeBlankCard(kV4);
    Install(*card, kV4);
    const auto sm = [&](std::string_view number, std::string_view code) {
        return "00da016e|830210" + std::string(number) + "8508 0305" + std::string(code) +
               "45ffff0000 8607 00000000000000 8f18" + Repeat("5a", 24);
    };
    ExpectDialogue(
        *card, {
                   {"00a4000c", "9000"},
                   {"00da016e|83020073 8508020a874affff000a 86080073ff0000000000 8f0a3132333435363738 0000", "9000"},
                   {"00da016e|83020011 8508020a874affff0006 86080011ff0000000000 8f083633383137343035", "9000"},
                   {"00da016e|83020010 850802038703ffff0004 86080012120000000000 8f083437333835393236", "9000"},
                   {"00da016e|83020012 850802007f00ffff0000 860800ffffffffffffff 8f031011ff", "9000"},
                   {"00da016e|83022001 850822000c0fffff0000 86081010101010101010 8f82" + Repeat("ff", 130), "9000"},
                   {"00da016e|83022101 850802000c0fffff0000 86081010101010101010 8f82" + Repeat("ff", 130), "9000"},
                   {"00da016e|83020003 850821000c0fffff0000 86080010101010101010 8f82" + Repeat("00", 130), "9000"},
                   {"00da016e|83020103 850801000c0fffff0000 86080010101010101010 8f82" + Repeat("00", 130), "9000"},
                   {"00da016d|830103 86020000 8f06000000000000", "9000"},
                   {sm("04", "82"), "9000"},
                   {sm("05", "03"), "9000"},
                   {"00e000001b62198002012c82010583023f018501008609000000000000000000", "9000"},
                   {"00a4000c", "9000"},
                   {"00e00000|62198002 0080 820101 8302 0405 850100 8609 000000000000000000", "9000"},
                   {"00d60000|" + Repeat("00", 127), "9000"},
                   {"00d6007f|00", "9000"},
                   {"00da016f|cb18 ffff0504" + Repeat("ff", 20), "9000"},
                   {"00a4000c", "9000"},
                   {"00e00000|62198102 0200 820138 8302 d000 850100 8609 000000000000000000", "9000"},
                   {"00da016f|84 05 a000000073", "9000"},
                   {"00e00000|62198102 0200 820138 8302 d400 850100 8609 000000000000000000", "9000"},
                   {"00da016e|83020804 850803000300ffff0000 8609 0010ffffffffffffff 8f10" + Repeat("00", 16), "9000"},
                   {"00da016e|83020802 850803000300ffff0000 8609 0010ffffffffffffff 8f10" + Repeat("00", 16), "9000"},
                   {"00da016e|83020006 850802007f00ffff0000 860800ffffffffffffff 8f030610ff", "9000"},
                   {"00da016e|83020006 850802007f00ffff0000 860800ffffffffffffff 8f030510ff", "9000"},
                   {"80100000", "9000"},
               });
    card->Reset();
    ExpectDialogue(*card, {
                              {"00a4080c|3f01", "9000"},
                              {"00b2010400", "6a83"},
                              {"00a4000c", "9000"},
                              {"00a4020c|0405", "9000"},
                              {"00d60000|01", "6982"},
                              {"00a4040c|a000000073", "9000"},
                              {"00a4000c", "9000"},
                              {"80100000", "9000"},
                              {"004600000820013f0100000018", "6982"},
                              {"00200010|3437333835393236", "9000"},
                              {"004600000820013f0100000018", "9000"},
                              {"80100000", "9000"},
                              {"00a4080c|3f01", "9000"},
                          });
    const Bytes modulus = Data(Say(*card, "00b2010400"));
    const Bytes exponent = Data(Say(*card, "00b2020400"));
    ASSERT_EQ(ToHex(ByteView(modulus).first(4)), "10828100");
    const auto onCard = test::OpenSslKey::FromRsaPublicKey(ByteView(modulus).subspan(4), ByteView(exponent).subspan(4));
    ExpectDialogue(*card, {{"00a4000c", "9000"}, {"00220303", "9000"}, {"0022f1b80383010100", "9000"}});
    const Bytes signature = Data(Say(*card, "002a8086 81 00" + ToHex(SignatureBlock(128)) + "00"));
    EXPECT_TRUE(onCard.Verifies(nullptr, Ascii("the message to sign"), signature));
}

}  // namespace
}  // namespace sim::cardos
