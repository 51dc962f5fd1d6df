// Checks the registered hashes against Crypto++ on the same messages, with one object reused for
// all lengths, and SHA-256 once more with its portable compression. The macro must stand before
// the Crypto++ headers, as it makes the names in CryptoPP::Weak available.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md2.h>
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>

#include "lib/crypto/hash/sha2.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::Noise;
using test::ProcessInOddPieces;
using Hashes = test::SymmetricFixture;

// Gives each Crypto++ class the same plain function signature, so that the table can hold them as
// pointers.
template <class Oracle>
Blob DigestBy(const Blob& message) {
    Blob digest(size_t{Oracle::DIGESTSIZE});
    Oracle().CalculateDigest(digest.data(), message.data(), message.size());
    return digest;
}

const struct {
    const char* name;
    Blob (*oracle)(const Blob&);
} kHashes[] = {
    {"MD2", DigestBy<CryptoPP::Weak::MD2>},       {"MD4", DigestBy<CryptoPP::Weak::MD4>},
    {"MD5", DigestBy<CryptoPP::Weak::MD5>},       {"RIPEMD128", DigestBy<CryptoPP::RIPEMD128>},
    {"RIPEMD160", DigestBy<CryptoPP::RIPEMD160>}, {"SHA1", DigestBy<CryptoPP::SHA1>},
    {"SHA224", DigestBy<CryptoPP::SHA224>},       {"SHA256", DigestBy<CryptoPP::SHA256>},
    {"SHA384", DigestBy<CryptoPP::SHA384>},       {"SHA512", DigestBy<CryptoPP::SHA512>},
};

TEST_F(Hashes, AgreeWithAnotherLibraryAtEveryLengthWhenReused) {
    for (const auto& row : kHashes) {
        const auto hash = HashReg::CreateHashAlg(row.name);
        // The range covers each fill of the last block, including the steps from 55 to 56 bytes
        // (64-byte blocks) and 111 to 112 (128-byte blocks), where the padding spills into another
        // block.
        for (size_t size = 0; size < 400; ++size) {
            const Blob message = Noise(size);
            hash->Reset();
            ASSERT_EQ(ProcessInOddPieces(*hash, message), row.oracle(message)) << row.name << ", " << size;
        }
    }
}

TEST_F(Hashes, Sha256IsTheSameWithoutTheProcessorsInstructions) {
    struct Portable : md::Sha256Design {
        static void Compress(State& state, const uint8_t* block) { CompressPortably(state, block); }
    };
    const Blob message = Noise(5000);
    EXPECT_EQ(md::MerkleDamgard<Portable>().Process(message), DigestBy<CryptoPP::SHA256>(message));
}

}  // namespace
}  // namespace tul
