#pragma once

#include <cstdint>

#include "lib/core/blob.h"

/// The value in big-endian two's complement.
tul::Blob int2blob(int32_t value);

/// The DER of an INTEGER.
tul::Blob int2coder(int32_t value);

/// The value of an INTEGER with one to four contents octets. Anything else throws tul::SmartcardException.
int32_t coder2int(tul::ByteView der);
