// The zr profile that our installer puts on a StarCOS SPK 2.x card: a new master file with the card PIN, the
// application DF with SO and user PIN, six key slots and the files that the profile reads.

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/info_records.h"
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
constexpr size_t kTokenInfoSize = 128;
constexpr size_t kDirectoryHalf = 240;

// The card takes its PINs as CREATE KEY in these forms, which are no well-formed APDUs; they go out as they are, each
// followed by the PIN.
constexpr auto kCardPinCommand = "92E611653AE82D102850A75496482448807092D88F463493";
constexpr auto kSoPinCommand = "09D291768DA22D3888113A1F1B682249534797E54F713776";
constexpr auto kUserPinCommand = "58A252342CB82A3741216D090C834155345413B12C393924";
/// The byte of the user PIN's command that holds its tries, 55 in the template: the count in both halves.
constexpr size_t kUserPinTriesAt = 15;
/// Where CREATE FILE has the file id.
constexpr size_t kCreatedFileAt = 5;

ScriptStep Whole(Blob command, std::string_view what) {
    return {.command = std::move(command), .data = std::nullopt, .what = std::string(what), .where = kWhere};
}

}  // namespace

void StarCOS20::Install_zrProfile(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                                  std::string_view label, uint16_t retryCounter) {
    if (cardPin.size() > kPinSize) throw SmartcardException("wrong pin length (admin pin)", kWhere);
    CheckPersonalizationParams(TokenProfileType::Corporate, kWhere, cardPin, soPin, userPin, serialNumber,
                               retryCounter);
    const Blob aid = hex2blob(starcos::kZrAid);

    TokenInfoRecord info;
    info.label = label.empty() ? GetName() + " corporate profile" : std::string(label);
    info.serialNumber = std::string(AsText(serialNumber));
    info.userPinMaxLength = static_cast<uint8_t>(starcos::kZrPinLengths.max);
    info.userPinMinLength = static_cast<uint8_t>(starcos::kZrPinLengths.min);
    info.spareByte = 6;
    Blob tokenInfo = info.Export();
    if (tokenInfo.size() > kTokenInfoSize) throw SmartcardException("label too long", kWhere);
    tokenInfo.resize(kTokenInfoSize, 0x00);

    Blob registerDF = hex2blob(GetVersionCode() == 1 ? "80524D8C" : "80526300");
    Blob userPinCommand = hex2blob(kUserPinCommand);
    userPinCommand[kUserPinTriesAt] = static_cast<uint8_t>(retryCounter * 0x11);
    Blob directory = hex2blob("06000002");
    directory.resize(kDirectoryHalf, 0x00);

    std::vector<ScriptStep> script{
        {.command = hex2blob("80E40000023F00"), .what = "DELETE MF", .where = kWhere, .unchecked = true},
        CommandWithData("80E00000", starcos::MasterFileCreationValue() + hex2blob("00F40032") + Blob(7, 0x00),
                        "CREATE MF", kWhere),
        Whole(hex2blob(kCardPinCommand) + FilledPin(cardPin, kPinSize, 0x00), "Card PIN"),
        CommandWithData(blob2hex(registerDF), hex2blob("200008") + aid, "Register APP DF", kWhere),
        CommandWithData("80E00100", hex2blob("200008") + aid + Blob(8, 0x00) + hex2blob("09309F100000"),
                        "Create APP DF", kWhere),
        CommandWithData(iso7816::kSelectByNameNoResponse, aid, "Select APP DF", kWhere),
        Whole(hex2blob(kSoPinCommand) + FilledPin(soPin, kPinSize, 0x00), "Card SO PIN"),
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
        const Blob offset = short2blob(static_cast<uint16_t>(1 + recordDistance * i));
        script.push_back(CommandWithData("00d6" + blob2hex(offset), record, "Create key header", kWhere));
    }
    // The token information before the directory that names it: a card without the directory is no token.
    const std::initializer_list<ScriptStep> files = {
        WholeCommand("80E003001000024010000000000000000002810080", "Create m_TokenInfo", kWhere),
        CommandWithData(iso7816::kUpdateBinary, tokenInfo, "Update Binary (TokenInfo) error", kWhere),
        WholeCommand("80E0030010000140100000000000000000018101e0", "Create FAT (0001)", kWhere),
        CommandWithData(iso7816::kUpdateBinary, directory, "Update Binary (FAT) offset=0x00 error", kWhere),
        CommandWithData("00d600f0", Blob(kDirectoryHalf, 0x00), "Update Binary (FAT) offset=0xf0 error", kWhere),
        WholeCommand("80E00200022000", "Create END for DF", kWhere),
        WholeCommand("80E00200023F00", "Create END for MF", kWhere),
    };
    script.insert(script.end(), files.begin(), files.end());
    RunScript(GetCardAccess(), script);
}

}  // namespace tul
