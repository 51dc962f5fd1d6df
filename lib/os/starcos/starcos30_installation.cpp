// The two profiles that our installers put on a STARCOS 3.0 card: PKCS#15 and zr. Both start from an empty master file
// with the card PIN, and give each application DF the same access rules and PINs.

#include <span>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/card_script.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos30_layout.h"
#include "lib/os/starcos/starcos_settings.h"
#include "lib/pkcs15/model/token_info.h"

namespace tul {
namespace {

constexpr auto kPkcs15Where = "StarCOS30::Install_PKCS15";
constexpr auto kWriteWhere = "StarCOS30::Write_zrProfile";
constexpr auto kZrWhere = "StarCOS30::Install_zrProfile";

constexpr size_t kPinSize = starcos::kPinFieldSize;
constexpr size_t kTokenInfoSize = 128;

using Script = std::vector<ScriptStep>;
using starcos30::ApplicationDF;
using starcos30::DirectoryFile;
using starcos30::kDescriptionRecords;
using starcos30::kFixedRecords;
using starcos30::kOdfFile;
using starcos30::kPkcs15Application;
using starcos30::kTokenInfoFile;
using starcos30::NamedFile;

using starcos30::kLocalPinBit;
/// The tags of a PIN description that name a global PIN of the MF and a local PIN.
constexpr uint8_t kGlobalPinTag = 0x93;
constexpr uint8_t kLocalPinTag = 0x83;

/// A record file that holds rules, PINs or resetting codes, and its name in the installers' texts.
struct NamedRecordFile {
    std::string_view name;
    starcos30::RecordFile file;
};

/// The access rule of EF_RULE that guards the local PINs and resetting codes.
constexpr uint8_t kPinRule = 0x05;

/// The files of the PINs of a DF, their descriptions and their reset counters, in the MF as in an application.
constexpr uint16_t kPinFile = 0x0012;
constexpr uint16_t kPinDescriptionFile = 0x0015;
constexpr uint16_t kPinResetCounterFile = 0x0016;

/// The MF's EF_RULE, its card PIN, that PIN's description and its reset counter, none under a rule of EF_RULE.
constexpr NamedRecordFile kMasterRules{
    "EF_RULE", {.id = starcos30::kRuleFile, .recordSize = 0x11, .records = 0x01, .size = 0x0011, .shortId = 0x08}};
constexpr NamedRecordFile kCardPinFile{
    "CARD_PIN", {.id = kPinFile, .recordSize = 0x09, .records = 0x01, .descriptor = kFixedRecords}};
constexpr NamedRecordFile kCardPinDescription{"CARD_PIN_DESCRIPTION",
                                              {.id = kPinDescriptionFile,
                                               .recordSize = 0x20,
                                               .records = 0x01,
                                               .size = 0x0015,
                                               .descriptor = kDescriptionRecords}};
constexpr NamedRecordFile kCardPinResetCounter{
    "CARD_PIN_RESET_COUNTER",
    {.id = kPinResetCounterFile, .recordSize = 0x02, .records = 0x01, .descriptor = kFixedRecords}};

/// An application DF's user and SO PINs, their descriptions and reset counters, and the user PIN's resetting code,
/// its description and EF_RCZ.
constexpr NamedRecordFile kLocalPins{
    "Local_PIN", {.id = kPinFile, .recordSize = 0x09, .records = 0x02, .rule = kPinRule, .descriptor = kFixedRecords}};
constexpr NamedRecordFile kPinDescriptions{"PIN_DESCRIPTION",
                                           {.id = kPinDescriptionFile,
                                            .recordSize = 0x22,
                                            .records = 0x02,
                                            .size = 0x002A,
                                            .descriptor = kDescriptionRecords}};
constexpr NamedRecordFile kPinResetCounters{
    "PIN_RESET_COUNTER",
    {.id = kPinResetCounterFile, .recordSize = 0x02, .records = 0x02, .descriptor = kFixedRecords}};
constexpr NamedRecordFile kResettingCodes{
    "EF_RC", {.id = 0x0034, .recordSize = 0x09, .records = 0x01, .rule = kPinRule, .descriptor = kFixedRecords}};
constexpr NamedRecordFile kResettingCodeDescriptions{
    "EF_RCD", {.id = 0x0035, .recordSize = 0x10, .records = 0x01, .size = 0x0010}};
constexpr NamedRecordFile kResettingCodeCounters{"EF_RCZ",
                                                 {.id = 0x0036, .recordSize = 0x20, .records = 0x01, .size = 0x0004}};

/// The short file identifiers of the zr application's directory and token information.
constexpr uint8_t kZrDirectoryShortId = 0x08;
constexpr uint8_t kZrTokenInfoShortId = 0x10;
constexpr uint16_t kZrTokenInfoSize = 0x0040;

ScriptStep Whole(Blob command, std::string what, std::string_view where) {
    return {.command = std::move(command), .data = std::nullopt, .what = std::move(what), .where = std::string(where)};
}

ScriptStep CreateDF(const ApplicationDF& df, std::string_view suffix, std::string_view where) {
    return Whole(starcos30::CreateDFCommand(df), starcos30::NamedFile(df.name, df.id) + std::string(suffix), where);
}

/// The way back from a sub-DF, or from the application to the MF.
ScriptStep SelectParent(std::string what, std::string_view where) {
    return Whole(hex2blob("00A4030C"), std::move(what), where);
}

ScriptStep SelectDF(const ApplicationDF& df, std::string what, std::string_view where) {
    return Whole(hex2blob("00A4010C02") + short2blob(df.id), std::move(what), where);
}

ScriptStep CreateRecordFile(std::string_view name, const starcos30::RecordFile& file, std::string_view where) {
    return Whole(starcos30::CreateRecordFileCommand(file), NamedFile(name, file.id) + " CREATE", where);
}

ScriptStep Create(const NamedRecordFile& file, std::string_view where) {
    return CreateRecordFile(file.name, file.file, where);
}

/// The text of a step on a record of the file.
std::string Named(const NamedRecordFile& file, std::string_view suffix) {
    return NamedFile(file.name, file.file.id) + std::string(suffix);
}

ScriptStep CreateDirectoryFile(const DirectoryFile& file, std::string_view where) {
    return Whole(starcos30::CreateDirectoryFileCommand(file), NamedFile(file.name, file.id) + " CREATE", where);
}

/// CHANGE REFERENCE DATA of a PIN of the application, old value and new.
ScriptStep ChangePin(uint8_t reference, const Blob& values, std::string what, std::string_view where) {
    Blob header = hex2blob(iso7816::ChangeReferenceData(0x00, 0x00));
    header[3] = reference;
    return {.command = std::move(header), .data = values, .what = std::move(what), .where = std::string(where)};
}

std::string Pkcs15Named(std::string_view suffix) {
    return starcos30::NamedFile(kPkcs15Application.name, kPkcs15Application.id) + std::string(suffix);
}

void Append(Script& script, Script steps) {
    for (ScriptStep& step : steps) script.push_back(std::move(step));
}

Blob Record(const Blob& storedPin) {
    return Blob{0x08} + storedPin;
}

/// The new value of a PIN, filled with 00 or cut to 8 bytes, after the old one.
Blob PinChange(const Blob& oldValue, const Blob& newValue) {
    return oldValue + FilledPin(newValue, kPinSize, 0x00);
}

/// APPEND RECORD of a PIN's description: its number, the record of the PIN file that holds it, and the access rule
/// of EF_RULE that guards it.
Blob PinDescription(uint8_t tag, uint8_t reference, uint8_t record, uint8_t rule) {
    return hex2blob("00E2000015") + Blob{tag, 0x02, static_cast<uint8_t>(reference & ~kLocalPinBit), record} +
           hex2blob("89022160A1038B01") + Blob{rule} + hex2blob("7B06800100890121");
}

/// Empties the master file and gives it its rule and the card PIN, which takes its new value at once: a card pulled
/// later holds no application that the card PIN it was given would not erase. The first two steps are the installer's
/// own, and so is the text of the last.
Script MasterFileBlock(std::string_view installer, std::string_view cardPinWhere, const Blob& cardPin,
                       std::string_view cardPinChange) {
    const auto w = cardPinWhere;
    return {
        WholeCommand(iso7816::kSelectMasterFileNoResponse, "SELECT MF", installer),
        WholeCommand(iso7816::kDeleteFile, "DELETE MF", installer),
        Create(kMasterRules, kWriteWhere),
        WholeCommand("00E200001180013F90008001C0A40795010883020007", Named(kMasterRules, " APPEND RECORD #1"),
                     kWriteWhere),
        Create(kCardPinFile, w),
        CommandWithData(iso7816::kAppendRecord, Record(starcos::InitialCardPinRecord()),
                        Named(kCardPinFile, " APPEND RECORD #1"), w),
        Create(kCardPinDescription, w),
        Whole(PinDescription(kGlobalPinTag, starcos30::kCardPin, 1, 0x01),
              Named(kCardPinDescription, " APPEND RECORD #1"), w),
        Create(kCardPinResetCounter, w),
        WholeCommand("00E20000020a0a", Named(kCardPinResetCounter, " APPEND RECORD #1"), w),
        ChangePin(starcos30::kCardPin, PinChange(starcos::InitialCardPin(), cardPin), std::string(cardPinChange),
                  kWriteWhere),
    };
}

/// R7 is the rule of the private-key EFs, which no one reads out.
enum class Rule { R1, R2, R3, R4, R5, R6, R7, O1, O2c, O2d };

Blob RuleContent(Rule rule) {
    using starcos30::AfterPin;
    const Blob user = AfterPin(starcos30::kUserPin);
    const Blob always = hex2blob("9000");
    const auto h = [](std::string_view hex) { return hex2blob(hex); };
    switch (rule) {
        case Rule::R1:
            return h("80017F") + user;
        case Rule::R2:
        case Rule::O2c:
            return h("800181") + always;
        case Rule::R3:
            return h("8001FE") + user + h("800181") + always;
        case Rule::R4:
            return h("8001FF") + user;
        case Rule::R5:
            return h("8E03002000") + always + h("8E03002400") + always + h("8E03002C00") + AfterPin(starcos30::kSOPin);
        case Rule::R6:
            return h("8F0400460000") + user + h("8F04002A9E9A") + user + h("8F04002A8086") + user + h("8E03002000") +
                   user + h("8F04102A8086") + user;
        case Rule::R7:
            return starcos30::KeyOnlyRuleRecord();
        case Rule::O1:
            return h("800183") + user;
        case Rule::O2d:
            return h("800181");
    }
    return {};
}

int RuleNumber(Rule rule) {
    switch (rule) {
        case Rule::O1:
            return 1;
        case Rule::O2c:
        case Rule::O2d:
            return 2;
        default:
            return static_cast<int>(rule) + 1;
    }
}

ScriptStep RuleRecord(Rule rule, std::string_view where) {
    const Blob content = RuleContent(rule);
    return Whole(hex2blob("00E20000") + Blob{static_cast<uint8_t>(content.size())} + content,
                 NamedFile("EF_RULE", starcos30::kRuleFile) + " APPEND RECORD #" + std::to_string(RuleNumber(rule)),
                 where);
}

Script Rules(std::initializer_list<Rule> rules, std::string_view where) {
    Script script;
    for (const Rule rule : rules) script.push_back(RuleRecord(rule, where));
    return script;
}

/// The user PIN 05 and SO PIN 06 of an application DF, and the resetting code of the user PIN.
Script ApplicationPinBlock(std::string_view where, uint16_t retryCounter) {
    const auto w = where;
    const Blob pin = Record(starcos::InitialPinRecord());
    const auto tries = static_cast<uint8_t>(retryCounter);
    // The resetting code is written as the card was given it, in upper-case digits; the bytes are the same.
    const Blob resettingCode = Record(starcos::InitialPinRecord());
    return {
        Create(kLocalPins, w),
        CommandWithData(iso7816::kAppendRecord, pin, Named(kLocalPins, " APPEND RECORD #1"), w),
        CommandWithData(iso7816::kAppendRecord, pin, Named(kLocalPins, " APPEND RECORD #2"), w),
        Create(kPinDescriptions, w),
        Whole(PinDescription(kLocalPinTag, starcos30::kUserPin, 1, kPinRule),
              Named(kPinDescriptions, " APPEND RECORD #1"), w),
        Whole(PinDescription(kLocalPinTag, starcos30::kSOPin, 2, kPinRule),
              Named(kPinDescriptions, " APPEND RECORD #2"), w),
        Create(kPinResetCounters, w),
        CommandWithData(iso7816::kAppendRecord, Blob{tries, tries}, Named(kPinResetCounters, " APPEND RECORD #1"),
                        kWriteWhere),
        WholeCommand("00E20000020303", Named(kPinResetCounters, " APPEND RECORD #2"), w),
        Create(kResettingCodes, w),
        CommandWithData(iso7816::kAppendRecord, resettingCode, Named(kResettingCodes, " APPEND RECORD #1"), w),
        Create(kResettingCodeDescriptions, w),
        WholeCommand("00E200001093020001890221607B06800100890121",
                     Named(kResettingCodeDescriptions, " APPEND RECORD #1"), w),
        Create(kResettingCodeCounters, w),
        WholeCommand("00E200000405050105", Named(kResettingCodeCounters, " APPEND RECORD #1"), w),
    };
}

/// A sub-DF of the PKCS#15 application with its rules, as long as they need, and the way back to the application.
Script SubDirectory(const ApplicationDF& df, uint16_t rulesSize, Rule second) {
    const starcos30::RecordFile rules = starcos30::RuleFile(0x20, 0x05, rulesSize);
    const auto p = kPkcs15Where;
    Script script{CreateDF(df, " CREATE", p), CreateRecordFile("EF_RULE", rules, p)};
    Append(script, Rules({Rule::O1, second, Rule::R3, Rule::R4}, p));
    script.push_back(SelectParent(Pkcs15Named(" SELECT"), p));
    return script;
}

Blob Pkcs15TokenInfo(const Blob& serialNumber, std::string_view label) {
    // Version 0 and no token flags: the least that is still a TokenInfo, since empty contents would be no valid
    // INTEGER and BIT STRING.
    PKCS15TokenInfo info;
    info.version = Blob{0x00};
    info.tokenflags = Blob{0x00};
    info.serialNumber = serialNumber;
    info.label = Blob(label);
    Blob encoded = info.Export();
    if (encoded.size() > kTokenInfoSize) throw SmartcardException("label too long", kPkcs15Where);
    encoded.resize(kTokenInfoSize, 0x00);
    return encoded;
}

void CheckCardPin(const Blob& cardPin, std::string_view where) {
    if (!starcos30::kPinLengths.Contains(cardPin.size()))
        throw SmartcardException("wrong pin length (card pin)", where);
}

}  // namespace

void StarCOS30::Install_PKCS15(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                               std::string_view label, uint16_t retryCounter) {
    const auto p = kPkcs15Where;
    CheckCardPin(cardPin, p);
    CheckPersonalizationParams(TokenProfileType::Corporate, p, cardPin, soPin, userPin, serialNumber, retryCounter);
    const Blob initialPin = starcos::ResettingCode();
    const Blob odf = starcos30::InstalledOdf();
    const DirectoryFile& aodf = starcos30::kDirectoryFiles.front();

    Script script = MasterFileBlock(p, p, cardPin, "Change CARD_PIN:");
    script.push_back(CreateDF(kPkcs15Application, " CREATE", p));
    script.push_back(CreateRecordFile("EF_RULE", starcos30::RuleFile(0x4B, 0x08, 0x004A), p));
    Append(script, Rules({Rule::R1, Rule::R2, Rule::R3, Rule::R4, Rule::R5}, p));
    Append(script, ApplicationPinBlock(p, retryCounter));
    Append(script, SubDirectory(starcos30::kCertificateDF, 0x002E, Rule::O2c));
    Append(script, SubDirectory(starcos30::kDataDF, 0x002C, Rule::O2d));
    Append(script, SubDirectory(starcos30::kSecretKeyDF, 0x002C, Rule::O2d));
    Append(script, {
                       CreateDF(starcos30::kKeyDF, " CREATE", p),
                       CreateRecordFile("EF_RULE", starcos30::kApplicationRules, p),
                   });
    Append(script, Rules({Rule::R1, Rule::R2, Rule::R3, Rule::R4, Rule::R5, Rule::R6, Rule::R7}, p));
    Append(
        script,
        {
            CreateRecordFile("KEF_KEYD", starcos30::kKeyDescriptions, p),
            SelectParent(Pkcs15Named(" SELECT"), p),
            Whole(starcos30::CreateTransparentEFCommand(kOdfFile, static_cast<uint16_t>(odf.size()),
                                                        starcos30::kPublicRule),
                  NamedFile("m_ODF", kOdfFile) + " CREATE", p),
            Whole(hex2blob(iso7816::kUpdateBinary) + Blob{static_cast<uint8_t>(odf.size())} + odf,
                  NamedFile("m_ODF", kOdfFile) + " UPDATE BINARY Block #1", p),
            Whole(starcos30::CreateTransparentEFCommand(kTokenInfoFile, kTokenInfoSize, starcos30::kPublicRule),
                  NamedFile("m_TokenInfo", kTokenInfoFile) + " CREATE", p),
            CommandWithData(iso7816::kUpdateBinary, Pkcs15TokenInfo(serialNumber, label),
                            NamedFile("m_TokenInfo", kTokenInfoFile) + " UPDATE BINARY Block #1", p),
            CreateDirectoryFile(aodf, p),
            // Each PIN object ends with its reference.
            Whole(hex2blob("00E200002D302B300C0C0350494E030206C00401023003040101A1163014030203880A0102020106020100"
                           "0201088002") +
                      short2blob(starcos30::kUserPin),
                  NamedFile(aodf.name, aodf.id) + " APPEND RECORD #1", p),
            Whole(hex2blob("00E200002D302B300C0C06534F2D50494E0302060C3003040102A1163014030200990A0102020106020100"
                           "0201088002") +
                      short2blob(starcos30::kSOPin),
                  NamedFile(aodf.name, aodf.id) + " APPEND RECORD #2", p),
            Whole(hex2blob("00E2000046304430250C1C5365636F6E646172792041757468656E7469636174696F6E2050494E030206C00401"
                           "023003040103A1163014030203C80A010202010402010002010C8002") +
                      short2blob(starcos30::kSecondaryPin),
                  NamedFile(aodf.name, aodf.id) + " APPEND RECORD #3", p),
        });
    for (const DirectoryFile& file : std::span(starcos30::kDirectoryFiles).subspan(1)) {
        script.push_back(CreateDirectoryFile(file, p));
    }
    // The MF is activated last: until then the card holds no profile, and the next installation makes it anew.
    Append(script, {
                       SelectParent("SELECT MF", p),
                       SelectDF(kPkcs15Application, Pkcs15Named(" SELECT"), p),
                       ChangePin(starcos30::kSOPin, PinChange(initialPin, soPin), "Change SO_PIN:", kWriteWhere),
                       ChangePin(starcos30::kUserPin, PinChange(initialPin, userPin), "Change USER_PIN:", kWriteWhere),
                       SelectParent("MF (3F00) SELECT:", kWriteWhere),
                       WholeCommand(iso7816::kActivateFile, "MF (3F00) ACTIVATE", p),
                   });
    RunScript(GetCardAccess(), script);
}

void StarCOS30::Install_zrProfile(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                                  std::string_view label, uint16_t retryCounter) {
    const auto w = kWriteWhere;
    CheckCardPin(cardPin, kZrWhere);
    CheckPersonalizationParams(TokenProfileType::Corporate, kZrWhere, cardPin, soPin, userPin, serialNumber,
                               retryCounter);
    const Blob initialPin = starcos::ResettingCode();

    TokenInfoRecord info;
    info.label = label.empty() ? GetName() + " corporate profile" : std::string(label);
    info.serialNumber = std::string(AsText(serialNumber));
    info.userPinMaxLength = static_cast<uint8_t>(starcos30::kPinLengths.max);
    info.userPinMinLength = static_cast<uint8_t>(starcos30::kPinLengths.min);

    Script script = MasterFileBlock(kZrWhere, w, cardPin, "Set CARD_PIN:");
    script.push_back(CreateDF(starcos30::kZrApplication, " CREATE:", w));
    script.push_back(CreateRecordFile("EF_RULE", starcos30::kApplicationRules, w));
    Append(script, Rules({Rule::R1, Rule::R2, Rule::R3, Rule::R4, Rule::R5, Rule::R6, Rule::R7}, w));
    Append(script, ApplicationPinBlock(w, retryCounter));
    Append(script, {
                       Whole(starcos30::CreateTransparentEFCommand(kDirectoryRecord, kDirectoryRecordSize,
                                                                   starcos30::kPublicRule, kZrDirectoryShortId),
                             "FAT (0001) CREATE:", w),
                       CommandWithData(iso7816::kUpdateBinary,
                                       InstalledZrDirectory(kDirectoryRecordHalf, starcos30::kZrTokenInfoFile),
                                       "Update Binary (FAT) offset=0x00 error", "CardOS_M4::Write_zrProfile"),
                       CommandWithData(iso7816::UpdateBinary(kDirectoryRecordHalf), Blob(kDirectoryRecordHalf, 0x00),
                                       "Update Binary (FAT) offset=0xf0 error", "CardOS_M4::Write_zrProfile"),
                       Whole(starcos30::CreateTransparentEFCommand(starcos30::kZrTokenInfoFile, kZrTokenInfoSize,
                                                                   starcos30::kPublicRule, kZrTokenInfoShortId),
                             NamedFile("TokenInfo", starcos30::kZrTokenInfoFile) + " CREATE:", w),
                       CommandWithData(iso7816::kUpdateBinary, info.Export(), "Update TokenInfo:", w),
                       CreateRecordFile("KEF_KEYD", starcos30::kKeyDescriptions, w),
                       SelectParent("MF (3F00) SELECT:", w),
                       SelectDF(starcos30::kZrApplication, "Select ZR_DF:", w),
                       ChangePin(starcos30::kSOPin, PinChange(initialPin, soPin), "Change SO_PIN:", w),
                       ChangePin(starcos30::kUserPin, PinChange(initialPin, userPin), "Change USER_PIN:", w),
                       SelectParent("MF (3F00) SELECT:", w),
                       // The MF last: until it is activated, the card holds no profile.
                       WholeCommand(iso7816::kActivateFile, "MF (3F00) ACTIVATE:", w),
                   });
    RunScript(GetCardAccess(), script);
}

}  // namespace tul
