#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "lib/core/blob.h"
#include "lib/os/java/applet_images.h"
#include "lib/os/java/applet_keys.h"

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

/// The memory sizes, in bytes and the largest first, that the token manager offers to reserve for a profile's files.
inline constexpr uint32_t kUsualMemorySizes[] = {21504, 14336, 12288, 10240};

/// The TripleDES keys of a Java card, as the module states them and the token manager offers them: of two parts, or
/// of two or three, the shorter first. The Java tokens make and offer DES keys of kDESBytes alone.
inline constexpr size_t kOfferedTwoKeyDES3Bytes[] = {kTwoKeyDES3Bytes};
inline constexpr size_t kOfferedAnyDES3Bytes[] = {kTwoKeyDES3Bytes, kThreeKeyDES3Bytes};
inline constexpr KeyLimits kTwoKeyDES3Keys{.des3Bytes = SizeRange{kTwoKeyDES3Bytes, kTwoKeyDES3Bytes},
                                           .offeredDES3Bytes = kOfferedTwoKeyDES3Bytes};
inline constexpr KeyLimits kAnyDES3Keys{.des3Bytes = SizeRange{kTwoKeyDES3Bytes, kThreeKeyDES3Bytes},
                                        .offeredDES3Bytes = kOfferedAnyDES3Bytes};

/// What differs by the type of a Java card. A type without a row of its own takes the defaults.
struct JavaCardTypeTraits {
    int32_t cardType = java_type::Unknown;
    /// In hexadecimal.
    std::string_view cardManagerAID = "A000000003000000";
    /// The keys of our applet on a card of this type: the RSA keys, and those with the applet's EC keys.
    KeyLimits keys = applet_keys::RSALimits(applet_keys::kRSABits, applet_keys::kOfferedRSABits);
    KeyLimits keysWithEC = applet_keys::WithECKeys(keys);
    /// Whether the library refuses an RSA key of more than 1024 bits before it asks the card.
    bool refusesRSAOver1024 = false;
    /// Whether the applet has EC keys on it when its version has them.
    bool takesECKeys = true;
    /// Whether its TripleDES keys may have three parts, not only two.
    bool hasThreeKeyTripleDES = false;
    std::span<const uint32_t> memorySizes = kUsualMemorySizes;
    /// The build of the zr applet that its own layout and PKCS#15 go on with.
    const AppletImage* zrImage = &image::ZrApplet21;
    /// The build of the FINEID applet for it.
    const AppletImage* finEIDImage = &image::FinEIDApplet;
    /// The manufacturer that its PKCS#15 profile names where the applet names none.
    std::string_view pkcs15Manufacturer = "IBM";
    /// Whether the PKCS#15 profile goes on with JavaCardOS::Install_PKCS15_Infineon instead.
    bool installsInfineonPKCS15 = false;
    /// Whether its PKCS#15 token opens no secure channel, and makes no directory file larger than it has to be.
    bool isLimited = false;

    /// Its secret keys, read by the module and the token manager alike: the TripleDES part of a KeyLimits.
    constexpr const KeyLimits& SecretKeys() const { return hasThreeKeyTripleDES ? kAnyDES3Keys : kTwoKeyDES3Keys; }

    /// The keys that a token on the card offers, by whether its applet makes EC keys.
    constexpr const KeyLimits& Keys(bool withECKeys) const { return withECKeys ? keysWithEC : keys; }
};

/// The row of that type.
const JavaCardTypeTraits& JavaCardTypeTraitsOf(int32_t cardType);

/// What a card answers with while it has the FinEID applet, in hexadecimal.
inline constexpr std::string_view kFinEIDHistoricalBytes = "806201515646696e454944";

/// The type of the card with exactly these historical bytes, else java_type::Unknown.
int32_t LookupJavaCardType(const Blob& historicalBytes);

/// The name of the first card of that type, which need not be the card at hand. Default token labels are made from it.
std::string_view JavaCardTypeName(int32_t cardType);

}  // namespace tul
