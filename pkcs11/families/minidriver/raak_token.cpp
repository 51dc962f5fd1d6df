#include "pkcs11/families/minidriver/raak_token.h"

#include <algorithm>

#include "lib/core/conversions.h"
#include "pkcs11/objects/library/mechanism_catalogue.h"

namespace PKCS11 {
namespace {

constexpr CardTokenTraits kTraits{
    .flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED,
    .manufacturer = "Raak Technologies",
    .refusedCalls = tul::MiniDriverRaak::kRefusedCalls,
    .showsLibraryToken = false,
    .reportsFreeMemory = false,
    .usesCardRandom = false,
    .checksNewPinLength = false,
    .changePinErrors = PinErrors::AllAs(CKR_FUNCTION_FAILED),
};

KeyNames NamesOf(const tul::IKey& key) {
    const Blob id = key.GetBlobParam(tul::KeyParam::Identifier);
    return {.keyLabel = key.GetBlobParam(tul::KeyParam::ContainerName),
            .certificateLabel = Blob("certificate " + tul::blob2hex(id)),
            .id = id};
}

}  // namespace

MiniDriverRaakToken::MiniDriverRaakToken(std::unique_ptr<tul::MiniDriverRaak> card)
    : GenericToken(std::move(card), kTraits,
                   {.fixesKeyObjects = true, .listsEveryPublicHalf = true, .names = NamesOf}) {
    const tul::RaakTokenInfo& info = getRaak().GetLabel();
    label_ = info.Label();
    serialNumber_ = info.SerialText();
    setPinLengths(tul::RaakTokenInfo::kPinLengths);
}

CK_TOKEN_INFO MiniDriverRaakToken::getTokenInfo() {
    CK_TOKEN_INFO info = GenericToken::getTokenInfo();
    const int32_t freeMemory = getRaak().GetInfoTag80();
    const int32_t capacity = getRaak().GetInfoTag81();
    info.ulFreePrivateMemory = freeMemory > 0 ? static_cast<CK_ULONG>(freeMemory) : 0;
    info.ulTotalPrivateMemory = capacity > 0 ? static_cast<CK_ULONG>(capacity) : 0;
    info.ulFreePublicMemory = 0;
    return info;
}

void MiniDriverRaakToken::initMechanisms() {
    const tul::RaakTokenInfo& info = getRaak().GetLabel();
    const tul::SizeRange sizes{std::min(info.ShortestKey(), info.LongestKey()),
                               std::max(info.ShortestKey(), info.LongestKey())};
    addMechanisms(mechanisms::RSASigning(), sizes);
    addMechanisms({CKM_RSA_X_509}, sizes);
}

}  // namespace PKCS11
