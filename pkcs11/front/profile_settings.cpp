/*
 * Translates token profile kinds to names and back, and turns the stored settings into the request
 * that C_InitToken installs. The two name tables are separate: one is indexed by the numeric code
 * of the kind, the other pairs the spellings of the PROFILE setting with their kinds.
 */
#include "pkcs11/front/profile_settings.h"

#include <algorithm>

#include "lib/cards/pin/default_pins.h"

namespace PKCS11 {
namespace {

using tul::TokenProfileType;

constexpr uint32_t kDefaultUserPinRetries = 3;

/// In the order of the codes.
constexpr std::string_view kProfileKindNames[] = {
    "EMPTY",
    "CORPORATE",
    "CNS",
    "GDO",
    "ZREC",
    "SIGG",
    "CAC",
    "MICARDOEC",
    "STARCOS",
    "NETKEY",
    "ACOS_ZR_RSA_ECC",
    "PKCS15",
    "ACTIVIDENTITY",
    "FINEID",
    "PKCS15_AET",
    "QV_MINIDRIVER",
    "KLVD",
    "RAAK_MINIDRIVER",
    "IAS",
    "PIV",
    "GEMSAFE",
};

// The spellings differ from the table above: the kind that is ACOS_ZR_RSA_ECC there is "ACOS RSA
// and ECC" here.
constexpr std::pair<std::string_view, TokenProfileType> kConfigurableProfiles[] = {
    {"CNS", TokenProfileType::CNS},
    {"PKCS15", TokenProfileType::PKCS15},
    {"FINEID", TokenProfileType::FinEID},
    {"PIV", TokenProfileType::PIV},
    {"ACOS RSA and ECC", TokenProfileType::AcosZrRsaEcc},
};

}  // namespace

std::string_view ProfileKindName(TokenProfileType kind) {
    const auto code = static_cast<size_t>(kind);
    // The last name, GEMSAFE, has code 20, so a kind with code 21 or more gives "UNKNOWN" instead
    // of a read past the table.
    return code < std::size(kProfileKindNames) ? kProfileKindNames[code] : "UNKNOWN";
}

TokenProfileType ProfileKindByName(std::string_view name) {
    for (size_t code = 0; code < std::size(kProfileKindNames); ++code) {
        // The index is the code, so a name put in the wrong place would yield another kind.
        if (kProfileKindNames[code] == name) return static_cast<TokenProfileType>(code);
    }
    return TokenProfileType::Unknown;
}

TokenProfileType ConfiguredProfile() {
    const auto setting = tul::ReadRegistryString("PROFILE");
    for (const auto& [name, kind] : kConfigurableProfiles) {
        if (setting == name) return kind;
    }
    // A text outside the table falls back to Corporate, not to Unknown. "CORPORATE" is not in the
    // table either and gets here the same way.
    return TokenProfileType::Corporate;
}

ProfileRequest ConfiguredRequest(const tul::Blob& pin, const std::string& label) {
    const uint32_t retries = tul::ReadRegistryDword("USER_PIN_RETRY_COUNTER").value_or(kDefaultUserPinRetries);
    return {.caller = ProfileRequest::Caller::InitToken,
            .kind = ConfiguredProfile(),
            .cardPin = pin,
            .soPin = pin,
            .userPin = tul::DefaultUserPin(),
            .label = label,
            .userPinRetries = static_cast<uint16_t>(retries)};
}

std::string LabelText(const CK_UTF8CHAR* label) {
    // The search stops after 32 bytes, so the label needs no terminating zero.
    return {label, std::find(label, label + sizeof CK_TOKEN_INFO::label, 0)};
}

}  // namespace PKCS11
