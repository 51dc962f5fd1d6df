#pragma once

#include "lib/cards/token/ec_token_key.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {

class JavaCardzrProfileToken;

/// An RSA key in a slot of the applet.
class JavaCardzrProfileKey : public zrProfileKey {
public:
    /// Without the last three, a key that is not on the card yet.
    explicit JavaCardzrProfileKey(JavaCardzrProfileToken& token, int32_t usage = 0, uint16_t keyReference = 0,
                                  int32_t index = 0);

    std::unique_ptr<IKey> Clone() const override;
    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    JavaCardzrProfileToken& GetToken() const;
};

/// An EC key in a slot of the applet.
class zrECKey : public ECTokenKey<JavaCardzrProfileKey> {
public:
    explicit zrECKey(JavaCardzrProfileToken& token, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0)
        : ECTokenKey("zrECKey", token, usage, keyReference, index) {}

    std::unique_ptr<IKey> Clone() const override;
    void Generate(IRNGAlg* generator) override;
    /// Null if the card gives no point of a curve that the applet has.
    IKey* GetPublicKey() const override;

    using ECTokenKey::SignData;
    Blob SignData(const Blob& hash) override;
};

}  // namespace tul
