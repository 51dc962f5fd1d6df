#pragma once

#include <array>
#include <cstdint>

#include "lib/crypto/processor.h"

#ifdef TUL_X86_CRYPTO
namespace tul::md::x86 {

/// One SHA-256 compression. Only for processors with `HasShaInstructions`.
void CompressSha256(std::array<uint32_t, 8>& state, const uint8_t* block);

}  // namespace tul::md::x86
#endif
