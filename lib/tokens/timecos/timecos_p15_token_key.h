#pragma once

#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

/// A private key of the TimeCOS layout. The card is told the key by its file in the command itself, so there is no
/// security environment to set; the block goes to the card as long as the modulus, and comes back without padding.
class TimeCOSP15TokenKey : public PKCS15TokenKey {
public:
    TimeCOSP15TokenKey(PKCS15Token& token, const PKCS15KeyInfo& info) : PKCS15TokenKey(token, info) {}

    std::unique_ptr<IKey> Clone() const override;

    using PKCS15TokenKey::SignData;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& block) override;
    Blob DecryptData(const Blob& cryptogram) override;
    /// Selects the application, which holds the key's file.
    void ManageSecurityEnvironment(int32_t usage) override;

protected:
    /// From the public key's file: 6E, 80 for a modulus of 128 bytes or 00 for one of 256, the modulus, 65, the
    /// exponent's length and the exponent.
    std::unique_ptr<IKey> ReadPublicKey() const override;
};

}  // namespace tul
