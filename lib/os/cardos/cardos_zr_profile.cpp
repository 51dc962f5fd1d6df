#include "lib/os/cardos/cardos_zr_profile.h"

#include <array>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/multi_tag.h"
#include "lib/os/card_script.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/installed_values.h"

namespace tul {
namespace {

constexpr auto kPutDataFci = "00da016f";
constexpr auto kPutDataSeci = "00da016d";
using iso7816::kCreateFile;
using iso7816::kSelectByName;
constexpr auto kSelectChild = "00a40100";
constexpr auto kVerify = "002000";
constexpr auto kPhaseControl = "80100000";

constexpr uint8_t kApiDFNameTag = 0x84;
/// The environment of the API DF, with no key named in it.
const Blob kSecurityEnvironment =
    Blob{0x83, 0x01, cardos_zr::kSecurityEnvironment} + hex2blob("860200008f06000000000000");
constexpr auto kMasterFileAccess = "8609007373737373737373";

// PIN objects after their number and up to their value; the user PIN takes its retry counter in bytes 7 and 9.
constexpr cardos_pin::Object kAdminPinObject{cardos_pin::kAdmin, "8508020a874affff000a86080073ff0000000000"};
constexpr cardos_pin::Object kSoPinObject{cardos_pin::kSo, "8508020a874affff000686080002ff0000000000"};
constexpr cardos_pin::Object kUserPinObject{cardos_pin::kUser, "850802038703ffff000486080003030000000000"};
constexpr cardos_pin::Object kPinOrObject{cardos_pin::kUserOrSo, "850802007f00ffff0000860800ffffffffffffff"};
constexpr size_t kRetriesAt[] = {7, 9};

/// SELECT of DF 2001 in the API DF, with Le.
std::string SelectDataDF() {
    return std::string(kSelectChild) + blob2hex(Blob{2} + short2blob(cardos_zr::kDataDF) + Blob{0x00});
}

ScriptStep SelectApiDF(std::string_view where) {
    return CommandWithData(kSelectByName, hex2blob(cardos_zr::kApplication), "SELECT API_DF_AID error", where);
}

Blob PinObject(const cardos_pin::Object& object, const CardOSZrLayout& layout, const Blob& pin) {
    return object.With(hex2blob(layout.secureMessaging) + Blob{0x8F, static_cast<uint8_t>(pin.size())} + pin);
}

Blob TokenInfo(const CardOSZrLayout& layout, const CardOSZrValues& values) {
    TokenInfoRecord record;
    record.label = std::string(AsText(values.label));
    record.serialNumber = std::string(AsText(values.serialNumber));
    record.userPinMaxLength = static_cast<uint8_t>(cardos_zr::kUserPinLengths.max);
    record.userPinMinLength = static_cast<uint8_t>(cardos_zr::kUserPinLengths.min);
    record.spareByte = layout.tokenInfoSpareByte;
    return record.Export();
}

}  // namespace

namespace cardos_zr {
// clang-format off
const CardOSZrLayout V4{
    .where = "CardOS_V4::Write_zrProfile",
    .apiDFId = cardos_zr::kApiDF,
    .apiDF = "6219810202008201388302FFFF8501008609000000000000000000",
    .apiDFWhat = "CREATE FILE API_DF error",
    .apiDFWhere = "CardOS_V4::Write_zrProfile",
    .dataDF = "6219810202008201388302FFFF8501008609000000000000000000",
    .directory = "62198002FFFF8201018302FFFF8501008609000100000001010000",
    .tokenInfo = "6219800200808201018302FFFF8501008609000100000001010000",
    .secureMessaging = "",
    .dfAccess = "860900ff010101ff010101",
    .tokenInfoSpareByte = 8};
const CardOSZrLayout M4{
    .where = "CardOS_M4::Write_zrProfile",
    .apiDFId = cardos_zr::kApiDF,
    .apiDF = "6f338102ffff82033800008302FFFF850301020086090000000000000000008b14ffffffffffffffffffffffffffffff"
        "ffffffffff",
    .apiDFWhat = "CREATE FILE API_DF error",
    .apiDFWhere = "CardOS_M4::Write_zrProfile",
    .dataDF = "6f338102ffff82033800008302FFFF850301020086090000000000000000008b14ffffffffffffffffffffffffffffff"
        "ffffffffff",
    .directory = "6f378102FFFF82030100008302FFFF850301000086090001000000010100008b18ffffffffffffffffffffffffffffff"
        "ffffffffffffffffff",
    .tokenInfo = "6f378102008082030100008302FFFF850301000086090001000000010100008b18ffffffffffffffffffffffffffffff"
        "ffffffffffffffffff",
    .secureMessaging = "8b10ffffffffffffffffffffffffffffffff",
    .dfAccess = "860900ff010101ff0101018b14ffffffffffffffffffffffffffffffffffffffff",
    .tokenInfoSpareByte = 15};
const CardOSZrLayout CNS{
    .where = "CardOS_V4::Write_CNSProfile",
    .apiDFId = 0x1400,
    .apiDF = "6219810200fa8201388302FFFF8501008609000000000000000000",
    .apiDFWhat = "Create DF_DS: fid = 0x1400, size = 0x00FA = 250",
    .apiDFWhere = "",
    .dataDF = "6219810202008201388302FFFF8501008609000000000000000000",
    .directory = "62198002FFFF8201018302FFFF8501008609001010101010101010",
    .tokenInfo = "6219800200808201018302FFFF8501008609001010101010101010",
    .secureMessaging = "",
    .dfAccess = "860900ff101010ff101010",
    .tokenInfoSpareByte = 8};
// clang-format on

bool FindsStore(ISCardOS& os) {
    return Probe(os, std::span(&kProbe, 1)) == kProbe.profile && HoldsTokenInfo(os);
}

bool HoldsTokenInfo(ISCardOS& os) {
    return ReadOr(
        [&] {
            const Blob tokenInfo = os.ReadBinary(short2blob(kTokenInfoRecord));
            return !tokenInfo.empty() && tokenInfo[0] == tag::Sequence;
        },
        [] { return false; });
}
}  // namespace cardos_zr

void WriteCardOSZrProfile(CardOS& os, const CardOSZrLayout& layout, const CardOSZrValues& values, const Blob& atr) {
    const std::string where(layout.where);
    os.SelectMasterFile();
    std::vector<ScriptStep> steps;
    if (!atr.empty()) steps.push_back(WholeCommand(blob2hex(atr), "PUT DATA_ATR error", where));
    steps.push_back(CommandWithData(kPutDataOci, PinObject(kAdminPinObject, layout, values.adminPin),
                                    "PUT DATA_OCI (Admin pin) error", where));
    RunScript(os.GetCardAccess(), steps);
    // The PINs take their values at once: a store that a pull leaves with its token information has them.
    WriteCardOSZrStore(os, layout, values, values.soPin, values.userPin);

    os.SelectMasterFile();
    RunScript(os.GetCardAccess(), std::array{CommandWithData(kPutDataFci, hex2blob(kMasterFileAccess),
                                                             "PUT DATA_FCI (Fix MF ACs and SMs) error", where),
                                             WholeCommand(kPhaseControl, "PHASE CONTROL error", where)});
    // Last, as the token writes its records, in OPERATIONAL: the card is the profile only once its rules are final.
    WriteCardOSZrTokenInfo(os, layout, values);
}

void WriteCardOSZrTokenInfo(CardOS& os, const CardOSZrLayout& layout, const CardOSZrValues& values) {
    const std::string where(layout.where);
    RunScript(os.GetCardAccess(),
              std::array{SelectApiDF(where), WholeCommand(SelectDataDF(), "SELECT DATA_DF error", where)});
    os.SelectFile(SelectType::EF, kTokenInfoRecord);
    RunScript(os.GetCardAccess(), std::array{CommandWithData(iso7816::kUpdateBinary, TokenInfo(layout, values),
                                                             "Update Binary (TokenInfo) error", where)});
}

void WriteCardOSZrStore(CardOS& os, const CardOSZrLayout& layout, const CardOSZrValues& values, const Blob& puk,
                        const Blob& pin) {
    const std::string where(layout.where);
    const auto oci = [&](Blob object, const char* what) {
        return CommandWithData(kPutDataOci, std::move(object), what, where);
    };
    const auto selectApiDF = [&] { return SelectApiDF(where); };
    const auto create = [&](std::string_view fcp, uint16_t fileId, const char* what) {
        return CommandWithData(kCreateFile, os.WithFileId(fcp, fileId), what, where);
    };

    Blob userPinObject = PinObject(kUserPinObject, layout, pin);
    for (const size_t at : kRetriesAt) userPinObject[at] = static_cast<uint8_t>(values.retryCounter);

    std::vector<ScriptStep> steps;
    steps.push_back(
        CommandWithData(kCreateFile, os.WithFileId(layout.apiDF, layout.apiDFId), layout.apiDFWhat, layout.apiDFWhere));
    const Blob apiDFName = hex2blob(cardos_zr::kApplication);
    steps.push_back(CommandWithData(kPutDataFci,
                                    Blob{kApiDFNameTag, static_cast<uint8_t>(apiDFName.size())} + apiDFName,
                                    "PUT_DATA_FCI for API_DF_AID error", where));
    steps.push_back(oci(PinObject(kSoPinObject, layout, puk), "PUT_DATA_OCI (User PUK) error"));
    steps.push_back(oci(userPinObject, "PUT_DATA_OCI (User PIN) error"));
    steps.push_back(oci(kPinOrObject.With(hex2blob(layout.secureMessaging) +
                                          cardos_pin::EitherValue(cardos_pin::kUser, cardos_pin::kSo)),
                        "PUT_DATA_OCI (PIN PUK OR) error"));
    steps.push_back(
        CommandWithData(cardos_pin::Command(kVerify, cardos_zr::kUserPin), pin, "VERIFY PIN 01 error", where));
    steps.push_back(CommandWithData(kPutDataSeci, kSecurityEnvironment, "PUT DATA_SECI error", where));
    steps.push_back(selectApiDF());
    steps.push_back(create(layout.dataDF, cardos_zr::kDataDF, "Create DATA_DF (0x2001) error"));
    steps.push_back(selectApiDF());
    steps.push_back(WholeCommand(SelectDataDF(), "SELECT DATA_DF error", where));
    steps.push_back(CommandWithData(kCreateFile,
                                    os.WithFileId(layout.directory, kDirectoryRecord, kDirectoryRecordSize),
                                    "Create File (FAT) error", where));
    steps.push_back(CommandWithData(iso7816::kUpdateBinary, InstalledZrDirectory(kDirectoryRecordHalf),
                                    "Update Binary (FAT) offset=0x00 error", where));
    steps.push_back(CommandWithData(iso7816::UpdateBinary(kDirectoryRecordHalf), Blob(kDirectoryRecordHalf),
                                    "Update Binary (FAT) offset=0xf0 error", where));
    // Made empty: WriteCardOSZrTokenInfo writes it once the card is closed.
    steps.push_back(create(layout.tokenInfo, kTokenInfoRecord, "Create File (TokenInfo) error"));
    steps.push_back(selectApiDF());
    steps.push_back(
        CommandWithData(kPutDataFci, hex2blob(layout.dfAccess), "PUT DATA_FCI (Fix API_DF ACs and SMs) error", where));
    steps.push_back(selectApiDF());
    steps.push_back(WholeCommand(SelectDataDF(), "SELECT DATA_DF error", where));
    steps.push_back(
        CommandWithData(kPutDataFci, hex2blob(layout.dfAccess), "PUT DATA_FCI (Fix DATA_DF ACs and SMs) error", where));
    RunScript(os.GetCardAccess(), steps);
}

void InstallCardOSZrProfile(CardOS& os, const CardOSZrLayout& layout, CardOSZrValues values, std::string_view where,
                            const std::function<CardOSInstalledPackage()>& installPackage) {
    const Blob serialNumber = values.serialNumber;
    values.adminPin = CardOSAdminPin(values.adminPin);
    os.CheckPersonalizationParams(TokenProfileType::Corporate, where, values.adminPin, values.soPin, values.userPin,
                                  values.serialNumber, static_cast<uint32_t>(values.retryCounter));
    const CardOSInstalledPackage package = installPackage();
    values.serialNumber = InstalledSerialNumber(os, serialNumber);
    values.label = InstalledLabel(values.label, package.chipName, " corporate profile");
    WriteCardOSZrProfile(os, layout, values, package.atr);
}

}  // namespace tul
