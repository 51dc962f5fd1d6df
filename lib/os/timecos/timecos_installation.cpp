// Our PKCS#15 application on an empty TimeCOS/PK card: a key file with the card's key in the MF and in the
// application, the two PINs as key records, and the application's files.

#include "lib/cards/configuration.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/installed_values.h"
#include "lib/os/timecos/timecos.h"

namespace tul {
namespace {

constexpr auto kWhere = "TimeCOS::Install_PKCS15Profile";
constexpr uint16_t kKeyFile = 0x0000;
constexpr auto kKeyFileHeader = "3F00DF01F0FFFF";
constexpr uint16_t kApplication = 0x5015;
constexpr uint16_t kApplicationSize = 0xFFFF;
constexpr size_t kPinSize = 8;

constexpr uint8_t kCardKeyId = 0x00;
constexpr uint8_t kUserPinId = 0x01;
constexpr uint8_t kSOPinId = 0x02;
constexpr auto kExternalKeyRecord = "39F0AA0A77";
constexpr auto kUserPinRecord = "3AF0EF01";
constexpr auto kSOPinRecord = "FBF0F001";
constexpr auto kUnblockKeyRecord = "37F0F0FF";

constexpr uint16_t kODF = 0x5031;
constexpr uint16_t kTokenInfo = 0x5032;
constexpr uint16_t kFirstDirectory = 0x4470;
constexpr uint16_t kAODF = 0x4478;
constexpr uint16_t kDirectories[] = {0x4470, 0x4471, 0x4474, 0x4477, 0x4473};
constexpr uint16_t kDirectorySize = 300;

}  // namespace

void TimeCOS::Install_PKCS15Profile(const Blob& serialNumber, const Blob& key, const Blob& soPin, const Blob& userPin,
                                    const Blob& label, uint32_t userRetryCounter, uint32_t soRetryCounter) {
    const Lock lock(InstallationLock());
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    CheckPersonalizationParams(TokenProfileType::PKCS15, kWhere, {}, soPin, userPin, serialNumber, userRetryCounter);
    const Blob name = InstalledLabel(*this, label, " PKCS15 profile");
    const auto keyFileWithCardKey = [&] {
        CreateFile(kKeyFile, hex2blob(kKeyFileHeader));
        Write_Key(kCardKeyId, hex2blob(kExternalKeyRecord) + key);
    };

    SelectFile(SelectType::MasterFile, kMasterFileId);
    keyFileWithCardKey();
    CreateDF(kApplication, timecos_profile::ApplicationId(), kApplicationSize);
    SelectFile(SelectType::DF, kApplication);
    keyFileWithCardKey();
    Write_Key(kUserPinId, hex2blob(kUserPinRecord) + Blob{timecos_profile::Tries(userRetryCounter)} +
                              FilledPin(userPin, kPinSize, 0xFF));
    Write_Key(kSOPinId,
              hex2blob(kSOPinRecord) + Blob{timecos_profile::Tries(soRetryCounter)} + FilledPin(soPin, kPinSize, 0xFF));
    Write_Key(kCardKeyId, hex2blob(kUnblockKeyRecord) + Blob{timecos_profile::Tries(soRetryCounter)} + key);
    Require(card.SendAPDU(hex2blob("00200001"), FilledPin(userPin, kPinSize, 0xFF)), "error Verify PIN", kWhere);

    CreateAndWrite(kODF, timecos_profile::ODF(kFirstDirectory));
    CreateAndWrite(kTokenInfo, timecos_profile::TokenInfo(serialNumber, name, "Watchdata"));
    CreateAndWrite(kAODF, timecos_profile::PinObjects({4, 8}, {6, 8}));
    for (const uint16_t directory : kDirectories) CreateEF(directory, kDirectorySize, false);
}

}  // namespace tul
