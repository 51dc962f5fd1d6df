/*
 * Compresses one SHA-256 block with the x86 SHA instructions, four rounds per pass of the loop.
 * The state is rearranged into the register layout the instructions expect, run through sixteen
 * groups, added to its old value and put back in order. Load and Store accept unaligned addresses,
 * so callers need not align state or block.
 */
#include "lib/crypto/hash/sha256_x86.h"

#ifdef TUL_X86_CRYPTO
#include <immintrin.h>

#include "lib/crypto/hash/sha2_tables.h"

namespace tul::md::x86 {
namespace {

__m128i Load(const void* from) {
    return _mm_loadu_si128(static_cast<const __m128i*>(from));
}

void Store(void* to, __m128i value) {
    _mm_storeu_si128(static_cast<__m128i*>(to), value);
}

// Its own inverse: lanes (0, 1, 2, 3) become (1, 0, 3, 2), so it serves both on the way in and on
// the way out.
__m128i SwapNeighbours(__m128i words) {
    return _mm_shuffle_epi32(words, _MM_SHUFFLE(2, 3, 0, 1));
}

}  // namespace

[[gnu::target("sha,sse4.1")]] void CompressSha256(std::array<uint32_t, 8>& state, const uint8_t* block) {
    // The instructions want the working words as (a, b, e, f) and (c, d, g, h), first word in the highest lane.
    const __m128i abcd = Load(&state[0]), efgh = Load(&state[4]);
    // From the lowest lane up, the unpacking gives e, f, a, b and the swap f, e, b, a, which puts
    // a on top.
    const __m128i abefBefore = SwapNeighbours(_mm_unpacklo_epi64(efgh, abcd));
    const __m128i cdghBefore = SwapNeighbours(_mm_unpackhi_epi64(efgh, abcd));
    __m128i abef = abefBefore, cdgh = cdghBefore;

    const __m128i fromBigEndian = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    __m128i w[4];  // the last sixteen words of the schedule
#pragma GCC unroll 16
    for (std::size_t group = 0; group < 16; ++group) {
        __m128i& words = w[group % 4];
        if (group < 4) {
            words = _mm_shuffle_epi8(Load(block + 16 * group), fromBigEndian);
        } else {
            const __m128i newest = w[(group + 3) % 4];
            // For group 4 these are words 9 to 12, seven back from words 16 to 19.
            const __m128i sevenBack = _mm_alignr_epi8(newest, w[(group + 2) % 4], 4);
            const __m128i partial = _mm_sha256msg1_epu32(words, w[(group + 1) % 4]);
            words = _mm_sha256msg2_epu32(_mm_add_epi32(partial, sevenBack), newest);
        }
        const __m128i input = _mm_add_epi32(words, Load(&kSha256RoundConstants[4 * group]));
        // Two rounds yield the new abef, and the old abef serves as the new cdgh. So the variables
        // trade roles here, and the next line, with the upper two inputs, trades them back.
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, input);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_unpackhi_epi64(input, input));
    }

    abef = SwapNeighbours(_mm_add_epi32(abef, abefBefore));
    cdgh = SwapNeighbours(_mm_add_epi32(cdgh, cdghBefore));
    Store(&state[0], _mm_unpackhi_epi64(abef, cdgh));
    Store(&state[4], _mm_unpacklo_epi64(abef, cdgh));
}

}  // namespace tul::md::x86
#endif
