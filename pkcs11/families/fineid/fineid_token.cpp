/*
 * Keeps the object list of a FINEID card in step with the fixed places on the card. The
 * constructor lists a private and a public object for each key entry, then the trusted
 * certificates. Whenever an entry gets new objects, unlist first removes those that showed it, so
 * that no entry is listed twice. The write methods check the login, change the card, exchange the
 * objects and return the last new one for the caller to list.
 */
#include "pkcs11/families/fineid/fineid_token.h"

#include "lib/core/conversions.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/fineid/fineid_keys.h"

namespace PKCS11 {

/// Removes the objects of that class that show the entry. The next object to be listed gets the handle.
template <class Class, class Entry>
void FinEidToken::unlist(const Entry& entry) {
    // The loop goes on after a match, so that every object of the class that shows the entry
    // leaves the list.
    for (const CK_ULONG handle : objects_.handles()) {
        const auto* object = dynamic_cast<const Class*>(objects_.at(handle));
        if (object && object->shows(entry)) objects_.take(handle);
    }
}

FinEidToken::FinEidToken(std::unique_ptr<tul::FinEIDToken> card) : JCOPPKCS15Token(std::move(card)) {
    // Added to the calls that the base class already refuses, not put in their place.
    traits_.refusedCalls |= call::GenerateKey;
    const tul::FinEIDToken& finEID = getFinEID();
    for (size_t index = 0; index < finEID.GetPKCS15PrKeyObjCount(); ++index) {
        KeyPair pair = rewrapKeyPair(finEID.GetPKCS15PrKeyObj(index));
        objects_.add(std::move(pair.privateKey));
        objects_.add(std::move(pair.publicKey));
    }
    for (size_t index = 0; index < finEID.GetPKCS15TrustedCertObjCount(); ++index) {
        objects_.add(std::make_unique<PKCS15Certificate>(*this, finEID.GetPKCS15TrustedCertObj(index)));
    }
}

// The new halves are returned unlisted: the caller has to add them, as the constructor does, or
// the key vanishes from the object list.
KeyPair FinEidToken::rewrapKeyPair(const KeyEntry& entry) {
    unlist<PKCS15PrivateKey>(*entry);
    unlist<PKCS15PublicKey>(*entry);
    return {std::make_unique<FinEidPublicKey>(*this, entry), std::make_unique<FinEidPrivateKey>(*this, entry)};
}

void FinEidToken::initMechanisms() {
    constexpr tul::SizeRange kSizes{tul::fineid::kKeyBits, tul::fineid::kKeyBits};
    addMechanisms(mechanisms::RSASigning(), kSizes);
    addMechanisms({CKM_RSA_X_509, CKM_RSA_PKCS_KEY_PAIR_GEN}, kSizes);
}

void FinEidToken::changeSignaturePIN(const Blob& oldPin, const Blob& newPin) {
    getFinEID().ChangeSignaturePin(oldPin, newPin);
}

void FinEidToken::closeProfile(const Blob& data) {
    getFinEID().CloseProfile(data);
}

std::unique_ptr<MechanismKeygen> FinEidToken::createKeyPairGenerator(const CK_MECHANISM&) {
    return std::make_unique<FinEidMechGenKeyPair>(*this);
}

std::unique_ptr<Storage> FinEidToken::writePrivateKey(Template attributes) {
    ensureUserLogin();
    // The template is taken apart before the card is written.
    const ImportedRSAKey key(attributes);
    const KeyEntry entry = getFinEID().GetPKCS15PrKeyObj(
        getFinEID().ImportRSAKeyPair(key.privateAttributes, key.publicAttributes, key.p, key.q, key.d));

    // One half after the other, so that neither gets the handle that the other had.
    unlist<PKCS15PublicKey>(*entry);
    // Say the old public object had handle 4 and the private one 3: the new public object takes 4
    // while 3 is still in use, and the returned private one gets 3 afterwards.
    objects_.add(std::make_unique<FinEidPublicKey>(*this, entry));
    unlist<PKCS15PrivateKey>(*entry);
    return std::make_unique<FinEidPrivateKey>(*this, entry);
}

std::unique_ptr<Storage> FinEidToken::writeCertificate(Template attributes) {
    ensureUserLogin();
    const Blob value = CertificateValueOf(attributes);
    tul::CertificateInfoRecord record;
    if (TemplateIsTrue(CKA_TRUSTED, attributes)) record.usage = tul::fineid::kAuthorityUsage;
    record.attributes = AttributeListOf(attributes);
    record.id = record.attributes.GetAttribute(CKA_ID);
    record.label = tul::blob2string(record.attributes.GetAttribute(CKA_LABEL));
    // The default goes into the record's label alone; the attribute list copied above stays as the
    // template gave it.
    if (record.label.empty()) record.label = "auth. and encipherment cert.";

    // The card is written first, so that a write that throws leaves the old certificate listed.
    const auto entry = getFinEID().WriteCertificate(record, value);
    unlist<PKCS15Certificate>(*entry);
    return std::make_unique<PKCS15Certificate>(*this, entry);
}

std::unique_ptr<Storage> FinEidToken::writeSecretKey(Template) {
    // Checked first, so that a missing login is reported before the lack of support.
    ensureUserLogin();
    NotSupported();
}

}  // namespace PKCS11
