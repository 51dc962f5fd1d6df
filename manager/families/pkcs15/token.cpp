// PKCS15GenToken: what it shows of a card.

#include "manager/families/pkcs15/token.h"

#include "lib/core/conversions.h"
#include "manager/families/pkcs15/data.h"
#include "manager/libext/display_text.h"

namespace manager {

PKCS15GenToken::PKCS15GenToken(std::unique_ptr<tul::IToken> cardToken)
    : tzToken(std::move(cardToken)), card_(GetCardTokenAs<tul::PKCS15Token>()) {
    EnablePinAndInfoCommands();
    Enable({Command::CreateTokenProfile}, When::Always);
    Enable({Command::ImportPKCS12, Command::GenerateKeyPair, Command::DeleteAll, Command::ImportCertificate,
            Command::CreateData},
           When::LoggedIn);
    if (card_.HasSKDF()) {
        secretKeyFolder_ = std::make_unique<PKCS15SecretKeyFolder>(*this);
        Enable({Command::GenerateSecretKey, Command::StoreSecretKey}, When::LoggedIn);
    }
    // A property that the card does not give leaves its row out. A failure of the card or reader stays noted: the token
    // that meets it is closed, and the error shown.
    if (!Attempt([this] { ReadTokenProperties(); }) && !MetDeviceFailure()) ClearErrorText();
}

void PKCS15GenToken::ReadTokenProperties() {
    SetParam("Label", card_.GetProfileName());
    SetParam("Profile", Translate("PKCS15 profile"));
    const tul::PKCS15TokenInfo* info = card_.GetTokenInfo();
    const std::string serialNumber = info ? tul::blob2string(info->serialNumber) : "";
    SetParam("Serial Number", serialNumber.empty() ? BlobToDisplayText(card_.GetSerialNumber()) : serialNumber);

    AddPinLengthParams(card_.GetUserPinLengths(), card_.GetSOPinLengths());

    AddCardholderParam();
    AddFreeMemoryParam([this] { return card_.GetCardOS().GetFreeMemory(); });
}

bool PKCS15GenToken::ReadContainers() {
    return Attempt([this] {
        for (size_t i = 0; i < card_.GetPKCS15PrKeyObjCount(); ++i) {
            AddContainer(card_.GetPKCS15PrKeyObj(i))->ReadKeyObjects({});
        }
    });
}

bool PKCS15GenToken::HasContainerFor(const Blob& iD) const {
    return std::any_of(GetContainers().begin(), GetContainers().end(), [&](const auto& container) {
        return static_cast<const PKCS15Container&>(*container).GetKeyObject().iD == iD;
    });
}

bool PKCS15GenToken::ReadCertificates() {
    return Attempt([this] {
        for (size_t i = 0; i < card_.GetPKCS15CertObjCount(); ++i) {
            const CertificateObject object = card_.GetPKCS15CertObj(i);
            if (!HasContainerFor(object->iD)) Add<PKCS15Certificate>(*this, object, false);
        }
        if (!certificateFolder_) certificateFolder_ = std::make_unique<PKCS15CertFolder>(*this);
    });
}

bool PKCS15GenToken::ReadDataObjects() {
    return Attempt([this] {
        for (size_t i = 0; i < card_.GetPKCS15DataObjCount(); ++i) AddNode(MakeData(card_.GetPKCS15DataObj(i)));
        if (!dataFolder_) dataFolder_ = std::make_unique<PKCS15DataFolder>(*this);
    });
}

std::unique_ptr<DataNode> PKCS15GenToken::MakeData(DataObject object) {
    return std::make_unique<PKCS15Data>(*this, std::move(object));
}

bool PKCS15GenToken::ReadSecretKeys() {
    return !secretKeyFolder_ || Attempt([this] {
        for (size_t i = 0; i < card_.GetPKCS15SecretKeyObjCount(); ++i) {
            Add<PKCS15SecretKey>(*this, card_.GetPKCS15SecretKeyObj(i));
        }
    });
}

bool PKCS15GenToken::IsKeyOf(const tul::IKey& tokenKey, const tul::IKey& publicKey) {
    const auto kind = static_cast<tul::KeyKind>(tokenKey.GetParam(tul::KeyParam::Kind));
    const bool isUsable = kind == tul::KeyKind::Private || (kind == tul::KeyKind::PrivateEC && card_.GetCardFlag());
    return isUsable && tzToken::IsKeyOf(tokenKey, publicKey);
}

}  // namespace manager
