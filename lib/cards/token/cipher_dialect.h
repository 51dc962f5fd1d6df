#pragma once

#include <cstddef>

namespace tul {

/// How one block is got through a card's encipher and decipher commands.
struct CipherDialect {
    /// A card that removes a padding is sent a second block, which holds one.
    enum class Deciphering { None, OneBlock, WithPaddingBlock, WithChainedPaddingBlock };

    size_t cryptogramOffset = 0;  ///< The bytes that the card puts before a cryptogram.
    Deciphering deciphering = Deciphering::OneBlock;
};

}  // namespace tul
