#pragma once

#include "lib/crypto/mode/block_cipher_mode.h"

namespace tul {

// The modes of NIST SP 800-38A. The feedback of CFB and the counter of CTR are a whole block.
std::unique_ptr<IBlockCipherMode> CreateECBMode();
std::unique_ptr<IBlockCipherMode> CreateCBCMode();
std::unique_ptr<IBlockCipherMode> CreateCFBMode();
std::unique_ptr<IBlockCipherMode> CreateOFBMode();
std::unique_ptr<IBlockCipherMode> CreateCTRMode();

}  // namespace tul
