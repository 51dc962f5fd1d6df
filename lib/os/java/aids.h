#pragma once

#include <string_view>

#include "lib/pkcs15/card_files.h"

namespace tul {

/// Application identifiers, in hexadecimal.
namespace aid {
inline constexpr std::string_view Pkcs15 = pkcs15::kApplicationId;
inline constexpr std::string_view GemSafe = "A0000000180A000001634200";
inline constexpr std::string_view ActivIdentity = "A0000000790300";
inline constexpr std::string_view IasApplication = "E828BD080FD2500000040301";
inline constexpr std::string_view IasGenericApplication = "E828BD080FD25047656E65726963";
}  // namespace aid

/// GET PROPERTIES of the ActivIdentity applet: it answers once that applet is selected, with its PIN lengths and
/// the properties of its key.
inline constexpr std::string_view kActivIdentityGetProperties = "8056000000";

/// An applet as the card manager knows it.
struct AppletAIDs {
    std::string_view package;
    std::string_view instance;  ///< Also the AID of the applet's class. Empty for a library.
};

namespace applet {
inline constexpr AppletAIDs Zr{"d276000098", "d276000098000000"};
inline constexpr AppletAIDs FinEID{"A000000063", "A000000063000000"};
inline constexpr AppletAIDs Aet{"A00000006302", aid::Pkcs15};
inline constexpr AppletAIDs Raak{"F14E45544944535953434E47", "F14E45544944535953434E4701"};
inline constexpr AppletAIDs Ias{"A00000007701", "A000000077010800070000FE"};
inline constexpr AppletAIDs Piv{"A000000308", "A000000308000010000100"};
}  // namespace applet

}  // namespace tul
