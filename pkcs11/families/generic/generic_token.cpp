/*
 * Reads a card through the library's general interface and lists objects for the keys and
 * certificates it finds, all within the constructor. Each key goes through listKey, which sorts it
 * by kind and lists its pair, then its certificate; the authority certificates come last. Makers
 * replaces single steps of this path with a family's own objects and names. The reads are wrapped
 * in separate skips, so that a refused answer for one key leaves the others listed.
 */
#include "pkcs11/families/generic/generic_token.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"
#include "lib/tokens/netkey/etrust_token.h"
#include "lib/tokens/netkey/netkey_token.h"
#include "lib/tokens/sigg/sigg_profile.h"
#include "pkcs11/families/generic/generic_keys.h"
#include "pkcs11/families/generic/numbered_objects.h"

namespace PKCS11 {
namespace {

using tul::KeyKind;

constexpr CardTokenTraits kTraits{
    .refusedCalls = call::AnyNewObject,
    .showsLibraryToken = false,
    .reportsFreeMemory = false,
    .usesCardRandom = false,
    .checksNewPinLength = false,
    .initPinErrors = PinErrors::AllAs(CKR_FUNCTION_FAILED),
    .changePinErrors = PinErrors::AllAs(CKR_FUNCTION_FAILED),
};

/// Whether the card pads every block that it signs, as NetKey and eTrust cards do.
bool PadsWhatItSigns(const tul::SCardToken& card) {
    return dynamic_cast<const tul::NetKeyToken*>(&card) || dynamic_cast<const tul::eTrustToken*>(&card);
}

/// An object whose reading the card answers with an error, or with bytes that don't parse, is left out: the card's
/// other objects are still of use. A failure of the card or reader is thrown, for it says nothing of what the card
/// holds, and the token is then not made: the next call reads the card anew.
template <class Step>
void SkipIfUnreadable(Step step) {
    tul::TolerateAnswers(step);
}

}  // namespace

// The other constructor runs to its end first, with empty makers, so the keys' objects are generic
// and numbered. The card's class is looked at through getCard, since the parameter has been moved
// from by then. The change goes to this token's own traits; kTraits stays as it is.
GenericToken::GenericToken(std::unique_ptr<tul::SCardToken> card) : GenericToken(std::move(card), kTraits, {}) {
    if (PadsWhatItSigns(getCard())) traits_.refusedRawRSA = CKF_SIGN;
}

// The makers are called while this constructor runs, before the members of a derived class exist,
// so they must not use those through the token they are given.
GenericToken::GenericToken(std::unique_ptr<tul::SCardToken> card, const CardTokenTraits& traits, const Makers& makers)
    : CardToken(std::move(card), traits) {
    for (size_t index = 0; index < getCard().GetTokenKeyCount(); ++index) {
        SkipIfUnreadable([&] { listKey(getCard().GetTokenKey(index), index, makers); });
    }
    SkipIfUnreadable([&] { ListAuthorityCertificates(*this, getCard()); });
}

template <class Class>
void GenericToken::listKeyObject(std::unique_ptr<Class> object, std::string_view kind, size_t index,
                                 const tul::IKey& key, const Makers& makers) {
    if (makers.fixesKeyObjects) object->setModifiable(false);
    if (!makers.names) return ListNumbered(*this, std::move(object), kind, index);
    const KeyNames names = makers.names(key);
    getObjectList().add(Named(std::move(object), names.keyLabel, names.id));
}

template <class Private, class Public>
bool GenericToken::listKeyPair(const tul::IKey& key, size_t index, const Makers& makers) {
    // A family's own private key takes the place of Private altogether, so the KeptOnCard wrapper
    // that listKey may ask for doesn't apply to it.
    std::unique_ptr<TulPrivateKey> privateKey =
        makers.privateKey ? makers.privateKey(*this, key) : std::make_unique<Private>(*this, key);
    listKeyObject(std::move(privateKey), "private key", index, key, makers);
    const auto* tokenKey = dynamic_cast<const tul::TokenKey*>(&key);
    // The key isn't asked here whether it has a public half, so the true returned means no more
    // than that a certificate is worth looking for.
    if (tokenKey && makers.listsEveryPublicHalf) {
        listKeyObject(std::make_unique<GenericPublicHalf>(*this, *tokenKey), "public key", index, key, makers);
        return true;
    }
    const tul::IKey* publicKey = tokenKey ? tokenKey->GetPublicKey() : nullptr;
    if (publicKey) listKeyObject(std::make_unique<Public>(*this, *publicKey), "public key", index, key, makers);
    return publicKey != nullptr;
}

void GenericToken::listKey(const tul::IKey& key, size_t index, const Makers& makers) {
    const auto kind = static_cast<KeyKind>(key.GetParam(tul::KeyParam::Kind));
    // Stays true if listing the pair throws, so the certificate still gets a try of its own. An
    // RSA key found to have no public half clears it; the answer for an EC key is ignored.
    bool mayHaveCertificate = true;
    SkipIfUnreadable([&] {
        if (kind == KeyKind::Private && makers.keepsRSAKeys) {
            mayHaveCertificate =
                listKeyPair<KeptOnCard<GenericPrivateRSAKey>, KeptOnCard<GenericPublicRSAKey>>(key, index, makers);
        } else if (kind == KeyKind::Private) {
            mayHaveCertificate = listKeyPair<GenericPrivateRSAKey, GenericPublicRSAKey>(key, index, makers);
        }
        if (kind == KeyKind::PrivateEC) listKeyPair<GenericPrivateECDSAKey, GenericPublicECDSAKey>(key, index, makers);
    });
    if (mayHaveCertificate) {
        SkipIfUnreadable([&] {
            const std::optional<KeyNames> names = makers.names ? std::optional(makers.names(key)) : std::nullopt;
            std::unique_ptr<TulCertificate> certificate =
                makers.certificate ? makers.certificate(*this, index) : nullptr;
            if (makers.fixesKeyObjects) {
                // ListCertificateOfKey could make the object itself, but the flags have to be set
                // on one that exists already. It is dropped again if the key has no certificate.
                if (!certificate) certificate = std::make_unique<TulCertificate>();
                certificate->setToken(true);
                certificate->setModifiable(false);
            }
            ListCertificateOfKey(*this, key, index, std::move(certificate), names ? &*names : nullptr);
        });
    }
    if (kind == KeyKind::Secret) {
        // The key at place 2 becomes "secret key 2" with the CKA_ID "secret key id 2", whereas a
        // numbered key pair and its certificate share an id such as "key id 2".
        ListNumbered(*this, std::make_unique<GenericSecretKey>(*this, key), "secret key", index, "secret key id");
    }
}

CK_FLAGS GenericToken::getTokenFlags() {
    constexpr CK_FLAGS kInitialized = CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED;
    const tul::TokenState state = getCard().GetTokenState();
    if (state == tul::TokenState::HasKeys) return kInitialized | CKF_USER_PIN_INITIALIZED;
    // A state other than these two gives no flags at all, so the token shows as not initialised.
    return state == tul::TokenState::NoKeys ? kInitialized : 0;
}

Blob GenericToken::getSerialNumber() {
    return Blob(tul::blob2hex(getCard().GetSerialNumber()));
}

void GenericToken::initMechanisms() {
    tul::SCardToken& card = getCard();
    const int32_t keyTypes = card.GetSupportedKeyTypes();
    if (keyTypes & tul::key_type::RSA) {
        constexpr tul::SizeRange kRSA{512, 1024};
        addMechanisms({CKM_RSA_PKCS, CKM_SHA1_RSA_PKCS}, kRSA);
        // A SigG card offers no raw RSA, and no signatures over MD5 or MD2.
        if (typeid(card) != typeid(tul::SigGProfile)) {
            addMechanisms({CKM_MD5_RSA_PKCS, CKM_MD2_RSA_PKCS, CKM_RSA_X_509}, kRSA);
        }
    }
    if (keyTypes & tul::key_type::EC)
        addMechanisms({CKM_ECDSA, CKM_ECDSA_SHA1}, {161, 256}, CKF_HW | mechanism_flags::Signs);
    // Sizes here are in bytes, unlike the bits above: 16 and 24 are triple DES with two and three
    // keys, and 8 is single DES.
    if (keyTypes & tul::key_type::Secret) {
        addMechanisms(mechanisms::DES3(), {16, 24});
        addMechanisms({CKM_DES_KEY_GEN}, {8, 8});
        addMechanisms(mechanisms::DES(), {8, 8});
    }
}

}  // namespace PKCS11
