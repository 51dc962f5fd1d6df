/*
 * Runs registered hashes over fixed messages with known digests, then pins down the life of a hash
 * object: Write collects input, Finalize closes it, Read hands out the digest piece by piece,
 * Reset opens the object again. One table drives the digest and clone tests, while the failure
 * cases use SHA1 or MD5 for all. The last test uses md::SHA1 directly, because it needs a digest
 * without the usual padding.
 */
#include "lib/crypto/hash/sha1.h"
#include "tests/lib/crypto/symmetric_fixture.h"

// The hashes against published values only, so that they also run where no other library is at hand.

namespace tul {
namespace {

using test::FailureOf;
using test::Noise;
using test::ProcessInOddPieces;
using Hashes = test::SymmetricFixture;

/// The digests of "abc" and of a million "a"s that the hashes' standards publish.
const struct {
    const char* name;
    size_t blockSize;
    // Hex, two digits a byte; the decoded length of ofAbc is also the expected digest size, so 40
    // digits demand 20 bytes.
    const char *ofAbc, *ofMillionAs;
} kHashes[] = {
    {"MD2", 64, "da853b0d3f88d99b30283a69e6ded6bb", "8c0a09ff1216ecaf95c8130953c62efd"},
    {"MD4", 64, "a448017aaf21d8525fc10ae87aa6729d", "bbce80cc6bb65e5c6745e30d4eeca9a4"},
    {"MD5", 64, "900150983cd24fb0d6963f7d28e17f72", "7707d6ae4e027c70eea2a935c2296f21"},
    {"RIPEMD128", 64, "c14a12199c66e4ba84636b0f69144c77", "4a7f5723f954eba1216c9d8f6320431f"},
    {"RIPEMD160", 64, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", "52783243c1697bdbe16d37f97f68f08325dc1528"},
    {"SHA0", 64, "0164b8a914cd2a5e74c4f7ff082c4d97f1edf880", "3232affa48628a26653b5aaa44541fd90d690603"},
    {"SHA1", 64, "a9993e364706816aba3e25717850c26c9cd0d89d", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"SHA224", 64, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7",
     "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
    {"SHA256", 64, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"SHA384", 128, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
     "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
    {"SHA512", 128,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9ac94fa54ca49f",
     "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4"
     "eadb217ad8cc09b"},
};

TEST_F(Hashes, GiveThePublishedDigests) {
    for (const auto& row : kHashes) {
        SCOPED_TRACE(row.name);
        const auto hash = HashReg::CreateHashAlg(row.name);
        EXPECT_EQ(ProcessInOddPieces(*hash, AsBytes("abc")), hex2blob(row.ofAbc));
        // Taking the digest closed the object, and a further write would throw. Reusing it also
        // shows that nothing of "abc" leaks into the next message.
        hash->Reset();
        // A length in bits that fills three bytes of the length field.
        EXPECT_EQ(ProcessInOddPieces(*hash, Blob(1'000'000, 'a')), hex2blob(row.ofMillionAs));
        EXPECT_EQ(hash->GetDigestSize(), hex2blob(row.ofAbc).size());
        EXPECT_EQ(hash->GetBlockSize(), row.blockSize);
        EXPECT_STREQ(HashReg::GetName(hash->Clone()->GetCreatePointer()), row.name);
    }
    // These 56 bytes leave no room in a 64-byte block for the 0x80 byte and the 8 bytes of length
    // (56 + 1 + 8 = 65), so the padding needs a second block.
    EXPECT_EQ(Digest("SHA0", AsBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              hex2blob("d2516ee1acfa5baf33dfc1c471e438449ef134c8"));
}

TEST_F(Hashes, CloneGoesOnFromTheMiddleOfAMessage) {
    const Blob message = Noise(300);
    for (const auto& row : kHashes) {
        const auto hash = HashReg::CreateHashAlg(row.name);
        // For 64-byte and 128-byte blocks alike, 150 bytes leave 22 in the buffer, so the clone
        // must copy both the chaining state and the unfinished block.
        hash->Write(message.slice(0, 150));
        const auto clone = hash->Clone();
        // The original goes on with other data first; a buffer shared with the clone would spoil
        // the clone's digest.
        hash->Process(AsBytes("something else"));
        EXPECT_EQ(clone->Process(message.slice(150)), Digest(row.name, message)) << row.name;
    }
}

TEST_F(Hashes, HandOutTheDigestOnceAndAgainAfterReset) {
    const auto hash = HashReg::CreateHashAlg("SHA1");
    const Blob digest = Digest("SHA1", {});
    Blob out{1, 2, 3};
    EXPECT_EQ(hash->Read(out, 0), 0u);
    EXPECT_EQ(out, Blob());

    hash->Finalize();
    EXPECT_EQ(hash->Read(out, 5), 5u);
    // A second Finalize must neither pad again nor rewind: 5 of 20 bytes are gone, so the next
    // Read gets 15 although it asks for 100.
    hash->Finalize();
    EXPECT_EQ(hash->GetStatus(), AlgorithmStatus::Finalized);
    EXPECT_EQ(hash->Read(out, 100), 15u);
    EXPECT_EQ(out, digest.slice(5));
    EXPECT_EQ(hash->GetAvailableSize(), 0u);
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { hash->Write({}); }), "HashAlg::WriteImpl: is final");

    // Reset also rewinds the reading, so the digest computed before can be read once more without
    // another Finalize.
    hash->Reset();
    EXPECT_EQ(hash->GetStatus(), AlgorithmStatus::Open);
    hash->Read(out, 0);
    EXPECT_EQ(out, digest);

    // The length in bits must fit its 64-bit field; the check comes before a byte is read or counted.
    hash->Reset();
    hash->Write(Blob(1));
    const uint8_t byte = 0;
    // One byte is already counted and UINT64_MAX / 8 is 2^61 - 1, so the sum is 2^61 bytes or 2^64
    // bits, one more than the field holds.
    EXPECT_EQ(FailureOf<AlgorithmException>([&] { hash->Write(ByteView(&byte, UINT64_MAX / 8)); }),
              "HashAlg::WriteImpl: overflow");
    // The refused write has left buffer and count alone, so the message is still the single byte.
    EXPECT_EQ(hash->Process({}), Digest("SHA1", Blob(1)));
}

TEST_F(Hashes, HaveNoSettings) {
    const auto hash = HashReg::CreateHashAlg("MD5");
    hash->Import(hash->Export());
    EXPECT_EQ(FailureOf<LogicalException>([&] { hash->Import({0}); }), "HashAlg::ImportImpl: wrong import format");
    EXPECT_EQ(FailureOf<InvalidAlgorithmParameterException>([&] { hash->SetParam(KeyParam::Hash, "MD5"); }),
              "HashAlg::SetParamImpl: parameter not supported");
}

TEST_F(Hashes, RawSha1IsTheFunctionGOfFips186) {
    // FIPS 186-2, appendix 5: the private value x comes from this XKEY.
    md::SHA1 sha;
    // Fills the buffer up to one byte short of a block. FinalizeRaw must see zeros behind the 20
    // bytes of XKEY, so leftovers from here would change the result.
    sha.Write(Noise(63));
    sha.Reset();
    sha.Write(hex2blob("bd029bbe7f51960bcf9edb2b61f06f0feb5a38b6"));
    sha.FinalizeRaw();
    Blob g;
    sha.Read(g, 0);
    EXPECT_EQ(g, hex2blob("2070b3223dba372fde1c0ffc7b2e3b498b260614"));
    EXPECT_EQ(sha.GetStatus(), AlgorithmStatus::Open);
}

}  // namespace
}  // namespace tul
