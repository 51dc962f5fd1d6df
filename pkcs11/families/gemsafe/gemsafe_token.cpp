/*
 * Fills the token's object list in the constructor: certificates first, then containers, then two
 * halves for each key. The certificate and container objects copy their names, but fetch their
 * values on demand through references to the library's own entries; the key halves hold such
 * references too. The library's token must therefore keep those entries in place for as long as
 * the objects exist.
 */
#include "pkcs11/families/gemsafe/gemsafe_token.h"

#include "lib/core/conversions.h"
#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/generic/generic_keys.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED,
    .manufacturer = "Gemplus",
    .refusedCalls = tul::kGemSafeRefusedCalls,
    .showsLibraryToken = false,
    // Its free memory is the room left in its object file, which getTokenInfo tells.
    .reportsFreeMemory = false,
    .usesCardRandom = false,
};

class GemSafeCertificate : public ReadOnly<CardCertificate> {
public:
    GemSafeCertificate(Token& owner, const tul::GemSafeCertificate& certificate)
        : ReadOnly(owner), certificate_(certificate) {
        setModifiable(false);
        setId(certificate.GetKeyIdentifier());
        setLabel(certificate.GetName());
    }

protected:
    Blob readValue() override { return certificate_.GetValue(); }

private:
    const tul::GemSafeCertificate& certificate_;
};

class GemSafeContainerData : public ReadOnly<CardData> {
public:
    GemSafeContainerData(Token& owner, const tul::GemSafeContainer& container)
        : ReadOnly(owner), container_(container) {
        setLabel(container.name);
        setApplication(container.application);
    }

protected:
    Blob readValue() override { return container_.keyReference; }

private:
    const tul::GemSafeContainer& container_;
};

/// Named by the container of its library key.
template <class Base>
class GemSafeKeyHalf : public Base {
public:
    GemSafeKeyHalf(Token& owner, const tul::GemSafeTokenKey& key) : Base(owner, key), key_(key) {}

protected:
    // Both halves of a key take the same label and key reference, so an application can match them
    // by CKA_ID. The explicit this is needed because Base is a template parameter, whose members a
    // plain name doesn't find.
    void loadAttributes() override {
        this->setLabel(key_.GetContainerName());
        this->setId(key_.GetKeyReference());
    }

private:
    const tul::GemSafeTokenKey& key_;
};

}  // namespace

GemSafeP11Token::GemSafeP11Token(std::unique_ptr<tul::GemSafeToken> card) : CardToken(std::move(card), kTraits) {
    // The parameter was moved into the base class and is null by now, so the card is reached
    // through the accessor.
    tul::GemSafeToken& gemSafe = getGemSafe();
    label_ = Blob(gemSafe.GetProfileName());
    serialNumber_ = Blob(tul::blob2hex(gemSafe.GetSerialNumber()));
    setPinLengths(tul::GemSafeToken::kUserPinLengths);
    for (const auto& certificate : gemSafe.GetCertificateObjects()) {
        objects_.add(std::make_unique<GemSafeCertificate>(*this, *certificate));
    }
    for (const tul::GemSafeContainer& container : gemSafe.GetContainers()) {
        objects_.add(std::make_unique<GemSafeContainerData>(*this, container));
    }
    for (size_t index = 0; index < gemSafe.GetTokenKeyCount(); ++index) {
        // A key of another class makes this cast throw std::bad_cast, which ends the construction
        // of the token.
        const auto& key = dynamic_cast<const tul::GemSafeTokenKey&>(gemSafe.GetTokenKey(index));
        // Also without a certificate to give it a public key.
        objects_.add(std::make_unique<GemSafeKeyHalf<GenericPublicHalf>>(*this, key));
        objects_.add(std::make_unique<GemSafeKeyHalf<GenericPrivateRSAKey>>(*this, key));
    }
}

CK_TOKEN_INFO GemSafeP11Token::getTokenInfo() {
    // Clamped because the field is unsigned: a count of -1 would otherwise read as
    // CK_UNAVAILABLE_INFORMATION, and other negative counts as huge sizes. It is set before the
    // call whose result is returned.
    tokenInfo_.ulFreePublicMemory = std::max(getGemSafe().GetFreeSpace(), 0);
    return CardToken::getTokenInfo();
}

void GemSafeP11Token::initMechanisms() {
    using namespace mechanism_flags;
    const tul::SizeRange sizes = *tul::kGemSafeKeyLimits.rsaBits;
    // The plain mechanism also enciphers and wraps; the two below, which hash first, are for
    // signatures alone.
    addMechanisms({CKM_RSA_PKCS}, sizes, CKF_HW | Signs | Enciphers | CKF_WRAP | CKF_UNWRAP);
    addMechanisms({CKM_SHA1_RSA_PKCS, CKM_MD5_RSA_PKCS}, sizes, CKF_HW | Signs);
}

}  // namespace PKCS11
