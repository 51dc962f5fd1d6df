/*
 * Tests the encodings that turn a message or digest into the block a signature works on. An
 * encoder is created by name, given its hash, reset to a length in bits and then fed through
 * Process; Verify takes the digest, not the message, together with a block. Expected blocks are
 * spelled out byte by byte where the format is fixed, while the salted PSS encoding is checked by
 * repeating, cloning and verifying. Export and Import are covered as well, including refused
 * settings.
 */
#include "lib/core/ber_coder.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/crypto/emsa/pkcs1v1_5_emsa.h"
#include "lib/math/integer.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::FailureOf;
using test::Noise;
using Encodings = test::SymmetricFixture;

std::unique_ptr<IEMSAAlg> Encoder(const char* name, const char* hash, size_t bits) {
    auto encoder = EMSAReg::CreateEMSAAlg(name);
    encoder->SetParam(KeyParam::Hash, hash);
    // The hash is set first, and Reset then starts the encoder on a block of this many bits.
    encoder->Reset(bits);
    return encoder;
}

TEST_F(Encodings, TakeTheirLengthFromTheModulus) {
    // bits is the usable length and bytes the size of the block. PKCS1V1_5EMSA, EMSA1 and TLS_EMSA
    // take the whole bytes that fit below the modulus: (1024 - 1) / 8 is 127 bytes, or 1016 bits.
    // PKCS1_PSS_EMSA uses every bit but one, so 1023 bits still need 128 bytes. RAW_EMSA reports
    // the same bits as the first group but the full byte length of the modulus.
    const struct {
        const char* name;
        size_t modulusBits;
        int32_t bits, bytes;
    } kCases[] = {
        {"PKCS1V1_5EMSA", 1024, 1016, 127},  {"PKCS1V1_5EMSA", 1025, 1024, 128},  {"EMSA1", 1023, 1016, 127},
        {"TLS_EMSA", 1024, 1016, 127},       {"RAW_EMSA", 1024, 1016, 128},       {"RAW_EMSA", 1025, 1024, 129},
        {"PKCS1_PSS_EMSA", 1024, 1023, 128}, {"PKCS1_PSS_EMSA", 1025, 1024, 128},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        const auto encoder = EMSAReg::CreateEMSAAlg(row.name);
        // 2^(n-1) is the smallest number with n bits, so the modulus has exactly the length named
        // in the row.
        encoder->SetParam(KeyParam::Modulus, Integer::PowerOfTwo(row.modulusBits - 1).Export());
        // The two refused calls come before the checks, so they also show that a failure leaves
        // the derived length alone.
        EXPECT_EQ(ErrorOf([&] { encoder->Reset(size_t{1} << 30); }), "wrong size in bits.");
        EXPECT_EQ(ErrorOf([&] { encoder->SetParam(KeyParam::IV, Blob{1}); }), "parameter not supported");
        EXPECT_EQ(encoder->Clone()->GetParam(KeyParam::KeySize), row.bits);
        EXPECT_EQ(encoder->GetParam(KeyParam::EncodedLength), row.bytes);
    }
}

TEST_F(Encodings, Pkcs1KeepsEightBytesOfPadding) {
    // DummyHash passes its input through and gets no DigestInfo, so the data size can be chosen
    // freely. The block has 63 bytes: 01, the padding, 00 and the data. With 53 bytes of data
    // exactly eight FF remain; 54 would leave seven.
    const auto encoder = Encoder("PKCS1V1_5EMSA", "DummyHash", 63 * 8);
    EXPECT_EQ(FailureOf<LogicalException>([&] { encoder->Process(Noise(54)); }),
              "PKCS1V1_5EMSA::Finalize: wrong hashsize.");
    // Starts over after the failed Process, so that the 54 bytes do not stay in front of the next
    // input.
    encoder->Reset(63 * 8);
    EXPECT_EQ(encoder->Process(Noise(53)), hex2blob("01ffffffffffffffff00") + Noise(53));
    EXPECT_EQ(ErrorOf([] { Encoder("PKCS1V1_5EMSA", "SHA0", 1016)->Finalize(); }), "unknown hash function.");
}

TEST_F(Encodings, Pkcs1NamesEachHashInItsDigestInfo) {
    // The DigestInfo before the digest: RFC 8017's for the hashes it lists, the OIDs of their owners for the others.
    const std::pair<const char*, const char*> kPrefixes[] = {
        {"MD2", "3020300c06082a864886f70d020205000410"},      {"MD4", "3020300c06082a864886f70d020405000410"},
        {"MD5", "3020300c06082a864886f70d020505000410"},      {"SHA1", "3021300906052b0e03021a05000414"},
        {"SHA224", "302d300d06096086480165030402040500041c"}, {"SHA256", "3031300d060960864801650304020105000420"},
        {"SHA384", "3041300d060960864801650304020205000430"}, {"SHA512", "3051300d060960864801650304020305000440"},
        {"RIPEMD160", "3021300906052b2403020105000414"},      {"RIPEMD128", "301d300906052b2403020205000410"},
    };
    for (const auto& [hash, prefix] : kPrefixes) {
        const Blob digestInfo = hex2blob(prefix) + Digest(hash, Noise(9));
        const Blob block = Encoder("PKCS1V1_5EMSA", hash, 127 * 8)->Process(Noise(9));
        EXPECT_EQ(block.slice(block.size() - digestInfo.size()), digestInfo) << hash;
        // The way back: the first element of the DigestInfo is the algorithm identifier, and its
        // first element is the OID.
        EXPECT_STREQ(PKCS1V1_5EMSA::GetNameFromOID(BERCoder::Decode(digestInfo)[0][0].getValue()), hash);
    }

    // A digest made elsewhere is named after the bar; an empty name after it names the encoding's own hash again.
    const auto encoder = Encoder("PKCS1V1_5EMSA", "DummyHash|SHA256", 127 * 8);
    EXPECT_EQ(encoder->GetTextParam(KeyParam::Hash), "DummyHash");
    const Blob digest = Digest("SHA256", Noise(9));
    // The digest is taken as it is and only gains SHA256's prefix: 19 bytes of prefix and 32 of
    // digest are the last 51 of 127. For SHA1 below it is 15 + 20 = 35.
    EXPECT_EQ(encoder->Process(digest).slice(127 - 51), hex2blob("3031300d060960864801650304020105000420") + digest);
    encoder->SetParam(KeyParam::Hash, "SHA1|");
    encoder->Reset(127 * 8);
    EXPECT_EQ(encoder->Process(Noise(9)).slice(127 - 35),
              hex2blob("3021300906052b0e03021a05000414") + Digest("SHA1", Noise(9)));
}

TEST_F(Encodings, GiveTheSameBlockWhenFinalizedAgainOrCloned) {
    for (const char* name : {"PKCS1V1_5EMSA", "EMSA1", "TLS_EMSA", "PKCS1_PSS_EMSA"}) {
        SCOPED_TRACE(name);
        const auto encoder = Encoder(name, "SHA1", 1016);
        const Blob block = encoder->Process(Noise(100));
        EXPECT_EQ(encoder->GetStatus(), AlgorithmStatus::Finalized);
        const auto clone = encoder->Clone();
        // The clone of a finished encoder has to carry enough state to build the block again. For
        // PKCS1_PSS_EMSA this includes the salt, since a new one would give another block.
        clone->Finalize();
        Blob again;
        clone->Read(again, 0);
        EXPECT_EQ(again, block);
    }
}

TEST_F(Encodings, SettingsTravelAsLengthAndHash) {
    // A sequence of the length as an integer, 03f8 = 1016, and the hash name as an IA5String, here
    // "SHA1".
    EXPECT_EQ(Encoder("PKCS1V1_5EMSA", "SHA1", 1016)->Export(), hex2blob("300a020203f8160453484131"));
    const auto encoder = EMSAReg::CreateEMSAAlg("EMSA1");
    encoder->Import(hex2blob("300b02044000000816034d4435"));
    // The imported integer is 40000008 in hex, yet the length reads as 8: bit 30 does not count
    // towards it.
    EXPECT_EQ(encoder->GetParam(KeyParam::KeySize), 8);
    EXPECT_EQ(encoder->GetTextParam(KeyParam::Hash), "MD5");
    // f8 is -8 as a signed DER integer and so no valid length. In the next case the name has the
    // tag of an octet string, 04, where 16 is expected.
    EXPECT_EQ(ErrorOf([&] { encoder->Import(hex2blob("30080201f816034d4435")); }), "wrong size in bits.");
    EXPECT_EQ(FailureOf<LogicalException>([&] { encoder->Import(hex2blob("300802010804034d4435")); }),
              "EMSA1::Import: wrong format.");
}

TEST_F(Encodings, Emsa1KeepsTheLeftmostBits) {
    const auto encode = [](size_t bits) { return Encoder("EMSA1", "DummyHash", bits)->Process(hex2blob("f1e2d3")); };
    EXPECT_EQ(encode(32), hex2blob("f1e2d3"));
    EXPECT_EQ(encode(24), hex2blob("f1e2d3"));
    // Shortening shifts the digest as a number: f1e2d3 has 24 bits and loses its lowest 4, which
    // gives 0f1e2d. For 9 bits it loses 15 and leaves 01e3. A digest shorter than the limit, as
    // with 32 bits, is not padded.
    EXPECT_EQ(encode(20), hex2blob("0f1e2d"));
    EXPECT_EQ(encode(16), hex2blob("f1e2"));
    EXPECT_EQ(encode(9), hex2blob("01e3"));
    EXPECT_EQ(ErrorOf([&] { encode(0); }), "wrong size in bits.");
}

TEST_F(Encodings, Emsa1ComparesNumbersNotBytes) {
    const auto encoder = EMSAReg::CreateEMSAAlg("EMSA1");
    EXPECT_TRUE(encoder->Verify(hex2blob("0102"), hex2blob("000102")));
    EXPECT_FALSE(encoder->Verify(hex2blob("0102"), hex2blob("0103")));
    // Leading zeros do not change a number, but a trailing one does: 0102 is 258 and 010200 is
    // 66048.
    EXPECT_FALSE(encoder->Verify(hex2blob("0102"), hex2blob("010200")));
    EXPECT_EQ(FailureOf<OutOfRangeException>([&] { encoder->Verify({}, hex2blob("00")); }),
              "Integer::SetOctetString: Blob is empty");
}

TEST_F(Encodings, TlsHoldsBothDigests) {
    // 304 bits are 38 bytes: 2 for the prefix, 16 for MD5 and 20 for SHA1. The hash name that was
    // set plays no part.
    EXPECT_EQ(Encoder("TLS_EMSA", "ignored", 304)->Process(Noise(9)),
              hex2blob("0100") + Digest("MD5", Noise(9)) + Digest("SHA1", Noise(9)));
    EXPECT_EQ(ErrorOf([] { Encoder("TLS_EMSA", "ignored", 303)->Finalize(); }), "wrong size in bits.");
}

TEST_F(Encodings, DummyHashCutsItsDataButDoesNotConsumeIt) {
    Algorithm hash("DummyHash");
    EXPECT_EQ(hash.Process(Blob("0123456789")), Blob("0123456789"));
    Blob read;
    // A short read cuts the stored data to its first four bytes and hands them out without
    // removing them, so the second read returns the same four, not the rest.
    EXPECT_EQ(hash.Read(read, 4), 4u);
    hash.Read(read);
    EXPECT_EQ(read, Blob("0123"));
}

TEST_F(Encodings, PssUsesItsSaltUntilAnotherIsAskedFor) {
    const auto encoder = Encoder("PKCS1_PSS_EMSA", "SHA1", 1023);
    const Blob first = encoder->Process(Noise(5));
    const auto withSameSalt = Encoder("PKCS1_PSS_EMSA", "SHA1", 1023);
    // Salt and message fix the block completely, so copying the salt over makes the second encoder
    // agree.
    withSameSalt->SetParam(KeyParam::Salt, encoder->GetBlobParam(KeyParam::Salt));
    EXPECT_EQ(withSameSalt->Process(Noise(5)), first);
    withSameSalt->SetParam(KeyParam::Salt, Noise(8));
    // Setting a salt also sets the length: eight bytes here.
    EXPECT_EQ(withSameSalt->GetParam(KeyParam::SaltLength), 8);

    // Asking for a length drops the present salt, so the next block is made with a fresh random
    // one and differs even for the same message.
    encoder->SetParam(KeyParam::SaltLength, 20);
    encoder->Reset(1023);
    EXPECT_NE(encoder->Process(Noise(5)), first);
    EXPECT_EQ(ErrorOf([&] { encoder->SetParam(KeyParam::SaltLength, -1); }), "wrong saltsize.");
}

TEST_F(Encodings, PssWithoutSaltGivesOneBlockPerMessage) {
    const auto encoder = Encoder("PKCS1_PSS_EMSA", "SHA1", 1023);
    encoder->SetParam(KeyParam::SaltLength, 0);
    const Blob block = encoder->Process(Noise(5));
    encoder->Reset(1023);
    EXPECT_EQ(encoder->Process(Noise(5)), block);
    EXPECT_EQ(encoder->GetBlobParam(KeyParam::Salt), Blob());
    EXPECT_TRUE(encoder->Verify(Digest("SHA1", Noise(5)), block));
}

TEST_F(Encodings, PssCloneOfAVerifierEncodes) {
    const auto verifier = Encoder("PKCS1_PSS_EMSA", "SHA1", 1023);
    verifier->SetParam(KeyParam::Verifying, 1);
    const auto signer = verifier->Clone();
    // While verifying, Process returns the plain digest, which is what Verify needs. The clone
    // made after switching to that mode does not inherit it and builds a block.
    EXPECT_EQ(verifier->Process(Noise(5)), Digest("SHA1", Noise(5)));
    const Blob block = signer->Process(Noise(5));
    EXPECT_EQ(block.size(), 128u);
    EXPECT_TRUE(verifier->Verify(Digest("SHA1", Noise(5)), block));
}

TEST_F(Encodings, PssRefusesEveryAlteredByte) {
    const Blob digest = Digest("SHA1", Noise(5));
    // 42 bytes is the least that holds a SHA1 digest of 20, a salt of 20 and the two fixed bytes;
    // 41 is refused further down. 50 * 8 - 1 bits leave the top bit of the first byte unused, and
    // flipping 0x80 there must be noticed too.
    for (const size_t bits : {42 * 8, 50 * 8 - 1}) {
        const auto encoder = Encoder("PKCS1_PSS_EMSA", "SHA1", bits);
        const Blob block = encoder->Process(Noise(5));
        EXPECT_TRUE(encoder->Verify(digest, block));
        // An extra leading zero would not change the number, but the block must have its exact
        // length.
        EXPECT_EQ(ErrorOf([&] { encoder->Verify(digest, Blob{0} + block); }), "inconsistent");
        for (size_t i = 0; i < block.size(); ++i) {
            Blob altered = block;
            altered[i] ^= 0x80;
            EXPECT_EQ(ErrorOf([&] { encoder->Verify(digest, altered); }), "inconsistent") << i;
        }
    }
    EXPECT_EQ(ErrorOf([] { Encoder("PKCS1_PSS_EMSA", "SHA1", 41 * 8)->Finalize(); }), "encoding error");
    EXPECT_EQ(ErrorOf([&] { Encoder("PKCS1_PSS_EMSA", "DummyHash", 1023)->Process(digest); }),
              "unknown hash function.");
    // The hash after the bar is known this time, but the digest passed in has SHA1's 20 bytes
    // instead of SHA256's 32.
    EXPECT_EQ(ErrorOf([&] { Encoder("PKCS1_PSS_EMSA", "DummyHash|SHA256", 1023)->Process(digest); }), "encoding error");
}

TEST_F(Encodings, PssSettingsAreItsAlgorithmIdentifier) {
    const std::string sha256 = "300d06096086480165030402010500";
    // The parameters are, in order, the hash, MGF1 with its own hash, a salt length of 0x20 = 32
    // and the trailer field 1.
    const std::string identifier = "304606092a864886f70d01010a3039a00f" + sha256 + "a11c301a06092a864886f70d010108" +
                                   sha256 + "a203020120a303020101";
    const auto encoder = EMSAReg::CreateEMSAAlg("PKCS1_PSS_EMSA");
    // An encoder with default settings writes an empty parameter sequence.
    EXPECT_EQ(encoder->Export(), hex2blob("300d06092a864886f70d01010a3000"));
    encoder->Import(hex2blob(identifier));
    EXPECT_EQ(encoder->GetTextParam(KeyParam::Hash), "SHA256");
    EXPECT_EQ(encoder->GetParam(KeyParam::SaltLength), 32);
    EXPECT_EQ(encoder->Export(), hex2blob(identifier));

    const struct {
        // Each replacement is as long as the text it replaces, so the DER lengths around it stay
        // right and the import gets as far as the altered field. The a1 at the end of two rows
        // pins the match to the first hash; MGF1 keeps SHA256, which is how two different hashes
        // arise.
        std::string from, to, error;
    } kAlterations[] = {
        {"01010a", "01010b", "wrong format."},
        {"0402010500a1", "0402020500a1", "not supported to use two different hash function."},
        {"0402010500a1", "04027f0500a1", "unknown hash function."},
        {"010108", "010109", "invalid or unsupported MGF function."},
        {"a2030201", "a2030401", "wrong format."},
        {"a303020101", "a303020102", "invalid TrailerField."},
        {"20a303", "20a403", "unknown tag."},
    };
    for (const auto& row : kAlterations) {
        const std::string altered = std::string(identifier).replace(identifier.find(row.from), row.from.size(), row.to);
        EXPECT_EQ(ErrorOf([&] { encoder->Import(hex2blob(altered)); }), row.error);
    }
}

}  // namespace
}  // namespace tul
