// qvToken: what it shows of a card.

#include "manager/families/zr/token.h"

#include "lib/tokens/zr/zr_profile_key.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

using Type = tul::ProfileObjectType;

/// For a card that does not tell.
constexpr PinLimits kUsualSOPinLimits{8, 10};

}  // namespace

qvToken::qvToken(std::unique_ptr<tul::IToken> cardToken)
    : tzToken(std::move(cardToken)), profile_(GetCardTokenAs<tul::zrProfile>()) {
    AddTokenParams();
    // Stays zero if the lengths cannot be read. Each bound falls back on its own: a minimum of 6
    // with a maximum of 0 gives 6 to 10.
    tul::SizeRange soPin{};
    try {
        soPin = profile_.GetSOPinLengths();
    } catch (const tul::SmartcardException&) {
        // The SO PIN is no PIN object of the profile, as a device's administrator PIN is not.
    }
    soPinLimits_ = {soPin.min != 0 ? soPin.min : kUsualSOPinLimits.minimum,
                    soPin.max != 0 ? soPin.max : kUsualSOPinLimits.maximum};

    EnablePinAndInfoCommands();
    Enable({Command::ImportPKCS12, Command::GenerateKeyPair, Command::DeleteAll, Command::GenerateSecretKey,
            Command::StoreSecretKey, Command::ImportCertificate, Command::CreateData},
           When::LoggedIn);
    // Made here and not in ReadSecretKeys(), so it exists even if the card holds no secret key or
    // the reading fails.
    secretKeyFolder_ = std::make_unique<qvSecretKeyFolder>(*this);
}

void qvToken::AddTokenParams() {
    const tul::TokenInfoRecord info = profile_.ReadTokenInfo();
    userPinLimits_ = {info.userPinMinLength, info.userPinMaxLength};

    SetParam("Label", profile_.GetProfileName());
    SetParam("Profile", Translate("corporate profile"));
    // The record may lack a serial number; then the library token's own is shown as display text.
    SetParam("Serial Number",
             info.serialNumber.empty() ? BlobToDisplayText(profile_.GetSerialNumber()) : info.serialNumber);
    SetParam("Maximum PIN Length", std::to_string(info.userPinMaxLength));
    SetParam("Minimum PIN Length", std::to_string(info.userPinMinLength));
    AddCardholderParam();
    AddFreeMemoryParam([this] {
        const tul::SCardToken::Guard guard(profile_);
        return profile_.GetCardOS().GetFreeMemory();
    });
}

void qvToken::SelectApplication(int application) {
    // Nodes come through here before they use the card, so the usual case must return without
    // switching or presenting the PIN again.
    if (application == GetSelectedApplication()) return;
    profile_.EnterApplication(static_cast<uint8_t>(application));
    // Before a login there is no cached PIN, and the switch alone has to do for reading public
    // objects.
    if (!cachedPin_.empty()) RequireCachedPin();
}

void qvToken::SelectApplicationOf(uint32_t keyType) {
    SelectApplication(profile_.ApplicationOfKeyType(keyType));
}

void qvToken::InEachApplication(const std::function<void()>& read) {
    // Afterwards the last application stays selected: with two, that is number 1. Code that needs
    // a certain one must select it itself, as CreateDataObject() does.
    for (uint8_t application = 0; application < profile_.GetApplicationCount(); ++application) {
        SelectApplication(application);
        read();
    }
}

std::unique_ptr<qvPrivateKey> qvToken::MakePrivateKeyNode(size_t index) {
    return std::make_unique<qvPrivateKey>(*this, index);
}

std::unique_ptr<qvPublicKey> qvToken::MakePublicKeyNode(size_t privateKeyIndex) {
    return std::make_unique<qvPublicKey>(*this, privateKeyIndex);
}

tul::IKey* qvToken::FindCardKey(size_t index) {
    // The applications reuse the indexes.
    const auto isInSelectedApplication = [this](const tul::IKey& key) {
        // A key that is no zrProfileKey counts as one of application 0. Without this test, a
        // search for entry 5 of application 1 could yield the key of entry 5 of application 0.
        const auto* recordKey = dynamic_cast<const tul::zrProfileKey*>(&key);
        return (recordKey ? recordKey->GetApplication() : 0) == GetSelectedApplication();
    };
    for (size_t i = 0; i < profile_.GetTokenKeyCount(); ++i) {
        tul::IKey& key = profile_.GetTokenKey(i);
        // The try is inside the loop, so a key that has no directory index is passed over and the
        // search goes on.
        try {
            if (key.GetParam(tul::KeyParam::DirectoryIndex) == static_cast<int32_t>(index) &&
                isInSelectedApplication(key))
                return &key;
        } catch (const tul::Exception&) {
            // The card came with this key, which has no entry.
        }
    }
    return nullptr;
}

bool qvToken::IsKeyOf(const tul::IKey& tokenKey, const tul::IKey& publicKey) {
    const bool isRsa = static_cast<tul::KeyKind>(tokenKey.GetParam(tul::KeyParam::Kind)) == tul::KeyKind::Private;
    // An RSA key goes straight to the base class's comparison; a key of another kind gets there
    // only if the card flag is set.
    return (isRsa || profile_.GetCardFlag()) && tzToken::IsKeyOf(tokenKey, publicKey);
}

bool qvToken::ReadContainers() {
    return Attempt([this] {
        InEachApplication([this] {
            // The index is valid only within the application being visited, so the node must be
            // made before the next one is entered.
            for (const size_t index : profile_.FindEntries(Type::Container)) {
                Add<qvContainer>(*this, index)->CreatePublicNodes();
            }
        });
    });
}

bool qvToken::IsCertificateShown(size_t index) const {
    const auto holdsIt = [index](const auto& node) {
        const auto* container = dynamic_cast<const qvContainer*>(node.get());
        return container && container->HoldsCertificate(index);
    };
    // A private certificate ends the first reading, and the login starts another.
    const auto isIt = [index](const auto& node) {
        const auto* certificate = dynamic_cast<const qvCertificate*>(node.get());
        const RecordHandle* record = certificate ? certificate->GetRecord() : nullptr;
        // Both must agree: the same index in another application is a different object.
        return record && record->GetIndex() == index && record->IsInSelectedApplication();
    };
    return std::any_of(GetContainers().begin(), GetContainers().end(), holdsIt) ||
           std::any_of(GetCertificates().begin(), GetCertificates().end(), isIt);
}

bool qvToken::ReadCertificates() {
    return Attempt([this] {
        InEachApplication([this] {
            for (const size_t index : profile_.FindEntries(Type::Certificate)) {
                // Containers have to be read first, so that their certificates are recognised and
                // not listed a second time on their own.
                if (!IsCertificateShown(index)) Add<qvCertificate>(*this, index, false);
            }
        });
        // Reached only when all applications were read. A later reading keeps the folder that
        // exists.
        if (!certificateFolder_) certificateFolder_ = std::make_unique<qvCertFolder>(*this);
    });
}

bool qvToken::ReadDataObjects() {
    return Attempt([this] {
        InEachApplication([this] {
            for (const size_t index : profile_.FindEntries(Type::Data)) Add<qvData>(*this, index);
        });
        if (!dataFolder_) dataFolder_ = std::make_unique<qvDataFolder>(*this);
    });
}

bool qvToken::ReadSecretKeys() {
    return Attempt([this] {
        InEachApplication([this] {
            for (const size_t index : profile_.FindEntries(Type::SecretKey)) Add<qvSecretKey>(*this, index);
        });
    });
}

}  // namespace manager
