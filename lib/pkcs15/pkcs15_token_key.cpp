/*
 * Reads a private key's certificate and public key from the card on demand, and sets up the card
 * to use the key. Construction only copies what the directory says. GetCertificate and
 * GetPublicKey each open a transaction and call a virtual reader, whose result is kept so that
 * later calls need no card. ManageSecurityEnvironment has its own fixed order: application, key
 * file, restore, then the template that names the key.
 */
#include "lib/pkcs15/pkcs15_token_key.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/object_values.h"
#include "lib/pkcs15/pkcs15_token.h"

namespace tul {

using namespace pkcs15;

namespace {

constexpr auto kRestoreEnvironment = "00220301";
constexpr auto kSetConfidentialityTemplate = "002201b8";
constexpr auto kPrivateKeyReference = "8401";

}  // namespace

PKCS15TokenKey::PKCS15TokenKey(PKCS15Token& token, const PKCS15KeyInfo& info)
    : TokenKey(token, info.usage, info.reference),
      PKCS15KeyName(info.iD),
      keyPath_(info.path),
      keyLength_(info.bits),
      certificatePath_(info.certificatePath) {}

std::unique_ptr<IKey> PKCS15TokenKey::Clone() const {
    return tulnew<PKCS15TokenKey>(*this);
}

std::unique_ptr<IKey> PKCS15TokenKey::DecodePublicKey(const Blob& sequence) {
    if (sequence.empty()) return nullptr;
    const BERCoder key = BERCoder::Decode(sequence);
    return MakeRSAPublicKey(key[0].getValue(), key[1].getValue());
}

PKCS15Token& PKCS15TokenKey::GetToken() const {
    // The cast holds because the constructor accepts nothing but a PKCS15Token.
    return static_cast<PKCS15Token&>(token_);
}

int32_t PKCS15TokenKey::GetParam(KeyParam id) const {
    return id == KeyParam::KeySize ? keyLength_ : TokenKey::GetParam(id);
}

Blob PKCS15TokenKey::GetCertificate() const {
    // An empty certificate_ means "not read yet" as well as "could not be read", so a failed read
    // is tried again by the next call. A path too short to name a file never reaches the card.
    if (certificate_.empty() && certificatePath_.size() >= kFileIdSize) {
        const TransactionGuard transaction(token_.GetCardAccess());
        TolerateAnswers([&] { certificate_ = ReadCertificate(); });
    }
    return certificate_;
}

Blob PKCS15TokenKey::ReadCertificate() const {
    GetToken().SelectPKCS15Application();
    return GetCardOS().ReadBinaryUntil(certificatePath_, pkcs15::HoldsLeadingElement);
}

void PKCS15TokenKey::SetCertificatePath(const Blob& path) {
    certificatePath_ = path;
    certificate_.clear();
}

IKey* PKCS15TokenKey::GetPublicKey() const {
    if (!publicKey_) {
        const TransactionGuard transaction(token_.GetCardAccess());
        pkcs15::TolerateAnswers([&] {
            // A null key is not kept, so publicKey_ stays unset and the call below goes to the
            // base class for the certificate's key.
            if (auto key = ReadPublicKey()) KeepPublicKey(std::move(key));
        });
    }
    return TokenKey::GetPublicKey();
}

std::unique_ptr<IKey> PKCS15TokenKey::ReadPublicKey() const {
    PKCS15Token& token = GetToken();
    return ReadOr(
        [&]() -> std::unique_ptr<IKey> {
            for (size_t i = 0; i < token.GetPKCS15PuKeyObjCount(); ++i) {
                const auto object = token.GetPKCS15PuKeyObj(i);
                if (object->iD != GetKeyID()) continue;
                // The first object with this iD decides: if it has no path, the result is null and
                // later objects are not looked at.
                return object->valuePath().empty() ? nullptr : DecodePublicKey(token.ReadEF(object->valuePath()));
            }
            return nullptr;
        },
        [&] { return DecodePublicKey(token.ReadPublicKeyRecord(keyPath_)); });
}

void PKCS15TokenKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    const TransactionGuard transaction(token_.GetCardAccess());
    GetToken().SelectPKCS15Application();
    GetCardOS().SelectFile(SelectType::EF, keyPath_);
    Require(token_.GetCardAccess().SendAPDU(kRestoreEnvironment), "MSE failure (Mode RESTORE)", "");
    SetSecurityEnvironment(kSetConfidentialityTemplate, kPrivateKeyReference, "", "");
}

void PKCS15TokenKey::SetSecurityEnvironment(std::string_view header, std::string_view before, std::string_view after,
                                            std::string_view where, std::string_view what) const {
    // With kPrivateKeyReference before it and nothing after, key reference 3 gives the data 84 01
    // 03.
    const Blob data = hex2blob(before) + Blob{GetReferenceByte()} + hex2blob(after);
    Require(token_.GetCardAccess().SendAPDU(hex2blob(header), data), what, where);
}

}  // namespace tul
