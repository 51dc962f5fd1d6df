#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// The whole file at `path`, which every Micardo card reads by the size under 85 in its control information's
/// template 6F. Information without that template throws OutOfRangeException; a refused read "error read binary".
Blob ReadMicardoFile(SCardOS& os, const Blob& path);

/// Sends a PSO or INTERNAL AUTHENTICATE with Le 00 and gives the card's answer; a refusal is thrown as `what` with
/// the status word.
Blob PerformMicardoOperation(ISCardAccess& card, std::string_view header, const Blob& data, std::string_view what,
                             std::string_view where);

}  // namespace tul
