#include "manager/families/cns/gemalto.h"

#include "lib/core/conversions.h"
#include "lib/os/java/gem_cns_os.h"
#include "lib/tokens/cns/cns_settings.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "manager/dialogs/key_entry.h"
#include "manager/dialogs/profile_forms.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

using Field = ProfileField;

constexpr auto kWrongKey = "Wrong Triple DES key";

/// The key from its hexadecimal text, or empty.
Blob KeyFromText(const Blob& text) {
    try {
        return tul::hex2blob(std::string(text.begin(), text.end()));
    } catch (const tul::Exception&) {
        // A setting that is no hexadecimal gives no key.
        return {};
    }
}

PinLimits Limits(const tul::cns_applet_layout::Pin& pin) {
    return {pin.limits.min, pin.limits.max};
}

/// The rows of the key-pair dialog, by what the key is for.
constexpr auto kSignRole = "RSA Sign";
constexpr auto kFirstSignRole = "RSA Sign 1";
constexpr auto kSecondSignRole = "RSA Sign 2";
constexpr auto kCardSignRole = "RSA BSO_Kpri Sign";
constexpr auto kCardDecryptRole = "RSA BSO_Kpri Decrypt";
/// The size of the card maker's pairs, which the applet generates in their own objects.
constexpr auto kCardKeyBits = "1024";

}  // namespace

GemaltoCNSToken::GemaltoCNSToken(std::unique_ptr<tul::IToken> cardToken) : qvToken(std::move(cardToken)) {
    secretKeyFolder_.reset();
    SetParam("Profile", Translate("CNS profile"));
    Enable({Command::CreateTokenProfile}, When::Always);
    DisableRefusedCommands(tul::GemCNSProfile::kRefusedCalls);
    // The imports authenticate with the administration key that the profile's erasing has kept, as the module's do.
    if (const Blob key = tul::LoadCNSAdminKey(); !key.empty()) GetCNSProfile().SetAdminKey(key);
    EnableIf({Command::GenerateKeyPair}, [this] { return IsLoggedIn() && !GetKeyRoles().empty(); });
}

tul::GemCNSProfile& GemaltoCNSToken::GetCNSProfile() const {
    return GetCardTokenAs<tul::GemCNSProfile>();
}

KeyAlgorithmTable GemaltoCNSToken::GetKeyRoles() const {
    const std::vector<std::string> ownSizes = SizeTexts(tul::cns_applet_layout::kOfferedRSABits);
    tul::GemCNSProfile& profile = GetCNSProfile();
    KeyAlgorithmTable roles;
    const size_t own = profile.CountOtherKeys();
    if (own == 0) roles.insert(roles.end(), {{kFirstSignRole, ownSizes}, {kSecondSignRole, ownSizes}});
    if (own == 1) roles.push_back({kSignRole, ownSizes});
    if (!profile.HasBSOSignKey()) roles.push_back({kCardSignRole, {kCardKeyBits}});
    if (!profile.HasBSODecryptKey()) roles.push_back({kCardDecryptRole, {kCardKeyBits}});
    return roles;
}

ContainerNode* GemaltoCNSToken::GenerateKeyPair(const std::string& role, const std::string& bits) {
    const auto cardKey = [](uint8_t number, const char* container) {
        return KeyPairRole{.prepare = [number](tul::IKey& key) { key.SetParam(tul::KeyParam::KeyNumber, number); },
                           .usage = 0,
                           // The names by which the card keeps these containers when its objects are deleted.
                           .containerName = container};
    };
    if (role == kCardSignRole) {
        return GenerateContainer(tul::KeyKind::Private, bits,
                                 cardKey(tul::GemCNSProfile::kSignatureKey, "Signature Key Pair"));
    }
    if (role == kCardDecryptRole) {
        return GenerateContainer(tul::KeyKind::Private, bits,
                                 cardKey(tul::GemCNSProfile::kDecryptionKey, "Decryt Key Pair"));
    }
    if (role == kSignRole || role == kFirstSignRole || role == kSecondSignRole) {
        return GenerateContainer(tul::KeyKind::Private, bits, {.usage = tul::key_usage::Sign});
    }
    Fail("Unknown algorithmus!");
    return nullptr;
}

GemaltoCNSItemData::GemaltoCNSItemData(tzObject& node, ObjectTree& tree) : qvItemData(node, tree) {
    UseKeyCommands().options.keyPairAlgorithms = [this] {
        const auto* token = dynamic_cast<const GemaltoCNSToken*>(GetToken());
        return token ? token->GetKeyRoles() : KeyAlgorithmTable();
    };
}

bool GemaltoCNSItemData::CreateTokenProfile() {
    return GemaltoCNSProfileCreation(*this).Run();
}

bool GemaltoCNSProfileCreation::HasProfile() {
    if (!GetSlot().GetToken() && !GetSlot().OpenToken()) return false;
    return dynamic_cast<GemaltoCNSToken*>(GetSlot().GetToken()) != nullptr;
}

ProfileCreation::Step GemaltoCNSProfileCreation::AskEraseSecret(Blob& secret) {
    Blob text;
    if (const Step step = AskSecret("Input hexadecimal the 3DES EXT-AUTH Key (BSO_ROOT_KAUT)", text);
        step != Step::GoOn) {
        return step;
    }
    secret = KeyFromText(text);
    return secret.empty() ? Fail(kWrongKey) : Step::GoOn;
}

void GemaltoCNSProfileCreation::Erase(const Blob& secret) {
    dynamic_cast<tul::GemCNSProfile&>(GetSlot().GetToken()->GetCardToken()).Erase_Profile(secret);
    // The module finds the key here. It is only kept once the card has taken it, so a typo keeps the right one.
    static_cast<void>(tul::StoreCNSAdminKey(secret));
}

ProfileCreation::Step GemaltoCNSProfileCreation::AskParameters() {
    const CreateProfileDlgWithKey form({.profiles = {kCnsProfile},
                                        .serialMaxLength = 16,
                                        // In hexadecimal digits.
                                        .keyLength = 2 * tul::cns_applet_layout::kAdminKeySize,
                                        .soPin = Limits(tul::cns_applet_layout::kSoPin),
                                        .userPin = Limits(tul::cns_applet_layout::kUserPin),
                                        .checkSerialNumber = true});
    std::optional<ProfileEntries> entries = GetPrompts().GetDialogs().AskProfile(form);
    if (!entries) return Step::Cancelled;
    key_ = KeyFromText((*entries)[Field::CardKey]);
    if (key_.empty()) return Fail(kWrongKey);
    entries_ = std::move(*entries);
    return Step::GoOn;
}

void GemaltoCNSProfileCreation::Install() {
    // Not on the Tarn card, whose applet runs on a plain Java card.
    CreateCardOS<tul::GemCNSOS>()->Write_CNSProfile(key_, key_, entries_[Field::UserPin], entries_[Field::SOPin],
                                                    Blob(entries_.Text(Field::Label)), entries_[Field::SerialNumber]);
}

}  // namespace manager
