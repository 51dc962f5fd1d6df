#include "manager/families/cns/v4_cns.h"

#include <bit>

#include "lib/cards/configuration.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "lib/core/private_key_info.h"
#include "lib/tokens/cns/v4_cns_keys.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "manager/families/cns/v4_cns_nodes.h"
#include "manager/libext/display_text.h"
#include "manager/shell/pin_settings.h"

namespace manager {
namespace {

using tul::KeyParam;

constexpr size_t kAuthenticationKeyBits = tul::cns_key_objects::kBits;

/// While no token has seen the key, HasAuthenticationKey asks the card when this is 0.
unsigned authenticationKeyQuestions = 0;
constexpr unsigned kAuthenticationKeyQuestionPeriod = 4;

/// Of a big-endian unsigned number.
size_t BitLength(const Blob& number) {
    size_t at = 0;
    while (at < number.size() && number[at] == 0) ++at;
    if (at == number.size()) return 0;
    return (number.size() - at - 1) * 8 + static_cast<size_t>(std::bit_width(number[at]));
}

}  // namespace

V4CNSzrToken::V4CNSzrToken(std::unique_ptr<tul::IToken> cardToken) : qvToken(std::move(cardToken)) {
    tul::V4CNSProfile& profile = GetCNSProfile();
    nodeShape_ = {.namedByRecord = true,
                  .containerMenu = {{Command::SetDefaultContainer, "&Set Default Container"},
                                    {Command::Delete, "&Delete Container"}},
                  .publicKeyMenu = {}};
    writesValueLength_ = false;
    SetParam("Profile", Translate("CNS profile"));
    // The PINs of the MF have fixed limits, whatever the token information says.
    SetParam("Maximum PIN Length", "");
    SetParam("Minimum PIN Length", "");
    AddPinLengthParams(tul::cns_pins::kUser.limits, tul::cns_pins::kUnblocking.limits);
    MoveParamsToEnd({"Free Card Memory (in Bytes)", "Cardholder Name"});
    profileClosed_ = profile.IsCNSProfileLocked();
    // A card that fails to tell may hold the key: its token is not shown without it.
    hasAuthenticationKey_ = profile.HasAuthenticationKeyStrictly();
    Enable({Command::CreateTokenProfile}, When::Always);
    Enable({Command::ImportCertificate, Command::UpdateData}, When::LoggedIn);
    // The records take key pairs from PKCS#12 files alone, and a new profile is what empties the card.
    Enable({Command::GenerateKeyPair, Command::DeleteAll}, When::Never);
}

tul::V4CNSProfile& V4CNSzrToken::GetCNSProfile() const {
    return GetCardTokenAs<tul::V4CNSProfile>();
}

std::string V4CNSzrToken::SystemKeyName(std::string_view setting) {
    std::string name = tul::ReadRegistryString(setting).value_or("");
    if (!name.empty()) return name;
    const std::string_view certificate = tul::CNSFileOf(tul::CNSObject::CardCertificate).name;
    return std::string(setting == certificate ? certificate : tul::cns_key_objects::kName);
}

bool V4CNSzrToken::ReadContainers() {
    if (!GetSystemContainer()) Attempt([this] { Add<V4CNSSystemContainer>(*this)->CreatePublicNodes(); });
    return qvToken::ReadContainers();
}

bool V4CNSzrToken::ReadDataObjects() {
    if (GetDataObjects().empty()) {
        Attempt([this] {
            tul::V4CNSProfile& profile = GetCNSProfile();
            const bool netlink = profile.GetV4CardOS().HasCNSDF();
            for (const tul::CNSFile& file : tul::CNSElementaryFiles()) {
                if (file.object != tul::CNSObject::Data) continue;
                if (netlink || tul::TreeOf(file) != tul::CNSTree::Netlink) Add<V4CNSzrSystemData>(*this, file);
            }
        });
    }
    return qvToken::ReadDataObjects();
}

std::unique_ptr<qvPrivateKey> V4CNSzrToken::MakePrivateKeyNode(size_t index) {
    return std::make_unique<V4CNSzrPrivateKey>(*this, index);
}

std::unique_ptr<qvPublicKey> V4CNSzrToken::MakePublicKeyNode(size_t privateKeyIndex) {
    return std::make_unique<V4CNSzrPublicKey>(*this, privateKeyIndex);
}

bool V4CNSzrToken::ReadSecretKeys() {
    if (GetSecretKeys().empty()) {
        Attempt([this] {
            tul::V4CNSProfile& profile = GetCNSProfile();
            for (size_t index = 0; index < profile.GetTokenKeyCount(); ++index) {
                tul::IKey& key = profile.GetTokenKey(index);
                if (dynamic_cast<tul::CNSSystemKey*>(&key) && key.GetParam(KeyParam::KeySize) != 0) {
                    Add<V4CNSSystemSecretKey>(*this, key);
                }
            }
        });
    }
    return qvToken::ReadSecretKeys();
}

V4CNSSystemContainer* V4CNSzrToken::GetSystemContainer() const {
    for (const auto& container : GetContainers()) {
        if (auto* system = dynamic_cast<V4CNSSystemContainer*>(container.get())) return system;
    }
    return nullptr;
}

bool V4CNSzrToken::HasAuthenticationKey() {
    if (!hasAuthenticationKey_ && authenticationKeyQuestions == 0) {
        hasAuthenticationKey_ = GetCNSProfile().HasAuthenticationKey();
    }
    authenticationKeyQuestions = (authenticationKeyQuestions + 1) % kAuthenticationKeyQuestionPeriod;
    return hasAuthenticationKey_;
}

CertificateNode* V4CNSzrToken::AddCertificate(const Blob& certificate) {
    std::string algorithm;
    const bool decoded = Attempt([&] {
        const std::unique_ptr<tul::IKey> key = tul::Certificate("X509", certificate).CreatePublicKey();
        const char* name = tul::KeyReg::GetName(key->GetCreatePointer());
        algorithm = name ? name : "";
    });
    if (!decoded) return nullptr;
    if (algorithm != "RSA") {
        Fail("Not supported algorithm");
        return nullptr;
    }
    return qvToken::AddCertificate(certificate);
}

tul::BlockCipherKeyInfoRecord V4CNSzrToken::NewSecretKeyInfo(const std::string& cipher, size_t bytes,
                                                             bool generated) const {
    constexpr size_t kDesBytes = 8;
    tul::BlockCipherKeyInfoRecord info = qvToken::NewSecretKeyInfo(cipher, bytes, generated);
    if (generated) {
        info.cipherName = bytes == kDesBytes ? "DES" : "TripleDES";
        info.label = info.cipherName + " key" + tul::createUUID();
    } else {
        info.label = cipher;
    }
    return info;
}

bool V4CNSzrToken::GenerateAuthenticationKeyPair() {
    return Attempt([this] {
        // The command is offered on the token's cached answer, which a card error makes "no key".
        if (GetCNSProfile().HoldsAuthenticationKey()) {
            hasAuthenticationKey_ = true;
            throw tul::SmartcardException("key exists already.", "V4CNSzrToken::GenerateAuthenticationKeyPair");
        }
        RequireCachedPin();
        WriteAuthenticationKey([this] { GetCNSProfile().GenerateAuthenticationKeyPair(); });
    });
}

void V4CNSzrToken::WriteAuthenticationKey(const std::function<void()>& write) {
    try {
        write();
    } catch (const tul::Exception&) {
        // The card deletes EF 3F01 first and may refuse a later step: it then holds no key, or already the new one's
        // public half, and the nodes show what it says.
        hasAuthenticationKey_ = GetCNSProfile().HasAuthenticationKey();
        throw;
    }
    hasAuthenticationKey_ = true;
}

ContainerNode* V4CNSzrToken::ImportAuthenticationKeyPair(const KeyAndCertificate& pair,
                                                         std::optional<Blob>& cardCertificate) {
    return Attempt([&]() -> ContainerNode* {
        if (std::string_view(tul::PrivateKeyAlgorithm(pair.privateKey)) != "RSA") {
            throw tul::SmartcardException("Unknown algorithmus!", "V4CNSzrToken::ImportAuthenticationKeyPair");
        }
        tul::Key key;
        key.Import(pair.privateKey);
        if (BitLength(key.GetBlobParam(KeyParam::Modulus)) != kAuthenticationKeyBits) {
            throw tul::SmartcardException("Invalid keysize. There're only 1024 bit size allowed.",
                                          "V4CNSzrToken::ImportAuthenticationKeyPair");
        }
        // The certificate must fit its file before the key changes, or the card would keep a key without one.
        const Blob certificate =
            pair.certificate.empty() ? Blob() : V4CNSSystemContainer::FitToCardFile(*this, pair.certificate);
        RequireCachedPin();
        WriteAuthenticationKey([&] {
            GetCNSProfile().UpdateAuthenticationKeyPair(key.GetBlobParam(KeyParam::Modulus),
                                                        key.GetBlobParam(KeyParam::PrivateKey),
                                                        tul::ExtractPkcs8KeyElement(pair.privateKey));
        });
        if (!certificate.empty()) {
            try {
                V4CNSSystemContainer::StoreCertificate(*this, certificate);
                cardCertificate = certificate;
            } catch (const tul::Exception&) {
                // The key is on the card already.
                throw tul::SmartcardException("Error occured while importing certificate.",
                                              "V4CNSzrToken::ImportAuthenticationKeyPair");
            }
        }
        return GetSystemContainer();
    });
}

V4CNSSiemensToken::V4CNSSiemensToken(std::unique_ptr<tul::IToken> cardToken) : V4CNSzrToken(std::move(cardToken)) {
    Enable({Command::CreateTokenProfile}, When::Never);
}

V4CNSzrItemData::V4CNSzrItemData(tzObject& node, ObjectTree& tree) : CardOSV4ItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.prepareKey = [this](tul::IKey& key, Command command) { return PrepareKey(key, command); };
    options.mayImportInto = [this](ContainerNode& container) { return MayImportInto(container); };
}

bool V4CNSzrItemData::MayImportInto(ContainerNode& container) {
    if (!dynamic_cast<V4CNSSystemContainer*>(&container) || !RequireCNSToken().IsProfileClosed()) return true;
    GetPrompts().Inform("Confirm",
                        "Can't import certificate to the authentication pair, \nbecause of token is closed.");
    return false;
}

bool V4CNSzrItemData::PrepareKey(tul::IKey& key, Command command) {
    V4CNSzrToken& token = RequireCNSToken();
    if (command == Command::CheckSecretKey ||
        key.GetParam(KeyParam::DirectoryIndex) == tul::V4CNSProfile::kAuthenticationKeyIndex) {
        GiveCachedPin(token, key);
        return true;
    }
    const std::optional<Blob> pin = GetDialogs().AskPin(
        {.mode = ReadPinSettings().pinType, .limits = token.GetPinLimits(PinOwner::User), .prompt = "Local PIN"});
    if (!pin) return Fail("PIN required");
    WhileBusy([&] { token.GetCNSProfile().VerifySignaturePin(*pin); });
    key.SetParam(KeyParam::Pin, *pin);
    return true;
}

V4CNSzrToken& V4CNSzrItemData::RequireCNSToken() const {
    return dynamic_cast<V4CNSzrToken&>(RequireToken());
}

bool V4CNSzrItemData::Dispatch(Command command) {
    if (command == Command::GenerateAuthenticationKey) return GenerateAuthenticationKeyPair();
    if (command == Command::ImportAuthenticationKey) return ImportAuthenticationKeyPairFromPfx();
    if (command == Command::SetSecretKey) return SetSystemSecretKey();
    return CardOSV4ItemData::Dispatch(command);
}

namespace {

/// Shows the system container's nodes as the card has them now.
void ShowAnew(ObjectTree& tree, V4CNSSystemContainer& container, tzTreeItemData& itemData,
              const std::optional<Blob>& cardCertificate = std::nullopt) {
    for (tzObject* child : container.GetChildren()) tree.Delete(*child);
    container.Renew(cardCertificate);
    itemData.AddContainerChildren(container);
}

}  // namespace

bool V4CNSzrItemData::GenerateAuthenticationKeyPair() {
    V4CNSzrToken& token = RequireCNSToken();
    const bool generated = WhileBusy([&] { return token.GenerateAuthenticationKeyPair(); });
    if (!generated) return Fail(token);
    if (V4CNSSystemContainer* container = token.GetSystemContainer()) ShowAnew(GetTree(), *container, *this);
    GetPrompts().Inform("Info", "The Key Pair was successfully generated.");
    return true;
}

bool V4CNSzrItemData::ImportAuthenticationKeyPairFromPfx() {
    V4CNSzrToken& token = RequireCNSToken();
    intoAuthenticationKey_ = true;
    triedAuthenticationKey_ = false;
    cardCertificate_.reset();
    const std::vector<ContainerNode*> containers = ImportPKCS12("File doesn't exists.");
    intoAuthenticationKey_ = false;
    V4CNSSystemContainer* container = token.GetSystemContainer();
    // The card may have taken the key and then refused its certificate.
    if (container && triedAuthenticationKey_) ShowAnew(GetTree(), *container, *this, cardCertificate_);
    if (containers.empty()) return GetErrorText().empty();
    CertificateNode* certificate = container ? container->GetPairs().front().certificate.get() : nullptr;
    if (cardCertificate_ && certificate) UseKeyCommands().OfferCertificateRegistration(*certificate, *container);
    GetPrompts().Inform("Info", "The Key Pair was successfully imported.");
    return true;
}

bool V4CNSzrItemData::SetSystemSecretKey() {
    auto* node = GetSelected<V4CNSSystemSecretKey>(TypeName::SecretKey);
    if (!node) return Fail("No system secret key object.");
    tul::IKey& key = *node->GetTokenKey();
    const auto size = static_cast<size_t>(key.GetParam(KeyParam::KeySize));
    const std::optional<SecretKeyEntry> entry =
        GetDialogs().AskSecretKey({.title = "Set Secret Key", .ciphers = {{"TripleDES", "TripleDES", {size}}}});
    if (!entry) return true;
    if (entry->key.size() != size) return Fail("Invalid keysize.");
    V4CNSzrToken& token = RequireCNSToken();
    return WhileBusy([&] {
        return Attempt([&] {
            GiveCachedPin(token, key);
            key.SetParam(KeyParam::RawKey, entry->key);
        });
    });
}

PinChangeRequest V4CNSzrItemData::MakePinChangeRequest(const tzToken& token, PinChangeKind kind) {
    PinChangeRequest request = CardOSV4ItemData::MakePinChangeRequest(token, kind);
    request.choice = PinChoice::GlobalOrLocal;
    // Any pad of the reader takes the PINs, whatever the settings say of pads.
    if (ProbePinPad(token) != PinPadLevel::None) request.mode = PinEntryMode::PinPad;
    return request;
}

bool V4CNSzrItemData::ApplyPinChange(tzToken& token, PinChangeKind kind, const PinChange& change) {
    if (!change.isLocalPinChosen) return CardOSV4ItemData::ApplyPinChange(token, kind, change);
    // The login and its cached PIN are the global PIN's, and stay as they are.
    tul::V4CNSProfile& profile = dynamic_cast<V4CNSzrToken&>(token).GetCNSProfile();
    return Attempt([&] {
        switch (kind) {
            case PinChangeKind::Unlock:
                profile.UnlockSignaturePin(change.oldPin, change.newPin);
                break;
            case PinChangeKind::SOPin:
                profile.VerifySecondPin(change.oldPin);
                profile.ChangeSecondPin(change.oldPin, change.newPin);
                break;
            default:
                profile.VerifySignaturePin(change.oldPin);
                profile.ChangeSignaturePin(change.oldPin, change.newPin);
        }
    });
}

void V4CNSzrItemData::ConcludePinChange(tzToken& token, PinChangeKind kind, const PinChange& change) {
    if (!change.isLocalPinChosen) return CardOSV4ItemData::ConcludePinChange(token, kind, change);
    GetPrompts().ShowInfo(kind == PinChangeKind::Unlock ? "The local PIN has been unlocked successfully."
                                                        : "The local PIN has been changed successfully.");
}

ContainerNode* V4CNSzrItemData::ImportKeyPair(tzToken& token, const KeyAndCertificate& pair) {
    if (!intoAuthenticationKey_) return CardOSV4ItemData::ImportKeyPair(token, pair);
    // The file's first pair alone: the card has one authentication key, and the others stay off the card.
    if (triedAuthenticationKey_ || !GetErrorText().empty()) return nullptr;
    auto& cnsToken = dynamic_cast<V4CNSzrToken&>(token);
    const ProgressWindow progress(GetPrompts());
    triedAuthenticationKey_ = true;
    ContainerNode* container = cnsToken.ImportAuthenticationKeyPair(pair, cardCertificate_);
    if (!container) Fail(cnsToken);
    return container;
}

}  // namespace manager
