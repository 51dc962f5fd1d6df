#pragma once

// The PKCS#11 types and constants, with the widths and the alignment of this platform's ABI.
#include <p11-kit/pkcs11.h>

// Older versions of that header lack it.
#ifndef CKF_EC_ECPARAMETERS
#define CKF_EC_ECPARAMETERS (1UL << 22)
#endif
