// The zr profile that our installer puts on a StarCOS SPK 2.x card: a new master file with the card PIN, the
// application DF with SO and user PIN, six key slots and the files that the profile reads.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/zr_application.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/card_script.h"
#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos_aids.h"
#include "lib/os/starcos/starcos_key_records.h"
#include "lib/os/starcos/starcos_settings.h"

namespace tul {
namespace {

constexpr auto kWhere = "StarCOS20::Install_zrProfile";

constexpr size_t kPinSize = starcos::kPinFieldSize;
constexpr uint16_t kTokenInfoSize = 128;

/// The byte of the user PIN's command that holds its tries, 55 in the template: the count in both halves.
constexpr size_t kUserPinTriesAt = 15;
/// Where CREATE FILE has the file id.
constexpr size_t kCreatedFileAt = 5;
/// The read and write conditions of the zr records: anyone reads them, and writes them after a PIN of the application.
constexpr auto kRecordConditions = "4010";

ScriptStep Whole(Blob command, std::string_view what) {
    return {.command = std::move(command), .data = std::nullopt, .what = std::string(what), .where = kWhere};
}

/// CREATE FILE of a zr record of that size: the EF whose file id and short identifier are its number.
ScriptStep CreateRecord(uint16_t record, uint16_t size, std::string_view what) {
    const Blob header = short2blob(record) + hex2blob(kRecordConditions) + Blob(8, 0x00) +
                        Blob{static_cast<uint8_t>(record), 0x81} + short2blob(size);
    return Whole(hex2blob("80E00300") + Blob{static_cast<uint8_t>(header.size())} + header, what);
}

}  // namespace

void StarCOS20::Install_zrProfile(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                                  std::string_view label, uint16_t retryCounter) {
    if (cardPin.size() > kPinSize) throw SmartcardException("wrong pin length (admin pin)", kWhere);
    CheckPersonalizationParams(TokenProfileType::Corporate, kWhere, cardPin, soPin, userPin, serialNumber,
                               retryCounter);
    const Blob aid = hex2blob(starcos::kZrAid);
    // Asked once, before anything is written: a card that fails to tell its version stops here, since the version
    // decides how the application is registered and may name the profile.
    const int32_t version = VersionCodeAsTold(kWhere);

    TokenInfoRecord info;
    info.label = label.empty() ? NameOf(version) + " corporate profile" : std::string(label);
    info.serialNumber = std::string(AsText(serialNumber));
    info.userPinMaxLength = static_cast<uint8_t>(starcos::kZrPinLengths.max);
    info.userPinMinLength = static_cast<uint8_t>(starcos::kZrPinLengths.min);
    info.spareByte = 6;
    Blob tokenInfo = info.Export();
    if (tokenInfo.size() > kTokenInfoSize) throw SmartcardException("label too long", kWhere);
    tokenInfo.resize(kTokenInfoSize, 0x00);

    Blob registerDF = hex2blob(version == 1 ? "80524D8C" : "80526300");
    // A DF is named by its file id and its name after the name's length.
    const Blob named = short2blob(kZrApplicationDF) + Blob{static_cast<uint8_t>(aid.size())} + aid;
    Blob userPinCommand = hex2blob(starcos::kZrUserPin.command);
    userPinCommand[kUserPinTriesAt] = static_cast<uint8_t>(retryCounter * 0x11);

    std::vector<ScriptStep> script{
        {.command = hex2blob(starcos::kDeleteMasterFile), .what = "DELETE MF", .where = kWhere, .unchecked = true},
        CommandWithData("80E00000", starcos::MasterFileCreationValue() + hex2blob("00F40032") + Blob(7, 0x00),
                        "CREATE MF", kWhere),
        Whole(hex2blob(starcos::kCardPin.command) + FilledPin(cardPin, kPinSize, 0x00), "Card PIN"),
        CommandWithData(blob2hex(registerDF), named, "Register APP DF", kWhere),
        CommandWithData("80E00100", named + Blob(8, 0x00) + hex2blob("09309F100000"), "Create APP DF", kWhere),
        CommandWithData(iso7816::kSelectByNameNoResponse, aid, "Select APP DF", kWhere),
        Whole(hex2blob(starcos::kZrSOPin.command) + FilledPin(soPin, kPinSize, 0x00), "Card SO PIN"),
        Whole(userPinCommand + FilledPin(userPin, kPinSize, 0x00), "[07] - Card USER PIN"),
    };
    for (size_t i = 0; i < starcos::kZrKeyCount; ++i) {
        Blob header = hex2blob("C10Cff016E9F009E3300093203A0");
        header[2] = static_cast<uint8_t>(starcos::kFirstKeyNumber + i);
        script.push_back(CommandWithData("80F40000", header, "Create key header", kWhere));
    }
    Blob createKeyHeaders = hex2blob("80E003001000004010000000000000000019A103A4");
    createKeyHeaders[kCreatedFileAt] = static_cast<uint8_t>(starcos::kKeyHeaderFile >> 8);
    createKeyHeaders[kCreatedFileAt + 1] = static_cast<uint8_t>(starcos::kKeyHeaderFile);
    script.push_back(Whole(std::move(createKeyHeaders), "[06] - Create IPF"));
    script.push_back(CommandWithData(iso7816::kUpdateBinary,
                                     Blob{static_cast<uint8_t>(starcos::kZrKeyCount)} + Blob(14, 0x00),
                                     "Update Binary the IPF", kWhere));
    // The entries follow the count, each as large as that of a key with its public key.
    const size_t recordDistance = starcos::KeyRecordSize(starcos::kRSAKeyBits);
    for (size_t i = 0; i < starcos::kZrKeyCount; ++i) {
        const Blob record =
            starcos::IssuedKeyHeader(starcos::kRSAKeyBits, static_cast<uint8_t>(starcos::kFirstKeyNumber + i));
        const auto offset = static_cast<uint16_t>(1 + recordDistance * i);
        script.push_back(CommandWithData(iso7816::UpdateBinary(offset), record, "Create key header", kWhere));
    }
    // The token information before the directory that names it: a card without the directory is no token.
    const std::initializer_list<ScriptStep> files = {
        CreateRecord(kTokenInfoRecord, kTokenInfoSize, "Create m_TokenInfo"),
        CommandWithData(iso7816::kUpdateBinary, tokenInfo, "Update Binary (TokenInfo) error", kWhere),
        CreateRecord(kDirectoryRecord, kDirectoryRecordSize, "Create FAT (0001)"),
        CommandWithData(iso7816::kUpdateBinary, InstalledZrDirectory(kDirectoryRecordHalf),
                        "Update Binary (FAT) offset=0x00 error", kWhere),
        CommandWithData(iso7816::UpdateBinary(kDirectoryRecordHalf), Blob(kDirectoryRecordHalf, 0x00),
                        "Update Binary (FAT) offset=0xf0 error", kWhere),
        Whole(hex2blob("80E0020002") + short2blob(kZrApplicationDF), "Create END for DF"),
        WholeCommand("80E00200023F00", "Create END for MF", kWhere),
    };
    script.insert(script.end(), files.begin(), files.end());
    RunScript(GetCardAccess(), script);
}

}  // namespace tul
