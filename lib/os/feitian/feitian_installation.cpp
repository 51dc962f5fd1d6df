// Our PKCS#15 application on a Feitian card: a new MF with the ATR file and EF.DIR, three PINs, and the application
// with its files and a DF for each kind of object.

#include "lib/cards/configuration.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/installed_values.h"

namespace tul {
namespace {

constexpr auto kWhere = "FeitianCOS::Install_PKCS15Profile";
constexpr auto kSelectMasterFile = "00a40000023f00";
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
constexpr auto kVerify = "00200001";

constexpr uint16_t kPinFile = 0x4F06;
constexpr uint8_t kPinFileAccess = 0x20;
constexpr uint16_t kApplication = 0x5015;
constexpr uint16_t kODF = 0x5031;
constexpr uint16_t kTokenInfo = 0x5032;
constexpr uint16_t kFirstDirectory = 0x4400;
constexpr uint16_t kAODF = 0x4408;
constexpr uint16_t kDirectories[] = {0x4400, 0x4401, 0x4404, 0x4407, 0x4403};
constexpr uint16_t kDirectorySize = 300;

struct ObjectDF {
    uint16_t id;
    std::string_view name;
};
constexpr ObjectDF kKeyPairs{0x5072, "RSA key pairs"};
constexpr ObjectDF kSecretKeys{0x536B, "Symmetric keys"};
constexpr ObjectDF kCertificates{0x4304, "Certificates"};
constexpr ObjectDF kData{0x4444, "Data objects"};

/// Only a card that has never been initialised ends its historical bytes with 00 and a status word.
bool IsNew(const Blob& historicalBytes) {
    constexpr size_t kLeast = 4;
    return historicalBytes.size() >= kLeast && historicalBytes[historicalBytes.size() - 3] == 0x00;
}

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

Blob PinRecord(std::string_view rule, uint8_t tries, const Blob& pin) {
    return hex2blob(rule) + Blob{tries} + pin;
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
    } else if (found == sw::ConditionsNotSatisfied && IsNew(card.GetSlot().GetHistoricalBytes())) {
        Require(card.SendAPDU(hex2blob(kInitialise), InitialisationBlock()), "Error initializing token", kWhere);
    }

    Require(card.SendAPDU(spacedhex2blob(kCreateMasterFile)), "Create MF", kWhere);
    Require(card.SendAPDU(spacedhex2blob(kCreateAtrFile)), "Create ATR file", kWhere);
    UpdateBinary(kAtrFileId, spacedhex2blob(kAtrFile), 0);
    Require(card.SendAPDU(spacedhex2blob(kCreateDirFile)), "Create DIR file", kWhere);
    CreatePinFile(kPinFile, kPinFileAccess);
    const Blob header = hex2blob(kInstallPin);
    Require(card.SendAPDU(header, PinRecord("06011011101000FF01", timecos_profile::Tries(userRetryCounter), userPin)),
            "Install User PIN", kWhere);
    Require(card.SendAPDU(header, PinRecord("06021011101000FF01", timecos_profile::Tries(soRetryCounter), soPin)),
            "Install SO PIN", kWhere);
    Require(card.SendAPDU(header, PinRecord("06031020101000FF02", 0xAA, cardPin)), "Install Card PIN", kWhere);
    SelectFile(SelectType::MasterFile, kMasterFileId);
    Require(card.SendAPDU(hex2blob(kVerify), userPin), "Verify User PIN", kWhere);

    const Blob application = timecos_profile::ApplicationId();
    CreateDF(kApplication, application, true);
    CreateAndWrite(kODF, timecos_profile::ODF(kFirstDirectory));
    CreateAndWrite(kTokenInfo, timecos_profile::TokenInfo(serialNumber, name, "Feitian"));
    SelectApp(application);
    CreateAndWrite(kAODF, timecos_profile::PinObjects({8, 12}, {8, 12}));
    for (const uint16_t directory : kDirectories) CreateEF(directory, kDirectorySize, false);

    for (const ObjectDF& df : {kKeyPairs, kSecretKeys, kCertificates, kData}) {
        SelectApp(application);
        CreateDF(df.id, Blob(df.name), true);
        if (df.id == kSecretKeys.id) CreatePinFile(kPinFile, kPinFileAccess);
    }
}

}  // namespace tul
