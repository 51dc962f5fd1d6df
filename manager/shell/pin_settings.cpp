/*
 * Reads the machine's PIN settings and asks the reader of a token whether it can take a PIN by
 * itself. Both answers are plain values, and neither function keeps state between calls.
 */
#include "manager/shell/pin_settings.h"

#include "lib/cards/configuration.h"
#include "lib/cards/token/scard_token.h"
#include "manager/shell/token.h"

namespace manager {
namespace {

// The feature list of PC/SC part 10: a tag, a length and a control code for each feature.
constexpr size_t kFeatureSize = 6;
// Room for one entry for each value of the one-byte tag: 256 * 6 = 1536 bytes.
constexpr size_t kFeatureListSize = 256 * kFeatureSize;
constexpr uint8_t kVerifyPinStart = 1;
constexpr uint8_t kVerifyPinFinish = 2;
constexpr uint8_t kVerifyPinDirect = 6;

}  // namespace

PinSettings ReadPinSettings() {
    // Only the value 1 turns the rules on; a missing value or 2 leaves them off.
    PinSettings settings{.usePinRules = tul::ReadRegistryDword("USE_PIN_RULES") == 1u};
    if (tul::ReadRegistryString("KLVR_HOME")) {
        settings.usePinpad = tul::ReadRegistryBool("USE_PINPAD").value_or(false);
        settings.pinType = static_cast<PinEntryMode>(tul::ReadRegistryDword("PIN_TYPE").value_or(0));
    }
    return settings;
}

PinPadLevel ProbePinPad(const tzToken& token) {
    const tul::SCardToken* profile = token.GetProfile();
    const tul::CardHandle card = profile ? profile->GetCardAccess().GetCardHandle() : nullptr;
    if (!card) return PinPadLevel::None;

    Blob features(kFeatureListSize);
    const auto size = card->GetFeatures(features);
    // Without an answer the list is emptied, so the loop never runs and the level stays None.
    features.resize(size ? size.value : 0);

    // The last entry decides.
    PinPadLevel level = PinPadLevel::None;
    for (size_t i = 0; i < features.size(); i += kFeatureSize) {
        if (features[i] == kVerifyPinStart || features[i] == kVerifyPinFinish) level = PinPadLevel::StartAndFinish;
        if (features[i] == kVerifyPinDirect) level = PinPadLevel::Direct;
    }
    return level;
}

}  // namespace manager
