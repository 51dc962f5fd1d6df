#include "lib/tokens/feitian/feitian_p15_token_key.h"
#include "lib/cards/apdu_builder.h"

#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/feitian/feitian_p15_token.h"

namespace tul {
namespace {

constexpr uint16_t kKeyPairs = FeitianCOS::kKeyPairs.id;
constexpr auto kKeyFileOfAlgorithm84 = "8001848102";
constexpr auto kReadExponent = "80b40100";
constexpr auto kReadModulus = "80b40200";

}  // namespace

std::unique_ptr<IKey> FeitianP15TokenKey::Clone() const {
    return tulnew<FeitianP15TokenKey>(*this);
}

void FeitianP15TokenKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    if (!dynamic_cast<FeitianP15Token*>(&GetToken())) return;
    const TransactionGuard transaction(token_.GetCardAccess());
    GetToken().SelectPKCS15Application();
    GetCardOS().SelectFile(SelectType::DF, kKeyPairs);
    const StatusWord status = token_.GetCardAccess().SendAPDU(
        hex2blob(iso7816::kSetCipherKey), hex2blob(kKeyFileOfAlgorithm84) + pkcs15::LastFileId(keyPath_));
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("MSE failure (Mode SET)", "FeitianP15TokenKey::ManageSecurityEnvironment", status);
    }
}

std::unique_ptr<IKey> FeitianP15TokenKey::ReadPublicKey() const {
    PKCS15Token& token = GetToken();
    for (size_t i = 0; i < token.GetPKCS15PuKeyObjCount(); ++i) {
        const auto object = token.GetPKCS15PuKeyObj(i);
        if (object->iD != GetKeyID()) continue;
        const Blob file = pkcs15::LastFileId(object->valuePath());
        token.SelectPKCS15Application();
        GetCardOS().SelectFile(SelectType::DF, kKeyPairs);
        ISCardAccess& card = token_.GetCardAccess();
        const auto read = [&](std::string_view header) {
            return sw::IsSuccess(card.SendAPDU(hex2blob(header), file, 0x00)) ? card.GetResponse() : Blob();
        };
        const Blob exponent = read(kReadExponent);
        const Blob modulus = read(kReadModulus);
        if (exponent.empty() || modulus.empty()) return nullptr;
        return MakeRSAPublicKey(modulus, exponent);
    }
    return nullptr;
}

}  // namespace tul
