#pragma once

#include "pkcs11/families/card/card_token.h"

namespace PKCS11 {

/// The token of any card that has no family of its own. It shows the keys and certificates that the library knows, and
/// writes nothing. A key or certificate that can't be read is left out.
class GenericToken : public CardToken {
public:
    explicit GenericToken(std::unique_ptr<tul::SCardToken> card);

    /// It is reported as the manufacturer and as the model.
    void setCardName(Blob name) { cardName_ = std::move(name); }

protected:
    CK_FLAGS getTokenFlags() override;
    Blob getLabel() override { return Blob(getCard().GetProfileName()); }
    Blob getManufacturerID() override { return cardName_; }
    Blob getModel() override { return cardName_; }
    Blob getSerialNumber() override;
    void initMechanisms() override;

private:
    void listKey(const tul::IKey& key, size_t index);
    /// Returns whether the key has a public half.
    template <class Private, class Public>
    bool listKeyPair(const tul::IKey& key, size_t index);

    Blob cardName_;
};

}  // namespace PKCS11
