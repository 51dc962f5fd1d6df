#include "lib/os/cardos/cardos_packages.h"

#include <array>

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/cardos/cardos_m4.h"

namespace tul {
namespace {

constexpr auto kChangeKey = "84240000";
using iso7816::kSelectMasterFileNoResponse;
constexpr auto kPhaseControl = "80100000";
constexpr auto kVerifyAdminPin = iso7816::Verify(0x73);
constexpr auto kEraseFiles = "84060000";

constexpr auto kWrongPhaseManufacturing = "wrong life cycle (life cycle != MANUFACTURING)";
constexpr auto kWrongPhaseAdministration = "wrong life cycle (life cycle != ADMINISTRATION)";

// Access conditions of code files.
constexpr auto kCodeAccess = "8606ff00ffffff00";
constexpr auto kCodeAccessOpen = "8606ff00ffffffff";
constexpr auto kCodeAccessLong = "8609ff00ffffffffffffff";
constexpr auto kM4CodeAccess = "8609ff00ffffff00ffffff";

constexpr auto kStatusCode6985 = "00da02c1032c6985";
constexpr auto kSelectMasterFileShort = iso7816::kSelectFileNoResponse;

std::string CodeName(uint16_t fileId) {
    std::string name = blob2hex(short2blob(fileId));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

MakerFile File(const CardOSPackage& package, std::string_view what, size_t size) {
    return {std::string(package.folder) + "/" + std::string(what) + std::string(package.suffix) + ".bin", size};
}

MakerFile CodeFile(const CardOSPackage& package, const CardOSCodeFile& file) {
    return File(package, CodeName(file.fileId), file.size);
}

MakerFile LoadFile(const CardOSPackage& package, const CardOSCodeFile& file) {
    return File(package, "load-executable-" + CodeName(file.fileId), file.loadSize);
}

bool Selected(const CardOSCodeFile& file, std::span<const bool> options) {
    return file.option < 0 || (static_cast<size_t>(file.option) < options.size() && options[file.option]);
}

Blob ControlParameters(const CardOSPackage& package, const CardOSCodeFile& file) {
    const Blob size = short2blob(static_cast<uint16_t>(file.size));
    const Blob id = short2blob(file.fileId);
    const Blob access = hex2blob(file.access);
    const Blob body =
        package.m4ControlParameters
            ? Blob{0x81, 0x02} + size + hex2blob("8203210000") + Blob{0x83, 0x02} + id + hex2blob("8503000000") + access
            : Blob{0x80, 0x02} + size + hex2blob("820121") + Blob{0x83, 0x02} + id + hex2blob("850100") + access;
    return Blob{static_cast<uint8_t>(package.m4ControlParameters ? 0x6F : 0x62), static_cast<uint8_t>(body.size())} +
           body;
}

void RequirePhase(CardOS& os, CardOSLifeCycle phase, const char* what, std::string_view where, uint32_t code = 0) {
    if (os.CheckPhase() != phase) throw SmartcardException(what, where, code);
}

// Offsets in the texts of refused updates.
constexpr OffsetText kOffsetError{"Update from offset ", " error", true};
constexpr OffsetText kOffsetPlain{"Update from offset ", ""};
constexpr OffsetText kOffsetStars{"> **** Update from offset ", ""};

// clang-format off
constexpr CardOSCodeFile kV42Files[] = {
    {.fileId = 0xCF13, .size = 156, .access = kCodeAccess, .createWhat = "Create Code File error",
     .updateText = kOffsetError, .loadSize = 19, .loadWhat = "load executable error"},
    {.fileId = 0xCF01, .size = 26, .access = kCodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcf01, size=26  word(0xcf01)", .updateText = kOffsetStars,
     .loadSize = 16, .loadWhat = "> **** Load Executable", .before = kSelectMasterFileShort,
     .beforeWhat = "> **** Select File", .thenBefore = kStatusCode6985,
     .thenBeforeWhat = "change the internal status code", .option = 0, .where = " "},
    {.fileId = 0xCF02, .size = 29, .access = kCodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcf02, size=29  word(0xcf02)", .updateText = kOffsetStars,
     .loadSize = 16, .loadWhat = "> **** Load Executable", .before = kSelectMasterFileShort,
     .beforeWhat = "> **** Select File", .option = 3, .where = " "},
    {.fileId = 0xCF14, .size = 20, .access = kCodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcf14, size=20  word(0xcf14)", .updateText = kOffsetStars,
     .loadSize = 16, .loadWhat = "> **** Load Executable", .before = kSelectMasterFileShort,
     .beforeWhat = "> **** Select File", .option = 1, .where = " "},
    {.fileId = 0xCF1C, .size = 16154, .access = kCodeAccess, .createWhat = "Create Code File error",
     .updateText = kOffsetPlain, .loadSize = 5 * 246 + 71, .loadWhat = "Load Executable",
     .before = kSelectMasterFileNoResponse, .beforeWhat = "error select file", .option = 2,
     .where = "CardOS_V4::LoadRSA2048Package"},
};
constexpr CardOSCodeFile kV43Files[] = {
    {.fileId = 0xCF13, .size = 522, .access = kCodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcf13, size=522  word(0xcf13)", .updateText = kOffsetStars,
     .loadSize = 26, .loadWhat = "> **** Load Executable"},
};
constexpr CardOSCodeFile kV42BExtendedFiles[] = {
    {.fileId = 0xCF42, .size = 50, .access = kCodeAccessLong,
     .createWhat = "> **** Create Code File for CommandSet_Ext Package",
     .updateText = {"> **** Update Binary CommandSet_Ext Package", "", false, true}, .loadSize = 20,
     .loadWhat = "> **** Load Executable activates CommandSet_Ext Package", .before = "00a40000023f0000",
     .beforeWhat = "> **** SELECT FILE MF", .option = 0},
    {.fileId = 0xCF01, .size = 40, .access = kCodeAccessOpen,
     .createWhat = "> **** Create Code File, id = 0xcf01, size=40  word(0xcf01)", .updateText = kOffsetStars,
     .loadSize = 19, .loadWhat = "> **** Load Executable", .before = kStatusCode6985,
     .beforeWhat = "> ****                   from 0x6700 to 0x6985", .option = 0},
    {.fileId = 0xCF02, .size = 68, .access = kCodeAccessLong, .createWhat = "> **** Create Code File for SISS Package",
     .updateText = kOffsetStars, .loadSize = 20, .loadWhat = "> **** Load Executable", .option = 0},
    {.fileId = 0xCF14, .size = 21, .access = kCodeAccessLong,
     .createWhat = "> **** Create Code File for MOC_license Package",
     .updateText = {"> **** Update Binary for MoC_license Package", "", false, true}, .loadSize = 17,
     .loadWhat = "> **** Load Executable activates MoC_license Package", .option = 0},
};

constexpr CardOSCodeFile kM401Files[] = {
    {.fileId = 0xCF13, .size = 629, .access = kM4CodeAccess, .createWhat = "Create Code File error",
     .updateText = kOffsetError, .loadSize = 26, .loadWhat = "load executable error"},
    {.fileId = 0xCF07, .size = 954, .access = kM4CodeAccess, .createWhat = "Create Code File error",
     .updateText = kOffsetError, .loadSize = 17, .loadWhat = "load executable error", .before = kSelectMasterFileNoResponse,
     .beforeWhat = "error select file"},
};
constexpr CardOSCodeFile kM401aFiles[] = {
    {.fileId = 0xCF13, .size = 768, .access = kM4CodeAccess, .createWhat = "Create Code File error",
     .updateText = kOffsetError, .loadSize = 28, .loadWhat = "load executable error"},
};
constexpr auto kZendrovicLoad = "> **** Load Executable (zr Zendrovic key)";
constexpr CardOSCodeFile kM401aECCFiles[] = {
    {.fileId = 0xCF13, .size = 768, .access = kM4CodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcf13, size=768  word(0xcf13)", .updateText = kOffsetStars,
     .loadSize = 28, .loadWhat = kZendrovicLoad, .after = "00ca018800",
     .afterWhat = "> **** Get Data: Check the SP has been loaded"},
    {.fileId = 0xCFF0, .size = 13257, .access = kCodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcff0, size=13257  word(0xcff0)", .updateText = kOffsetStars,
     .loadSize = 0, .loadWhat = ""},
    {.fileId = 0xCFC5, .size = 537, .access = kCodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcfc5, size=537  word(0xcfc5)", .updateText = kOffsetStars,
     .loadSize = 23, .loadWhat = kZendrovicLoad, .before = kSelectMasterFileShort, .beforeWhat = "> **** Select File",
     .after = "00ca018806", .afterWhat = "> **** Get Data"},
    {.fileId = 0xCF15, .size = 377, .access = kCodeAccess,
     .createWhat = "> **** Create Code File, id = 0xcf15, size=377  word(0xcf15)", .updateText = kOffsetStars,
     .loadSize = 25, .loadWhat = kZendrovicLoad, .before = kSelectMasterFileShort, .beforeWhat = "> **** Select File",
     .after = "00ca018806", .afterWhat = "> **** Get Data"},
    // The large package is activated last, once its helpers are in place.
    {.fileId = 0xCFF0, .size = 0, .access = "", .createWhat = "", .updateText = kOffsetStars,
     .loadSize = 6 * 246 + 78, .loadWhat = "> **** Load Executable", .before = "00a4000002cff0",
     .beforeWhat = "> **** Select Code File, id = 0xcff0"},
};
constexpr std::string_view kM401aECCClosing[] = {"80e400000601041502c804", "80e400000610040101c804"};

constexpr auto kV43Format = ">Create MF with bodysize of  1024 Bytes";

constexpr CardOSPackage kV4Packages[] = {
    // The files of V4.2 carry no suffix.
    {.folder = "cardos/v4", .suffix = "", .version = cardos_version::kV42, .versionWhat = "wrong CardOS Version (version != V4.20)",
     .where = "CardOS_V4::InstallV420_Package", .changeKeySize = 32, .changeKeyChecked = false, .formatSize = 32,
     .formatHeader = "84400001", .formatWhat = "Erase Memory error", .formatWhere = "CardOS_V4::InstallV420_Package",
     .checkAdministration = true, .selectMasterFile = true, .codeWhere = "CardOS_V4::InstallV420_Package",
     .m4ControlParameters = false, .codeFiles = kV42Files},
    {.folder = "cardos/v4", .suffix = "-4.3", .version = cardos_version::kV43, .versionWhat = "wrong CardOS Version (version != V4.30)",
     .where = "CardOS_V4::InstallV430_Package", .changeKeySize = 32, .changeKeyChecked = false, .formatSize = 32,
     .formatHeader = "84400001", .formatWhat = kV43Format, .formatWhere = "", .checkAdministration = true,
     .selectMasterFile = true, .codeWhere = "", .m4ControlParameters = false, .codeFiles = kV43Files},
    {.folder = "cardos/v4", .suffix = "-4.3b", .version = cardos_version::kV43B, .versionWhat = "wrong CardOS Version (version != V4.3B)",
     .where = "CardOS_V4::InstallV430B_Package", .changeKeySize = 32, .changeKeyChecked = false, .formatSize = 32,
     .formatHeader = "84400001", .formatWhat = kV43Format, .formatWhere = "", .checkAdministration = false,
     .selectMasterFile = false, .codeWhere = "", .m4ControlParameters = false, .codeFiles = {}},
    {.folder = "cardos/v4", .suffix = "-4.2b", .version = cardos_version::kV42B, .versionWhat = "wrong CardOS Version (version != V4.2B)",
     .where = "CardOS_V4::InstallV42B_Package", .changeKeySize = 32, .changeKeyChecked = false, .formatSize = 32,
     .formatHeader = "84400001", .formatWhat = kV43Format, .formatWhere = "", .checkAdministration = false,
     .selectMasterFile = false, .codeWhere = "", .m4ControlParameters = false, .codeFiles = kV42BExtendedFiles},
    {.folder = "cardos/v4", .suffix = "-4.2c", .version = cardos_version::kV42C, .versionWhat = "wrong CardOS Version (version != V4.2C)",
     .where = "CardOS_V4::InstallV42C_Package", .changeKeySize = 32, .changeKeyChecked = true, .formatSize = 40,
     .formatHeader = "84400001", .formatWhat = kV43Format, .formatWhere = "", .checkAdministration = false,
     .selectMasterFile = false, .codeWhere = "", .m4ControlParameters = false, .codeFiles = {}},
    {.folder = "cardos/v4", .suffix = "-4.2c-di", .version = cardos_version::kV42CDI,
     .versionWhat = "wrong CardOS Version (version != V4.2C)", .where = "CardOS_V4::InstallV42CDI_Package",
     .changeKeySize = 32, .changeKeyChecked = true, .formatSize = 40, .formatHeader = "84400001",
     .formatWhat = kV43Format, .formatWhere = "", .checkAdministration = false, .selectMasterFile = false,
     .codeWhere = "", .m4ControlParameters = false, .codeFiles = {}},
    {.folder = "cardos/v4", .suffix = "-4.4", .version = cardos_version::kV44, .versionWhat = "wrong CardOS Version (version != V4.4)",
     .where = "CardOS_V4::InstallV44_Package", .changeKeySize = 32, .changeKeyChecked = false, .formatSize = 40,
     .formatHeader = "84400001", .formatWhat = kV43Format, .formatWhere = "", .checkAdministration = false,
     .selectMasterFile = false, .codeWhere = "", .m4ControlParameters = false, .codeFiles = {}},
};
// clang-format on

}  // namespace

namespace cardos_package {
// clang-format off
const CardOSPackage M401{
    .folder = "cardos/m4.01", .suffix = "", .version = cardos_version::kM401, .versionWhat = "wrong CardOS Version (version != 4.01)",
    .where = "CardOS_M4::InstallM401_Package", .changeKeySize = 32, .changeKeyChecked = false, .formatSize = 56,
    .formatHeader = "84400001", .formatWhat = "create MF error", .formatWhere = "CardOS_M4::InstallM401_Package",
    .checkAdministration = true, .selectMasterFile = true, .codeWhere = "CardOS_M4::InstallM401_Package",
    .m4ControlParameters = true, .codeFiles = kM401Files};
const CardOSPackage M401a{
    .folder = "cardos/m4.01a", .suffix = "", .version = cardos_version::kM401a, .versionWhat = "wrong CardOS Version (version != 4.01a)",
    .where = "CardOS_M4::InstallM401a_Package", .changeKeySize = 32, .changeKeyChecked = false, .formatSize = 56,
    .formatHeader = "84400001", .formatWhat = "create MF error", .formatWhere = "CardOS_M4::InstallM401a_Package",
    .checkAdministration = false, .selectMasterFile = false, .codeWhere = "CardOS_M4::InstallM401a_Package",
    .m4ControlParameters = true, .codeFiles = kM401aFiles, .variant = CardOSPackage::Variant::Plain,
    .variantWhat = "This card can only be used for zr ECC"};
const CardOSPackage M401aECC{
    .folder = "cardos/m4.01a-ec", .suffix = "", .version = cardos_version::kM401a,
    .versionWhat = "wrong CardOS Version (version != 4.01a)", .where = "CardOS_M4::InstallM401a_ECC_Package",
    .changeKeySize = 0, .changeKeyChecked = false, .formatSize = 48, .formatHeader = "84400001",
    .formatWhat = "##### The example parameters for the MF (see above) may be altered to user-specific parameters",
    .formatWhere = "", .checkAdministration = false, .selectMasterFile = false, .codeWhere = "",
    .m4ControlParameters = true, .codeFiles = kM401aECCFiles, .closing = kM401aECCClosing, .closingWhat = ">",
    .variant = CardOSPackage::Variant::EC, .variantWhat = "Zendrovic LoadPackageKey needed !"};
// clang-format on
}  // namespace cardos_package

const CardOSPackage* FindV4Package(int32_t version) {
    for (const CardOSPackage& package : kV4Packages) {
        if (package.version == version) return &package;
    }
    return nullptr;
}

std::vector<MakerFile> CardOSPackage::Files(std::span<const bool> options) const {
    std::vector<MakerFile> files;
    if (changeKeySize) files.push_back(File(*this, "change-key", changeKeySize));
    files.push_back(File(*this, "format", formatSize));
    for (const CardOSCodeFile& file : codeFiles) {
        if (!Selected(file, options)) continue;
        if (file.size) files.push_back(CodeFile(*this, file));
        if (file.loadSize) files.push_back(LoadFile(*this, file));
    }
    return files;
}

void InstallPackage(CardOS& os, const CardOSPackage& package, std::span<const bool> options) {
    using Variant = CardOSPackage::Variant;
    const auto requireVariant = [&] {
        const bool ecc = dynamic_cast<CardOS_M4&>(os).IsECCVariant();
        if (ecc != (package.variant == Variant::EC)) throw SmartcardException(package.variantWhat, package.where);
    };
    if (package.variant == Variant::Plain) requireVariant();
    if (os.CheckVersion() != package.version) throw SmartcardException(package.versionWhat, package.where);
    RequirePhase(os, CardOSLifeCycle::Manufacturing, kWrongPhaseManufacturing, package.where);
    if (package.variant == Variant::EC) requireVariant();
    RequireMakerFiles(package.Files(options));

    ISCardAccess& card = os.GetCardAccess();
    std::vector<ScriptStep> opening;
    if (package.changeKeySize) {
        ScriptStep changeKey =
            CommandWithData(kChangeKey, ReadMakerFile(File(package, "change-key", package.changeKeySize)),
                            "> CHANGE KEY: Change the Factory-StartKey to the Default-StartKey", "");
        changeKey.unchecked = !package.changeKeyChecked;
        changeKey.alsoAccepted = {sw::ReferenceDataUnusable};
        opening.push_back(std::move(changeKey));
    }
    opening.push_back(CommandWithData(package.formatHeader, ReadMakerFile(File(package, "format", package.formatSize)),
                                      package.formatWhat, package.formatWhere));
    RunScript(card, opening);
    if (package.checkAdministration) {
        RequirePhase(os, CardOSLifeCycle::Administration, kWrongPhaseAdministration, package.where);
    }
    if (package.selectMasterFile) os.SelectMasterFile();

    for (const CardOSCodeFile& file : package.codeFiles) {
        if (!Selected(file, options)) continue;
        const std::string where(file.where.empty() ? package.codeWhere : file.where == " " ? "" : file.where);
        for (const auto& [command, what] :
             {std::pair{file.before, file.beforeWhat}, std::pair{file.thenBefore, file.thenBeforeWhat}}) {
            if (!command.empty()) RunScript(card, std::array{WholeCommand(command, what, where)});
        }
        LoadCodeFile(card, {.controlParameters = file.size ? ControlParameters(package, file) : Blob(),
                            .createWhat = std::string(file.createWhat),
                            .code = file.size ? ReadMakerFile(CodeFile(package, file)) : Blob(),
                            .updateText = file.updateText,
                            .loadExecutable = file.loadSize ? ReadMakerFile(LoadFile(package, file)) : Blob(),
                            .loadWhat = std::string(file.loadWhat),
                            .where = where});
        if (!file.after.empty()) RunScript(card, std::array{WholeCommand(file.after, file.afterWhat, where)});
    }
    for (const std::string_view command : package.closing) {
        RunScript(card, std::array{WholeCommand(command, package.closingWhat, "")});
    }
}

Blob CardOSAdminPin(const Blob& pin) {
    Blob padded = pin;
    padded.resize(kCardOSAdminPinSize);
    return padded;
}

void VerifyAdminPinInOperational(CardOS& os, const Blob& adminPin, std::string_view where) {
    ISCardAccess& card = os.GetCardAccess();
    if (os.CheckPhase() == CardOSLifeCycle::Administration) {
        Require(card.SendAPDU(kPhaseControl), "Change life cycle phase from ADMINISTRATION to OPERATIONAL", where);
    }
    if (os.CheckPhase() == CardOSLifeCycle::Operational) {
        // A card without an administrator PIN answers 6A88 and may be erased.
        ScriptStep verify = CommandWithData(kVerifyAdminPin, adminPin, "wrong adminPIN", where);
        verify.alsoAccepted = {sw::ReferenceNotFound};
        RunScript(card, std::array{std::move(verify)});
        Require(card.SendAPDU(kPhaseControl), "error change life cycle phase (OPERATIONAL to ADMINISTRATION)", where);
        RequirePhase(os, CardOSLifeCycle::Administration, kWrongPhaseAdministration, where);
    }
}

void EraseCardOS(CardOS& os, const CardOSErasure& erasure, const Blob& adminPin) {
    if (erasure.version && os.CheckVersion() != erasure.version) {
        throw SmartcardException(erasure.versionWhat, erasure.where);
    }
    const Blob cryptogram = ReadMakerFile(erasure.cryptogram);
    ISCardAccess& card = os.GetCardAccess();
    VerifyAdminPinInOperational(os, adminPin, erasure.where);
    const StatusWord status = card.SendAPDU(hex2blob(kEraseFiles), cryptogram);
    Require(status, "error ERASE FILES", erasure.eraseWhere);
    RequirePhase(os, CardOSLifeCycle::Manufacturing, kWrongPhaseManufacturing, erasure.eraseWhere,
                 erasure.keepEraseStatus ? status : 0);
}

}  // namespace tul
