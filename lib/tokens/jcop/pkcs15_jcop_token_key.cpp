/*
 * Ties the token's RSA and EC keys to slots of the applet. The security environment is set up for
 * either signing or the cipher operations, and both key classes read their public half back from
 * the applet by slot number. The PKCS#15 directory is selected ahead of each of these steps.
 */
#include "lib/tokens/jcop/pkcs15_jcop_token_key.h"

#include "lib/os/java/java_card_os.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"

namespace tul {
namespace {

constexpr auto kSetSignatureKey = "0022f1b6";
constexpr auto kSetCipherKey = "0022f1b8";
// Tag 84 or 83 with a length of 1, so exactly one byte of key reference has to follow.
constexpr auto kPrivateKeyReference = "8401";
constexpr auto kKeyReference = "8301";

}  // namespace

PKCS15JCOPTokenKey::PKCS15JCOPTokenKey(PKCS15JCOPToken& token, const PKCS15KeyInfo& info)
    : PKCS15TokenKey(token, info) {}

std::unique_ptr<IKey> PKCS15JCOPTokenKey::Clone() const {
    return tulnew<PKCS15JCOPTokenKey>(*this);
}

PKCS15JCOPToken& PKCS15JCOPTokenKey::GetJCOPToken() const {
    // The cast holds because both key classes can only be constructed with a PKCS15JCOPToken.
    return static_cast<PKCS15JCOPToken&>(token_);
}

void PKCS15JCOPTokenKey::ManageSecurityEnvironment(int32_t usage) {
    const TransactionGuard transaction(token_.GetCardAccess());
    // This is equality, not a bit test: a usage that combines Sign with another bit takes the
    // cipher branch.
    const bool signs = usage == key_usage::Sign;
    GetToken().SelectPKCS15Application();
    SetSecurityEnvironment(signs ? kSetSignatureKey : kSetCipherKey, signs ? kPrivateKeyReference : kKeyReference, "",
                           "PKCS15JCOPTokenKey::ManageSecurityEnvironment");
}

std::unique_ptr<IKey> PKCS15JCOPTokenKey::ReadPublicKey() const {
    GetToken().SelectPKCS15Application();
    return GetJCOPToken().GetApplet().ReadRSAPublicKey(GetReferenceByte(), "PKCS15JCOPTokenKey::GetPublicKey");
}

std::unique_ptr<IKey> PKCS15JCOPTokenECCKey::Clone() const {
    return tulnew<PKCS15JCOPTokenECCKey>(*this);
}

int32_t PKCS15JCOPTokenECCKey::GetKeySize() const {
    // Taking one off matters for a field of 2^163 elements: 2^163 has 164 bits, but 2^163 - 1 has
    // 163.
    return static_cast<int32_t>((GetCurve()->GetFieldSize() - 1).BitLength());
}

Blob PKCS15JCOPTokenECCKey::SignData(const Blob& hash) {
    return Perform(key_usage::Sign, [&] { return GetJCOPToken().GetJavaCardOS().ComputeECDigitalSignature(hash); });
}

std::unique_ptr<IKey> PKCS15JCOPTokenECCKey::ReadPublicKey() const {
    GetToken().SelectPKCS15Application();
    return VendorApplet::MakeECPublicKey(GetJCOPToken().GetApplet().ReadECPoint(GetReferenceByte()),
                                         "PKCS15JCOPTokenECCKey::GetPublicKey");
}

}  // namespace tul
