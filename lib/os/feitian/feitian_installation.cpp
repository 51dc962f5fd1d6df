// Our PKCS#15 application on a Feitian card: a new MF with the ATR file and EF.DIR, three PINs, and the application
// with its files and a DF for each kind of object.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/installed_values.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kWhere = "FeitianCOS::Install_PKCS15Profile";
using iso7816::kSelectMasterFile;
constexpr auto kDeleteMasterFile = "00e40000023f00";
constexpr auto kInitialise = "84e10000";
constexpr auto kInitialisationSetting = "FEITIAN_INITIALISATION_BLOCK";
constexpr size_t kInitialisationBlockSize = 24;
constexpr auto kCreateMasterFile =
    "00e000002a622882023800830 23f008410010203040506070808070605040302018502005086081010ff10ffffffff";
constexpr auto kCreateAtrFile = "00e0000018621680020 00f820201008302 2f01860810 10ffffffffffff";
constexpr auto kAtrFile = "0066465305010011 71df0000039000";
constexpr uint16_t kAtrFileId = 0x2F01;
constexpr auto kCreateDirFile = "00e0000017621582050400 00fe0083022f00860810101010ffffffff";
constexpr auto kInstallPin = "80e30000";

constexpr uint8_t kPinFileAccess = 0x20;
constexpr installed_pkcs15::DirectoryFiles kDirectories{.first = 0x4400};

Blob InitialisationBlock() {
    const std::optional<std::string> text = ReadRegistryString(kInitialisationSetting);
    const auto isHex = [](const std::string& value) {
        return value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    };
    if (!text || text->size() != 2 * kInitialisationBlockSize || !isHex(*text)) {
        throw SmartcardException(
            std::string("a new card needs its maker's block of 24 bytes in the setting ") + kInitialisationSetting,
            kWhere);
    }
    return hex2blob(*text);
}

/// A PIN of the current DF's key file.
Blob PinRecord(uint8_t reference, std::string_view rule, uint8_t tries, const Blob& pin) {
    return Blob{0x06, reference} + hex2blob(rule) + Blob{tries} + pin;
}

}  // namespace

void FeitianCOS::Install_PKCS15Profile(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin,
                                       const Blob& userPin, const Blob& label, uint32_t userRetryCounter,
                                       uint32_t soRetryCounter) {
    const Lock lock(InstallationLock());
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    CheckPersonalizationParams(TokenProfileType::PKCS15, kWhere, cardPin, soPin, userPin, serialNumber,
                               userRetryCounter);
    const Blob name = InstalledLabel(*this, label, " PKCS15 profile");

    const StatusWord found = card.SendAPDU(kSelectMasterFile);
    if (sw::IsSuccess(found)) {
        Require(card.SendAPDU(kDeleteMasterFile), "error ERASE MF", "FeitianCOS::Erase_Profile");
    } else if (found == sw::ConditionsNotSatisfied && IsNew()) {
        Require(card.SendAPDU(hex2blob(kInitialise), InitialisationBlock()), "Error initializing token", kWhere);
    }

    Require(card.SendAPDU(spacedhex2blob(kCreateMasterFile)), "Create MF", kWhere);
    Require(card.SendAPDU(spacedhex2blob(kCreateAtrFile)), "Create ATR file", kWhere);
    UpdateBinary(kAtrFileId, spacedhex2blob(kAtrFile), 0);
    Require(card.SendAPDU(spacedhex2blob(kCreateDirFile)), "Create DIR file", kWhere);
    CreatePinFile(kKeyFile, kPinFileAccess);
    const Blob header = hex2blob(kInstallPin);
    Require(card.SendAPDU(header, PinRecord(kUserPin.reference, "1011101000FF01",
                                            timecos_profile::Tries(userRetryCounter), userPin)),
            "Install User PIN", kWhere);
    Require(card.SendAPDU(header,
                          PinRecord(kSOPin.reference, "1011101000FF01", timecos_profile::Tries(soRetryCounter), soPin)),
            "Install SO PIN", kWhere);
    Require(card.SendAPDU(header, PinRecord(kCardPin, "1020101000FF02", 0xAA, cardPin)), "Install Card PIN", kWhere);
    SelectFile(SelectType::MasterFile, kMasterFileId);
    Require(card.SendAPDU(hex2blob(iso7816::Verify(kUserPin.reference)), userPin), "Verify User PIN", kWhere);

    const Blob application = hex2blob(pkcs15::kApplicationId);
    CreateDF(installed_pkcs15::kApplicationDF, application, true);
    CreateAndWrite(pkcs15::kODFFile, installed_pkcs15::ODF(kDirectories));
    CreateAndWrite(pkcs15::kTokenInfoFile, timecos_profile::TokenInfo(serialNumber, name, "Feitian"));
    SelectApp(application);
    CreateDirectoryFiles(kDirectories, kUserPin, kSOPin);

    for (const ObjectDF& df : kObjectDFs) {
        SelectApp(application);
        CreateDF(df.id, Blob(df.name), true);
        if (df.id == kSecretKeys.id) CreatePinFile(kKeyFile, kPinFileAccess);
    }
}

}  // namespace tul
