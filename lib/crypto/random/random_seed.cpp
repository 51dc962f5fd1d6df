/*
 * Condenses 288 bytes from the platform's entropy source into a 20-byte SHA-1 digest, and throws
 * when the source reports failure.
 */
#include "lib/crypto/random/random_seed.h"

#include "lib/core/exceptions.h"
#include "lib/crypto/hash/sha1.h"
#include "platform/entropy.h"

namespace tul {

Blob RandomSeed::GetSeed() {
    return md::SHA1().Process(Collect());
}

Blob RandomSeed::Collect() {
    constexpr size_t kCollectedSize = 288;
    Blob collected(kCollectedSize);
    if (!platform::Entropy::Get().Fill(collected)) throw RuntimeException("no entropy", "RandomSeed::Collect");
    return collected;
}

}  // namespace tul
