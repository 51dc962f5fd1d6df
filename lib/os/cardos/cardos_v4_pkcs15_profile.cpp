#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/random.h"
#include "lib/os/card_script.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_v4_pkcs15_layout.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/os/installed_values.h"
#include "lib/pkcs15/model/default_token_info.h"

// The PKCS#15 application of the HiPath layout on CardOS V4: DF 5015 with a DF for each kind of object beside its
// directory file.

namespace tul {
namespace {

constexpr auto kWhere = "CardOS_V4::Write_PKCS15Profile";
using cardos_version::kV42;
using cardos_version::kV43B;
constexpr size_t kInitialPinSize = 16;
constexpr size_t kUpdatePart = 240;
constexpr size_t kShortAlgorithmCount = 4;

constexpr auto kVersionText = "HiPath SIcurity Card API V3.0 B                 ";
constexpr auto kShortLabel = "HiPath SIcurity 3.0";
constexpr auto kSecondaryPin = "90261473";

// PIN and OR objects up to their value.
constexpr cardos_pin::Object kAdminPin{cardos_pin::kAdmin, "8508020a874affff000a86070073ff000000008f0a"};
constexpr cardos_pin::Object kSoPin{cardos_pin::kSo, "8508020a870affff000486070002ff000000008f10"};
constexpr cardos_pin::Object kUserPin{cardos_pin::kUser, "850802038743ffff00048607000302000000008f10"};
constexpr size_t kRetriesAt = 7;
constexpr size_t kRetriesAndLocalAt = 9;
/// The objects that either of two PINs satisfies, up to their value.
constexpr auto kEitherPin = "850802007f40ffff0000860700ffffffffffff";
constexpr uint8_t kSoOrAdmin = 0x74;
constexpr uint8_t kSecondaryOrSo = 0x75;
constexpr cardos_pin::Object kSecondary{hipath::kSecondaryPin, "85080203874affff01048607007502000000008f10"};
constexpr uint8_t kSecondaryReference = cardos_pin::kLocal | hipath::kSecondaryPin;
/// The PIN references of the AODF records, which name each PIN as a command does.
constexpr uint8_t kUserReference = cardos_pin::kLocal | cardos_pin::kUser;
constexpr uint8_t kSoReference = cardos_pin::kLocal | cardos_pin::kSo;

constexpr auto kSecurityEnvironment = "830101860200008f06000000000000";

// Control parameters. Not BER: those of the DFs say 62 19 and have 27 bytes after it.
const std::string kApplicationDF =
    "6219810200508201388302" + blob2hex(short2blob(pkcs15::kApplicationDF)) + "850301ffff8609000000000000000000";
constexpr auto kVersionEF = "621980020030820101830256008501018609000000000000000000";
const std::string kOdfEF =
    "6219800200308201018302" + blob2hex(short2blob(pkcs15::kODFFile)) + "8501018609000000000000000000";

/// The ODF: each directory's path, in its choice.
Blob Odf() {
    const auto entry = [](uint8_t tag, uint16_t directory) {
        return Blob{tag, 0x06, 0x30, 0x04, 0x04, 0x02} + short2blob(directory);
    };
    Blob odf;
    for (const hipath::Directory& directory : hipath::kDirectories) odf += entry(directory.odfTag, directory.directory);
    return odf + entry(hipath::kAuthenticationObjectsTag, hipath::kAuthenticationObjects);
}

// AODF records up to the last byte of their PIN reference.
constexpr auto kAodfSoPin =
    "022d302b300c0c06534f2d50494e030206c0300304010 2a1163014030200990a0102020104020100020110800200";
constexpr auto kAodfSecondaryPin =
    "03463044302 50c1c5365636f6e646172792041757468656e7469636174696f6e2050494e030206c00401023003040103a116301403"
    "0203c80a0102020104020100020110800200";

/// A whole command that ends in Le 00.
ScriptStep WithLe(std::string_view header, const Blob& data, std::string_view what) {
    return WholeCommand(std::string(header) + blob2hex(data) + "00", what, kWhere);
}

Blob EitherPin(uint8_t number, uint8_t first, uint8_t second) {
    return cardos_pin::Object{number, kEitherPin}.With(cardos_pin::EitherValue(first, second));
}

/// A whole command with its Lc and data, and Le 00.
ScriptStep WithLcAndLe(std::string_view header, const Blob& data, std::string_view what) {
    return WithLe(std::string(header) + blob2hex(Blob{static_cast<uint8_t>(data.size())}), data, what);
}

ScriptStep WithData(std::string_view header, const Blob& data, std::string_view what) {
    return CommandWithData(header, data, what, kWhere);
}

}  // namespace

void CardOS_V4::Install_PKCS15Profile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin,
                                      const Blob& userPin, const Blob& label, uint8_t option1, uint8_t option2,
                                      int16_t retryCounter, size_t minUserPinLength) {
    constexpr auto kInstaller = "CardOS_V4::Install_PKCS15Profile";
    const Lock lock(lock_);
    const TransactionGuard transaction(GetCardAccess());
    const Blob pin = CardOSAdminPin(adminPin);
    pkcs15MinPinLength_ = minUserPinLength;
    CheckPersonalizationParams(TokenProfileType::PKCS15, kInstaller, pin, soPin, userPin, serialNumber,
                               static_cast<uint32_t>(retryCounter));
    const int32_t version = CheckVersion();
    if (version == kV43B) {
        InstallV430B_PackagePKCS15();
    } else {
        InstallPackageOf(version, {false, option1 != 0, option2 != 0, false}, kInstaller);
    }
    Write_PKCS15Profile(InstalledSerialNumber(*this, serialNumber), pin, soPin, userPin,
                        InstalledLabel(*this, label, " PKCS15 profile"), retryCounter, minUserPinLength);
}

void CardOS_V4::InstallV430B_PackagePKCS15() {
    constexpr auto kPackageWhere = "CardOS_V4::InstallV430B_Package";
    const MakerFile files[] = {{"cardos/v4/change-key-4.3b.bin", 32},
                               {"cardos/v4/change-system-key-4.3b.bin", 32},
                               {"cardos/v4/format-4.3b.bin", 32}};
    if (CheckVersion() != kV43B) throw SmartcardException("wrong CardOS Version (version != V4.3B)", kPackageWhere);
    if (CheckPhase() != CardOSLifeCycle::Manufacturing) {
        throw SmartcardException("wrong life cycle (life cycle != MANUFACTURING)", kPackageWhere);
    }
    RequireMakerFiles(files);
    const auto whole = [&](const char* header, const MakerFile& file, const char* what) {
        return WholeCommand(std::string(header) + blob2hex(ReadMakerFile(file)) + "00", what, "");
    };
    ScriptStep changeKey = whole("8424000020", files[0], "");
    changeKey.unchecked = true;
    RunScript(GetCardAccess(), std::array{changeKey, whole("8424000020", files[1], "CHANGE SYSTEM KEY"),
                                          whole("8440000120", files[2], "Create MF with body size of  1024 Bytes")});
}

void CardOS_V4::Write_PKCS15Profile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin,
                                    const Blob& userPin, const Blob& label, int16_t retryCounter,
                                    size_t minUserPinLength) {
    profileType_ = TokenProfileType::PKCS15;
    const int32_t version = CheckVersion();
    SelectMasterFile();

    PKCS15TokenInfo tokenInfo = PKCS15DefaultTokenInfo();
    if (version == kV42 && !HasRSA2048Package()) {
        tokenInfo.label = Blob(std::string_view(kShortLabel));
        tokenInfo.supportedAlgorithms.resize(kShortAlgorithmCount);
    }
    tokenInfo.serialNumber = serialNumber;
    tokenInfo.label = label;
    const Blob tokenInfoContent = tokenInfo.Export();

    // Verified once and replaced at once, so it need not be known.
    const Blob initialPin = KeyRNGFactory()->RandomBytes(kInitialPinSize);
    const Blob secondaryPin(ReadRegistryString("CARDOS_PKCS15_SECONDARY_PIN").value_or(kSecondaryPin));
    Blob userPinObject = kUserPin.With(initialPin);
    userPinObject[kRetriesAt] = static_cast<uint8_t>(retryCounter);
    userPinObject[kRetriesAndLocalAt] = static_cast<uint8_t>(retryCounter) | 0x40;

    Blob aodfUserPin =
        spacedhex2blob(
            "012d302b300c0c0350494e030206c004010230030401 01a116301403020388 0a0102 020100 020100 020110 800200") +
        Blob{kUserReference};
    aodfUserPin[36] = static_cast<uint8_t>(minUserPinLength);

    const Blob tokenInfoFcp = hex2blob("62198002") + short2blob(static_cast<uint16_t>(tokenInfoContent.size())) +
                              hex2blob("8201018302") + short2blob(pkcs15::kTokenInfoFile) +
                              hex2blob("8501018609000000000000000000");

    std::vector<ScriptStep> steps{
        WithLe("00DA016D0F", hex2blob(kSecurityEnvironment), "PUT DATA_SECI error"),
        WithData(kPutDataOci, kAdminPin.With(adminPin), "PUT DATA_OCI (Admin pin) error"),
        WithLcAndLe(kPutDataOci, kSoPin.With(initialPin), "PUT DATA_OCI error"),
        WithLcAndLe(cardos_pin::Command("002000", cardos_pin::kSo), initialPin, "VERIFY"),
        WithData(cardos_pin::Command("002401", cardos_pin::kSo), soPin, "CHANGE REFERENCE DATA error"),
        WithData(cardos_pin::Command("002000", cardos_pin::kSo), soPin, "VERIFY error"),
        WithLcAndLe(kPutDataOci, EitherPin(cardos_pin::kUserOrSo, cardos_pin::kUser, cardos_pin::kSo),
                    "PUT DATA_OCI error"),
        WithLcAndLe(kPutDataOci, EitherPin(kSoOrAdmin, cardos_pin::kSo, cardos_pin::kAdmin), "PUT DATA_OCI error"),
        WithData(kPutDataOci, userPinObject, "PUT DATA_OCI error"),
        WithLcAndLe(cardos_pin::Command("002000", cardos_pin::kUser), initialPin, "VERIFY"),
        WithData(cardos_pin::Command("002401", cardos_pin::kUser), userPin, "CHANGE REFERENCE DATA error"),
        WithData(cardos_pin::Command("002000", cardos_pin::kUser), userPin, "VERIFY user pin error"),
        WithLe("00E000001D", hex2blob(kApplicationDF), "CREATE PKCS15 Application DF error"),
        WithLe("00DA016F0E", hex2blob("840C" + std::string(hipath::kApplication)), "PUT DATA_FCI error"),
        WithLe("00E000001B", hex2blob(kVersionEF), "CREATE EF(EF_FS_VERSION_ID) error"),
        WithLcAndLe(iso7816::kUpdateBinary, Blob(std::string_view(kVersionText)),
                    " UPDATE BINARY EF(EF_FS_VERSION_ID) error"),
        WithLe("00DA016F0B", hex2blob("860900ffffffffff73ffff"), "PUT DATA_FCI error"),
        WithLcAndLe(kPutDataOci, EitherPin(kSecondaryOrSo, hipath::kSecondaryPin, cardos_pin::kSo),
                    "PUT DATA_OCI error"),
        WithLcAndLe(kPutDataOci, kSecondary.With(initialPin), "PUT DATA_OCI error"),
        WithLcAndLe(cardos_pin::Command("002000", kSecondaryReference), initialPin, "VERIFY error"),
        WithData(cardos_pin::Command("002401", kSecondaryReference), secondaryPin,
                 "CHANGE REFERENCE DATA SEC AUTH PIN error"),
        WithData(cardos_pin::Command("002000", kSecondaryReference), secondaryPin, "VERIFY SEC AUTH PIN error"),
        WithData(iso7816::kCreateFile, hex2blob(kOdfEF), "CREATE EF_ODF error"),
        WithData(iso7816::kUpdateBinary, Odf(), "UPDATE BINARY EF_ODF error"),
        WithLe("00DA016F0B", hex2blob("860900ffffffffff73ffff"), "PUT DATA_FCI EF_ODF error"),
        WithData(iso7816::kCreateFile, tokenInfoFcp, "CREATE EF_TokenInfo error"),
    };
    for (size_t offset = 0; offset < tokenInfoContent.size(); offset += kUpdatePart) {
        const size_t size = std::min(kUpdatePart, tokenInfoContent.size() - offset);
        steps.push_back(WithData(iso7816::UpdateBinary(static_cast<uint16_t>(offset)),
                                 tokenInfoContent.slice(offset, size), "UPDATE BINARY EF_TokenInfo error"));
    }
    const ScriptStep selectApplication =
        WithLcAndLe(iso7816::kSelectByName, hex2blob(hipath::kApplication), "SELECT FILE DF(PKCS#15) error");
    steps.push_back(WithLe("00DA016F0B", hex2blob("86090074ffffff7473ffff"), "PUT DATA_FCI EF_TokenInfo error"));
    steps.push_back(selectApplication);
    steps.push_back(WithLe("00E000001B",
                           hex2blob("6219800201a68201058302") + short2blob(hipath::kAuthenticationObjects) +
                               hex2blob("8501018609000000000000000000"),
                           "CREATE EF(AODF) error"));
    steps.push_back(WithLe("00E200002F", aodfUserPin, " APPEND EF_AODF_PIN_RECORD error"));
    steps.push_back(
        WithLe("00E200002F", spacedhex2blob(kAodfSoPin) + Blob{kSoReference}, " APPEND EF_AODF_SO_PIN_RECORD error"));
    steps.push_back(WithLe("00E2000048", spacedhex2blob(kAodfSecondaryPin) + Blob{kSecondaryReference},
                           " APPEND EF_AODF_SEC_AUTH_PIN_RECORD error"));
    steps.push_back(WithLe("00DA016F0B", hex2blob("8609007373ffffff73ffff"), "PUT DATA_FCI EF(AODF) error"));
    const hipath::Directory& last = hipath::kDirectories[std::size(hipath::kDirectories) - 1];
    const auto directoryDF = [](const hipath::Directory& directory) {
        return WithLe("00E000001D",
                      hex2blob("6219810200808201388302") + short2blob(directory.df) +
                          hex2blob("850301ffff860900ffffffffff730000"),
                      directory.dfWhat);
    };
    for (const hipath::Directory& directory : hipath::kDirectories) {
        steps.push_back(selectApplication);
        steps.push_back(WithLe("00E000001B",
                               hex2blob("6219800204008201058302") + short2blob(directory.directory) +
                                   hex2blob("8501018609000000ffffff73ffff"),
                               directory.directoryWhat));
        if (&directory != &last) steps.push_back(directoryDF(directory));
    }
    steps.push_back(selectApplication);
    steps.push_back(
        WithLe("00DA016F0B", hex2blob("8609007373ffff73737400"), "PUT DATA FCI: Fix DF(PKCS#15) ACs and SMs error"));
    steps.push_back(WholeCommand("00A4000C00", "SELECT MF error", kWhere));
    steps.push_back(WithLe("00DA016F0B", hex2blob("860900ffffffff74730073"), "PUT DATA_FCI MF error"));
    // The card holds the application once it has its last directory's DF (hipath::kProbe), which the application's
    // rules let anyone make: that DF comes once the application and the MF are closed.
    steps.push_back(selectApplication);
    steps.push_back(directoryDF(last));
    steps.push_back(WholeCommand("8010000000", "PHASE CONTROL error", kWhere));
    RunScript(GetCardAccess(), steps);
}

}  // namespace tul
