#include "pkcs11/families/pkcs15/pkcs15_objects.h"

#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/object_values.h"

namespace PKCS11 {
namespace {

using KeyFlags = tul::PKCS15CommonKeyAttributes;

/// The library gives nothing for a file that it can't read. That must not pass for the value, or be written back;
/// only where `emptyWithoutFile` and the card says that the file is not there, the object holds nothing.
template <class Entry>
Blob ReadCutValue(tul::PKCS15Token& card, const Entry& entry, bool emptyWithoutFile = false) {
    Blob value = tul::pkcs15::ReadValue(card, entry);
    if (value.empty() && card.GetValueSize(entry) != 0 && !(emptyWithoutFile && card.HasLostValue(entry))) {
        throw PKCS11Exception(CKR_DEVICE_ERROR);
    }
    return value;
}

/// A GeneralizedTime begins like a CK_DATE.
std::optional<CK_DATE> DateOf(const Blob& time, PKCS15Traits::Dates rule) {
    CK_DATE date;
    if (time.size() < sizeof date) return std::nullopt;
    if (time.size() > sizeof date && rule == PKCS15Traits::Dates::OnlyEightBytes) return std::nullopt;
    std::memcpy(&date, time.data(), sizeof date);
    return date;
}

void TakeKeyAttributes(Key& key, const tul::PKCS15KeyObject& entry, const PKCS15Traits& traits) {
    key.setId(entry.iD);
    key.setLocal(entry.HasAccessFlag(KeyFlags::kLocal));
    if (const auto date = DateOf(entry.startDate, traits.dates)) key.setStartDate(*date);
    if (const auto date = DateOf(entry.endDate, traits.dates)) key.setEndDate(*date);
}

void TakeAccessFlags(ConfidentialKey& key, const tul::PKCS15KeyObject& entry) {
    key.setSensitive(entry.HasAccessFlag(KeyFlags::kSensitive));
    key.setExtractable(entry.HasAccessFlag(KeyFlags::kExtractable));
    key.setAlwaysSensitive(entry.HasAccessFlag(KeyFlags::kAlwaysSensitive));
    key.setNeverExtractable(entry.HasAccessFlag(KeyFlags::kNeverExtractable));
}

}  // namespace

PKCS15Certificate::PKCS15Certificate(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15CertificateObject> entry)
    : PKCS15Object(token, std::move(entry)) {
    setId(entry_->iD);
    setPrivate(entry_->IsPrivate());
}

Blob PKCS15Certificate::readValue() {
    return ReadCutValue(getCard(), *entry_);
}

void PKCS15Certificate::writeBack(Template change) {
    const tul::AttributeList attributes = exportAttributes();
    getCard().UpdateCertificateEntry(*entry_, TemplateFind(CKA_VALUE, change) ? value_ : Blob(), &attributes);
}

PKCS15Data::PKCS15Data(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15DataObject> entry)
    : PKCS15Object(token, std::move(entry)) {
    setApplication(entry_->applicationName);
    setPrivate(entry_->IsPrivate());
}

Blob PKCS15Data::readValue() {
    // A deletion or a change of value cut short after the file has gone leaves the entry: the object holds nothing,
    // on the card's word, until it is deleted or given a value again.
    return ReadCutValue(getCard(), *entry_, true);
}

void PKCS15Data::authorizeChange(Template change) {
    token_.authorizeData(isPrivate() || TemplateIsTrue(CKA_PRIVATE, change));
}

void PKCS15Data::writeBack(Template change) {
    const tul::AttributeList attributes = exportAttributes();
    const Blob value = getValue();
    const bool writeValue = !value.empty() || TemplateFind(CKA_VALUE, change);
    tul::pkcs15::UpdateData(getCard(), *entry_, value, &attributes, writeValue);
}

void PKCS15Data::erase() {
    tul::pkcs15::DeleteData(getCard(), *entry_);
}

PKCS15PrivateKey::PKCS15PrivateKey(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15PrivateKeyObject> entry)
    : PKCS15Object(token, std::move(entry)) {
    const PKCS15Traits& traits = token.getPKCS15Traits();
    TakeKeyAttributes(*this, *entry_, traits);
    if (traits.honoursMainUsage) {
        setDecrypt(entry_->HasUsage(KeyFlags::kDecrypt));
        setSign(entry_->HasUsage(KeyFlags::kSign));
    }
    if (traits.hasECKeys && entry_->keyType == tul::PKCS15PrivateKeyObject::Type::EC) setDecrypt(false);
    setBool(CKA_SIGN_RECOVER, entry_->HasUsage(KeyFlags::kSignRecover));
    setUnwrap(entry_->HasUsage(KeyFlags::kUnwrap));
    TakeAccessFlags(*this, *entry_);
}

std::unique_ptr<tul::IKey> PKCS15PrivateKey::bindKey() {
    return CopyOf(getCard().FindKeyOfEntry(*entry_));
}

PKCS15PublicKey::PKCS15PublicKey(PKCS15TokenP11& token, std::shared_ptr<const tul::PKCS15PrivateKeyObject> entry)
    : PKCS15Object(token, std::move(entry)) {
    const PKCS15Traits& traits = token.getPKCS15Traits();
    TakeKeyAttributes(*this, *entry_, traits);
    if (traits.honoursMainUsage) {
        setEncrypt(entry_->HasUsage(KeyFlags::kEncrypt));
        setVerify(entry_->HasUsage(KeyFlags::kVerify));
    }
    setVerifyRecover(entry_->HasUsage(KeyFlags::kVerifyRecover));
    setWrap(entry_->HasUsage(KeyFlags::kWrap));
}

std::unique_ptr<tul::IKey> PKCS15PublicKey::bindKey() {
    const auto* privateKey = dynamic_cast<const tul::TokenKey*>(getCard().FindKeyOfEntry(*entry_));
    return CopyOf(privateKey ? privateKey->GetPublicKey() : nullptr);
}

void PKCS15PublicKey::erase() {
    // On some cards it has gone with its private key.
    if (getCard().IsListed(*entry_)) getCard().DeletePuKeyEntry(*entry_);
}

PKCS15SecretKey::PKCS15SecretKey(PKCS15TokenP11& token, const std::shared_ptr<const tul::PKCS15SecretKeyObject>& entry)
    : PKCS15Object(token, entry, token.getPKCS15Traits().secretKeyType(entry->keyType)) {
    setId(entry->iD);
    setLocal(entry->HasAccessFlag(KeyFlags::kLocal));
    setEncrypt(entry->HasUsage(KeyFlags::kEncrypt));
    setDecrypt(entry->HasUsage(KeyFlags::kDecrypt));
    TakeAccessFlags(*this, *entry);
}

std::unique_ptr<tul::IKey> PKCS15SecretKey::bindKey() {
    return CopyOf(getCard().FindKeyOfEntry(*entry_));
}

CK_ULONG PKCS15SecretKey::getValueLen() {
    constexpr CK_ULONG kDESLength = 8;
    if (getKey()) return TulSecretKey::getValueLen();
    return entry_->keyLen.size() == sizeof(uint16_t) ? (tul::blob2short(entry_->keyLen) + 7) / 8 : kDESLength;
}

void PKCS15SecretKey::writeBack(Template) {
    tul::BlockCipherKeyInfoRecord record;
    record.label = tul::blob2string(getLabel());
    record.cipherName = getCipherName(getKeyType());
    record.attributes = exportAttributes();
    getCard().UpdateBlockCipherKeyInfo(Blob(entry_->keyReference), record);
}

void PKCS15SecretKey::erase() {
    getCard().DeleteSecretKey(token_.getPKCS15Traits().deletesSecretKeysByPath ? entry_->valuePath()
                                                                               : entry_->keyReference);
}

}  // namespace PKCS11
