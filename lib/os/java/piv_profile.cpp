// JavaCardOS: installing the PIV applet.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/des.h"
#include "lib/os/java/applet_installer.h"
#include "lib/os/piv/piv_algorithms.h"
#include "lib/os/piv/piv_pins.h"

namespace tul {
namespace {

constexpr auto kWhere = "JavaCardOS::Install_PIV";
/// P2 is the key's reference.
constexpr auto kImportKey = "80B200";
constexpr uint16_t kPukRetries = 10;
constexpr size_t kSmallestSize = 4096;

Blob DecodeAdminKey(std::string_view text) {
    try {
        if (Blob key = hex2blob(text); des::IsTripleDESKey(key)) return key;
    } catch (const BadException&) {
        // Not hexadecimal.
    }
    throw SmartcardException("wrong TripleDES key", kWhere);
}

Blob PinBlocks(JavaCardOS& os, const JavaProfileParameters& parameters) {
    const auto lengths = [&](ProfileParameterKind kind) { return os.GetPinLengthRange(TokenProfileType::PIV, kind); };
    // Both PINs are filled, but only the user's block counts the filling in its length. The applet's own bound of the
    // user PIN is the same on every chip; the parameter check holds the PIN to what the token takes on this one.
    constexpr SizeRange kAppletUserPin{piv::kShortestGemaltoPin, piv::kLongestPin};
    return PinBlock(kAppletUserPin, parameters.userPinRetries, FilledPin(parameters.userPin, piv::kLongestPin, 0xFF)) +
           PinBlock(lengths(ProfileParameterKind::SOPin), kPukRetries, parameters.soPin) +
           FilledPin(parameters.soPin, piv::kLongestPin, 0xFF).slice(parameters.soPin.size()) +
           CardPinBlock(parameters.cardPin);
}

void ImportAdminKey(ISCardAccess& card, const Blob& key) {
    Blob header = hex2blob(kImportKey) + Blob{piv::reference::Administration};
    if (key.size() == 2 * des::kBlockSize) header[apdu::kP1] = piv::algorithm::TwoKeyTripleDES;
    Require(card.SendAPDU(header, Blob{0x00, static_cast<uint8_t>(key.size())} + key), "import key failed", kWhere);
}

}  // namespace

void JavaCardOS::CheckPIVParameters(const JavaProfileParameters& parameters, std::string_view adminKey) {
    DecodeAdminKey(adminKey);
    CheckPersonalizationParams(TokenProfileType::PIV, kWhere, FullCardPin(parameters.cardPin), parameters.soPin,
                               parameters.userPin, parameters.serialNumber, parameters.userPinRetries);
    if (parameters.withLibrary) throw SmartcardException("function not supported", kWhere);
}

void JavaCardOS::Install_PIV(const JavaProfileParameters& parameters, std::string_view adminKey) {
    CheckPIVParameters(parameters, adminKey);
    AppletInstaller installer(*this, image::PIVApplet, kWhere);

    // The applet takes only one personalisation, so it is loaded anew for each size.
    for (size_t size = AppletInstaller::UsableSize(parameters.memorySize);; size -= AppletInstaller::kSizeStep) {
        installer.Authenticate();
        installer.Load();
        const StatusWord status = installer.Personalize(AppletLayout::Piv, size, PinBlocks(*this, parameters));
        if (sw::IsSuccess(status)) break;
        installer.Remove();
        if (size < kSmallestSize + AppletInstaller::kSizeStep) installer.Fail(status);
    }
    installer.VerifyPin(piv::reference::Puk, FilledPin(parameters.soPin, piv::kLongestPin, 0xFF),
                        "verify SO PIN failed");
    ImportAdminKey(GetCardAccess(), DecodeAdminKey(adminKey));
}

}  // namespace tul
