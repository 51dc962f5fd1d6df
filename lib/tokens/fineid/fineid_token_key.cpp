/*
 * Points the card at an RSA key's file before an operation, presents the PIN that guards the key,
 * and reads the public key from the card. The length of the key's path decides which of two PINs
 * applies, and VerifyPIN and both signing overloads ask for that in one place. The signing itself
 * is left to the base class.
 */
#include "lib/tokens/fineid/fineid_token_key.h"
#include "lib/cards/apdu_builder.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/fineid/fineid_token.h"

namespace tul {
namespace {

constexpr auto kAlgorithmAndKeyFile = "8001008102";

constexpr auto kGetModulus = "00ca010100";
constexpr auto kGetExponent = "00ca010200";

Blob ReadNumber(ISCardAccess& card, std::string_view command, std::string_view error) {
    constexpr size_t kSizeField = 2;
    Require(card.SendAPDU(command), error, "FinEIDTokenKey::GetPublicKey");
    const Blob answer = card.GetResponse();
    // Drops the two-byte size field. The start is clamped, so an answer of one byte or none gives
    // an empty blob.
    return answer.slice(std::min(kSizeField, answer.size()));
}

}  // namespace

FinEIDTokenKey::FinEIDTokenKey(FinEIDToken& token, const PKCS15KeyInfo& info) : PKCS15TokenKey(token, info) {}

std::unique_ptr<IKey> FinEIDTokenKey::Clone() const {
    return tulnew<FinEIDTokenKey>(*this);
}

FinEIDToken& FinEIDTokenKey::GetFinEIDToken() const {
    return static_cast<FinEIDToken&>(token_);
}

bool FinEIDTokenKey::IsSignatureKey() const {
    return keyPath_.size() > 2 * pkcs15::kFileIdSize;
}

void FinEIDTokenKey::ManageSecurityEnvironment(int32_t usage) {
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    // Usages other than Sign take the cipher template.
    Require(card.SendAPDU(hex2blob(usage == key_usage::Sign ? iso7816::kSetSignatureKey : iso7816::kSetCipherKey),
                          hex2blob(kAlgorithmAndKeyFile) + pkcs15::LastFileId(keyPath_)),
            "MSE failure (Mode SET)", "FinEIDTokenKey::ManageSecurityEnvironment");
}

void FinEIDTokenKey::VerifyPIN(const Blob& value) {
    IsSignatureKey() ? GetFinEIDToken().VerifySignaturePin(value) : token_.VerifyUserPin(value);
}

Blob FinEIDTokenKey::SignData(IEMSAAlg& encoder) {
    const SCardToken::Guard guard(token_);
    // The guard spans the PIN and the signature, so no other program's command comes between them.
    if (IsSignatureKey()) VerifyPIN(pinValue_);
    return PKCS15TokenKey::SignData(encoder);
}

Blob FinEIDTokenKey::SignData(const Blob& hash) {
    const SCardToken::Guard guard(token_);
    if (IsSignatureKey()) VerifyPIN(pinValue_);
    return PKCS15TokenKey::SignData(hash);
}

std::unique_ptr<IKey> FinEIDTokenKey::ReadPublicKey() const {
    FinEIDToken& token = GetFinEIDToken();
    token.SelectPKCS15Application();
    token.SelectFile(SelectType::Path, keyPath_);
    // Read in a statement of its own, because the arguments of one call may be evaluated in either
    // order.
    const Blob modulus = ReadNumber(token.GetCardAccess(), kGetModulus, "Read modulo failed");
    return MakeRSAPublicKey(modulus, ReadNumber(token.GetCardAccess(), kGetExponent, "Read public exponent failed"));
}

}  // namespace tul
