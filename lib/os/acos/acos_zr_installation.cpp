#include <algorithm>
#include <array>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/acos/acos_os.h"
#include "lib/os/card_script.h"
#include "lib/os/installed_values.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kWhere = "ACOS::Write_zrProfile";

constexpr auto kVerifyTransportPin = iso7816::Verify(0x01);
constexpr auto kRegisterDF = "8052ffff";
constexpr std::string_view kInstall = ACOS::kInstallHeader;
constexpr std::string_view kInstallValue = ACOS::kInstallValue;
constexpr auto kUpdateAtStart = iso7816::kUpdateBinary;
using iso7816::kSelectByName;
using iso7816::kSelectMasterFile;
constexpr uint8_t kAnyLength = 0x00;
constexpr auto kEndDF = "80e00200";
constexpr auto kCreateDF = "80e00100";
// After a DF's conditions.
constexpr auto kDFEnd = "0000ffff69";

constexpr auto kCreateEF = "80e00300";
/// The end of the conditions of a record file.
constexpr uint8_t kRecordEnd = 0x69;

// A PIN's install header: its reference, the length of its field, its kind, then its tries after the reference again,
// and their check byte.
constexpr uint8_t kPinHeaderTag = 0xC1;
constexpr uint8_t kPinValueTag = 0xC2;
constexpr uint8_t kTriesTag = 0x16;
constexpr uint8_t kTriesCheckTag = 0x5A;
// The PUK resets the user PIN, and keeps three tries.
constexpr uint8_t kResettingCode = 0x40;
constexpr int16_t kPukTries = 3;
constexpr uint8_t kUserPin = ACOS::kZrUserPin;
constexpr uint8_t kPuk = ACOS::kZrSOPin;
constexpr auto kVerify = "002000";
constexpr size_t kPinField = ACOS::kPinFieldBytes;

constexpr size_t kUpdateOffsetAt = 2;

/// A record that the installation makes: a transparent EF whose id is the record's number, and whose short
/// identifier is that number too.
struct RecordFile {
    uint16_t number;
    uint16_t size;
};
constexpr RecordFile kDirectoryFile{kDirectoryRecord, kDirectoryRecordSize};
constexpr RecordFile kTokenInfoFile{kTokenInfoRecord, 0x80};
constexpr uint8_t kDFHigh = 0x20;
constexpr uint8_t kAidLength = 0x08;

constexpr uint8_t kControlInformation = 0x6F;
constexpr uint8_t kLifeCycle = 0x8A;
/// The life cycle statuses of a file that is still being made: creation and initialisation. Every other value, that of
/// a file in use or terminated, a proprietary one and 00 (no information given), tells no unfinished DF.
constexpr uint8_t kCreation = 0x01;
constexpr uint8_t kInitialisation = 0x03;

/// How the applications of the zr profiles differ.
struct ZrApplication {
    uint8_t df;  ///< The low byte of DF 20xx.
    /// What the DF's creation sends before its id, and its conditions.
    std::string_view dfPrefix;
    std::array<uint8_t, 6> dfConditions;
    /// The kind bytes of the user PIN's install header.
    std::array<uint8_t, 4> userPinKind;
    /// The first application selects itself before the PUK and the token information too.
    bool first;
};

constexpr std::array<uint8_t, 6> kUserPinDFConditions{kUserPin, kUserPin, kUserPin, kUserPin, kUserPin, kUserPin};
/// The first and fourth conditions of the corporate profile's DF, where the others have the user PIN.
constexpr uint8_t kCorporateDFCondition = 0xA0;
constexpr std::array<uint8_t, 6> kCorporateDFConditions{kCorporateDFCondition, kUserPin, kUserPin,
                                                        kCorporateDFCondition, kUserPin, kUserPin};
/// The first kind byte of every PIN of the profiles.
constexpr uint8_t kPinKind = 0x60;
constexpr std::array<uint8_t, 4> kUserPinKind{kPinKind, kUserPin, 0x00, 0x80};
/// The EC application's user PIN has a kind of its own, the same on every card.
constexpr std::array<uint8_t, 4> kECUserPinKind{kPinKind, 0xC1, 0x08, 0x80};

constexpr ZrApplication kCorporate{
    .df = 0x00, .dfPrefix = "", .dfConditions = kCorporateDFConditions, .userPinKind = kUserPinKind, .first = true};
constexpr ZrApplication kMainOfEC{
    .df = 0x00, .dfPrefix = "41", .dfConditions = kUserPinDFConditions, .userPinKind = kUserPinKind, .first = true};
constexpr ZrApplication kEC{
    .df = 0x01, .dfPrefix = "51", .dfConditions = kUserPinDFConditions, .userPinKind = kECUserPinKind, .first = false};

ScriptStep CreateDF(const ZrApplication& application) {
    const Blob parameters = hex2blob(application.dfPrefix) + Blob{kDFHigh, application.df} +
                            Blob(application.dfConditions.begin(), application.dfConditions.end()) + hex2blob(kDFEnd);
    return CommandWithData(kCreateDF, parameters, "Create ZR_DF", kWhere);
}

ScriptStep CreateRecord(const RecordFile& file, std::string_view what) {
    return CommandWithData(kCreateEF,
                           ACOS::TransparentEFParameters(file.number, static_cast<uint8_t>(file.number), file.size,
                                                         ACOS::kFreeAccess, kRecordEnd),
                           what, kWhere);
}

ScriptStep UpdateAt(uint16_t offset, Blob data, std::string_view what) {
    ScriptStep step = CommandWithData(kUpdateAtStart, std::move(data), what, kWhere);
    const Blob offsetBytes = short2blob(offset);
    std::copy(offsetBytes.begin(), offsetBytes.end(), step.command.begin() + kUpdateOffsetAt);
    return step;
}

Blob PinHeader(uint8_t reference, const Blob& kind, int16_t retryCounter) {
    const auto tries = static_cast<uint8_t>(retryCounter);
    const Blob body =
        Blob{reference} + short2blob(static_cast<uint16_t>(kPinField)) + kind +
        Blob{kTriesTag, reference, 0x00, tries, kTriesCheckTag, static_cast<uint8_t>((~tries << 4) | tries)};
    return Blob{kPinHeaderTag, static_cast<uint8_t>(body.size())} + body;
}

Blob TokenInfo(const AcosZrValues& values) {
    TokenInfoRecord record;
    record.label = std::string(AsText(values.label));
    record.serialNumber = std::string(AsText(values.serialNumber));
    record.userPinMaxLength = static_cast<uint8_t>(ACOS::kZrUserPinLengths.max);
    record.userPinMinLength = static_cast<uint8_t>(ACOS::kZrUserPinLengths.min);
    return record.Export();
}

void BackToMasterFile(ISCardAccess& card) {
    RunScript(card, std::array{WholeCommand(kSelectMasterFile, "Select MF", kWhere)});
}

/// Checks the values, and refuses a card on which an installation has finished the application that this one makes
/// last, as the card refuses to register its DF again: before any PIN or write can reach a profile that is in use.
void Check(ACOS& os, const AcosZrValues& values, std::string_view lastApplication) {
    os.CheckPersonalizationParams(TokenProfileType::Corporate, "ACOS::Install_zrProfile", values.transportPin,
                                  values.soPin, values.userPin, values.serialNumber,
                                  static_cast<uint32_t>(values.retryCounter));
    if (os.GetZrApplicationState(lastApplication) == ACOS::ZrApplicationState::Finished) {
        throw SmartcardException("Register ZR_DF error", kWhere, sw::FileExists);
    }
}

/// Fills in the serial number and the label, and opens the card with the transport PIN.
AcosZrValues Begin(ACOS& os, AcosZrValues values, std::string_view labelSuffix) {
    values.serialNumber = InstalledSerialNumber(values.serialNumber, [&] { return os.GetSerialNumber(); });
    values.label = InstalledLabel(os, values.label, labelSuffix);
    RunScript(os.GetCardAccess(), std::array{CommandWithData(kVerifyTransportPin, values.transportPin,
                                                             "Verify Transport-PIN error", kWhere)});
    return values;
}

/// Sends a step of an application that an earlier run may have begun. The card deletes nothing, so a run that a pull
/// cut short cannot be undone: the next one takes the card on where it stopped, and a step whose work the card holds
/// already, which it answers with `done`, is passed over. Whether it was.
bool SendOnce(ISCardAccess& card, ScriptStep step, StatusWord done) {
    const StatusWord status = step.data ? card.SendAPDU(step.command, *step.data) : card.SendAPDU(step.command);
    if (status == done) return true;
    Require(status, step.what, step.where);
    return false;
}

/// Installs a PIN of the application. One that an earlier run installed must have the value given now.
void InstallPin(ISCardAccess& card, const Blob& header, const char* headerWhat, uint8_t reference, const Blob& pin,
                const char* valueWhat) {
    const Blob value = FilledPin(pin, kPinField, 0xFF);
    SendOnce(card, CommandWithData(kInstall, header, headerWhat, kWhere), sw::FileExists);
    // A value is taken once: one that is there already must be the one given.
    if (SendOnce(card,
                 CommandWithData(kInstallValue,
                                 Blob{kPinValueTag, static_cast<uint8_t>(1 + value.size()), reference} + value,
                                 valueWhat, kWhere),
                 sw::ConditionsNotSatisfied)) {
        Require(card.SendAPDU(hex2blob(kVerify) + Blob{reference}, value), valueWhat, kWhere);
    }
}

/// Registers, makes and fills one application, and finishes it; or takes on one that a run cut short.
void Build(ACOS& os, const ZrApplication& application, const Blob& aid, const AcosZrValues& values) {
    ISCardAccess& card = os.GetCardAccess();
    const auto run = [&](auto&&... steps) { RunScript(card, std::array{std::move(steps)...}); };
    const auto selectIfFirst = [&] {
        if (application.first) os.SelectApp(aid);
    };

    SendOnce(
        card,
        CommandWithData(kRegisterDF, Blob{kDFHigh, application.df, kAidLength} + aid, "Register ZR_DF error", kWhere),
        sw::FileExists);
    SendOnce(card, CreateDF(application), sw::FileExists);
    os.SelectApp(aid);
    InstallPin(
        card,
        PinHeader(kUserPin, Blob(application.userPinKind.begin(), application.userPinKind.end()), values.retryCounter),
        "Write PIN Install Header", kUserPin, values.userPin, "Write PIN  value");
    selectIfFirst();
    InstallPin(card, PinHeader(kPuk, Blob{kPinKind, kUserPin, 0x0F, kResettingCode}, kPukTries),
               "Write PUK Install Header", kPuk, values.soPin, "Write PUK  value");
    os.SelectApp(aid);
    // A file that is there already is written anew, once selected as a new one is.
    if (SendOnce(card, CreateRecord(kDirectoryFile, "Create File FAT_EF"), sw::FileExists)) {
        os.SelectFile(SelectType::EF, kDirectoryFile.number);
    }
    run(UpdateAt(0, InstalledZrDirectory(kDirectoryRecordHalf), "Update Binary"),
        UpdateAt(kDirectoryRecordHalf, Blob(kDirectoryRecordHalf, 0x00), "Update Binary"));
    selectIfFirst();
    if (SendOnce(card, CreateRecord(kTokenInfoFile, "Create TokenInfo_EF"), sw::FileExists)) {
        os.SelectFile(SelectType::EF, kTokenInfoFile.number);
    }
    run(CommandWithData(kUpdateAtStart, TokenInfo(values), "Write TokenInfo error", kWhere),
        WholeCommand(kSelectMasterFile, "Select MF", kWhere),
        CommandWithData(kEndDF, Blob{kDFHigh, application.df}, "Create END ZR_DF", kWhere));
}

}  // namespace

void ACOS::Install_zrProfile(const AcosZrValues& values, std::string_view aidHex) {
    // The KLVD label goes with any other text, a main identifier in other letters included.
    const bool corporate = aidHex == kMainApplication;
    Check(*this, values, aidHex);
    const AcosZrValues begun = Begin(*this, values, corporate ? " corporate profile" : " KLVD profile");
    Build(*this, kCorporate, hex2blob(aidHex), begun);
}

void ACOS::Install_zrProfileECC(const AcosZrValues& values) {
    Check(*this, values, kECApplication);
    // The main application is finished before the EC application is begun. Finished, it is taken as it is, if the
    // user PIN given opens it: the two applications share their PINs.
    const bool mainFinished = GetZrApplicationState(kMainApplication) == ZrApplicationState::Finished;
    const AcosZrValues begun = Begin(*this, values, " corporate profile");
    const Blob main = hex2blob(kMainApplication);
    if (mainFinished) {
        ISCardAccess& card = GetCardAccess();
        SelectApp(main);
        Require(card.SendAPDU(hex2blob(kVerify) + Blob{kUserPin}, FilledPin(begun.userPin, kPinField, 0xFF)),
                "Write PIN Install Header", kWhere);
        BackToMasterFile(card);
    } else {
        Build(*this, kMainOfEC, main, begun);
    }
    Build(*this, kEC, hex2blob(kECApplication), begun);
}

ACOS::ZrApplicationState ACOS::GetZrApplicationState(std::string_view aidHex) {
    ISCardAccess& card = GetCardAccess();
    ZrApplicationState state = ZrApplicationState::Absent;
    const StatusWord status = card.SendAPDU(hex2blob(kSelectByName), hex2blob(aidHex), kAnyLength);
    if (sw::IsSuccess(status)) {
        const std::optional<Blob> information = FindTLVValue(card.GetResponse(), kControlInformation);
        const std::optional<Blob> lifeCycle = information ? FindTLVValue(*information, kLifeCycle) : std::nullopt;
        const bool begun =
            lifeCycle && lifeCycle->size() == 1 && ((*lifeCycle)[0] == kCreation || (*lifeCycle)[0] == kInitialisation);
        state = begun ? ZrApplicationState::Begun : ZrApplicationState::Finished;
    } else if (!pkcs15::IsMissingFile(status)) {
        // Only a missing application is absent: a card that answers with an error may well hold a profile.
        throw SmartcardException("error select AID", "ACOS::GetZrApplicationState", status);
    }
    BackToMasterFile(card);
    return state;
}

bool ACOS::HoldsZrProfile() {
    return GetZrApplicationState(kMainApplication) == ZrApplicationState::Finished &&
           GetZrApplicationState(kECApplication) != ZrApplicationState::Begun;
}

}  // namespace tul
