#include "manager/families/tpm/nodes.h"

#include <cstdlib>
#include <span>

#include "lib/core/conversions.h"
#include "lib/core/private_key_info.h"
#include "lib/tpm/tpm_key_kinds.h"
#include "manager/families/tpm/token.h"
#include "manager/libext/display_text.h"
#include "manager/shell/certificate_store.h"

namespace manager {
namespace {

using tul::KeyParam;

/// The type of the usage that the dialog offered at that index; the last for any later one.
uint32_t KeyTypeFor(size_t usage) {
    const std::span<const uint32_t> types = tul::kGeneratedKeyTypes;
    return usage < types.size() ? types[usage] : types.back();
}

/// Leading blanks and a sign are allowed; 0 if no digit follows.
int32_t ParseBits(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

void RemoveFromMyStore(const Blob& certificate) {
    // One that stays there does not stop the deletion in the TPM's store.
    (void)RemoveCertificateFromMyStore(platform::Scope::User, certificate);
}

}  // namespace

TSSUser::TSSUser(TSStzToken& token, tul::TPMUser& user)
    : tzObject(TypeName::TpmUser, &token, Translate("TPM User: ") + user.GetUserName()),
      user_(user),
      sid_(user.GetDirectoryName()) {
    SetParam("User Name", user.GetUserName());
    SetParam("Domain", user.GetDomain());
    SetParam("SID", sid_);
    // A user without a storage key can't log in, and shows none.
    SetParam("Storage Key uuid", user.GetStorageKey() ? user.GetStorageKey()->GetKeyName() : "");
    SetPopupMenu({{Command::TpmUserLogin, "TPM User Login"},
                  {Command::TpmUserLogout, "TPM User Logout"},
                  {Command::ChangeTpmUserPassword, "TPM User Change Password"},
                  {Command::Separator},
                  {Command::DeleteTpmUser, "Delete TPM User"}});
    SetTokenMenu({{Command::DeleteTpmUser, "Delete TPM User"}});
    Enable({Command::ImportPKCS12, Command::GenerateKeyPair, Command::TpmUserLogout}, When::LoggedIn);
    Enable({Command::TpmUserLogin}, When::LoggedOut);
    Enable({Command::DeleteTpmUser, Command::ChangeTpmUserPassword}, When::Always);
}

TSSUser::~TSSUser() {
    data_.clear();
    containers_.clear();
}

bool TSSUser::IsPlatformUser() const {
    return dynamic_cast<const tul::TPMPlatform*>(&user_) != nullptr;
}

bool TSSUser::Login(const Blob& password) {
    return Attempt([&] {
        Blob secret = tul::TpmSecret(tul::AsText(password));
        user_.Login(secret);
        password_ = std::move(secret);
    });
}

bool TSSUser::LoginWithCachedPassword() {
    return Attempt([&] { user_.Login(password_); });
}

bool TSSUser::Logout() {
    return Attempt([&] {
        user_.Logout();
        password_.clear();
    });
}

bool TSSUser::ChangePassword(const Blob& oldPassword, const Blob& newPassword) {
    return Attempt([&] {
        Blob secret = tul::TpmSecret(tul::AsText(newPassword));
        user_.SetPIN(tul::TpmSecret(tul::AsText(oldPassword)), secret);
        if (IsLoggedIn()) password_ = std::move(secret);
    });
}

void TSSUser::ReleasePrivateObjects() {
    for (const auto& container : containers_) container->ReleasePrivateKeyNodes();
    for (const auto& data : data_) data->ForgetPrivateValue();
}

bool TSSUser::ReadContainers() {
    return Attempt([this] {
        for (size_t i = 0; i < user_.GetKeyCount(); ++i) {
            const uint8_t keyClass = user_.GetKey(i).Record().keyClass;
            if (keyClass == 0 || (keyClass & tul::TPMKeyRecord::kStoreKeyClass) != 0) {
                AddContainer(user_.GetKey(i).GetKeyName(), false);
            }
        }
    });
}

bool TSSUser::ReadDataObjects() {
    return Attempt([this] {
        for (size_t i = 0; i < user_.GetDataCount(); ++i) {
            data_.push_back(
                std::make_unique<TSSData>(static_cast<TSStzToken&>(*GetToken()), *this, user_.GetDataFilename(i)));
        }
        if (!dataFolder_) dataFolder_ = std::make_unique<TSSDataFolder>(static_cast<TSStzToken&>(*GetToken()), *this);
    });
}

TSSContainer* TSSUser::AddContainer(const std::string& keyName, bool withPrivateKey) {
    auto container = std::make_unique<TSSContainer>(static_cast<TSStzToken&>(*GetToken()), *this, keyName);
    container->CreatePublicNodes();
    if (withPrivateKey) container->CreatePrivateKeyNodes();
    return containers_.emplace_back(std::move(container)).get();
}

TSSContainer* TSSUser::GenerateKeyPair(size_t usage, const std::string& bits) {
    return Attempt([&] {
        tul::PrivateKeyInfoRecord info;
        const tul::PublicKeyInfoRecord publicInfo;
        return AddContainer(user_.GenerateRSAKeyPair(info, publicInfo, ParseBits(bits), KeyTypeFor(usage)), true);
    });
}

TSSContainer* TSSUser::ImportKeyAndCertificate(const KeyAndCertificate& pair) {
    try {
        const std::unique_ptr<tul::IKey> key = tul::KeyReg::CreateKey("RSA");
        key->Import(pair.privateKey);
        tul::PrivateKeyInfoRecord info;
        const tul::PublicKeyInfoRecord publicInfo;
        const std::string name =
            user_.ImportRSAKeyPair(info, publicInfo, key->GetBlobParam(KeyParam::PrimeP),
                                   key->GetBlobParam(KeyParam::PrimeQ), key->GetBlobParam(KeyParam::PrivateKey));
        user_.ImportCertificate(pair.certificate, name);
        return AddContainer(name, true);
    } catch (const tul::Exception& error) {
        // The command ends with the error, which the manager shows.
        Fail(error.what());
    } catch (const std::exception&) {
        // The command ends with the error, which the manager shows.
        Fail(Translate("ASN1-coding Error"));
    }
    return nullptr;
}

tul::TSSTokenKey* TSSUser::FindKey(std::string_view keyName) const {
    for (size_t i = 0; i < user_.GetKeyCount(); ++i) {
        if (user_.GetKey(i).GetKeyName() == keyName) return &user_.GetKey(i);
    }
    return nullptr;
}

void TSSUser::DeleteObject() {
    std::vector<Blob> certificates;
    for (const auto& container : containers_) {
        if (const auto& certificate = container->GetPair().certificate) certificates.push_back(certificate->GetValue());
    }
    static_cast<TSStzToken&>(*GetToken()).GetTpm().DeleteTPMUser(sid_);
    for (const Blob& certificate : certificates) RemoveFromMyStore(certificate);
}

bool TSSUser::ReleaseNode(const tzObject& node) {
    const auto removeFrom = [&node](auto& list) {
        return std::erase_if(list, [&node](const auto& listed) { return listed.get() == &node; }) > 0;
    };
    if (removeFrom(containers_) || removeFrom(data_)) return true;
    for (const auto& container : containers_) {
        if (container->PairOf(node)) {
            container->ReleaseChild(node);
            return true;
        }
    }
    return false;
}

TSSContainer::TSSContainer(TSStzToken& token, TSSUser& user, std::string keyName)
    : TSSUserObject(user, token), keyName_(std::move(keyName)) {
    const tul::PrivateKeyInfoRecord info = user.GetTPMUser().FindPrivateKeyInfo(keyName_);
    const std::string label = info.label.empty() ? keyName_ : info.label;
    name_ = Blob(label);
    SetLabel("Container: " + label);
    SetMenus({{Command::Delete, "&Delete Container"}});
    Enable({Command::Delete}, When::LoggedIn);
}

void TSSContainer::CreatePublicNodes() {
    auto& token = static_cast<TSStzToken&>(*GetToken());
    TryToCreate<TSSPublicKey>(GetPair().publicKey, token, GetUser(), keyName_);
    Attempt([&] {
        const tul::TPMUser& user = GetUser().GetTPMUser();
        for (size_t i = 0; i < user.GetCertificateCount(); ++i) {
            const tul::StringBlobPair entry = user.GetCertificate(i);
            if (entry.name != keyName_) continue;
            TryToCreate<TSSCertificate>(GetPair().certificate, token, GetUser(), entry.certificate);
            return;
        }
    });
    ClearErrorText();
}

void TSSContainer::CreatePrivateKeyNodes() {
    TryToCreate<TSSPrivateKey>(GetPair().privateKey, static_cast<TSStzToken&>(*GetToken()), GetUser(), keyName_);
}

void TSSContainer::DeleteObject() {
    tul::TPMUser& user = GetUser().GetTPMUser();
    if (const auto& certificate = GetPair().certificate) {
        user.DeleteCertificate(keyName_);
        RemoveFromMyStore(certificate->GetValue());
        GetPair().certificate.reset();
    }
    user.DeleteKey(keyName_);
}

TSSCertificate::TSSCertificate(TSStzToken& token, TSSUser& user, Blob value)
    : TSSUserObject(user, token, std::move(value)) {
    // A certificate of the store has no label of its own.
    SetParam("Label", tzObject::GetLabel());
    AddCertificateParams();
    AddPopupEntry({Command::RegisterCertificate, "Register Certificate"});
    Enable({Command::RegisterCertificate}, When::LoggedIn);
}

TSSPublicKey::TSSPublicKey(TSStzToken& token, TSSUser& user, const std::string& keyName)
    : TSSUserObject(user, token, TypeName::PublicKey, Translate("public key")) {
    Attempt([&] {
        const tul::TSSTokenKey* key = user.FindKey(keyName);
        if (const tul::IKey* publicKey = key ? key->GetPublicKey() : nullptr) AddRsaParams(*publicKey);
    });
    ClearErrorText();
}

TSSPrivateKey::TSSPrivateKey(TSStzToken& token, TSSUser& user, const std::string& keyName)
    : TSSUserObject(user, token, TypeName::PrivateKey, Translate("private key")), key_(user.FindKey(keyName)) {
    const tul::PrivateKeyInfoRecord info = user.GetTPMUser().FindPrivateKeyInfo(keyName);
    SetParam("Label", info.label);
    if (!info.id.empty()) SetParam("PKCS#11 ID", BlobToDisplayText(info.id));
    SetParam("uuid", keyName);
    if (key_) {
        Attempt([this] {
            SetParam("Key usage", tul::TSSKeyTypeName(*key_));
            SetParam("Key size", KeySizeText(key_->GetKeySizeBits()));
        });
        ClearErrorText();
    }
}

TSSData::TSSData(TSStzToken& token, TSSUser& user, std::string path)
    : TSSUserObject(user, token), path_(std::move(path)) {
    const tul::DataInfoRecord info = user.GetTPMUser().ReadDataInfoFile(path_);
    isPrivate_ = info.attributes.GetBoolAttribute(CKA_PRIVATE);
    SetLabel(tul::blob2string(tul::AsBytes(info.label)));
    SetParam("Label", tzObject::GetLabel());
    SetParam("Application", tul::blob2string(tul::AsBytes(info.application)));
    SetMenus({{Command::Delete, "&Delete Data"}, {Command::ExportDataValue, "Export Data &Value"}});
    Enable({Command::UpdateData}, When::Never);
    // The store deciphers a private value once in the node's life.
    KeepPrivateValueAfterLogout();
}

bool TSSData::IsCommandEnabled(Command command) {
    return ApplyRule(command).value_or(GetToken()->IsCommandEnabled(command));
}

void TSSData::RenewLogin() {
    // The store deciphers with the password of the user's own login, which a refused renewal leaves in place; the
    // user node keeps the refusal's text.
    GetUser().LoginWithCachedPassword();
}

Blob TSSData::ReadValue() {
    return GetUser().GetTPMUser().ReadData(path_);
}

void TSSData::DeleteObject() {
    GetUser().GetTPMUser().DeleteData(path_);
}

TSSDataFolder::TSSDataFolder(TSStzToken& token, TSSUser& user)
    : TSSUserObject(user, token, TypeName::DataFolder, "Data") {}

}  // namespace manager
