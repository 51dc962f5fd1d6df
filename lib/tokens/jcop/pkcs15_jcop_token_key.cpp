#include "lib/tokens/jcop/pkcs15_jcop_token_key.h"

#include "lib/cards/token/token_algorithms.h"
#include "lib/math/ec/ecp_group.h"
#include "lib/os/java/java_card_os.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"

namespace tul {
namespace {

constexpr auto kSetSignatureKey = "0022f1b6";
constexpr auto kSetCipherKey = "0022f1b8";
constexpr auto kPrivateKeyReference = "8401";
constexpr auto kKeyReference = "8301";

}  // namespace

PKCS15JCOPTokenKey::PKCS15JCOPTokenKey(PKCS15JCOPToken& token, const PKCS15KeyInfo& info)
    : PKCS15TokenKey(token, info) {}

std::unique_ptr<IKey> PKCS15JCOPTokenKey::Clone() const {
    return tulnew<PKCS15JCOPTokenKey>(*this);
}

PKCS15JCOPToken& PKCS15JCOPTokenKey::GetJCOPToken() const {
    return static_cast<PKCS15JCOPToken&>(token_);
}

void PKCS15JCOPTokenKey::ManageSecurityEnvironment(int32_t usage) {
    const TransactionGuard transaction(token_.GetCardAccess());
    const bool signs = usage == key_usage::Sign;
    GetToken().SelectPKCS15Application();
    SetSecurityEnvironment(signs ? kSetSignatureKey : kSetCipherKey, signs ? kPrivateKeyReference : kKeyReference, "",
                           "PKCS15JCOPTokenKey::ManageSecurityEnvironment");
}

std::unique_ptr<IKey> PKCS15JCOPTokenKey::ReadPublicKey() const {
    GetToken().SelectPKCS15Application();
    return GetJCOPToken().GetApplet().ReadRSAPublicKey(GetReferenceByte(), "PKCS15JCOPTokenKey::GetPublicKey");
}

PKCS15JCOPTokenECCKey::PKCS15JCOPTokenECCKey(PKCS15JCOPToken& token, const PKCS15KeyInfo& info)
    : PKCS15JCOPTokenKey(token, info) {
    emsaName_ = "EMSA1";
}

std::unique_ptr<IKey> PKCS15JCOPTokenECCKey::Clone() const {
    return tulnew<PKCS15JCOPTokenECCKey>(*this);
}

int32_t PKCS15JCOPTokenECCKey::GetParam(KeyParam id) const {
    if (id == KeyParam::KeySize || id == KeyParam::EncodedLength) return GetKeySize();
    if (id == KeyParam::Kind) return static_cast<int32_t>(KeyKind::PrivateEC);
    return PKCS15JCOPTokenKey::GetParam(id);
}

int32_t PKCS15JCOPTokenECCKey::GetKeySize() const {
    const IKey* key = GetPublicKey();
    if (!key) throw SmartcardException("bad public key", "PKCS15JCOPTokenECCKey::GetKeySize");
    const ECPGroup curve(key->GetBlobParam(KeyParam::CurveParameters));
    return static_cast<int32_t>((curve->GetFieldSize() - 1).BitLength());
}

std::unique_ptr<IAlgorithm> PKCS15JCOPTokenECCKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode != AlgorithmMode::Sign) return PKCS15JCOPTokenKey::CreateAlgorithm(mode);
    if (!(usage_ & key_usage::Sign)) {
        throw SmartcardException("unsupported algorithm", "PKCS15JCOPTokenECCKey::CreateAlgorithm");
    }
    return tulnew<TokenSignECCAlg>(CloneKey());
}

Blob PKCS15JCOPTokenECCKey::SignData(IEMSAAlg& encoder) {
    Blob encoded;
    encoder.Read(encoded, 0);
    return SignData(encoded);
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
