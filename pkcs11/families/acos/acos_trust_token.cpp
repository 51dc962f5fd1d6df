#include "pkcs11/families/acos/acos_trust_token.h"

#include "lib/cards/token/token_key.h"
#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/generic/generic_keys.h"
#include "pkcs11/objects/prompts/signature_pin.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .flags = CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED,
    .refusedCalls = call::AnyNewObject | call::SeedRandom,
    .usesCardRandom = false,
    .initPinErrors = PinErrors::AllAs(CKR_FUNCTION_FAILED),
    .changePinErrors = PinErrors::AllAs(CKR_FUNCTION_FAILED),
};

/// Remembers its key's PIN from its first use on.
class PinHolder {
public:
    virtual ~PinHolder() = default;
    void forgetPin() { pin_ = {}; }

protected:
    /// The PIN, asked for if need be and then checked by the card; a PIN that fails is forgotten.
    Blob checkedPin(ACOStrustToken& token, tul::IKey* key) {
        auto* tokenKey = dynamic_cast<tul::TokenKey*>(key);
        if (!tokenKey) return {};
        if (pin_.empty()) pin_ = token.askPin(*tokenKey);
        try {
            tokenKey->VerifyPIN(pin_);
        } catch (...) {
            forgetPin();
            throw;
        }
        return pin_;
    }

private:
    Blob pin_;
};

template <class Generic>
class TrustSignKey : public Generic, public PinHolder {
public:
    TrustSignKey(ACOStrustToken& token, const tul::IKey& key) : Generic(token, key), token_(token) {}

protected:
    std::optional<Blob> authorizeUse() override { return checkedPin(token_, this->getKey()); }

private:
    ACOStrustToken& token_;
};

/// The card keeps its certificates: destroying one asks for its key's PIN, which the card checks, and then fails.
class TrustSignCertificate : public CardObject<TulCertificate> {
public:
    TrustSignCertificate(ACOStrustToken& token, size_t keyIndex)
        : CardObject(token), token_(token), keyIndex_(keyIndex) {}

    void destroy() override {
        AllErrorsAs(CKR_DEVICE_ERROR, [&] {
            auto& key = dynamic_cast<tul::TokenKey&>(token_.getCard().GetTokenKey(keyIndex_));
            key.VerifyPIN(token_.askPin(key));
            token_.getCard().WriteCertificate(Blob("0000"), &key);
        });
    }

private:
    ACOStrustToken& token_;
    size_t keyIndex_;
};

}  // namespace

ACOStrustToken::ACOStrustToken(std::unique_ptr<tul::AcosTrustProfile> card)
    : GenericToken(std::move(card), kTraits,
                   {.certificate = [](GenericToken& token, size_t index) -> std::unique_ptr<TulCertificate> {
                        return std::make_unique<TrustSignCertificate>(static_cast<ACOStrustToken&>(token), index);
                    },
                    .privateKey = [](GenericToken& token, const tul::IKey& key) -> std::unique_ptr<TulPrivateKey> {
                        auto& trust = static_cast<ACOStrustToken&>(token);
                        if (key.GetParam(tul::KeyParam::Kind) == static_cast<int32_t>(tul::KeyKind::PrivateEC)) {
                            return std::make_unique<TrustSignKey<GenericPrivateECDSAKey>>(trust, key);
                        }
                        return std::make_unique<TrustSignKey<GenericPrivateRSAKey>>(trust, key);
                    }}) {}

Blob ACOStrustToken::askPin(tul::TokenKey& key) {
    return AskSignaturePin(
        "", [&](const Blob& oldPin, const Blob& newPin) { key.GetPIN().ChangePin(oldPin, newPin); },
        AfterPinChange::UseNewPin, /*offersHex=*/true);
}

void ACOStrustToken::logout() {
    GenericToken::logout();
    // Otherwise the next user would sign without being asked.
    ObjectList& objects = getObjectList();
    for (const CK_OBJECT_HANDLE handle : objects.handles()) {
        if (auto* holder = dynamic_cast<PinHolder*>(objects.at(handle))) holder->forgetPin();
    }
}

void ACOStrustToken::initMechanisms() {
    addMechanisms({CKM_RSA_PKCS}, {512, 1536});
    addMechanisms({CKM_ECDSA_SHA1}, {161, 256}, CKF_HW | mechanism_flags::Signs);
}

}  // namespace PKCS11
