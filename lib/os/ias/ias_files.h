#pragma once

#include "lib/cards/os/card_os.h"

/// The files of an IAS-ECC application.
namespace tul::ias {

/// The security condition byte that stands for the user PIN, unless the application names another.
inline constexpr uint8_t kUsualAccessCondition = 0x17;

/// Creates a transparent file that takes `condition` for every change and, if it is private, for reading. A card that
/// refuses the parameters gets shorter ones, and then one byte in place of an empty file.
void CreateEF(ISCardOS& os, const Blob& fileId, uint16_t size, bool isPrivate,
              uint8_t condition = kUsualAccessCondition);

StatusWord DeleteCurrentEF(ISCardAccess& card);

}  // namespace tul::ias
