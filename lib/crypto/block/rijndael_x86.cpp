/*
 * Runs one AES block through the processor's AES instructions: the first round key is XORed in,
 * then come `rounds - 1` full rounds and a last one without column mixing. Both directions walk
 * forward through the keys, four words a round.
 */
#include "lib/crypto/block/rijndael_x86.h"

#ifdef TUL_X86_CRYPTO
#include <wmmintrin.h>

namespace tul::bc::x86 {
namespace {

__m128i Load(const void* from) {
    return _mm_loadu_si128(static_cast<const __m128i*>(from));
}

}  // namespace

[[gnu::target("aes")]] void EncryptAes(const uint32_t* roundKeys, size_t rounds, const uint8_t* in, uint8_t* out) {
    __m128i state = _mm_xor_si128(Load(in), Load(roundKeys));
    for (size_t round = 1; round < rounds; ++round) state = _mm_aesenc_si128(state, Load(roundKeys + 4 * round));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_aesenclast_si128(state, Load(roundKeys + 4 * rounds)));
}

// The instructions compute the equivalent inverse cipher, so the encryption keys merely reversed
// would not do: the inner ones must also have passed the inverse column mixing.
[[gnu::target("aes")]] void DecryptAes(const uint32_t* roundKeys, size_t rounds, const uint8_t* in, uint8_t* out) {
    __m128i state = _mm_xor_si128(Load(in), Load(roundKeys));
    for (size_t round = 1; round < rounds; ++round) state = _mm_aesdec_si128(state, Load(roundKeys + 4 * round));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_aesdeclast_si128(state, Load(roundKeys + 4 * rounds)));
}

}  // namespace tul::bc::x86
#endif
