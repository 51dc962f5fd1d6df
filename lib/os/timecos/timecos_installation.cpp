// Our PKCS#15 application on an empty TimeCOS/PK card: a key file with the card's key in the MF and in the
// application, the two PINs as key records, and the application's files.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/installed_values.h"
#include "lib/os/timecos/timecos.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kWhere = "TimeCOS::Install_PKCS15Profile";
constexpr uint16_t kKeyFile = 0x0000;
constexpr auto kKeyFileHeader = "3F00DF01F0FFFF";
constexpr uint16_t kApplicationSize = 0xFFFF;

constexpr auto kExternalKeyRecord = "39F0AA0A77";
constexpr auto kUserPinRecord = "3AF0EF01";
constexpr auto kSOPinRecord = "FBF0F001";
constexpr auto kUnblockKeyRecord = "37F0F0FF";

}  // namespace

// The lock is taken before the transaction, and the parameters and label are settled before the
// first write, so a rejected PIN or serial number leaves the card as it was. From there the order
// is fixed: each key file has to exist in the DF selected at that moment before a key can be
// written to it.
void TimeCOS::Install_PKCS15Profile(const Blob& serialNumber, const Blob& key, const Blob& soPin, const Blob& userPin,
                                    const Blob& label, uint32_t userRetryCounter, uint32_t soRetryCounter) {
    const Lock lock(InstallationLock());
    ISCardAccess& card = GetCardAccess();
    const TransactionGuard transaction(card);
    CheckPersonalizationParams(TokenProfileType::PKCS15, kWhere, {}, soPin, userPin, serialNumber, userRetryCounter);
    const Blob name = InstalledLabel(*this, label, " PKCS15 profile");
    // Works on whichever DF is selected, so each call follows a SelectFile. The MF and the
    // application get the same card key under the same reference.
    const auto keyFileWithCardKey = [&] {
        CreateFile(kKeyFile, hex2blob(kKeyFileHeader));
        Write_Key(kCardKey, hex2blob(kExternalKeyRecord) + key);
    };

    SelectFile(SelectType::MasterFile, kMasterFileId);
    keyFileWithCardKey();
    CreateDF(installed_pkcs15::kApplicationDF, hex2blob(pkcs15::kApplicationId), kApplicationSize);
    SelectFile(SelectType::DF, installed_pkcs15::kApplicationDF);
    keyFileWithCardKey();
    // The header has four bytes and the retry byte makes a fifth, where kExternalKeyRecord already
    // has five. Three tries are written as 0x33.
    Write_Key(kUserPin.reference, hex2blob(kUserPinRecord) + Blob{timecos_profile::Tries(userRetryCounter)} +
                                      FilledPin(userPin, kPinSize, 0xFF));
    Write_Key(kSOPin.reference,
              hex2blob(kSOPinRecord) + Blob{timecos_profile::Tries(soRetryCounter)} + FilledPin(soPin, kPinSize, 0xFF));
    Write_Key(kCardKey, hex2blob(kUnblockKeyRecord) + Blob{timecos_profile::Tries(soRetryCounter)} + key);
    // Presents the PIN filled exactly as it was stored; a refusal ends the installation before any
    // of the application's files is made.
    Require(card.SendAPDU(hex2blob(iso7816::Verify(kUserPin.reference)), FilledPin(userPin, kPinSize, 0xFF)),
            "error Verify PIN", kWhere);

    CreateAndWrite(pkcs15::kODFFile, installed_pkcs15::ODF(kDirectoryFiles));
    CreateAndWrite(pkcs15::kTokenInfoFile, timecos_profile::TokenInfo(serialNumber, name, "Watchdata"));
    // Has to stay last: ProfileMadeUpTo takes the file made last as the sign of a finished
    // installation.
    CreateDirectoryFiles(kDirectoryFiles, kUserPin, kSOPin);
}

}  // namespace tul
