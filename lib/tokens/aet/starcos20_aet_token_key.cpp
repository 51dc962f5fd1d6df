/*
 * Connects a key object with its StarCOS20 token, through which it gets its certificate, its
 * public key and the card's key environment. The constructor takes only a PKCS15StarCOS20AETToken,
 * which is why GetAETToken can downcast the base class's token without a check.
 */
#include "lib/tokens/aet/starcos20_aet_token_key.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/ber_coder.h"
#include "lib/os/starcos/starcos_key_records.h"
#include "lib/tokens/aet/aet_key_objects.h"
#include "lib/tokens/aet/starcos20_aet_token.h"

namespace tul {

PKCS15StarCOS20TokenKey::PKCS15StarCOS20TokenKey(PKCS15StarCOS20AETToken& token, const PKCS15KeyInfo& info)
    : NativePKCS15TokenKey(token, info) {}

std::unique_ptr<IKey> PKCS15StarCOS20TokenKey::Clone() const {
    return tulnew<PKCS15StarCOS20TokenKey>(*this);
}

PKCS15StarCOS20AETToken& PKCS15StarCOS20TokenKey::GetAETToken() const {
    return static_cast<PKCS15StarCOS20AETToken&>(token_);
}

Blob PKCS15StarCOS20TokenKey::GetCertificate() const {
    return aet::CertificateOf(GetAETToken(), GetKeyID());
}

void PKCS15StarCOS20TokenKey::ManageSecurityEnvironment(int32_t usage) {
    const TransactionGuard transaction(token_.GetCardAccess());
    // The flag is true for a usage of exactly Sign; any other value, also a combination that
    // includes Sign, selects the other environment.
    starcos::SetKeyEnvironment(token_.GetCardAccess(), usage == key_usage::Sign, GetReferenceByte(),
                               "StarCOS20::ManageSecurityEnvironment");
}

bool PKCS15StarCOS20TokenKey::IsOfFamily(const PKCS15Token& token) const {
    return dynamic_cast<const PKCS15StarCOS20AETToken*>(&token) != nullptr;
}

std::unique_ptr<IKey> PKCS15StarCOS20TokenKey::ReadPublicKey() const {
    PKCS15StarCOS20AETToken& token = GetAETToken();
    for (size_t i = 0; i < token.GetPKCS15PuKeyObjCount(); ++i) {
        // Without a public key object of the same iD the loop runs out and gives null, and the key
        // record isn't read.
        if (token.GetPKCS15PuKeyObj(i)->iD != GetKeyID()) continue;
        token.SelectPKCS15Application();
        const BERCoder key = BERCoder::Decode(token.GetStarCOS().ReadPublicKeyObj(GetReferenceByte()));
        return MakeRSAPublicKey(key[0].getValue(), key[1].getValue());
    }
    return nullptr;
}

}  // namespace tul
