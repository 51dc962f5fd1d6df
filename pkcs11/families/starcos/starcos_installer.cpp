#include "pkcs11/families/starcos/starcos_installer.h"

#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos_aids.h"
#include "lib/tokens/aet/java_aet_token.h"
#include "lib/tokens/aet/starcos20_aet_token.h"
#include "lib/tokens/aet/starcos30_aet_token.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

void InstallStarcos30Profile(tul::ISCardOS& os, const ProfileRequest& request) {
    // The installer deletes the MF first. C_InitToken comes here for a card that it did not recognise, also one that
    // failed while it was recognised, so both callers ask strictly whether the card holds the AET layout.
    if (tul::starcos::HeldProfile(os, "InstallStarcos30Profile") == tul::TokenProfileType::PKCS15AET) {
        throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
    }
    auto& starcos = dynamic_cast<tul::StarCOS30&>(os);
    if (request.kind == tul::TokenProfileType::Corporate) {
        starcos.Install_zrProfile(request.serialNumber, request.cardPin, request.soPin, request.userPin, request.label,
                                  request.userPinRetries);
    } else {
        starcos.Install_PKCS15(request.serialNumber, request.cardPin, request.soPin, request.userPin, request.label,
                               request.userPinRetries);
    }
    // The card takes its new PINs with a new session.
    os.GetCardAccess().ResetCard();
}

bool IsAETLayout(const tul::SCardToken& card) {
    return dynamic_cast<const tul::PKCS15StarCOS30AETToken*>(&card) ||
           dynamic_cast<const tul::PKCS15StarCOS20AETToken*>(&card) || dynamic_cast<const tul::P15JCOPAETToken*>(&card);
}

void RefuseReset(Token& /*token*/, tul::SCardToken& /*card*/, const ProfileRequest& /*request*/) {
    throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace PKCS11
