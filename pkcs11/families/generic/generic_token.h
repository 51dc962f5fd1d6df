#pragma once

#include <functional>

#include "pkcs11/families/card/card_token.h"
#include "pkcs11/families/generic/numbered_objects.h"
#include "pkcs11/objects/library/tul_certificate.h"
#include "pkcs11/objects/library/tul_key_pair.h"

namespace PKCS11 {

/// The token of any card that has no family of its own. It shows the keys and certificates that the library knows, and
/// writes nothing. A key or certificate whose reading the card refuses, or gives bytes that don't parse, is left out;
/// a card or reader that fails while the token is read fails its making.
class GenericToken : public CardToken {
public:
    explicit GenericToken(std::unique_ptr<tul::SCardToken> card);

    /// It is reported as the manufacturer and as the model.
    void setCardName(Blob name) { cardName_ = std::move(name); }

protected:
    /// The objects that a family makes of its own; for those it leaves empty, the generic ones.
    struct Makers {
        /// Of the certificate of the key at that place.
        std::function<std::unique_ptr<TulCertificate>(GenericToken&, size_t index)> certificate;
        std::function<std::unique_ptr<TulPrivateKey>(GenericToken&, const tul::IKey& key)> privateKey;
        /// Whether the objects of the RSA keys, which the card keeps, refuse to be destroyed.
        bool keepsRSAKeys = false;
        /// Whether the objects of the keys, and their certificates, say CKA_MODIFIABLE false.
        bool fixesKeyObjects = false;
        /// Whether each key's public half is listed, and taken from the card on first use, also while the library
        /// knows none; otherwise only a key with a public half has one.
        bool listsEveryPublicHalf = false;
        /// The names of a key's objects; without it they are numbered.
        std::function<KeyNames(const tul::IKey& key)> names;
    };
    GenericToken(std::unique_ptr<tul::SCardToken> card, const CardTokenTraits& traits, const Makers& makers);

    CK_FLAGS getTokenFlags() override;
    Blob getLabel() override { return Blob(getCard().GetProfileName()); }
    Blob getManufacturerID() override { return cardName_; }
    Blob getModel() override { return cardName_; }
    Blob getSerialNumber() override;
    void initMechanisms() override;

private:
    void listKey(const tul::IKey& key, size_t index, const Makers& makers);
    /// Returns whether the key has a public half.
    template <class Private, class Public>
    bool listKeyPair(const tul::IKey& key, size_t index, const Makers& makers);
    /// Numbered unless the makers name it.
    template <class Class>
    void listKeyObject(std::unique_ptr<Class> object, std::string_view kind, size_t index, const tul::IKey& key,
                       const Makers& makers);

    Blob cardName_;
};

}  // namespace PKCS11
