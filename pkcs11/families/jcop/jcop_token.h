#pragma once

#include "lib/tokens/jcop/pkcs15_jcop_token.h"
#include "pkcs11/families/pkcs15/pkcs15_token.h"

namespace PKCS11 {

/// PKCS#15 on a Java card.
class JCOPPKCS15Token : public PKCS15TokenP11 {
public:
    explicit JCOPPKCS15Token(std::unique_ptr<tul::PKCS15JCOPToken> card) : JCOPPKCS15Token(*card, std::move(card)) {}

    bool isLoaded() override;
    /// In the AET layout, the card's one figure of free memory for both kinds.
    CK_TOKEN_INFO getTokenInfo() override;

    bool generatesECKeys() const override { return true; }
    /// CKR_DOMAIN_PARAMS_INVALID for a curve that the applet does not have.
    void generateECKeyPair(const tul::AttributeList& privateAttributes,
                           const tul::AttributeList& publicAttributes) override;

protected:
    tul::PKCS15JCOPToken& getJCOP() const { return static_cast<tul::PKCS15JCOPToken&>(getCard()); }

    /// The card's; 768 to 1984 bits in the AET layout.
    virtual tul::SizeRange getRSAKeySizes();
    /// Those of a new key pair: in the AET layout, those that the card takes for its next key when the token is read.
    tul::SizeRange getKeyPairSizes();
    /// Without the generation of secret keys where the traits refuse it.
    void initMechanisms() override;

private:
    JCOPPKCS15Token(const tul::PKCS15JCOPToken& facts, std::unique_ptr<tul::PKCS15JCOPToken>&& card);

    /// The sizes of the card's TripleDES keys, as its type stated them when the token was made.
    const tul::SizeRange des3Bytes_;
};

}  // namespace PKCS11
