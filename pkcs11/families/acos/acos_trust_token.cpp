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
    .reportsFreeMemory = false,
    .usesCardRandom = false,
};

/// Remembers its key's PIN from its first use on.
class PinHolder {
public:
    virtual ~PinHolder() = default;
    void forgetPin() { pin_ = {}; }

protected:
    /// The PIN, asked for if need be and then checked by the card; a PIN that fails is forgotten.
    Blob checkedPin(tul::IKey* key) {
        auto* tokenKey = dynamic_cast<tul::TokenKey*>(key);
        if (!tokenKey) return {};
        if (pin_.empty()) pin_ = ACOStrustToken::askPin(*tokenKey);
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
    TrustSignKey(GenericToken& token, const tul::IKey& key) : Generic(token, key) {}

protected:
    std::optional<Blob> authorizeUse() override { return checkedPin(this->getKey()); }
};

/// The card keeps its certificates: destroying one asks for its key's PIN, which the card checks, and then fails.
class TrustSignCertificate : public CardObject<TulCertificate> {
public:
    TrustSignCertificate(GenericToken& token, size_t keyIndex)
        : CardObject(token), token_(token), keyIndex_(keyIndex) {}

    /// A change is taken, and the object stays as the card has it.
    void setAttributeValue(Template /*attributes*/) override {}

    void destroy() override {
        AllErrorsAs(CKR_DEVICE_ERROR, [&] {
            auto& key = dynamic_cast<tul::TokenKey&>(token_.getCard().GetTokenKey(keyIndex_));
            key.VerifyPIN(ACOStrustToken::askPin(key));
            token_.getCard().WriteCertificate(Blob("0000"), &key);
        });
    }

private:
    GenericToken& token_;
    size_t keyIndex_;
};

}  // namespace

ACOStrustToken::ACOStrustToken(std::unique_ptr<tul::AcosTrustProfile> card)
    : GenericToken(std::move(card), kTraits,
                   // The base makes the objects while it is being built, before it is an ACOStrustToken.
                   {.certificate = [](GenericToken& token, size_t index) -> std::unique_ptr<TulCertificate> {
                        return std::make_unique<TrustSignCertificate>(token, index);
                    },
                    .privateKey = [](GenericToken& token, const tul::IKey& key) -> std::unique_ptr<TulPrivateKey> {
                        if (key.GetParam(tul::KeyParam::Kind) == static_cast<int32_t>(tul::KeyKind::PrivateEC)) {
                            return std::make_unique<TrustSignKey<GenericPrivateECDSAKey>>(token, key);
                        }
                        return std::make_unique<TrustSignKey<KeptOnCard<GenericPrivateRSAKey>>>(token, key);
                    },
                    .keepsRSAKeys = true}) {
    // Nothing is ever written, so what the card tells now stays true.
    const int32_t free = static_cast<tul::AcosTrustProfile&>(getCard()).GetFreeMemory();
    tokenInfo_.ulFreePublicMemory = 0;
    tokenInfo_.ulFreePrivateMemory = free < 0 ? CK_UNAVAILABLE_INFORMATION : static_cast<CK_ULONG>(free);
}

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
    addMechanisms({CKM_RSA_PKCS}, {512, 1536}, CKF_HW | mechanism_flags::Signs | mechanism_flags::Enciphers);
    addMechanisms({CKM_ECDSA_SHA1}, {161, 256}, CKF_HW | mechanism_flags::Signs);
}

}  // namespace PKCS11
