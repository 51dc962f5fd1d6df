#include "platform/thread_error.h"

#include <windows.h>

namespace platform {

void MarkCancelledByUser() {
    constexpr DWORD kCancelledByUser = 0x8010006E;  // SCARD_W_CANCELLED_BY_USER
    SetLastError(kCancelledByUser);
}

}  // namespace platform
