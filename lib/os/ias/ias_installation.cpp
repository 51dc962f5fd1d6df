// JavaCardOS: installing the IAS-ECC applet.

#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/os/ias/ias_files.h"
#include "lib/os/java/applet_installer.h"
#include "lib/os/java/layout.h"
#include "lib/os/java/profile_parameters.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/token_info.h"

namespace tul {
namespace {

constexpr size_t kMemorySize = 10000;

Blob PinBlocks(const JavaProfileParameters& parameters) {
    const SizeRange userPinLength{4, std::max<size_t>(8, parameters.userPin.size())};
    return PinBlock(userPinLength, parameters.userPinRetries, parameters.userPin) +
           PinBlock(kAppletSOPinLength, kAppletSOPinRetries, parameters.soPin) + CardPinBlock(parameters.cardPin);
}

/// As long as the applet's own file is there, whole, a refusal is no error: the card works with that one. A card that
/// fails a write (65xx, 6Fxx), or goes, may have written part of it, and that is thrown.
void CompleteTokenInfo(JavaCardOS& os, const std::string& label, const Blob& serialNumber) {
    const Blob fileId = short2blob(java_layout::kTokenInfo);
    const Blob old = os.ReadBinary(fileId);
    PKCS15TokenInfo info;
    info.Import(old);
    info.label = Blob(label);
    info.serialNumber = serialNumber;
    if (info.manufacturerID.empty()) info.manufacturerID = Blob("IBM");
    const Blob content = info.Export();

    const bool grows = content.size() > old.size();
    if (grows && !os.RecreateEF(fileId, pkcs15::FileSize(content.size()), false)) return;
    try {
        os.UpdateBinary(fileId, content, 0);
    } catch (const SmartcardException& error) {
        if (grows || IsDeviceFailure(error)) throw;
    }
}

}  // namespace

bool JavaCardOS::RecreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    const StatusWord deletion = ias::DeleteCurrentEF(GetCardAccess());
    try {
        ias::CreateEF(*this, fileId, size, isPrivate);
        return true;
    } catch (const SmartcardException& error) {
        // Only a card that refused both keeps the old file for certain. One that failed the creation may have made
        // the file, and one that failed the deletion (65xx, 6Fxx) may have carried it out.
        if (IsDeviceFailure(error) || sw::IsSuccess(deletion)) throw;
        ThrowCardFailure(deletion, "error delete file", "JavaCardOS::RecreateEF");
        return false;
    }
}

void JavaCardOS::Install_IAS(const JavaProfileParameters& parameters) {
    constexpr auto kWhere = "JavaCardOS::Install_PKCS15";
    CheckPersonalizationParams(TokenProfileType::PKCS15, kWhere, FullCardPin(parameters.cardPin), parameters.soPin,
                               parameters.userPin, parameters.serialNumber, parameters.userPinRetries);
    if (parameters.withLibrary) throw SmartcardException("function not supported", kWhere);

    AppletInstaller installer(*this, image::AppletImage1, "JavaCardOS::Install_zrProfile");
    installer.Authenticate();
    const Blob serialNumber = installer.SerialNumber(parameters.serialNumber);
    installer.Load();
    const StatusWord status =
        installer.PersonalizeWithFallingSize(AppletLayout::Pkcs15, kMemorySize, PinBlocks(parameters));
    if (!sw::IsSuccess(status)) installer.Fail(status);

    SelectApplication(hex2blob(aid::IasApplication));
    installer.VerifyPin(java_layout::kUserPin, parameters.userPin, "verify userpin failure");
    CompleteTokenInfo(*this, parameters.label.empty() ? GetName() + "IAS profile" : parameters.label, serialNumber);
}

}  // namespace tul
