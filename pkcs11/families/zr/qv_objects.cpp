#include "pkcs11/families/zr/qv_objects.h"

#include "lib/cards/token/token_key.h"

namespace PKCS11 {
namespace {

using Type = tul::ProfileObjectType;

template <class Record>
concept HasId = requires(Record record) {
    record.id;
};
template <class Record>
concept IsData = std::is_same_v<Record, tul::DataInfoRecord>;

CK_KEY_TYPE KeyTypeOf(const tul::KeyInfoRecord& record) {
    return record.keyType == CKK_EC ? CKK_EC : CKK_RSA;
}

}  // namespace

template <class Base>
template <class Record>
void qvObject<Base>::load(const Record& record) {
    this->setLabel(Blob(record.label));
    if constexpr (HasId<Record>) this->setId(record.id);
    if constexpr (IsData<Record>) this->setApplication(Blob(record.application));
    this->attributes_.Import(record.attributes.Export());
}

template <class Base>
template <class Record>
Record qvObject<Base>::updated(Record record) {
    const Blob valueLength = record.attributes.GetAttribute(CKA_VALUE_LEN);
    record.attributes = this->exportAttributes();
    record.label = tul::AsText(this->getLabel());
    if constexpr (HasId<Record>) record.id = this->getId();
    if constexpr (IsData<Record>) {
        record.application = tul::AsText(this->getApplication());
        // The profile keeps it up to date; the object knows only what it was when it was loaded.
        if (!valueLength.empty()) record.attributes.SetAttribute(CKA_VALUE_LEN, valueLength);
    }

    // A record that was made without a list has too little room for the defaults and a second copy of its fields.
    if (record.Export().size() > getProfile().ReadRecord(getProfile().GetDirectoryEntry(entry_).infoRecord).size()) {
        record.attributes.Remove(CKA_LABEL);
        if constexpr (HasId<Record>) record.attributes.Remove(CKA_ID);
        if constexpr (IsData<Record>) record.attributes.Remove(CKA_APPLICATION);
    }
    return record;
}

void qvCertificate::loadAttributes() {
    load(getProfile().ReadCertificateInfo(entry_));
}

Blob qvCertificate::getValue() {
    if (value_.empty()) keepValue(readValue());
    return value_;
}

Blob qvCertificate::readValue() {
    Blob value = getProfile().ReadCertificate(entry_);
    try {
        // Clients refuse a certificate that is followed by the rest of a longer one.
        value.resize(tul::BERCoder().Import(value));
    } catch (const tul::Exception&) {
        // What is no certificate is shown as it was written.
    }
    return value;
}

void qvCertificate::writeBack(Template) {
    // Every change writes the value back as the object has it. It is read again, so that it is the card's also after
    // a failure.
    const Blob value = getValue();
    value_ = {};
    getProfile().UpdateCertificateInfo(entry_, updated(getProfile().ReadCertificateInfo(entry_)));
    getProfile().UpdateCertificate(entry_, value);
}

void qvCertificate::erase() {
    getProfile().RequireUnchanged(entry_);
    // A container that kept the number would claim the next certificate to get this entry, and be deleted with it.
    for (const size_t container : getProfile().FindEntries(Type::Container)) {
        tul::ContainerInfoRecord info = getProfile().ReadContainerInfo(container);
        if (info.certificateIndex != entry_ && info.reserved2 != entry_) continue;
        (info.certificateIndex == entry_ ? info.certificateIndex : info.reserved2) = 0;
        getProfile().UpdateContainerInfo(container, info);
    }
    qvObject::erase();
}

qvData::qvData(qvToken& token, size_t entry, Written) : qvObject(token, entry) {
    try {
        ensureAttributes();
    } catch (const tul::Exception&) {
        // The object is on the card whole, and the caller gets it: its record is read again on first use.
    }
}

void qvData::loadAttributes() {
    load(getProfile().ReadDataInfo(entry_));
}

void qvData::writeBack(Template) {
    // Every change writes the value back as the object has it, read first if it has not been.
    const Blob value = getValue();
    value_.reset();
    getProfile().UpdateDataInfo(entry_, updated(getProfile().ReadDataInfo(entry_)));
    entry_ = getProfile().UpdateData(entry_, value, isPrivate());
}

CK_KEY_TYPE qvPrivateKey::getKeyType() {
    return KeyTypeOf(getProfile().ReadPrivateKeyInfo(entry_));
}

void qvPrivateKey::loadAttributes() {
    load(getProfile().ReadPrivateKeyInfo(entry_));
    if (token_.listsPrivateKeysLoggedOut()) setPrivate(false);
}

std::unique_ptr<Mechanism> qvPrivateKey::createSignMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) {
    use_ = qvToken::KeyUse::Sign;
    return qvObject::createSignMechanism(mechanism, info);
}

std::unique_ptr<Mechanism> qvPrivateKey::createDecryptMechanism(const CK_MECHANISM& mechanism,
                                                                const MechanismInfo& info) {
    use_ = qvToken::KeyUse::Decrypt;
    return qvObject::createDecryptMechanism(mechanism, info);
}

std::unique_ptr<tul::IKey> qvPrivateKey::bindKey() {
    // Several keys may have one CKA_ID, but each has its own entry.
    return CopyOf(findOwnKey());
}

void qvPrivateKey::writeBack(Template) {
    getProfile().UpdatePrivateKeyInfo(entry_, updated(getProfile().ReadPrivateKeyInfo(entry_)));
}

void qvPrivateKey::erase() {
    const std::vector<size_t> containers = getProfile().FindContainers(entry_);
    if (!containers.empty()) getProfile().RequireUnchanged(containers.front());
    qvObject::erase();
    if (!containers.empty()) getProfile().DeleteObj(containers.front());
}

CK_KEY_TYPE qvPublicKey::getKeyType() {
    return KeyTypeOf(getProfile().ReadPublicKeyInfo(entry_));
}

void qvPublicKey::loadAttributes() {
    load(getProfile().ReadPublicKeyInfo(entry_));
}

std::unique_ptr<tul::IKey> qvPublicKey::bindKey() {
    ensureAttributes();
    const std::optional<size_t> pair =
        getProfile().FindPrivateKeyIn(getProfile().GetDirectoryEntry(entry_).valueRecord);
    const auto* privateKey = dynamic_cast<const tul::TokenKey*>(pair ? token_.findTokenKeyByRecordNumber(*pair)
                                                                     : token_.findTokenKeyById(getId()));
    return CopyOf(privateKey ? privateKey->GetPublicKey() : nullptr);
}

void qvPublicKey::writeBack(Template) {
    getProfile().UpdatePublicKeyInfo(entry_, updated(getProfile().ReadPublicKeyInfo(entry_)));
}

void qvSecretKey::loadAttributes() {
    const tul::BlockCipherKeyInfoRecord record = getProfile().ReadBlockCipherKeyInfo(entry_);
    load(record);
    const std::optional<CK_KEY_TYPE> type = getKeyTypeOfCipher(record.cipherName);
    if (type && (*type == CKK_DES3 || *type == CKK_AES)) setKeyType(*type);
}

CK_ULONG qvSecretKey::getValueLen() {
    if (!getKey()) throw PKCS11Exception(CKR_GENERAL_ERROR, nullptr, "qvSecretKey::getValueLen()");
    CK_ULONG length = TulSecretKey::getValueLen();
    setBytes(CKA_VALUE_LEN, tul::NarrowAttribute({CKA_VALUE_LEN, &length, sizeof length}));
    return length;
}

std::unique_ptr<tul::IKey> qvSecretKey::bindKey() {
    return CopyOf(findOwnKey());
}

void qvSecretKey::writeBack(Template) {
    getProfile().UpdateBlockCipherKeyInfo(entry_, updated(getProfile().ReadBlockCipherKeyInfo(entry_)));
}

}  // namespace PKCS11
