#pragma once

#include <cstddef>
#include <cstdint>

#include "lib/crypto/processor.h"

#ifdef TUL_X86_CRYPTO
/// One AES block with `rounds + 1` round keys in the order of their use. Only for processors with `HasAesInstructions`.
namespace tul::bc::x86 {

void EncryptAes(const uint32_t* roundKeys, size_t rounds, const uint8_t* in, uint8_t* out);
void DecryptAes(const uint32_t* roundKeys, size_t rounds, const uint8_t* in, uint8_t* out);

}  // namespace tul::bc::x86
#endif
