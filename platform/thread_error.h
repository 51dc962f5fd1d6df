#pragma once

namespace platform {

/// Leaves the sign by which a caller of the module on Windows tells that the user cancelled a prompt: the thread's last
/// error SCARD_W_CANCELLED_BY_USER. Elsewhere there is no such sign, and this does nothing.
void MarkCancelledByUser();

}  // namespace platform
