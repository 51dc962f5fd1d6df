#include "manager/families/plusid/token.h"

#include "lib/tokens/plusid/pkcs15_plusid60_token.h"
#include "lib/tokens/zr/plusid/plusid60_profile.h"

namespace manager {
namespace {

constexpr PinLimits kAdministratorPinLimits{tul::PlusID60OS::kPinLengths.min, tul::PlusID60OS::kPinLengths.max};

}  // namespace

PlusID60zrToken::PlusID60zrToken(std::unique_ptr<tul::IToken> cardToken)
    : PlusIDToken(std::move(cardToken), {"Maximum PIN Length", "Minimum PIN Length"}) {
    GetCardTokenAs<tul::PlusID60Profile>();
    soPinLimits_ = kAdministratorPinLimits;
    DisableRefusedCommands(tul::PlusID60Profile::kRefusedCalls);
}

PKCS15PlusID60TokenUI::PKCS15PlusID60TokenUI(std::unique_ptr<tul::IToken> cardToken)
    : PlusIDToken(std::move(cardToken), {"Maximum User PIN Length", "Minimum User PIN Length", "Maximum SO PIN Length",
                                         "Minimum SO PIN Length"}) {
    GetCardTokenAs<tul::PKCS15PlusID60Token>();
    Enable({Command::StoreSecretKey}, When::Never);
    FreezeParam("Free Card Memory (in Bytes)");
}

}  // namespace manager
