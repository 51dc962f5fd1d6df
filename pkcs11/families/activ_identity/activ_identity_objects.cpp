/*
 * Shows the card's certificates, data and RSA key pairs as PKCS#11 objects, and signs and decrypts
 * with its private keys. The objects keep references to the library's own, which therefore have to
 * outlive them. A key object finds its library key by identifier and hands out a copy, so a
 * mechanism owns the key it works with. The mechanisms check that key when they are built and use
 * it on the card only at the final step.
 */
#include "pkcs11/families/activ_identity/activ_identity_objects.h"

#include "lib/cards/encoding/info_records.h"
#include "lib/crypto/padding/rsa_paddings.h"
#include "pkcs11/objects/library/key_pair_mechanisms.h"

namespace PKCS11 {
namespace {

// Throws CKR_KEY_NEEDED for a key of another class. The reference can't stand for a null key, so
// the constructors test the pointer first.
const tul::AITokenKey& AIKeyOf(const tul::IKey& key) {
    const auto* aiKey = dynamic_cast<const tul::AITokenKey*>(&key);
    if (!aiKey) throw PKCS11Exception(CKR_KEY_NEEDED);
    return *aiKey;
}

}  // namespace

ActivIdentityCertificate::ActivIdentityCertificate(Token& owner, tul::AICertificate& certificate)
    : KeptOnCard(owner), certificate_(certificate) {
    setModifiable(false);
    setLabel(certificate.GetLabel());
    setId(certificate.GetIdentifier());
}

ActivIdentityData::ActivIdentityData(Token& owner, tul::AIData& data) : KeptOnCard(owner), data_(data) {
    takeInfo();
    // Asked after takeInfo, which brings in the attributes. A private object stays unloaded until
    // refreshAttributes finds the user logged in.
    loaded_ = !isPrivate();
}

void ActivIdentityData::takeInfo() {
    const tul::DataInfoRecord info = data_.GetDataInfo();
    // Replaces the whole set, so the label, the application and the modifiable flag are set after
    // it.
    attributes_ = info.attributes;
    setLabel(Blob(info.label));
    setApplication(Blob(info.application));
    setModifiable(false);
}

void ActivIdentityData::refreshAttributes() {
    if (loaded_ || !owner_.isUserLoggedIn()) return;
    AllErrorsAs(CKR_DEVICE_ERROR, [&] { takeInfo(); });
    // Reached only if takeInfo succeeded; after an error the next request tries again.
    loaded_ = true;
}

ActivIdentityPrivateKey::ActivIdentityPrivateKey(ActivIdentityToken& token, const tul::AITokenKey& key)
    : KeptOnCard(token), token_(token), key_(key) {}

void ActivIdentityPrivateKey::loadAttributes() {
    setId(key_.GetKeyReference());
    setLabel(key_.GetLabel());
}

std::unique_ptr<tul::IKey> ActivIdentityPrivateKey::bindKey() {
    // Looks the key up by the object's identifier and clones it, as the found one belongs to the
    // token.
    const tul::AITokenKey* key = token_.findKeyById(getId());
    return key ? key->Clone() : nullptr;
}

std::unique_ptr<Mechanism> ActivIdentityPrivateKey::createSignMechanism(const CK_MECHANISM& /*mechanism*/,
                                                                        const MechanismInfo& /*info*/) {
    // bindKey needs the identifier that loadAttributes sets, so the attributes come before the
    // key.
    ensureAttributes();
    return std::make_unique<ActivIdentityMechanismSign>(getKeyForUse());
}

std::unique_ptr<Mechanism> ActivIdentityPrivateKey::createDecryptMechanism(const CK_MECHANISM& /*mechanism*/,
                                                                           const MechanismInfo& /*info*/) {
    ensureAttributes();
    return std::make_unique<ActivIdentityMechanismDecrypt>(getKeyForUse());
}

ActivIdentityPublicKey::ActivIdentityPublicKey(ActivIdentityToken& token, const tul::AITokenKey& key)
    : KeptOnCard(token), token_(token), key_(key) {}

void ActivIdentityPublicKey::loadAttributes() {
    const tul::PublicKeyInfoRecord info = key_.GetPublicKeyInfo();
    for (const CK_ATTRIBUTE_TYPE type :
         {CKA_WRAP, CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_KEY_GEN_MECHANISM}) {
        if (info.attributes.Has(type)) setBytes(type, info.attributes.GetAttribute(type));
    }
    // Without an identifier of its own, the public key takes its key's, which may differ from the container's: by it
    // the public key finds its library key, and clients pair it with its private half.
    setId(info.id.empty() ? key_.GetKeyReference() : info.id);
    // Without a label of its own, the public key is named as its container is, not as the private key is.
    setLabel(info.label.empty() ? token_.getAI().GetContainerLabel(key_.GetInfo().container) : Blob(info.label));
    // Set whatever the record says, whereas CKA_WRAP is copied from it above.
    setBools({CKA_ENCRYPT, CKA_VERIFY}, true);
}

std::unique_ptr<tul::IKey> ActivIdentityPublicKey::bindKey() {
    // An identifier from the record finds a key only if it equals that key's reference; otherwise
    // the result is null.
    const tul::AITokenKey* key = token_.findKeyById(getId());
    return key ? CopyOf(key->GetPublicKey()) : nullptr;
}

ActivIdentityMechanismSign::ActivIdentityMechanismSign(std::unique_ptr<tul::IKey> key) : key_(std::move(key)) {
    if (!key_) throw PKCS11Exception(CKR_KEY_NEEDED);
    // Called for its check alone: a wrong key fails here, not after all the input has been
    // collected.
    AIKeyOf(*key_);
}

void ActivIdentityMechanismSign::signUpdate(ByteView in) {
    // Once the signature is kept, more input can't change it, and a call repeated with a larger
    // buffer may bring the same data again.
    if (!signature_.isComputed()) input_.append(in);
}

void ActivIdentityMechanismSign::signFinal(Output signature) {
    constexpr auto kWhere = "ActivIdentityMechanismSign::signFinal";
    signature_.deliver(signature, kWhere, [&] {
        // AIKeyOf adds the const to a key that this mechanism owns as non-const, so it may be cast
        // away.
        auto& key = const_cast<tul::AITokenKey&>(AIKeyOf(*key_));
        // Tested before the card is asked to sign, and outside LibraryErrorsAs, so the caller gets
        // this very code.
        if (!key.TakesSignInput(input_.size())) throw PKCS11Exception(CKR_DATA_LEN_RANGE, nullptr, kWhere);
        return LibraryErrorsAs(CKR_FUNCTION_FAILED, kWhere, [&] { return key.SignHash(input_); });
    });
}

ActivIdentityMechanismDecrypt::ActivIdentityMechanismDecrypt(std::unique_ptr<tul::IKey> key)
    : OneStepDecrypt("ActivIdentityMechanismDecrypt::decryptFinal"), key_(std::move(key)) {
    if (!key_) throw PKCS11Exception(CKR_KEY_NEEDED);
    AIKeyOf(*key_);
}

Blob ActivIdentityMechanismDecrypt::decryptWhole(const Blob& cryptogram) {
    constexpr auto kWhere = "ActivIdentityMechanismDecrypt::decryptFinal";
    auto& key = const_cast<tul::AITokenKey&>(AIKeyOf(*key_));
    RequireCryptogramLength(cryptogram.size(), *key_, kWhere);
    Blob message = LibraryErrorsAs(CKR_GENERAL_ERROR, kWhere, [&] { return key.DecryptData(cryptogram); });
    // A block without the padding has no message, and is not handed out.
    try {
        // Works in place. With a 2048-bit key, a 16-byte message has 00 02, 237 nonzero filler
        // bytes and 00 ahead of it in the 256-byte block.
        tul::PKCS1V1_5EMEPad().Unpad(message);
    } catch (const tul::PaddingException&) {
        throw PKCS11Exception(CKR_ENCRYPTED_DATA_INVALID, nullptr, kWhere);
    }
    return message;
}

}  // namespace PKCS11
