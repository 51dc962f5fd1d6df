#pragma once

// The PKCS#11 types and constants, with the widths and the alignment of this platform's ABI.
#include <p11-kit/pkcs11.h>
