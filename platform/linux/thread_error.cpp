/*
 * Does nothing on Linux, so callers need no platform check.
 */
#include "platform/thread_error.h"

namespace platform {

void MarkCancelledByUser() {}

}  // namespace platform
