#pragma once

#include "lib/cards/token/token_key.h"
#include "pkcs11/families/card/card_objects.h"

// Keys that a card has and that can't be changed. Each holds a copy of the library's key.

namespace PKCS11 {

class GenericPrivateRSAKey : public ReadOnly<WithoutPrivateNumbers<CardPrivateKey>> {
public:
    GenericPrivateRSAKey(Token& owner, const tul::IKey& key);
};

class GenericPrivateECDSAKey : public ReadOnly<CardPrivateKey> {
public:
    GenericPrivateECDSAKey(Token& owner, const tul::IKey& key) : ReadOnly(owner, key.Clone()) { setDecrypt(false); }

    std::unique_ptr<Mechanism> createDeriveMechanism(const CK_MECHANISM& mechanism,
                                                     const MechanismInfo& info) override {
        return TulPrivateKey::createDeriveMechanism(mechanism, info);
    }
};

class GenericPublicRSAKey : public ReadOnly<CardPublicKey> {
public:
    GenericPublicRSAKey(Token& owner, const tul::IKey& key) : ReadOnly(owner, key.Clone()) {}
};

/// The public half of a card's key, taken from the library key on first use. As long as the library knows none it
/// reads as empty, and it is looked for again.
class GenericPublicHalf : public ReadOnly<CardPublicKey> {
public:
    GenericPublicHalf(Token& owner, const tul::ITokenKey& key) : ReadOnly(owner), key_(key) {}

protected:
    std::unique_ptr<tul::IKey> bindKey() override;

private:
    const tul::ITokenKey& key_;
};

class GenericPublicECDSAKey : public ReadOnly<CardPublicKey> {
public:
    GenericPublicECDSAKey(Token& owner, const tul::IKey& key) : ReadOnly(owner, key.Clone()) { setEncrypt(false); }
};

class GenericSecretKey : public ReadOnly<CardKey<TulSecretKey>> {
public:
    GenericSecretKey(Token& owner, const tul::IKey& key) : ReadOnly(owner, CKK_DES, key.Clone()) {}

    /// By the key's cipher; CKR_KEY_TYPE_INCONSISTENT for one that has no type.
    CK_KEY_TYPE getKeyType() override;

protected:
    std::optional<Blob> authorizeUse() override { return renewLogin(); }
};

/// A key whose object stays as long as the card keeps the key, which is for good.
template <class Base>
class KeptOnCard : public Base {
public:
    using Base::Base;
    void destroy() override { NotSupported(); }
};

}  // namespace PKCS11
