#include "manager/families/cardos/hipath.h"

#include "lib/tokens/hipath/pkcs15_hipath_token.h"

namespace manager {

PKCS15SiemensHiPathToken::PKCS15SiemensHiPathToken(std::unique_ptr<tul::IToken> cardToken)
    : PKCS15GenToken(std::move(cardToken)) {
    GetCardTokenAs<tul::PKCS15HiPathToken>();
    Enable({Command::CreateTokenProfile}, When::Always);
}

}  // namespace manager
