#pragma once

#include "lib/tokens/fineid/fineid_token.h"
#include "pkcs11/families/jcop/jcop_token.h"

namespace PKCS11 {

/// A FINEID card. Its keys and certificates have fixed places: a new one takes the place of the old one, on the card
/// and in the object list.
class FinEidToken : public JCOPPKCS15Token {
public:
    using KeyEntry = std::shared_ptr<const tul::PKCS15PrivateKeyObject>;

    explicit FinEidToken(std::unique_ptr<tul::FinEIDToken> card);

    void changeSignaturePIN(const Blob& oldPin, const Blob& newPin) override;
    /// `data` is the user PIN.
    void closeProfile(const Blob& data) override;
    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

    tul::FinEIDToken& getFinEID() const { return static_cast<tul::FinEIDToken&>(getCard()); }

    /// New objects for the two halves of a key, whose old ones leave the list.
    KeyPair rewrapKeyPair(const KeyEntry& entry);

protected:
    void initMechanisms() override;

    std::unique_ptr<Storage> writePrivateKey(Template attributes) override;
    std::unique_ptr<Storage> writeCertificate(Template attributes) override;
    std::unique_ptr<Storage> writeSecretKey(Template attributes) override;

private:
    template <class Class, class Entry>
    void unlist(const Entry& entry);
};

}  // namespace PKCS11
