#pragma once

#include <functional>

#include "lib/cards/encoding/zr_application.h"
#include "lib/cards/os/card_os.h"
#include "lib/pkcs15/card_files.h"

namespace tul::starcos {

/// Every PIN of a StarCOS card fills a field of 8 bytes.
inline constexpr size_t kPinFieldSize = 8;

/// The zr application.
inline constexpr std::string_view kZrAid = kZrApplicationId;
inline constexpr std::string_view kPkcs15Aid = pkcs15::kApplicationId;

/// The zr profile if its application selects; otherwise what `pkcs15` finds, or Unknown if that throws.
TokenProfileType ProbeProfile(ISCardOS& os, const std::function<TokenProfileType()>& pkcs15);

/// Whether the card holds the zr or the PKCS#15 application, the profiles that its probe knows. Unlike the probe, it
/// throws the error of a card that answers with one, for such a card may well hold a profile.
bool HoldsProfile(ISCardOS& os);

/// The profile that the card holds, Empty only on the card's word that it has neither application. Before a card is
/// erased or written over: a card that fails a command of the probe throws its error, or "error select AID" where the
/// probe has found no profile in an application that the card has just shown.
TokenProfileType HeldProfile(ISCardOS& os, std::string_view where);

}  // namespace tul::starcos
