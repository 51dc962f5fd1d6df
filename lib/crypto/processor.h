#pragma once

/// Defined where the compiler can emit the x86 AES and SHA instructions for single functions.
#if defined(__x86_64__) && defined(__GNUC__)
#define TUL_X86_CRYPTO 1
#endif

namespace tul {

/// What the processor that runs this program offers, as far as this build can use it.
bool HasAesInstructions();
bool HasShaInstructions();

}  // namespace tul
