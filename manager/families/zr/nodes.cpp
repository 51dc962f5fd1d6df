/*
 * Builds the tree nodes for certificates, data objects and keys from the records in a zr profile.
 * Constructors read the record of their entry, fill in the rows shown to the user and set up menus
 * and commands, while a RecordHandle keeps the way back to the entry for later reading, writing
 * and deletion. Those for the halves of a key pair delegate to a RecordRowsOnly variant first, and
 * then add what the library token's key tells, if there is one. Indexes count in the application
 * selected at construction, so the right one must be selected before a node is made.
 */
#include "manager/families/zr/nodes.h"

#include "manager/families/zr/token.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

using tul::KeyParam;

bool IsCertificate(const tul::zrProfile& profile, size_t index) {
    return profile.GetDirectoryEntry(index).type == tul::ProfileObjectType::Certificate;
}

std::optional<StoredCertificate> ReadCertificateIfAny(tul::zrProfile& profile, size_t index) {
    if (!IsCertificate(profile, index)) return std::nullopt;
    Blob value = profile.ReadCertificate(index);
    return StoredCertificate{profile.ReadCertificateInfo(index), std::move(value)};
}

std::string KeyTypeText(uint32_t keyType) {
    if (keyType == CKK_RSA) return "RSA";
    return keyType == CKK_EC ? "ECC" : "";
}

}  // namespace

qvDataFolder::qvDataFolder(tzToken& token) : FolderNode(token, TypeName::DataFolder, "Data") {
    SetMenus({{Command::CreateData, "&Create Data"}});
    Enable({Command::EnrollTemplate}, When::LoggedIn);
}

qvCertificate::qvCertificate(qvToken& token, size_t index, bool inContainer)
    : qvCertificate(token, index, inContainer, ReadCertificateIfAny(*token.GetProfile(), index)) {}

qvCertificate::qvCertificate(qvToken& token, size_t index, bool inContainer, const StoredCertificate& written)
    : qvCertificate(token, index, inContainer, std::optional(written)) {}

qvCertificate::qvCertificate(qvToken& token, size_t index, bool inContainer,
                             const std::optional<StoredCertificate>& stored)
    : CertificateNode(token, stored ? stored->value : Blob()) {
    // Registration is offered only for a certificate that belongs to a container; a lone one does
    // not get it even after login.
    Enable({Command::RegisterCertificate, Command::RegisterCertificateForMachine},
           inContainer ? When::LoggedIn : When::Never);
    Enable({Command::Delete}, When::LoggedIn);
    if (!stored) {
        SetPopupMenu({});
        return;
    }

    // Made only now, so that GetRecord() and DeleteObject() recognise a node without a certificate
    // by the missing record.
    record_.emplace(token, index);
    SetParam("Label", stored->info.label);
    SetParam("ID", BlobToDisplayText(stored->info.id));
    AddCertificateParams();
    if (inContainer) {
        AddPopupEntry({Command::RegisterCertificate, "Register Certificate"});
    } else {
        const MenuEntry deletion{Command::Delete, "&Delete Certificate"};
        AddPopupEntry(deletion);
        SetTokenMenu({deletion});
    }
}

void qvCertificate::DeleteObject() {
    if (record_) record_->Delete();
    // Reached only if the deletion did not throw; after an exception the record stays and deletion
    // can be tried again. A second call after success does nothing.
    record_.reset();
}

qvData::qvData(qvToken& token, size_t index) : DataNode(token), record_(token, index) {
    const tul::DataInfoRecord info = token.GetProfile()->ReadDataInfo(index);
    SetLabel(info.label);
    SetParam("Label", info.label);
    SetParam("Application", info.application);
    SetMenus({{Command::Delete, "&Delete Data"},
              {Command::UpdateData, "&Update Data"},
              {Command::ExportDataValue, "Export Data &Value"}});
    Enable({Command::VerifyTemplate}, When::LoggedIn);
}

bool qvData::SetValue(const Blob& value) {
    return DataNode::SetValue(value) || Fail(Translate("Invalid data object.") + '\n' + Translate(GetErrorText()));
}

void qvData::WriteValue(const Blob& value) {
    // A longer value may move the object to another entry.
    const size_t index = record_.Open().UpdateData(record_.GetIndex(), value, IsPrivate());
    // Reached only after a successful update. The new handle records the application selected at
    // this moment, which Open() has just made the object's own, so only the index can change.
    record_ = RecordHandle(record_.GetToken(), index);
}

RecordKeyNode::RecordKeyNode(qvToken& token, TypeName type, size_t index)
    : KeyNode(token, type), record_(token, index) {}

void RecordKeyNode::Describe(const tul::KeyInfoRecord& info, const std::string& noun) {
    const std::string keyType = KeyTypeText(info.keyType);
    if (record_.GetToken().GetNodeShape().namedByRecord) {
        SetLabel(info.label);
    } else {
        // CKK_EC gives "ECC private key"; a type that KeyTypeText does not know gives plain
        // "private key".
        SetLabel(keyType.empty() ? noun : keyType + ' ' + noun);
    }
    SetParam("Label", info.label);
    SetParam("ID", BlobToDisplayText(info.id));
    SetParam("Key type", keyType);
    // qvPublicKey chooses between RSA and EC rows by this, so Describe has to run before
    // GetKeyType() is asked.
    keyType_ = info.keyType;
}

void RecordKeyNode::Offer(const Menu& menu) {
    SetMenus(menu);
    for (const MenuEntry& entry : menu) Enable({entry.command}, When::LoggedIn);
}

qvPrivateKey::qvPrivateKey(qvToken& token, size_t index) : qvPrivateKey(token, index, RecordRowsOnly{}) {
    if (const tul::IKey* key = token.FindCardKey(index)) {
        SetParam("Key usage", KeyUsageText(key->GetParam(KeyParam::Usage)));
        SetParam("Key size", Attempt([key] { return KeySizeText(key->GetParam(KeyParam::KeySize)); }));
    }
}

qvPrivateKey::qvPrivateKey(qvToken& token, size_t index, RecordRowsOnly)
    : RecordKeyNode(token, TypeName::PrivateKey, index) {
    const tul::PrivateKeyInfoRecord info = token.GetProfile()->ReadPrivateKeyInfo(index);
    identifier_ = info.id;
    Describe(info, "private key");
    Offer(PrivateKeyMenu());
}

qvPublicKey::qvPublicKey(qvToken& token, size_t privateKeyIndex)
    : qvPublicKey(token, privateKeyIndex, RecordRowsOnly{}) {
    // The search takes the private key's index, not that of record_, which is the public key's own
    // entry.
    if (const tul::IKey* key = token.FindCardKey(privateKeyIndex)) {
        // Without its node, deleting the container would leave the record behind.
        if (GetKeyType() == CKK_RSA) Attempt([&] { AddRsaParams(*key); });
        if (GetKeyType() == CKK_EC) AddEcParams(*key);
    }
}

qvPublicKey::qvPublicKey(qvToken& token, size_t privateKeyIndex, RecordRowsOnly)
    : RecordKeyNode(token, TypeName::PublicKey, token.GetProfile()->GetPublicKeyRecNr(privateKeyIndex)) {
    Describe(token.GetProfile()->ReadPublicKeyInfo(record_.GetIndex()), "public key");
    Offer(token.GetNodeShape().publicKeyMenu);
}

qvSecretKey::qvSecretKey(qvToken& token, size_t index) : RecordKeyNode(token, TypeName::SecretKey, index) {
    // Describe() is not used, as this record names a cipher instead of a CKK_ type. keyType_
    // therefore keeps its initial CKK_RSA and says nothing about a secret key.
    const tul::BlockCipherKeyInfoRecord info = token.GetProfile()->ReadBlockCipherKeyInfo(index);
    SetLabel(token.GetNodeShape().namedByRecord ? info.label : info.cipherName + " key");
    SetParam("Label", info.label);
    SetParam("Algorithm", info.cipherName);
    // The record counts bytes and the row shows bits: 32 becomes 256.
    SetParam("Key size", KeySizeText(static_cast<int32_t>(info.keyLength * 8)));
    Offer({{Command::Delete, "&Delete Secret Key"}, {Command::CheckSecretKey, "Check &Secret Key"}});
}

}  // namespace manager
