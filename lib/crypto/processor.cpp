/*
 * Asks the processor through CPUID which instructions it has, once, at the first call, and answers
 * later calls from the stored result. In a build without TUL_X86_CRYPTO nothing is asked and both
 * answers are false.
 */
#include "lib/crypto/processor.h"

#ifdef TUL_X86_CRYPTO
#include <cpuid.h>
#endif

namespace tul {
namespace {

struct Features {
    bool aes = false;
    bool sha = false;
};

Features Detect() {
    Features features;
#ifdef TUL_X86_CRYPTO
    constexpr unsigned kFeatureLeaf = 1, kExtendedFeatureLeaf = 7;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(kFeatureLeaf, &eax, &ebx, &ecx, &edx)) return features;
    features.aes = (ecx & bit_AES) != 0;
    const bool hasShuffles = (ecx & bit_SSE4_1) != 0;
    // This query overwrites all four registers, so the bits of leaf 1 are read first.
    features.sha = hasShuffles && __get_cpuid_count(kExtendedFeatureLeaf, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA);
#endif
    return features;
}

const Features& Detected() {
    static const Features features = Detect();
    return features;
}

}  // namespace

bool HasAesInstructions() {
    return Detected().aes;
}

bool HasShaInstructions() {
    return Detected().sha;
}

}  // namespace tul
