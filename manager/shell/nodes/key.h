#pragma once

#include "lib/core/key.h"
#include "manager/shell/nodes/object.h"

namespace manager {

/// A private, public or secret key.
class KeyNode : public tzObject {
public:
    /// The library token's key for a private or secret key, which stays the token's; null if there is none.
    virtual tul::IKey* GetTokenKey() { return nullptr; }

protected:
    KeyNode(tzToken& token, TypeName type, std::string label = {}) : tzObject(type, &token, std::move(label)) {}

    /// Appends "Modulo" and "Public exponent", or throws.
    void AddRsaParams(const tul::IKey& publicKey);
    /// Appends "Curve Name" and "Public key", as far as they can be read.
    void AddEcParams(const tul::IKey& publicKey);
};

/// The entries of a public key: certificate request and self-signed certificate.
Menu PublicKeyMenu();
/// The same, and the key test.
Menu PrivateKeyMenu();

/// "Sign", "Decrypt" or "Sign and Decrypt", translated, for bits of tul::key_usage; empty for any other value.
std::string KeyUsageText(int32_t usage);

/// "2048 bits"
std::string KeySizeText(int32_t bits);

}  // namespace manager
