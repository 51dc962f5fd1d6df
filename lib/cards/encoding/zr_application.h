#pragma once

#include <cstdint>
#include <string_view>

// Where the zr profile lies on the cards whose installers put it in an application DF of its own.

namespace tul {

/// The name of the zr profile's application DF, on STARCOS and CardOS cards alike.
inline constexpr std::string_view kZrApplicationId = "D276000098C00000";
/// Its file id.
inline constexpr uint16_t kZrApplicationDF = 0x2000;
/// The name of the KLVD application, which holds a zr profile on ACOS and CardOS V4 cards.
inline constexpr std::string_view kKlvdApplicationId = "A000000341000001";

}  // namespace tul
