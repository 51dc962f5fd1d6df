#include "lib/crypto/stream/arc4.h"

#include <numeric>

namespace tul {

ARC4::ARC4() : SoftwareCipher({"ARC4", CreateARC4, {.min = 1, .max = 256, .step = 1}}) {}

// Key bytes 1, 2, 3 give j = 0+0+1 = 1, then 1+0+2 = 3, since the first swap put 0 into s[1]. The
// modulo repeats short keys and relies on the minimum length of 1.
void ARC4::ExpandKey(const Blob& key) {
    auto& s = permutation_;
    std::iota(s.begin(), s.end(), uint8_t{0});
    uint8_t j = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        j = static_cast<uint8_t>(j + s[i] + key[i % key.size()]);
        std::swap(s[i], s[j]);
    }
    indices_.fill(0);
}

void ARC4::Process(const uint8_t* in, uint8_t* out, size_t count) {
    RequireKey("Process");
    auto& s = permutation_;
    // References, so the next call continues the keystream; uint8_t wraps from 255 to 0.
    uint8_t &i = indices_[0], &j = indices_[1];
    for (size_t n = 0; n < count; ++n) {
        j += s[++i];
        std::swap(s[i], s[j]);
        out[n] = in[n] ^ s[(s[i] + s[j]) % s.size()];
    }
}

std::unique_ptr<IStreamCipher> CreateARC4() {
    return tulnew<ARC4>();
}

}  // namespace tul
