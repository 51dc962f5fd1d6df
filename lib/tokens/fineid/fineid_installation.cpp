#include "lib/tokens/fineid/fineid_installation.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/cards/readers/slot.h"
#include "lib/core/conversions.h"
#include "lib/os/java/applet_installer.h"
#include "lib/os/java/layout.h"
#include "lib/os/java/profile_parameters.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/fineid/fineid_token.h"

namespace tul {
namespace {

using namespace fineid;

constexpr auto kWhere = "JavaCardOS::Install_FinEID";

constexpr size_t kMemorySize = 12288;
constexpr size_t kLargeMemorySize = 16384;
constexpr size_t kTarnMemorySize = 9984;

struct EmptyFile {
    uint16_t id;
    uint16_t size;
    bool isPrivate = false;
};
using EmptyFiles = std::initializer_list<EmptyFile>;

constexpr EmptyFile kFirstCertificateFile{kAuthenticationCertificate, 2000};
constexpr EmptyFile kSecondCertificateFile{kSignatureCertificate, 2000};
constexpr EmptyFile kAuthorityFile{kAuthorityCertificate, 2000};
constexpr EmptyFile kRootFile{kRootCertificate, 1800};

constexpr EmptyFiles kFiles = {{0x4403, 224}, {0x4404, 448},  {0x4405, 224},        {0x4407, 224},
                               kRootFile,     kAuthorityFile, kFirstCertificateFile};
constexpr EmptyFiles kFilesOfLargeCards = {{0x4406, 768}, {0x5033, 512}, {0x433F, 4000}, {0x433E, 1250, true}};
constexpr EmptyFiles kFirstFilesOnTarn = {{0x4403, 224}, {0x4405, 224}, kFirstCertificateFile};
constexpr EmptyFiles kLastFilesOnTarn = {kRootFile, kAuthorityFile};

bool IsLargeCard(int32_t cardType) {
    return cardType == java_type::Cosmo54 || cardType == java_type::FinEID;
}

/// The card PIN that a new applet has.
Blob InitialCardPin() {
    return Blob(ReadRegistryString("FINEID_INITIAL_CARD_PIN").value_or("3160852749"));
}

Blob PinBlocks(const JavaProfileParameters& parameters, const Blob& secondPin) {
    const auto limits = [](SizeRange range) {
        return Blob{static_cast<uint8_t>(range.min), static_cast<uint8_t>(range.max)};
    };
    return limits(kUserPinLength) + FilledPin(parameters.userPin, kPinSize, 0x00) + limits(kSignaturePinLength) +
           FilledPin(secondPin, kPinSize, 0x00) + limits(kAppletSOPinLength) +
           Blob{static_cast<uint8_t>(parameters.soPin.size())} + parameters.soPin;
}

/// Ends in the MF, with the user PIN verified.
void Personalize(JavaCardOS& os, AppletInstaller& installer, size_t size, const JavaProfileParameters& parameters,
                 const Blob& secondPin) {
    constexpr uint8_t kNewValueOnly = 0x01;
    const StatusWord status =
        installer.PersonalizeWithFallingSize(AppletLayout::FinEID, size, PinBlocks(parameters, secondPin));
    if (!sw::IsSuccess(status)) installer.Fail(status);

    os.SelectMasterFile();
    installer.VerifyPin(java_layout::kCardPin, InitialCardPin(), "verify cardpin failure");
    Require(os.GetCardAccess().SendAPDU(
                APDUBuilder().MakeChangePinAPDU(kNewValueOnly, java_layout::kCardPin, FullCardPin(parameters.cardPin))),
            "change cardpin failure", kWhere);
    installer.VerifyPin(kUserPin, FilledPin(parameters.userPin, kPinSize, 0x00), "verify userpin failure");
}

/// Last of all: a card without it is not yet a token.
void WriteFinEIDTokenInfo(JavaCardOS& os, const Blob& serialNumber, const std::string& label) {
    const auto algorithm = [](uint8_t reference, uint8_t mechanism, std::string_view operations) {
        return PKCS15AlgorithmInfo{{reference}, {mechanism}, hex2blob("0500"), hex2blob(operations)};
    };
    PKCS15TokenInfo info;
    info.version = {0x00};
    info.serialNumber = serialNumber;
    info.manufacturerID = Blob("VRK-FINEID");
    info.label = Blob(label.empty() ? "FINEID" : label);
    info.tokenflags = hex2blob("0440");                                            // login required
    info.supportedAlgorithms = {algorithm(0, CKM_RSA_PKCS, "0244"),                // sign, decipher
                                algorithm(1, CKM_RSA_X_509, "0244"),               // sign, decipher
                                algorithm(2, CKM_SHA1_RSA_PKCS, "0640"),           // sign
                                algorithm(3, CKM_RSA_PKCS_KEY_PAIR_GEN, "0001")};  // generate
    info.preferredLanguage = Blob("en");

    const Blob content = info.Export();
    os.SelectMasterFile();
    os.CreateEF(java_layout::kTokenInfo, pkcs15::FileSize(content.size()), false);
    os.UpdateBinary(java_layout::kTokenInfo, content, 0);
}

void GenerateKeys(FinEIDToken& token) {
    const auto generate = [&](uint8_t iD, std::string_view label) {
        AttributeList attributes;
        attributes.SetAttribute(CKA_ID, Blob{iD});
        attributes.SetAttribute(CKA_LABEL, Blob(label));
        token.GenerateKeyPair(attributes, {}, kKeyBits);
    };
    generate(0x45, "auth. and encipherment key");
    generate(0x46, "signature key");
}

void CreateFiles(FinEIDToken& token, EmptyFiles inApplication, EmptyFiles inSignatureDirectory = {}) {
    ISCardOS& os = token.GetCardOS();
    token.SelectPKCS15Application();
    for (const EmptyFile& file : inApplication) os.CreateEF(file.id, file.size, file.isPrivate);
    if (std::empty(inSignatureDirectory)) return;
    os.SelectFile(SelectType::DF, kSignatureDirectory);
    for (const EmptyFile& file : inSignatureDirectory) os.CreateEF(file.id, file.size, file.isPrivate);
}

// The token borrows the installer's card OS: a connection of its own would wait for the installer's transaction.
void CreateFinEIDKeyObjects(JavaCardOS& os, const Blob& userPin, int32_t cardType) {
    FinEIDToken token(os);
    token.VerifyUserPin(userPin);
    GenerateKeys(token);
    CreateFiles(token, kFiles, {kSecondCertificateFile});
    if (IsLargeCard(cardType)) CreateFiles(token, kFilesOfLargeCards);
    token.CreateEF();
}

void InstallFinEIDOnTarn(JavaCardOS& os, const JavaProfileParameters& parameters, const Blob& secondPin) {
    AppletInstaller installer(os, *JavaCardTypeTraitsOf(java_type::Tarn).finEIDImage, kWhere);
    installer.Authenticate();
    const Blob serialNumber = installer.SerialNumber(parameters.serialNumber);
    installer.Load();
    Personalize(os, installer, kTarnMemorySize, parameters, secondPin);

    FinEIDToken token(os);
    token.VerifyUserPin(parameters.userPin);
    token.CreateEF();
    GenerateKeys(token);
    CreateFiles(token, kFirstFilesOnTarn, {kSecondCertificateFile});
    CreateFiles(token, kLastFilesOnTarn);
    WriteFinEIDTokenInfo(os, serialNumber, parameters.label);
}

}  // namespace

void CheckFinEIDParameters(JavaCardOS& os, const JavaProfileParameters& parameters, const Blob& secondPin) {
    os.CheckPersonalizationParams(TokenProfileType::FinEID, kWhere, FullCardPin(parameters.cardPin), parameters.soPin,
                                  parameters.userPin, parameters.serialNumber, 0);
    if (!kSignaturePinLength.Contains(secondPin.size()))
        throw SmartcardException("wrong pin length (user pin)", kWhere);
}

void Install_FinEID(JavaCardOS& os, const JavaProfileParameters& parameters, const Blob& secondPin) {
    CheckFinEIDParameters(os, parameters, secondPin);
    // Not the type that the card OS knows: erasing an earlier FINEID applet has given the card its own bytes back.
    const Blob historicalBytes = os.GetCardAccess().GetSlot().GetHistoricalBytes();
    const int32_t cardType = JavaCardOS::LookupCardType(historicalBytes);
    if (cardType == java_type::Tarn) return InstallFinEIDOnTarn(os, parameters, secondPin);

    AppletInstaller installer(os, *JavaCardTypeTraitsOf(cardType).finEIDImage, kWhere);
    installer.Authenticate();
    const Blob serialNumber = installer.SerialNumber(parameters.serialNumber);
    installer.Load();
    Personalize(os, installer, IsLargeCard(cardType) ? kLargeMemorySize : kMemorySize, parameters, secondPin);
    // The card takes FINEID's historical bytes only once it has saved its own, which an erasure gives back; a card that
    // fails to save them keeps its own, and the installation fails.
    os.SaveHistoricalBytes(historicalBytes);
    if (const Blob own = hex2blob(kFinEIDHistoricalBytes); historicalBytes != own) os.SetHistoricalBytes(own);
    CreateFinEIDKeyObjects(os, parameters.userPin, cardType);
    WriteFinEIDTokenInfo(os, serialNumber, parameters.label);
}

}  // namespace tul
