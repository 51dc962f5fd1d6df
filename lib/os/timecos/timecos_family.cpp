/*
 * Supplies what the cards of this family share: selecting files, reading records, laying down the
 * PKCS#15 directory files and telling which profile a card holds. Detection first looks for the
 * application and then probes for the files made last, relying on SelectFile to throw when one is
 * missing.
 */
#include "lib/os/timecos/timecos_family.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/profile_probe.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/default_token_info.h"

namespace tul {
namespace {

constexpr auto kWhere = "SCardOS::SelectFile";
using iso7816::kSelectMasterFile;
constexpr auto kSelectById = iso7816::kSelectFile;
using iso7816::kSelectByName;
constexpr auto kSelectByPath = iso7816::kSelectPath;
constexpr auto kReadRecord = "00b2000400";
constexpr size_t kFileIdSize = 2;

}  // namespace

Blob TimeCOSFamily::SelectFile(SelectType type, const Blob& id) {
    // An empty id sends no command, not even for the master file, and leaves the current selection
    // alone.
    if (id.empty()) return {};
    ISCardAccess& card = GetCardAccess();
    switch (type) {
        case SelectType::MasterFile:
            Require(card.SendAPDU(kSelectMasterFile), "error select file", kWhere);
            return card.GetResponse();
        case SelectType::Path:
            // A card that can't select by path falls through to the code after the switch, where
            // an id of two bytes is selected directly and a longer one is walked.
            if (!SelectsByPath()) break;
            Require(card.SendAPDU(hex2blob(kSelectByPath), id), "error select Path", kWhere);
            return card.GetResponse();
        case SelectType::Application:
            Require(card.SendAPDU(hex2blob(kSelectByName), id), "error select AID", kWhere);
            return card.GetResponse();
        default:
            break;
    }
    if (id.size() != kFileIdSize) return WalkPath(type, id);
    Require(card.SendAPDU(hex2blob(kSelectById), id), "error select file", kWhere);
    return card.GetResponse();
}

Blob TimeCOSFamily::ReadRecord(uint8_t number) {
    ISCardAccess& card = GetCardAccess();
    Blob command = hex2blob(kReadRecord);
    command[2] = number;
    const StatusWord status = card.SendAPDU(command);
    // A record that does not exist gives an empty result instead of an exception, so a caller can
    // read on until nothing comes back.
    if (status == sw::RecordNotFound) return {};
    if (!sw::IsSuccess(status)) throw SmartcardException("error read record", "SCardOS::ReadRecord");
    return card.GetResponse();
}

void TimeCOSFamily::CreateAndWrite(uint16_t fileId, const Blob& content) {
    // The file is made exactly as long as its content, which must stay below 65536 bytes to fit
    // the 16-bit size.
    CreateEF(fileId, static_cast<uint16_t>(content.size()), false);
    UpdateBinary(fileId, content, 0);
}

void TimeCOSFamily::CreateDirectoryFiles(installed_pkcs15::DirectoryFiles files,
                                         const installed_pkcs15::PinObject& user,
                                         const installed_pkcs15::PinObject& so) {
    CreateAndWrite(files[installed_pkcs15::Directory::AODF], installed_pkcs15::PinObjects(user, so));
    // The order matters: TimeCOS::GetTokenProfileType takes the last entry of this list as the
    // sign that the installation was completed.
    for (const installed_pkcs15::Directory directory : timecos_profile::kEmptyDirectories) {
        CreateEF(files[directory], timecos_profile::kDirectorySize, false);
    }
}

TokenProfileType TimeCOSFamily::GetTokenProfileType() {
    return HasApplication(*this, pkcs15::kApplicationId) ? TokenProfileType::PKCS15 : TokenProfileType::Empty;
}

TokenProfileType TimeCOSFamily::ProfileMadeUpTo(SelectType type, std::initializer_list<uint16_t> lastMade) {
    // The qualified name bypasses virtual dispatch. TimeCOS overrides this method with one that
    // calls ProfileMadeUpTo, so a plain call would recurse without end.
    TokenProfileType profile = TimeCOSFamily::GetTokenProfileType();
    if (profile != TokenProfileType::PKCS15) return profile;
    const auto holds = [&](uint16_t fileId) {
        try {
            SelectFile(type, short2blob(fileId));
            return true;
        } catch (const SmartcardException& error) {
            if (!pkcs15::IsMissingFile(error)) throw;
            return false;
        }
    };
    if (std::ranges::none_of(lastMade, holds)) profile = TokenProfileType::Unknown;
    // The probes may have moved the selection, so the application is selected again before
    // returning.
    SelectApp(hex2blob(pkcs15::kApplicationId));
    return profile;
}

namespace timecos_profile {

Blob TokenInfo(const Blob& serialNumber, const Blob& label, std::string_view manufacturer) {
    PKCS15TokenInfo tokenInfo = PKCS15DefaultTokenInfo();
    tokenInfo.serialNumber = serialNumber;
    tokenInfo.label = label;
    tokenInfo.manufacturerID = Blob(manufacturer);
    return tokenInfo.Export();
}

uint8_t Tries(uint32_t retryCounter) {
    // Multiplying by 11 hex repeats the count in both halves of the byte: 3 gives 33. This holds
    // up to 15; 16 would give 110 and be cut to 10.
    return static_cast<uint8_t>(retryCounter * 0x11);
}

}  // namespace timecos_profile

}  // namespace tul
