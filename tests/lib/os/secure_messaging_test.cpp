/*
 * Checks how SMTranslator wraps commands and unwraps card answers, taking MACs and cryptograms
 * computed with OpenSSL as the reference. The helpers stack up: OpenSsl runs one unpadded DES
 * operation, TripleDesCbc and RetailMac build on it, and Pad adds the filling that OpenSSL is told
 * to leave out. The tests then assemble the expected APDU byte by byte, lengths included, or feed
 * a hand-built answer to translateFromSM and expect the plain data back. Refusals are mostly
 * compared by message text, so rewording an exception in the library breaks them.
 */
#include "lib/os/secure_messaging.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <stdexcept>

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/tables/library.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;

constexpr int kRetail = SMTranslator::kRetailMacZeroPadding;
constexpr int kRetailIso = SMTranslator::kRetailMacIsoPadding;
constexpr int kTripleDes = SMTranslator::kTripleDesCbc;
constexpr int kNone = SMTranslator::kNone;

// The three 8-byte parts differ in both keys, so a mix-up of the parts A, B and C changes the
// result. With equal parts, triple DES would collapse to single DES and hide it.
const Blob kEncKey = hex2blob("0123456789abcdeffedcba987654321089abcdef01234567");
const Blob kMacKey = hex2blob("f1e2d3c4b5a69788796a5b4c3d2e1f000011223344556677");

// OpenSSL's DES, the second opinion. A single key K is TripleDES with K, K, K.
Blob OpenSsl(const EVP_CIPHER* cipher, const Blob& key, const Blob& iv, const Blob& data, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // EVP may write up to one block more than it is given, hence the 8 spare bytes; the resize
    // below cuts them off again.
    Blob out(data.size() + 8);
    int written = 0;
    int last = 0;
    // The chain stops at the first call that fails. Padding has to be switched off after the
    // cipher is set, and from then on the final call fails when the data is not a multiple of 8
    // bytes. An empty IV becomes null, which suits ECB.
    if (!EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt) ||
        !EVP_CIPHER_CTX_set_padding(context.get(), 0) ||
        !EVP_CipherUpdate(context.get(), out.data(), &written, data.data(), static_cast<int>(data.size())) ||
        !EVP_CipherFinal_ex(context.get(), out.data() + written, &last)) {
        throw std::runtime_error("OpenSSL refused the DES operation");
    }
    out.resize(static_cast<size_t>(written) + static_cast<size_t>(last));
    return out;
}

Blob Single(const Blob& key) {
    return key + key + key;
}

// EVP takes the key as a bare pointer and reads 24 bytes for this cipher, so a shorter key must be
// extended by the caller, with Single or by appending its first part.
Blob TripleDesCbc(const Blob& key, const Blob& data, bool encrypt = true) {
    return OpenSsl(EVP_des_ede3_cbc(), key, Blob(8), data, encrypt);
}

/// ISO 9797-1 MAC algorithm 3 with a zero IV: single DES CBC under A, then the last block deciphered under B and
/// enciphered under C.
Blob RetailMac(const Blob& key, const Blob& blocks) {
    const Blob a = key.slice(0, 8), b = key.slice(8, 8), c = key.size() == 24 ? key.slice(16, 8) : a;
    // Only the last CBC block goes on: for 24 bytes of input the slice starts at 16. The input
    // must hold at least one whole block.
    const Blob chain = TripleDesCbc(Single(a), blocks).slice(blocks.size() - 8);
    const Blob inner = OpenSsl(EVP_des_ede3_ecb(), Single(b), {}, chain, false);
    return OpenSsl(EVP_des_ede3_ecb(), Single(c), {}, inner, true);
}

// ISO padding adds its 80 even to a full block, so 8 bytes become 16, while zero padding leaves
// them at 8. A header 00d60000 becomes 00d6000080000000 under ISO.
Blob Pad(Blob data, bool iso) {
    if (iso) data.push_back(0x80);
    while (data.size() % 8 != 0) data.push_back(0x00);
    return data;
}

Blob Xor(Blob a, const Blob& b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
    return a;
}

Blob Hex(std::string_view text) {
    return hex2blob(text);
}

class SecureMessaging : public testing::Test {
protected:
    static void SetUpTestSuite() { InitializeLibrary(); }

    SMTranslator sm;
};

TEST_F(SecureMessaging, MacsCommandsAsOpenSslDoes) {
    // Lc counts the objects and the 10 bytes of the MAC object. In the first row 6 + 10 = 16 = 10
    // hex; in the other two 2 + 3 + 10 = 15 = 0f, and the Le 20 is both wrapped in object 97 and
    // repeated at the end.
    const struct {
        const char* command;
        int macCode;
        const char* dataObject;  // As the MAC covers it.
        const char* leObject;
        const char* lc;
        const char* le;
    } cases[] = {
        {"00d6000004d1d2d3d4", kRetail, "8104d1d2d3d4", "", "10", ""},
        {"00b000000020", kRetail, "8000", "970120", "0f", "20"},
        {"00b000000020", kRetailIso, "8000", "970120", "0f", "20"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.command);
        const bool iso = row.macCode == kRetailIso;
        const Blob header = Pad(Hex(row.command).slice(0, 4), iso);
        const Blob macked = Hex(row.dataObject) + Hex(row.leObject);
        Blob input = header + Pad(Hex(row.dataObject), iso);
        // Without this test, ISO padding would turn the missing Le object into a block
        // 8000000000000000 and change the MAC.
        if (*row.leObject) input += Pad(Hex(row.leObject), iso);
        // The MAC covers the class byte with its secure messaging bits already set, so they go in
        // before RetailMac runs.
        input[0] |= 0x0C;
        Blob expected = Hex(row.command).slice(0, 4) + Hex(row.lc) + macked + Hex("8e08") + RetailMac(kMacKey, input);
        expected[0] |= 0x0C;
        expected += Hex(row.le);
        EXPECT_EQ(sm.translateToSM(Hex(row.command), {}, kNone, kMacKey, row.macCode), expected);
    }
}

TEST_F(SecureMessaging, EnciphersCommandsAsOpenSslDoes) {
    const Blob data = Hex("0102030405060708090a");
    const Blob command = Hex("00d600000a") + data + Hex("00");
    // Ten data bytes are padded to 16, and with the indicator 01 the object's length is 17 = 11
    // hex. The object's 19 bytes and the 3 of the Le object give the Lc 16 hex.
    const Blob cryptogram = TripleDesCbc(kEncKey, Pad(data, true));
    const Blob object = Hex("8711") + Hex("01") + cryptogram;
    EXPECT_EQ(sm.translateToSM(command, kEncKey, kTripleDes, {}, kNone), Hex("0cd6000016") + object + Hex("96010000"));

    // With a MAC the Le object carries tag 97 instead of 96, and each object is padded to blocks
    // by itself. The Lc becomes 19 + 3 + 10 = 32 = 20 hex.
    const Blob mac = RetailMac(kMacKey, Hex("0cd6000000000000") + Pad(object, false) + Pad(Hex("970100"), false));
    EXPECT_EQ(sm.translateToSM(command, kEncKey, kTripleDes, kMacKey, kRetail),
              Hex("0cd6000020") + object + Hex("970100") + Hex("8e08") + mac + Hex("00"));

    // Without data, a whole padding block is enciphered.
    EXPECT_EQ(sm.translateToSM(Hex("00d6000000"), kEncKey, kTripleDes, {}, kNone),
              Hex("0cd600000d870901") + TripleDesCbc(kEncKey, Hex("8000000000000000")) + Hex("9600"));
}

TEST_F(SecureMessaging, TakesThreeLengthBytesForALongDataField) {
    // The body is 2 + 244 + 10 = 256 bytes, one too many for a single Lc byte, so the length is
    // written 000100. An Le object adds 3 for 0103 and the final Le then takes two bytes. One data
    // byte less gives 255, which still fits as ff.
    const Blob data(244, 0x5A);
    const Blob secured = sm.translateToSM(Hex("00d60000f4") + data, {}, kNone, kMacKey, kRetail);
    EXPECT_EQ(secured.slice(0, 7), Hex("0cd60000000100"));
    EXPECT_EQ(secured.size(), 7u + 256u);

    const Blob withLe = sm.translateToSM(Hex("00d60000f4") + data + Hex("10"), {}, kNone, kMacKey, kRetail);
    EXPECT_EQ(withLe.slice(4, 3), Hex("000103"));
    EXPECT_EQ(withLe.slice(withLe.size() - 2), Hex("0010"));
    EXPECT_EQ(sm.translateToSM(Hex("00d60000f3") + Blob(243, 0x5A), {}, kNone, kMacKey, kRetail)[4], 0xFF);

    // 248 bytes are already whole blocks, so ISO padding makes them 256; 247 bytes become 248 and
    // pass. The two messages tell the case with a MAC from the one without.
    EXPECT_EQ(ErrorOf([&] { sm.translateToSM(Hex("00d60000f8") + Blob(248), kEncKey, kTripleDes, {}, kNone); }),
              "Cipher data to big.");
    EXPECT_EQ(ErrorOf([&] { sm.translateToSM(Hex("00d60000f8") + Blob(248), kEncKey, kTripleDes, kMacKey, kRetail); }),
              "Cipher data size to big.");
    EXPECT_NO_THROW(sm.translateToSM(Hex("00d60000f7") + Blob(247), kEncKey, kTripleDes, kMacKey, kRetail));
}

TEST_F(SecureMessaging, UnwrapsWhatACardBuiltWithOpenSsl) {
    const Blob command = Hex("00b0000000");
    const Blob plain = Hex("4142");
    const Blob cryptogram = Hex("8709") + Hex("01") + TripleDesCbc(kEncKey, Pad(plain, true));
    const Blob macked = RetailMac(kMacKey, Hex("0cb0000000000000") + Pad(cryptogram, false));
    const Blob answer = cryptogram + Hex("8e08") + macked;
    // The status object 99029000 behind the MAC is not part of the MAC input, and the plain data
    // must come back all the same.
    EXPECT_EQ(sm.translateFromSM(answer + Hex("99029000"), command, kEncKey, kTripleDes, kMacKey, kRetail), plain);

    // A cryptogram object 86 enters the MAC as it is, while the header block takes the MAC code's padding.
    const Blob unpadded = Hex("8609") + cryptogram.slice(2);
    const Blob overUnpadded = RetailMac(kMacKey, Hex("0cb0000080000000") + Pad(unpadded, false));
    EXPECT_EQ(
        sm.translateFromSM(unpadded + Hex("8e08") + overUnpadded, command, kEncKey, kTripleDes, kMacKey, kRetailIso),
        plain);

    // Encryption alone: the answer may end right after its object.
    EXPECT_EQ(sm.translateFromSM(cryptogram, command, kEncKey, kTripleDes, {}, kNone), plain);
    // The padding starts at the last 80.
    const Blob withMark = Hex("8709") + Hex("01") + TripleDesCbc(kEncKey, Pad(Hex("8041"), true));
    // The plain text begins with 80 itself: 8041 is padded to 8041800000000000, and cutting at the
    // first 80 would return nothing.
    EXPECT_EQ(sm.translateFromSM(withMark, command, kEncKey, kTripleDes, {}, kNone), Hex("8041"));
    EXPECT_EQ(sm.translateFromSM(cryptogram + Hex("00"), command, kEncKey, kTripleDes, {}, kNone), plain);
    // The object announces 9 bytes and 8 are there.
    EXPECT_THROW(sm.translateFromSM(cryptogram.slice(0, 10), command, kEncKey, kTripleDes, {}, kNone),
                 OutOfRangeException);

    // MAC alone, over the header block for plain data that it does not cover.
    const Blob uncovered = Hex("80024142") + Hex("8e08") + RetailMac(kMacKey, Hex("0cb0000000000000"));
    EXPECT_EQ(sm.translateFromSM(uncovered, command, {}, kNone, kMacKey, kRetail), plain);
    const Blob covered = Hex("81024142") + Hex("8e08") + RetailMac(kMacKey, Hex("0cb00000000000008102414200000000"));
    EXPECT_EQ(sm.translateFromSM(covered, command, {}, kNone, kMacKey, kRetail), plain);
}

TEST_F(SecureMessaging, RefusesAnAnswerWithAWrongOrMissingMac) {
    const Blob command = Hex("00b0000000");
    const Blob cryptogram = Hex("8709") + Hex("01") + TripleDesCbc(kEncKey, Pad(Hex("4142"), true));
    Blob mac = RetailMac(kMacKey, Hex("0cb0000000000000") + Pad(cryptogram, false));
    // One flipped bit in the last byte leaves the first seven right, so a comparison shortened to
    // the length received would accept the rows with a 7-byte MAC.
    mac[7] ^= 0x01;
    const std::pair<Blob, const char*> answers[] = {
        {cryptogram + Hex("8e08") + mac, "Authentication failed."},
        {cryptogram + Hex("8e07") + mac.slice(0, 7), "Authentication failed."},
        {cryptogram + Hex("8e08") + mac.slice(0, 7), "Authentication failed."},
        {cryptogram, "Authentication failed."},
        {Hex("8109") + cryptogram.slice(2), "Invalid Data."},
    };
    for (const auto& [answer, error] : answers) {
        // The init-capture gives the lambda a variable of its own, as compilers differ on
        // capturing a structured binding directly.
        EXPECT_EQ(ErrorOf([&, &answer = answer] {
                      sm.translateFromSM(answer, command, kEncKey, kTripleDes, kMacKey, kRetail);
                  }),
                  error);
    }
    // A MAC with no data object before it, and MAC bytes without their 8e08, count as malformed
    // data, not as a failed authentication.
    EXPECT_EQ(ErrorOf([&] { sm.translateFromSM(Hex("8e08") + mac, command, {}, kNone, kMacKey, kRetail); }),
              "Invalid Data.");
    EXPECT_EQ(ErrorOf([&] { sm.translateFromSM(Hex("80024142") + mac, command, {}, kNone, kMacKey, kRetail); }),
              "Invalid Data.");
    EXPECT_THROW(sm.translateFromSM(Hex("80024142"), command, {}, kNone, kMacKey, kRetail), OutOfRangeException);
    EXPECT_EQ(ErrorOf([&] { sm.translateFromSM(Hex("87000199029000"), command, kEncKey, kTripleDes, {}, kNone); }),
              "Invalid Data.");
}

TEST_F(SecureMessaging, AcceptsOnlyShortCommandsAndKeysThatFitTheirCodes) {
    EXPECT_EQ(sm.translateToSM(Hex("00d6000000"), {}, kNone, {}, kNone), Hex("00d6000000"));
    EXPECT_EQ(sm.translateFromSM(Hex("6162"), Hex("00d6000000"), {}, kNone, {}, kNone), Hex("6162"));
    // In turn: nothing, a header without a length byte, an Lc of 10 hex without data, and two data
    // bytes followed by two more where one Le byte may stand.
    for (const char* command : {"", "00b00000", "00b0000010", "00d6000002aabbccdd"}) {
        EXPECT_NE(ErrorOf([&] { sm.translateToSM(Hex(command), {}, kNone, kMacKey, kRetail); }), "no error");
    }
    EXPECT_EQ(ErrorOf([&] { sm.translateToSM(Hex("00b00000"), {}, kNone, {}, kNone); }), "Invalid APDU");
    EXPECT_EQ(ErrorOf([&] { sm.translateToSM(Hex("00d6000000"), {}, kNone, kMacKey, kNone); }), "Bad Signature key.");
    EXPECT_EQ(ErrorOf([&] { sm.translateToSM(Hex("00d6000000"), kEncKey.slice(0, 8), 2, {}, kNone); }),
              "Bad Encryption key.");
    EXPECT_EQ(ErrorOf([&] { sm.translateFromSM({}, Hex("00d6000000"), {}, kNone, {}, kNone); }), "Empty Response");

    EXPECT_FALSE(SMTranslator::isValidMACKey(Blob(16), 127));
    EXPECT_FALSE(SMTranslator::isValidMACKey(Blob(16), 132));
    EXPECT_FALSE(SMTranslator::isValidEncKey(Blob(16), SMTranslator::kDesEcb));
    EXPECT_TRUE(SMTranslator::isValidMACKey(Blob(16), SMTranslator::kCbcMacZeroPadding));
    EXPECT_TRUE(SMTranslator::isValidEncKey(Blob(16), SMTranslator::kDesCbc));
    // The Lc 02 is dropped: the block holds the four header bytes, with 0c set in the class, and
    // four bytes of padding.
    EXPECT_EQ(SMTranslator::buildMACHeader(Hex("00a4020c02"), SMTranslator::kCbcMacIsoPadding),
              Hex("0ca4020c80000000"));
    EXPECT_EQ(SMTranslator::buildMACHeader(Hex("00a4020c02"), kRetail), Hex("0ca4020c00000000"));
    EXPECT_EQ(SMTranslator::buildMACHeader(Hex("00a4020c02"), kRetailIso), Hex("0ca4020c80000000"));
}

TEST_F(SecureMessaging, ReadsKeyPartsAndIVsByTheirCodes) {
    const Blob key32 = kMacKey + Hex("1122334455667788");
    const Blob input = Hex("0102030405060708");
    // A 32-byte key chains from its last part; a 16-byte key uses A for C.
    EXPECT_EQ(sm.calculateMAC(input, key32, kRetail), RetailMac(kMacKey, Xor(input, Hex("1122334455667788"))));
    EXPECT_EQ(sm.calculateMAC(input, kMacKey.slice(0, 16), kRetail), RetailMac(kMacKey.slice(0, 16), input));
    // For this code the second half of the key serves as the IV. Over a single block, chaining
    // from an IV equals XORing it into the input first.
    EXPECT_EQ(sm.calculateMAC(input, kMacKey.slice(0, 16), SMTranslator::kCbcMacZeroPadding),
              TripleDesCbc(Single(kMacKey.slice(0, 8)), Xor(input, kMacKey.slice(8, 8))));

    const Blob twoBlocks = Hex("00112233445566770011223344556677");
    // Both input blocks are equal, so ECB yields two equal cipher blocks, which chaining would
    // not.
    const Blob ecb = sm.encipherData(twoBlocks, kEncKey.slice(0, 8), SMTranslator::kDesEcb);
    EXPECT_EQ(ecb.slice(0, 8), ecb.slice(8));
    const Blob key16 = kEncKey.slice(0, 16);
    EXPECT_EQ(sm.encipherData(twoBlocks, key16, kTripleDes), TripleDesCbc(key16 + kEncKey.slice(0, 8), twoBlocks));
    // Code 1: single DES in CBC, chained from the key's second half.
    const Blob des = sm.encipherData(twoBlocks, key16, SMTranslator::kDesCbc);
    EXPECT_EQ(des, OpenSsl(EVP_des_ede3_cbc(), Single(key16.slice(0, 8)), key16.slice(8), twoBlocks, true));
    EXPECT_EQ(sm.decryptData(des, key16, SMTranslator::kDesCbc), twoBlocks);
    for (const Blob& key : {key16, kEncKey}) {
        EXPECT_EQ(sm.decryptData(sm.encipherData(twoBlocks, key, kTripleDes), key, kTripleDes), twoBlocks);
    }
    EXPECT_EQ(ErrorOf([&] { sm.getMACKeyB(Blob(8), SMTranslator::kCbcMacZeroPadding); }), "No existing Key B");
    // The getter refuses a part C that the key does not hold, although calculateMAC accepts the
    // same key length and uses A there.
    EXPECT_EQ(ErrorOf([&] { sm.getMACKeyC(Blob(16), kRetail); }), "Invalid Key Size");
    EXPECT_EQ(ErrorOf([&] { sm.getMACKeyIV(Blob(40), kRetail); }), "Bad Key length");
    EXPECT_EQ(ErrorOf([&] { sm.getDESKeyA(Blob(8), 2); }), "Invalid Encryption Algorithm");
    EXPECT_EQ(ErrorOf([&] { sm.encipherData(Blob(8), Blob(8), 2); }), "Invalid encryption algorithm.");
}

}  // namespace
}  // namespace tul
