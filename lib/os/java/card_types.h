#pragma once

#include <cstdint>
#include <string_view>

#include "lib/core/blob.h"

namespace tul {

/// The kinds of Java card that some code treats differently. The table knows more.
namespace java_type {
inline constexpr int32_t Unknown = 0;
inline constexpr int32_t Jcop21 = 17;
inline constexpr int32_t JIdMark = 21;
inline constexpr int32_t InfineonJcx36 = 33;
inline constexpr int32_t Gemalto = 48;
inline constexpr int32_t GemaltoEmv = 49;
inline constexpr int32_t GemaltoGx4 = 50;
inline constexpr int32_t SmartCafe20 = 66;
inline constexpr int32_t SetCard = 80;
inline constexpr int32_t Cosmo54 = 81;
inline constexpr int32_t FinEID = 82;  ///< In no row: the installers of that applet give it to a card.
inline constexpr int32_t Cosmo70 = 83;
inline constexpr int32_t Cosmopolic = 84;
inline constexpr int32_t Tarn = 85;
inline constexpr int32_t CardLogix = 86;
inline constexpr int32_t Drvt = 89;
inline constexpr int32_t Morpho = 90;
inline constexpr int32_t Raak = 91;
inline constexpr int32_t InfineonSle66 = 93;
inline constexpr int32_t SmartCafe50 = 94;
}  // namespace java_type

/// What a card answers with while it has the FinEID applet, in hexadecimal.
inline constexpr std::string_view kFinEIDHistoricalBytes = "806201515646696e454944";

/// The type of the card with exactly these historical bytes, else java_type::Unknown.
int32_t LookupJavaCardType(const Blob& historicalBytes);

/// The name of the first card of that type, which need not be the card at hand. Default token labels are made from it.
std::string_view JavaCardTypeName(int32_t cardType);

}  // namespace tul
