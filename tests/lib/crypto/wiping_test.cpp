/*
 * Runs each cipher and hash with two different secrets in memory that the test owns and compares
 * the object's bytes before and after destruction. If the destructor wipes the state, the images
 * left by the two secrets hardly differ.
 */
#include "lib/crypto/block/blowfish.h"
#include "lib/crypto/block/cast128.h"
#include "lib/crypto/block/des.h"
#include "lib/crypto/block/mars.h"
#include "lib/crypto/block/rc2.h"
#include "lib/crypto/block/rijndael.h"
#include "lib/crypto/block/serpent.h"
#include "lib/crypto/block/twofish.h"
#include "lib/crypto/hash/md2.h"
#include "lib/crypto/hash/sha2.h"
#include "lib/crypto/stream/arc4.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

/// The memory of an object that has absorbed a secret, just before and just after its destruction.
template <class T>
std::pair<Blob, Blob> MemoryOf(unsigned seed) {
    // The buffer outlives the object, so its bytes can still be read after the explicit destructor
    // call. It starts zeroed, so padding is alike in both runs.
    Blob memory(sizeof(T));
    T* object = new (memory.data()) T;
    if constexpr (std::is_base_of_v<IHashAlg, T>) {
        object->Write(test::Noise(256, seed));
    } else {
        object->SetRawKey(test::Noise(object->GetMaxKeySize(), seed));
    }
    const Blob alive = memory;
    object->~T();
    return {alive, memory};
}

size_t CountDifferences(const Blob& a, const Blob& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

template <class T>
class Wiping : public testing::Test {};

using Holders = testing::Types<bc::DES, bc::TripleDES, bc::Rijndael, bc::RC2, bc::CAST128, bc::BlowFish, bc::Mars,
                               bc::TwoFish, bc::Serpent, ARC4, md::MD2, md::SHA256, md::SHA512>;
TYPED_TEST_SUITE(Wiping, Holders);

TYPED_TEST(Wiping, LeavesNothingThatDependsOnTheSecret) {
    const auto first = MemoryOf<TypeParam>(1), second = MemoryOf<TypeParam>(2);
    // Proves that the secret was in the object at all; differing pointers alone could not account
    // for so many bytes.
    EXPECT_GT(CountDifferences(first.first, second.first), 2 * sizeof(void*));
    EXPECT_LE(CountDifferences(first.second, second.second), sizeof(void*));  // the address of one Blob's storage
}

}  // namespace
}  // namespace tul
