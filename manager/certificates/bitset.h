#pragma once

#include <cstdint>
#include <vector>

#include "lib/core/blob.h"

/// The named bits of a BIT STRING. Bit number 0 is the most significant bit of the first byte.
using zrBitset = std::vector<uint8_t>;

void zrBitsetSet(zrBitset& set, size_t bit);
bool zrBitsetTest(const zrBitset& set, size_t bit);
bool zrBitsetIsEmpty(const zrBitset& set);

/// The contents of the DER BIT STRING, which has no zero bits at its end. Throws tul::Exception if no bit is set.
tul::Blob zrBitset2blob(const zrBitset& set);

/// Replaces the set by the contents of a BIT STRING, less its unused bits. Contents without a data byte throw
/// tul::Exception and leave the set alone; more than 8 unused bits throw std::out_of_range once the set is filled.
void zrBlob2bitset(tul::ByteView contents, zrBitset& set);
