/*
 * Presents a TPM user's store as PKCS#11 objects and runs RSA key generation, signing and
 * decryption with its keys. An object holds a reference to its token and a name or path, and looks
 * up its record or key in the store by that name when it needs it. A change goes into the object
 * first and is then merged into the stored record, except for certificates and public keys, which
 * store none. Signing and decryption own the key they are given and check at construction that it
 * is a TPM key.
 */
#include "pkcs11/families/tpm/tpm_objects.h"

#include "lib/tpm/tpm_key_kinds.h"
#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_token_key.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/objects/library/mechanism_catalogue.h"

namespace PKCS11 {
namespace {

// The cast goes through a pointer so that a key of another kind becomes a PKCS#11 error code and
// not std::bad_cast.
const tul::TSSTokenKey& TpmKeyOf(const tul::IKey& key) {
    const auto* tpmKey = dynamic_cast<const tul::TSSTokenKey*>(&key);
    if (!tpmKey) throw PKCS11Exception(CKR_KEY_NEEDED);
    return *tpmKey;
}

}  // namespace

// The record's ID and label come from the private template. A different CKA_ID in the public
// template stays in publicInfo alone, and TSSPublicKey does not show it, because it reads its ID
// from the private record.
StoreRecords::StoreRecords(const NewKeyPair& pair) {
    info.attributes = pair.privateAttributes;
    info.id = pair.privateAttributes.GetAttribute(CKA_ID);
    info.label = tul::AsText(pair.privateAttributes.GetAttribute(CKA_LABEL));
    publicInfo.attributes = pair.publicAttributes;
}

TSSCertificate::TSSCertificate(TSSUserToken& token, std::string name)
    : CardCertificate(token), token_(token), name_(std::move(name)) {}

// A certificate that belongs to a key is stored under that key's name, as
// TSSUserToken::createCertificate arranges. The name therefore leads to the key and its ID; a
// certificate without a key has an empty ID.
void TSSCertificate::loadAttributes() {
    setLabel(Blob(name_));
    const tul::TSSTokenKey* key = token_.findKey(name_);
    setId(key ? key->GetKeyId() : Blob());
}

Blob TSSCertificate::readValue() {
    // The search goes by name because an index would not survive the removal of another
    // certificate. A name that is no longer there gives an empty value.
    for (size_t i = 0; i < token_.getUser().GetCertificateCount(); ++i) {
        if (token_.getUser().GetCertificate(i).name == name_) return token_.getUser().GetCertificate(i).certificate;
    }
    return {};
}

void TSSCertificate::destroy() {
    ensureAttributes();
    AllErrorsAs(CKR_DEVICE_ERROR, [&] { token_.getUser().DeleteCertificate(name_); });
}

TSSData::TSSData(TSSUserToken& token, std::string path) : CardData(token), token_(token), path_(std::move(path)) {
    // The attributes are read at construction, not on demand: getValue and setAttributeValue ask
    // isPrivate() without loading anything first.
    const tul::DataInfoRecord info = token_.getUser().ReadDataInfoFile(path_);
    setLabel(Blob(info.label));
    setApplication(Blob(info.application));
    attributes_.Import(info.attributes.Export());
}

Blob TSSData::readValue() {
    // There is no login check at this level; getValue makes it before it lets the base class read.
    return token_.getUser().ReadData(path_);
}

Blob TSSData::getValue() {
    if (isPrivate()) token_.requireLogin();
    return CardData::getValue();
}

void TSSData::setAttributeValue(Template attributes) {
    // An empty template ends here, so it neither asks for a login nor rewrites the file.
    if (attributes.empty()) return;
    // Data that is private before or after the change needs the login, before the object changes at all.
    if (isPrivate() || TemplateIsTrue(CKA_PRIVATE, attributes)) token_.requireLogin();
    // The value is read before a change can make it private or public.
    const Blob value = TemplateGetBlob(CKA_VALUE, attributes).value_or(getValue());
    // The object changes before the file, because the record below is filled from the object's own
    // getters.
    CardData::setAttributeValue(attributes);
    AllErrorsAs(CKR_DEVICE_ERROR, [&] {
        // The stored record is read again and only three fields are replaced, so whatever else it
        // holds is kept.
        tul::DataInfoRecord info = token_.getUser().ReadDataInfoFile(path_);
        info.label = tul::AsText(getLabel());
        info.application = tul::AsText(getApplication());
        info.attributes = exportAttributes();
        token_.getUser().WriteData(path_, info);
        // isPrivate() gives the new state here. If a template holds only CKA_PRIVATE = true for a
        // public object, the old value, read above, is written again as a private one; without
        // this second write the value would stay stored as public.
        token_.getUser().WriteData(path_, value, isPrivate());
    });
}

void TSSData::destroy() {
    AllErrorsAs(CKR_DEVICE_ERROR, [&] { token_.getUser().DeleteData(path_); });
}

TSSPrivateKey::TSSPrivateKey(TSSUserToken& token, std::string keyName)
    : CardPrivateKey(token), token_(token), keyName_(std::move(keyName)) {}

void TSSPrivateKey::loadAttributes() {
    const tul::PrivateKeyInfoRecord info = token_.getUser().FindPrivateKeyInfo(keyName_);
    setLabel(Blob(info.label));
    setId(info.id);
    attributes_.Import(info.attributes.Export());
}

std::unique_ptr<tul::IKey> TSSPrivateKey::bindKey() {
    // findKey points into the user's own keys, while the caller gets ownership, so it has to be
    // given a copy.
    return CopyOf(token_.findKey(keyName_));
}

void TSSPrivateKey::setAttributeValue(Template attributes) {
    // The stored attributes come in before the change; loaded later, they would put the old label
    // and ID over the new ones.
    ensureAttributes();
    if (attributes.empty()) return;
    CardPrivateKey::setAttributeValue(attributes);
    AllErrorsAs(CKR_DEVICE_ERROR, [&] {
        tul::PrivateKeyInfoRecord info = token_.getUser().FindPrivateKeyInfo(keyName_);
        info.label = tul::AsText(getLabel());
        info.id = getId();
        info.attributes = exportAttributes();
        token_.getUser().WritePrivateKeyInfo(keyName_, info);
    });
}

void TSSPrivateKey::destroy() {
    // The attributes come from a record that belongs to the key, so they are loaded while the key
    // still exists.
    ensureAttributes();
    AllErrorsAs(CKR_DEVICE_ERROR, [&] { token_.getUser().DeleteKey(keyName_); });
}

std::unique_ptr<Mechanism> TSSPrivateKey::createSignMechanism(const CK_MECHANISM& /*mechanism*/,
                                                              const MechanismInfo& info) {
    ensureAttributes();
    return std::make_unique<TSSPrivateKeyMechanismSign>(info, getKeyForUse());
}

std::unique_ptr<Mechanism> TSSPrivateKey::createDecryptMechanism(const CK_MECHANISM& /*mechanism*/,
                                                                 const MechanismInfo& /*info*/) {
    ensureAttributes();
    return std::make_unique<TSSPrivateKeyMechanismDecrypt>(getKeyForUse());
}

TSSPublicKey::TSSPublicKey(TSSUserToken& token, std::string keyName)
    : CardPublicKey(token), token_(token), keyName_(std::move(keyName)) {}

void TSSPublicKey::loadAttributes() {
    // Both halves of a pair show the same ID because it is read from the private key's record. A
    // new ID set on the private key is therefore what a public key object loaded afterwards shows.
    setId(token_.getUser().FindPrivateKeyInfo(keyName_).id);
}

std::unique_ptr<tul::IKey> TSSPublicKey::bindKey() {
    const tul::TSSTokenKey* key = token_.findKey(keyName_);
    return CopyOf(key ? key->GetPublicKey() : nullptr);
}

KeyPair TSSMechanismGenerateKeyPair::generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate,
                                                     Template privateTemplate) {
    constexpr auto kWhere = "TSSMechanismGenerateKeyPair::generateKeyPair";
    // The private template alone decides where the pair is made: without CKA_TOKEN = true there,
    // the base class makes it in software, even if the public template asks for a token object.
    if (!TemplateIsTrue(CKA_TOKEN, privateTemplate)) {
        return TulMechanismGenerateKeyPair::generateKeyPair(mechanism, publicTemplate, privateTemplate);
    }
    // The modulus is a result of the generation, so a template that already gives one contradicts
    // the request. This and the next two checks come before the login check, so a malformed
    // request gets its own error even when nobody is logged in.
    if (TemplateFind(CKA_MODULUS, publicTemplate)) throw PKCS11Exception(CKR_TEMPLATE_INCONSISTENT, nullptr, kWhere);
    if (mechanism.ulParameterLen != 0) throw PKCS11Exception(CKR_MECHANISM_PARAM_INVALID, nullptr, kWhere);
    if (mechanism.mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN) {
        throw PKCS11Exception(CKR_MECHANISM_INVALID, nullptr, kWhere);
    }
    token_.requireLogin();
    StoreRecords records(NewKeyPair(publicTemplate, privateTemplate));
    const std::string name = token_.getUser().GenerateRSAKeyPair(records.info, records.publicInfo,
                                                                 RequestedModulusBits(publicTemplate, privateTemplate),
                                                                 tul::kGeneratedKeyTypes[0]);
    // The two objects share one name, and each finds its own half of the pair through it.
    return {std::make_unique<TSSPublicKey>(token_, name), std::make_unique<TSSPrivateKey>(token_, name)};
}

TSSPrivateKeyMechanismSign::TSSPrivateKeyMechanismSign(const MechanismInfo& info, std::unique_ptr<tul::IKey> key)
    : key_(std::move(key)) {
    // Called for its check alone: a key of another kind fails when the operation starts and not at
    // signFinal.
    TpmKeyOf(*key_);
    // The hash parameter set in TSSUserToken::initMechanisms picks the path. CKM_SHA1_RSA_PKCS
    // carries "SHA1" and gets a hash object; CKM_RSA_PKCS carries "DummyHash", so hash_ stays
    // empty and the input is signed as it comes.
    if (TulMechanismInfo::From(info).getParam(tul::KeyParam::Hash) == "SHA1") {
        LibraryErrorsAs(CKR_FUNCTION_FAILED, "TSSPrivateKeyMechanismSign", [&] { hash_.emplace("SHA1"); });
    }
}

void TSSPrivateKeyMechanismSign::signUpdate(ByteView in) {
    // Computing the signature finalises the hash, so input that arrives after it is ignored.
    if (signature_.isComputed()) return;
    if (hash_) {
        hash_->Write(in);
    } else {
        data_ = Blob(in);  // a whole block, which the TPM signs as it is
    }
}

void TSSPrivateKeyMechanismSign::signFinal(Output signature) {
    constexpr auto kWhere = "TSSPrivateKeyMechanismSign::signFinal";
    // The work sits in a callback and its result stays in signature_, because the hash can be
    // finalised only once while a caller may ask first for the length and then for the signature.
    signature_.deliver(signature, kWhere, [&] {
        return LibraryErrorsAs(CKR_FUNCTION_FAILED, kWhere, [&] {
            const tul::TSSTokenKey& key = TpmKeyOf(*key_);
            if (!hash_) return key.SignData(data_, "DummyHash");
            hash_->Finalize();
            Blob digest;
            hash_->Read(digest);
            return key.SignData(digest, "SHA1");
        });
    });
}

TSSPrivateKeyMechanismDecrypt::TSSPrivateKeyMechanismDecrypt(std::unique_ptr<tul::IKey> key)
    : OneStepDecrypt("TSSPrivateKeyMechanismDecrypt::decryptFinal"), key_(std::move(key)) {
    TpmKeyOf(*key_);
}

Blob TSSPrivateKeyMechanismDecrypt::decryptWhole(const Blob& cryptogram) {
    constexpr auto kWhere = "TSSPrivateKeyMechanismDecrypt::decryptFinal";
    const tul::TSSTokenKey& key = TpmKeyOf(*key_);
    // An RSA cryptogram is a number as long as the modulus.
    if (cryptogram.size() != static_cast<size_t>(key.GetKeySizeBits() + 7) / 8) {
        // A 2048-bit key needs (2048 + 7) / 8 = 256 bytes, so 255 or 257 bytes end here. Adding 7
        // rounds up: a modulus of 2047 bits also takes 256 bytes.
        throw PKCS11Exception(CKR_ENCRYPTED_DATA_LEN_RANGE, nullptr, kWhere);
    }
    // Data whose padding does not fit is told apart from other library failures by its code.
    // Exceptions of other types pass through unchanged.
    try {
        return key.Decrypt(cryptogram);
    } catch (const tul::PaddingException&) {
        throw PKCS11Exception(CKR_ENCRYPTED_DATA_INVALID, nullptr, kWhere);
    } catch (const tul::Exception&) {
        throw PKCS11Exception(CKR_GENERAL_ERROR, nullptr, kWhere);
    }
}

}  // namespace PKCS11
