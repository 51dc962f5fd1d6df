#include "pkcs11/families/installers.h"

#include "lib/cards/token/scard_token.h"
#include "lib/os/abacos/abacos_os.h"
#include "lib/os/acos/acos_os.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos_aids.h"
#include "lib/os/timecos/timecos.h"
#include "lib/tokens/ias/ias_token.h"
#include "pkcs11/families/abacos/abacos_installer.h"
#include "pkcs11/families/acos/acos_installer.h"
#include "pkcs11/families/cardos/cardos_installer.h"
#include "pkcs11/families/ias/ias_token.h"
#include "pkcs11/families/java/java_installer.h"
#include "pkcs11/families/plusid/plusid_installer.h"
#include "pkcs11/families/starcos/starcos_installer.h"
#include "pkcs11/families/timecos/timecos_installer.h"
#include "pkcs11/objects/token.h"

// In both tables the first row that fits is taken, so a class goes before its bases.

namespace PKCS11 {
namespace {

/// A card error of the StarCOS probe ends the erasure.
constexpr auto HoldsStarcosProfile = tul::starcos::HoldsProfile;

constexpr Installer kInstallers[] = {
    {IsCardOS<tul::JavaCardOS>, InstallJavaProfile, HoldsJavaProfile},
    // An ACOS card's profile can't be erased.
    {IsCardOS<tul::ACOS>, InstallAcosProfile, nullptr},
    {IsCardOS<tul::CardOS_M4>, InstallCardOSM4Profile, HoldsAnyProfile},
    {IsCardOS<tul::CardOS_V4>, InstallCardOSV4Profile, HoldsAnyProfile},
    // Nor can an ABACOS card's here.
    {IsCardOS<tul::ABACOS>, InstallABACOSProfile, nullptr},
    {IsCardOS<tul::PlusID60OS>, InstallPlusIDProfile, HoldsPlusIdProfile},
    {IsCardOS<tul::FeitianCOS>, InstallFeitianProfile, HoldsAnyProfile},
    // Erasing a TimeCOS card authenticates with the key before it looks.
    {IsCardOS<tul::TimeCOS>, InstallTimeCOSProfile, [](tul::ISCardOS&) { return true; }},
    {IsCardOS<tul::StarCOS30>, InstallStarcos30Profile, HoldsStarcosProfile},
    // Only the token manager puts a profile on StarCOS SPK 2.x.
    {IsCardOS<tul::StarCOS20>, nullptr, HoldsStarcosProfile},
};

void DeleteAllObjects(Token& token, tul::SCardToken& card, const ProfileRequest& request) {
    ResetUserPin(token, request.soPin, request.userPin);
    card.DeleteAll();
}

struct TokenReset {
    bool (*accepts)(const tul::SCardToken& card);
    void (*reset)(Token& token, tul::SCardToken& card, const ProfileRequest& request);
};

/// A token without a row is reset by DeleteAllObjects.
constexpr TokenReset kResets[] = {
    {IsAETLayout, RefuseReset},
    {[](const tul::SCardToken& card) { return dynamic_cast<const tul::IASToken*>(&card) != nullptr; }, ResetIASToken},
    {[](const tul::SCardToken& card) { return IsCardOS<tul::JavaCardOS>(card.GetCardOS()); }, ReinstallJavaProfile},
};

}  // namespace

const Installer* FindInstaller(const tul::ISCardOS& os) {
    for (const Installer& row : kInstallers) {
        if (row.accepts(os)) return &row;
    }
    return nullptr;
}

void ResetToken(Token& token, tul::SCardToken& card, const ProfileRequest& request) {
    for (const TokenReset& row : kResets) {
        if (row.accepts(card)) return row.reset(token, card, request);
    }
    DeleteAllObjects(token, card, request);
}

bool HoldsAnyProfile(tul::ISCardOS& os) {
    return os.GetTokenProfileType() != tul::TokenProfileType::Empty;
}

void ResetUserPin(Token& token, const tul::Blob& soPin, const tul::Blob& userPin) {
    token.loginSO(soPin);
    token.initPIN(userPin);
    token.login(userPin);
}

}  // namespace PKCS11
