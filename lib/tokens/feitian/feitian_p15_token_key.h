#pragma once

#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

/// A private key of the Feitian layout, in DF 5072 of the application, which signs and deciphers through the card
/// OS after MSE has named its file.
class FeitianP15TokenKey : public PKCS15TokenKey {
public:
    FeitianP15TokenKey(PKCS15Token& token, const PKCS15KeyInfo& info) : PKCS15TokenKey(token, info) {}

    std::unique_ptr<IKey> Clone() const override;

    /// The same for every usage. Does nothing on another token.
    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    /// The two numbers as the card reads them out of the public key's file.
    std::unique_ptr<IKey> ReadPublicKey() const override;
};

}  // namespace tul
