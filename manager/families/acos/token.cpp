#include "manager/families/acos/token.h"

#include "manager/dialogs/profile_form.h"
#include "manager/libext/catalogue.h"

namespace manager {

ACzrToken::ACzrToken(std::unique_ptr<tul::IToken> cardToken) : ACzrToken(std::move(cardToken), kCorporateProfile) {
    if (dynamic_cast<const tul::ACOSklvdProfile*>(GetProfile())) SetParam("Profile", Translate("KLVD profile"));
}

ACzrToken::ACzrToken(std::unique_ptr<tul::IToken> cardToken, const std::string& kind) : qvToken(std::move(cardToken)) {
    SetParam("Profile", Translate(kind));
    // Its PKCS#12 import takes no EC key. Nothing changes the SO PIN: the card checks it only when it authorises a new
    // user PIN.
    EnableIf({Command::ImportPKCS12}, [this] { return IsLoggedIn() && !CardSupportsECC(); });
    Enable({Command::CreateTokenProfile}, When::Never);
    DisableRefusedCommands(tul::ACOSzrProfile::kRefusedCalls);
}

bool ACzrToken::CardSupportsECC() const {
    return GetACOSProfile().SupportsECC();
}

ACzrECCToken::ACzrECCToken(std::unique_ptr<tul::IToken> cardToken) : ACzrToken(std::move(cardToken), kProfileKind) {
    Enable({Command::ImportPKCS12}, When::LoggedIn);
    Enable({Command::Delete, Command::GenerateSecretKey, Command::StoreSecretKey, Command::CreateData}, When::Never);
}

}  // namespace manager
