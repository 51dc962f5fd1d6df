#include "pkcs11/families/acos/acos_edu_token.h"

#include <vector>

#include "lib/cards/token/token_key.h"
#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/card/new_objects.h"
#include "pkcs11/families/generic/generic_keys.h"
#include "pkcs11/families/generic/numbered_objects.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED,
    .refusedCalls = tul::ACOSeduProfile::kRefusedCalls,
    // The card pads every block that it signs, and takes the padding off what it deciphers.
    .refusedRawRSA = CKF_SIGN | CKF_DECRYPT,
    // The card's free memory is not told.
    .reportsFreeMemory = false,
    .usesCardRandom = false,
    .checksNewPinLength = false,
    .verifiesSOPin = false,
    .loginErrors = {.wrong = CKR_PIN_INCORRECT, .other = CKR_PIN_INCORRECT},
    .initPinErrors = kSOPinCheckedByUnblock,
    .changePinErrors = PinErrors::AllAs(CKR_FUNCTION_FAILED),
};

/// What the profile holds in the slot of the key at that place.
Blob CertificateOfKey(tul::ACOSeduProfile& card, size_t keyIndex) {
    return dynamic_cast<const tul::TokenKey&>(card.GetTokenKey(keyIndex)).GetCertificate();
}

/// The certificate in the slot of the key at that place. Destroying it empties the slot.
class ACOSeduCertificate : public CardObject<TulCertificate> {
public:
    ACOSeduCertificate(Token& owner, tul::ACOSeduProfile& card, size_t keyIndex)
        : CardObject(owner), card_(card), keyIndex_(keyIndex) {}

    size_t getKeyIndex() const { return keyIndex_; }
    /// The card keeps no attributes of its own for it: a change is taken, and the object stays as the card has it.
    void setAttributeValue(Template /*attributes*/) override {}

    void destroy() override {
        try {
            card_.WriteCertificate({}, &card_.GetTokenKey(keyIndex_));
        } catch (const tul::Exception&) {
            throw PKCS11Exception(CKR_DEVICE_ERROR);
        }
    }
    /// Not once its slot holds another certificate, or none: the session drops it then, also after a deletion that
    /// failed.
    bool isOnToken() override { return CertificateOfKey(card_, keyIndex_) == getValue(); }

private:
    tul::ACOSeduProfile& card_;
    size_t keyIndex_;
};

}  // namespace

ACOSeduToken::ACOSeduToken(std::unique_ptr<tul::ACOSeduProfile> card)
    : GenericToken(std::move(card), kTraits,
                   {.certificate = [](GenericToken& token, size_t index) -> std::unique_ptr<TulCertificate> {
                        return std::make_unique<ACOSeduCertificate>(
                            token, static_cast<tul::ACOSeduProfile&>(token.getCard()), index);
                    },
                    .keepsRSAKeys = true}) {}

std::unique_ptr<Storage> ACOSeduToken::writeCertificate(Template attributes) {
    ensureUserLogin();
    const Blob value = CertificateValueOf(attributes);
    const std::optional<size_t> keyIndex = getEdu().FindKeyOf(value);
    if (!keyIndex) return nullptr;
    const tul::IKey& key = getEdu().GetTokenKey(*keyIndex);
    try {
        getEdu().WriteCertificate(value, &key);
    } catch (const tul::Exception&) {
        listCertificatesAsHeld();
        throw;
    }

    // The key's earlier certificate is gone from the card.
    ObjectList& objects = getObjectList();
    for (const CK_OBJECT_HANDLE handle : objects.handles()) {
        const auto* listed = dynamic_cast<const ACOSeduCertificate*>(objects.at(handle));
        if (listed && listed->getKeyIndex() == *keyIndex) objects.removeItem(listed);
    }
    auto certificate = std::make_unique<ACOSeduCertificate>(*this, getEdu(), *keyIndex);
    certificate->setValue(dynamic_cast<const tul::TokenKey&>(key).GetCertificate());
    return Numbered(std::move(certificate), "certificate", *keyIndex);
}

void ACOSeduToken::listCertificatesAsHeld() {
    ObjectList& objects = getObjectList();
    std::vector<bool> listed(getEdu().GetTokenKeyCount(), false);
    for (const CK_OBJECT_HANDLE handle : objects.handles()) {
        auto* certificate = dynamic_cast<ACOSeduCertificate*>(objects.at(handle));
        if (!certificate) continue;
        const size_t index = certificate->getKeyIndex();
        if (certificate->getValue() == CertificateOfKey(getEdu(), index)) {
            listed.at(index) = true;
        } else {
            objects.removeItem(certificate);
        }
    }
    for (size_t index = 0; index < listed.size(); ++index) {
        if (listed[index]) continue;
        ListCertificateOfKey(*this, getEdu().GetTokenKey(index), index,
                             std::make_unique<ACOSeduCertificate>(*this, getEdu(), index));
    }
}

}  // namespace PKCS11
