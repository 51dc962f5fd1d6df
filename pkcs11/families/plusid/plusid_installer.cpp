#include "pkcs11/families/plusid/plusid_installer.h"

#include "lib/cards/card_access.h"
#include "lib/core/exceptions.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/pkcs15/card_files.h"
#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

bool HoldsPlusIdProfile(tul::ISCardOS& os) {
    auto& device = static_cast<tul::PlusID60OS&>(os);
    for (const uint16_t profile : {tul::PlusID60OS::kZrProfileDF, tul::PlusID60OS::kPKCS15DF}) {
        try {
            device.SelectMF();
            device.SelectDF(profile);
            return true;
        } catch (const tul::SmartcardException& error) {
            // The next profile DF.
            if (!tul::pkcs15::IsMissingFile(error)) throw;
        }
    }
    return false;
}

void InstallPlusIDProfile(tul::ISCardOS& os, const ProfileRequest& request) {
    // The device takes no other profile, and silence would pass for an installation.
    if (request.kind != tul::TokenProfileType::Corporate) NotSupported();
    auto& device = dynamic_cast<tul::PlusID60OS&>(os);
    // No other program's commands may come while the administrator is logged in.
    const tul::TransactionGuard transaction(os.GetCardAccess());
    // C_InitToken comes here for a device that it did not recognise, also one that failed while it was recognised:
    // such a device holding a profile gets neither the administrator's login nor a second profile beside its own.
    if (request.caller == ProfileRequest::Caller::InitToken && HoldsPlusIdProfile(os)) {
        throw tul::LogicalException("the device holds a profile", "InstallPlusIDProfile");
    }
    // Only the device's word that it has no profile DF, as most have none here, spares the erasure: one that fails
    // while it is asked, or erased, may hold its profile still, and gets no second one beside it.
    if (request.caller == ProfileRequest::Caller::CreateProfile && HoldsPlusIdProfile(os)) {
        device.Erase_Profile(request.cardPin);
    }
    try {
        device.LoginAdmin(request.cardPin);
        device.Install_zrProfile(request.serialNumber, {}, {}, {}, request.label);
        device.SetNativeFactorMode(tul::PlusID60OS::kTwoFactor);
        device.LogoutAdmin();
    } catch (...) {
        try {
            device.LogoutAdmin();
        } catch (const tul::Exception&) {
            // The installation's failure is the one to report.
        }
        throw;
    }
}

}  // namespace PKCS11
