/*
 * Gives a Java card an empty PKCS#15 profile through the steps that ProfileCreation declares.
 * Prepare examines the card and leaves its type and whether it has a profile in members; it has to
 * come before AskParameters, which takes the memory sizes from that type. AskParameters fills
 * parameters_, and Install hands them to the card. Each step that works on the card creates its
 * own card OS object, so between steps the state lives in these members alone.
 */
#include "manager/families/java/profile_creation.h"

#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "manager/dialogs/profile_forms.h"
#include "manager/libext/named_event.h"
#include "platform/clock.h"

namespace manager {
namespace {

using tul::JavaCardOS;

/// Another program holds it while it registers the certificates of a card.
constexpr char kRegistrationEvent[] = "djltbhFbhz8446";
// Together with the pause this bounds the wait: 20 polls of 5 seconds are 100 seconds, after which
// the work goes on even if the event still exists.
constexpr int kRegistrationPolls = 20;
constexpr std::chrono::seconds kPauseBeforePoll{5};

/// For both PINs.
constexpr PinLimits kPinLimits{6, 16};

/// In bytes, the largest first.
std::vector<uint32_t> MemorySizes(int32_t cardType) {
    const std::span<const uint32_t> offered = tul::JavaCardTypeTraitsOf(cardType).memorySizes;
    std::set<uint32_t, std::greater<>> sizes(offered.begin(), offered.end());
    // A configured size joins the offered ones. Zero or no setting adds nothing, and the set drops
    // a duplicate: with 40000 and 80000 offered and 60000 configured, the list is 80000, 60000,
    // 40000.
    if (const uint32_t size = tul::ConfiguredMemorySize().value_or(0)) sizes.insert(size);
    return {sizes.begin(), sizes.end()};
}

}  // namespace

void JavaProfileCreation::WaitForCertificateRegistration() {
    const NamedEvent registration(kRegistrationEvent);
    // Without the event there is neither a pause nor a progress window.
    if (!registration.Open()) return;
    const ProgressWindow progress(GetPrompts(), ProgressWindow::kDefaultSeconds, "Register certificates is runnung.");
    for (int poll = 0; poll < kRegistrationPolls; ++poll) {
        platform::Clock::Get().Sleep(kPauseBeforePoll);
        if (!registration.Open()) return;
    }
}

ProfileCreation::Step JavaProfileCreation::Prepare() {
    WaitForCertificateRegistration();
    const std::unique_ptr<JavaCardOS> cardOS = GetSlot().CreateCardOSAs<JavaCardOS>();
    if (!cardOS) return Fail(GetSlot().IsTokenPresent() ? kUnsupportedFunction : kTokenNotPresent);
    // Comes before the transport key and the erasure, so a missing applet image stops the work
    // while the card is still unchanged.
    cardOS->CheckAppletImages(tul::TokenProfileType::PKCS15);

    cardType_ = cardOS->GetCardType();
    // Only the card's word that it holds no profile of ours skips the erasure.
    hasProfile_ = cardOS->GetTokenProfileTypeStrictly() != tul::TokenProfileType::Unknown;
    // The card manager is tried just for a card without a profile. If it can be selected, the card
    // needs no transport key.
    if (hasProfile_ || cardOS->SelectCardManagerApplet()) return Step::GoOn;

    const Blob digits =
        GetPrompts().AskText({.caption = "Pre-personalization",
                              .message = "Input transport key (hexadecimal) to pre-personalize the card",
                              .masked = true});
    // Empty input counts as cancelling; nothing has been written to the card by then.
    if (digits.empty()) return Step::Cancelled;
    cardOS->prePersonalize(tul::hex2blob(tul::AsText(digits)), false);
    return Step::GoOn;
}

void JavaProfileCreation::Erase(const Blob& secret) {
    CreateCardOS<JavaCardOS>()->Erase_zrProfile(secret);
}

ProfileCreation::Step JavaProfileCreation::AskParameters() {
    const std::optional<ProfileEntries> entries =
        GetPrompts().GetDialogs().AskProfile(MireldaCreateProfileDlg({.profiles = {kPkcs15Profile},
                                                                      .memorySizes = MemorySizes(cardType_),
                                                                      .soPin = kPinLimits,
                                                                      .userPin = kPinLimits,
                                                                      .usePinRules = true}));
    if (!entries) return Step::Cancelled;

    // The user is not asked for this PIN; the two from the form follow.
    parameters_.cardPin = tul::ManagerCardPin();
    parameters_.soPin = (*entries)[ProfileField::SOPin];
    parameters_.userPin = (*entries)[ProfileField::UserPin];
    parameters_.label = entries->Text(ProfileField::UserName);
    // The same 6 to 16 that the form enforces, so the profile's rules agree with the PINs entered
    // there.
    parameters_.userPinLength = parameters_.soPinLength = {kPinLimits.minimum, kPinLimits.maximum};
    parameters_.userPinRetries = RetryCounter("USER_PIN_RETRY_COUNTER", parameters_.userPinRetries);
    parameters_.soPinRetries = RetryCounter("SO_PIN_RETRY_COUNTER", parameters_.soPinRetries);
    parameters_.memorySize = entries->Number(ProfileField::MemorySize);
    return Step::GoOn;
}

void JavaProfileCreation::Install() {
    CreateCardOS<JavaCardOS>()->Install_PKCS15OfType(parameters_);
}

}  // namespace manager
