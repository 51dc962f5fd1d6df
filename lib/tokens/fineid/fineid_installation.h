#pragma once

#include "lib/os/java/java_card_os.h"

namespace tul {

/// Puts the FINEID applet on a Java card that has no profile, and generates its two keys. That takes the token, which
/// is why this is no member of the card OS. Any card but a Tarn gets FINEID's historical bytes, and is reset for it.
///
/// Of the parameters only the PINs, the serial number and the label count. They and the applet image are checked before
/// anything is sent. `secondPin`, of 6 to 8 bytes, becomes the signature PIN. After a failure the applet stays.
void Install_FinEID(JavaCardOS& os, const JavaProfileParameters& parameters, const Blob& secondPin);

/// The checks of Install_FinEID's PINs and serial number, for those who have to erase the card first.
void CheckFinEIDParameters(JavaCardOS& os, const JavaProfileParameters& parameters, const Blob& secondPin);

}  // namespace tul
