#include <array>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/card_script.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/os/installed_values.h"

// The Italian CNS layout on CardOS V4: its file tree with the secure-messaging keys that guard some of its files, and
// the zr record store in DF 1400 beside it.

namespace tul {
namespace {

using cns_commands::kPutDataFci;
using iso7816::kSelectMasterFileNoResponse;
constexpr auto kWhere = "CardOS_V4::Write_CNSProfile";
constexpr auto kInstaller = "CardOS_V4::Install_CNSProfile";
constexpr int32_t kNetlinkMemory = 34500;
constexpr size_t kSerialNumberSize = 10;

constexpr auto kPutDataSeci = "00da016d";
using iso7816::kCreateFile;
constexpr uint8_t kAidTag = 0x84;

// What the installer replaces at once, and the PINs of DF 1400, which it does not: settings.
Blob Setting(const char* name, const char* defaultValue) {
    return Blob(ReadRegistryString(name).value_or(defaultValue));
}

/// The PUK or the CNS PIN that the installer writes first: its PIN object keeps it as it is, so it must have a length
/// that the PIN takes. Refused by name before the card is touched.
Blob FirstValue(const char* name, const char* defaultValue, const CNSPin& pin) {
    Blob value = Setting(name, defaultValue);
    if (!pin.limits.Contains(value.size())) {
        throw SmartcardException(std::string("wrong value in the setting ") + name, kInstaller);
    }
    return value;
}
Blob Puk() {
    return FirstValue("CARDOS_CNS_PUK", "63817405", cns_pins::kUnblocking);
}
Blob DefaultUserPin() {
    return FirstValue("CARDOS_CNS_USER_PIN", "47385926", cns_pins::kUser);
}
Blob SignaturePuk() {
    return Setting("CARDOS_CNS_DS_PUK", "4967025836");
}
Blob SignaturePin() {
    return Setting("CARDOS_CNS_DS_PIN", "75296048");
}

/// The object that either the CNS PIN or its PUK satisfies, which the CNS PIN is changed after.
constexpr uint8_t kEitherPin = 0x12;

/// A PIN object of the MF up to its value: class 00 and its number, its control bytes and its access conditions.
Blob PinObject(uint8_t number, std::string_view control, const Blob& access) {
    return Blob{0x83, 0x02, 0x00, number, 0x85, 0x08} + hex2blob(control) + Blob{0x86, 0x08} + access;
}

/// The access conditions of the administrator PIN and the PUK, whose second condition is the PIN itself.
Blob ChangedAfter(uint8_t reference) {
    return Blob{0x00, reference, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00};
}

Blob WithLength(const Blob& value) {
    return Blob{0x8F, static_cast<uint8_t>(value.size())} + value;
}

/// A placeholder or an empty public key: 8F, one length byte that is no BER, and the authentication key's bytes with
/// two more.
Blob KeyObject(const cns_key_objects::Object& object, uint8_t fill) {
    constexpr size_t kPlaceholderSize = cns_key_objects::kBits / 8 + 2;
    return object.With(Blob(kPlaceholderSize, fill));
}

ScriptStep Data(std::string_view header, Blob data, const char* what, std::string_view where = kWhere) {
    return CommandWithData(header, std::move(data), what, where);
}

ScriptStep Whole(std::string_view hex, const char* what, std::string_view where = kWhere) {
    return WholeCommand(hex, what, where);
}

/// VERIFY of the value as the PIN object keeps it, and CHANGE REFERENCE DATA with the new value alone, filled to the
/// field.
std::string Verify(const CNSPin& pin, const Blob& value) {
    return "002000" + blob2hex(Blob{pin.reference, static_cast<uint8_t>(value.size())}) + blob2hex(value);
}
std::string Change(const CNSPin& pin, const Blob& value) {
    return "002401" + blob2hex(Blob{pin.reference, static_cast<uint8_t>(pin.limits.max)}) +
           blob2hex(FilledPin(value, pin.limits.max, cns_pins::kFill));
}

/// PUT DATA ATR of the CNS layout, by version; V4.2C DI and V4.4 keep their answer.
std::string CnsAnswerToReset(int32_t version) {
    constexpr std::pair<int32_t, const char*> kAnswers[] = {
        {4, "FF1800FFC10A31FE55006B0508C806011101434E53103180"},
        {5, "FF180002C10A31FE55006B0508C807011101434E53103180"},
        {6, "FF180002C10A31FE58006B0508C808011101434E53103180"},
        {7, "FF180002C10A31FE58006B0508C809011101434E53103180"},
        {8, "FF180002C10A31FE58006B0508C80B011101434E53103180"},
    };
    for (const auto& [code, data] : kAnswers) {
        if (code == version) return std::string("00DA02C01901") + data;
    }
    return {};
}

bool HasSecureMessagingKeys(const CNSFile& directory) {
    for (const CNSKey& key : CNSKeys()) {
        if (key.smAlgorithm != 0 && LiesIn(key, directory)) return true;
    }
    return false;
}

/// The keys of that DF, or of the MF: those of secure messaging random, the plain ones all zeros.
void CreateKeysOf(CardOS_V4& os, const CNSFile& directory) {
    for (const CNSKey& key : CNSKeys()) {
        if (!LiesIn(key, directory)) continue;
        if (key.smAlgorithm != 0) {
            os.GenerateSMKey(key.number, key.size, key.smAlgorithm);
        } else {
            os.ClearDES3Key(key.number);
        }
    }
}

/// A DF becomes the current one; an EF, filled with its initial content, stays selected and takes its keys.
void Create(CardOS_V4& os, const CNSFile& file) {
    const Blob parameters = CNSControlParameters(file);
    if (file.kind == CNSFileKind::DF) return os.CreateDFPure(parameters);
    os.CreateEFPure(parameters, file.id, file.size);
    if (!file.initialContent.empty()) {
        RunScript(os.GetCardAccess(),
                  std::array{Data(iso7816::kUpdateBinary, hex2blob(file.initialContent), "Update Binary", "")});
    }
    if (file.encKey != 0) os.FixSM(file.encKey, file.macKey);
}

/// The public key objects 03, empty, that the MF and a DF with keys of secure messaging hold before their keys.
void PutEmptyPublicKey(ISCardAccess& card, const char* modulusText, const char* exponentText) {
    const Blob modulus = KeyObject(cns_key_objects::kPublicModulus, 0x00);
    const Blob exponent = KeyObject(cns_key_objects::kPublicExponent, 0x00);
    RunScript(card,
              std::array{Data(kPutDataOci, modulus, modulusText, ""), Data(kPutDataOci, exponent, exponentText, "")});
}

/// A DF of the tree, selected from the MF, with its application identifier, its keys and the lists of PINs that may use
/// them, and its EFs.
void InstallDirectory(CardOS_V4& os, const CNSFile& directory) {
    ISCardAccess& card = os.GetCardAccess();
    os.SelectMasterFile();
    if (!directory.dfs.empty()) os.SelectFile(SelectType::DF, hex2blob(directory.dfs));
    Create(os, directory);
    if (!directory.aid.empty()) {
        const Blob aid = hex2blob(directory.aid);
        RunScript(card, std::array{Data(kPutDataFci, Blob{kAidTag, static_cast<uint8_t>(aid.size())} + aid,
                                        "PUT_DATA_FCI for NETLINK AID", "")});
    }
    if (HasSecureMessagingKeys(directory)) {
        PutEmptyPublicKey(card, "PUT DATA_OCI:  BSO_InstPubKey, mod, id = 03, size = 0x80",
                          "PUT DATA_OCI:  BSO_InstPubKey, pubexp, id = 03");
    }
    CreateKeysOf(os, directory);
    for (const uint8_t pin : hex2blob(directory.keyPins)) os.SetDES3KeyHeader(pin);
    for (const CNSFile& file : CNSElementaryFiles()) {
        if (LiesIn(file, directory)) Create(os, file);
    }
}

}  // namespace

void CardOS_V4::Install_CNSProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin,
                                   const Blob& userPin, const Blob& label, uint8_t option1, uint8_t option2,
                                   uint8_t option3, uint8_t netlink, int16_t retryCounter) {
    const Lock lock(lock_);
    const TransactionGuard transaction(GetCardAccess());
    const Blob pin = CardOSAdminPin(adminPin);
    CheckPersonalizationParams(TokenProfileType::CNS, kInstaller, pin, soPin, userPin, serialNumber,
                               static_cast<uint32_t>(retryCounter));
    const Blob puk = Puk();
    const Blob defaultPin = DefaultUserPin();
    const int32_t version = CheckVersion();
    if (version == cardos_version::kV42 && option3 && netlink && GetFreeMemory() < kNetlinkMemory) {
        throw SmartcardException("not enough memory", kInstaller);
    }
    InstallPackageOf(version, {option1 != 0, option2 != 0, option3 != 0, netlink != 0}, kInstaller);
    Write_CNSProfile(InstalledSerialNumber(*this, serialNumber), pin, {puk, defaultPin}, {soPin, userPin},
                     InstalledLabel(*this, label, " CNS profile"), netlink, retryCounter);
}

void CardOS_V4::Write_CNSProfile(const Blob& serialNumber, const Blob& adminPin, const CNSPinValues& first,
                                 const CNSPinValues& given, const Blob& label, uint8_t netlink, int16_t retryCounter) {
    const Blob& puk = first.puk;
    const Blob& userPin = first.userPin;
    Blob serial = serialNumber.empty() ? GetSerialNumber() : serialNumber;
    if (serial.size() < kSerialNumberSize) serial.resize(kSerialNumberSize);
    profileType_ = TokenProfileType::CNS;
    defaultAccessConditions_ = Blob(8, cns_access::kUserPin);
    const int32_t version = CheckVersion();
    ISCardAccess& card = GetCardAccess();
    const auto run = [&](std::initializer_list<ScriptStep> steps) { RunScript(card, {steps.begin(), steps.end()}); };

    std::vector<ScriptStep> opening{Whole(kSelectMasterFileNoResponse, "Select File MF", "")};
    if (const std::string atr = CnsAnswerToReset(version); !atr.empty()) {
        opening.push_back(Whole(atr, " sets new ATR", ""));
    }
    RunScript(card, opening);
    using namespace cns_pins;
    const Blob eitherPin{0x8F, 0x03, kUser.reference, kUnblocking.reference, 0xFF};
    run({Data(kPutDataOci,
              PinObject(kAdmin.reference, "020a874affff000a", ChangedAfter(kAdmin.reference)) + WithLength(adminPin),
              "PUT DATA_OCI (Admin pin) error"),
         Data(kPutDataOci,
              PinObject(kUnblocking.reference, "020a874affff0006", ChangedAfter(kUnblocking.reference)) +
                  WithLength(puk),
              "Put OCI PUK", ""),
         Data(kPutDataOci,
              PinObject(kUser.reference, "02038703ffff0004", Blob{0x00, kEitherPin, kEitherPin, 0, 0, 0, 0, 0}) +
                  WithLength(userPin),
              "Put OCI, default PIN", ""),
         Data(iso7816::Verify(kUser.reference), userPin, "Verify Global User PIN", ""),
         Data(kPutDataOci, PinObject(kEitherPin, "02007f00ffff0000", hex2blob("00ffffffffffffff")) + eitherPin,
              "PUT_DATA_OCI (PIN PUK OR), id = 0x12", ""),
         Data(kPutDataSeci,
              Blob{0x83, 0x01, cns_key_objects::kSecurityEnvironment} + hex2blob("860200008f06000000000000"),
              "PUT_DATA_SECI BSO_KeySE, id = 0x0003, size = 8", ""),
         Data(kPutDataOci, KeyObject(cns_key_objects::kPrivateModulus, 0xFF), "PUT DATA_OCI:  BSO_KpriMod", ""),
         Data(kPutDataOci, KeyObject(cns_key_objects::kPrivateExponent, 0xFF), "PUT DATA_OCI:  BSO_KpriExp", ""),
         Data(kCreateFile, CNSControlParameters(CNSFileOf(CNSObject::AuthenticationKey)),
              "Create EF_KeyPub, size = 0x012c=300, fid = 0x3F01", "")});
    SelectMasterFile();
    PutEmptyPublicKey(card, "PUT DATA_OCI:  BSO_KpubMod, id = 03, size = 0x80", "PUT DATA_OCI:  BSO_KpubExp, id = 03");
    CreateKeysOf(*this, CNSMasterFile());
    SelectMasterFile();
    // The file that the keys of the MF guard comes first.
    for (const bool guarded : {true, false}) {
        for (const CNSFile& file : CNSElementaryFiles()) {
            if (LiesIn(file, CNSMasterFile()) && (file.encKey != 0) == guarded &&
                file.object != CNSObject::AuthenticationKey) {
                Create(*this, file);
            }
        }
    }
    for (const CNSFile& directory : CNSDirectories()) {
        if (TreeOf(directory) != CNSTree::Netlink || netlink) InstallDirectory(*this, directory);
    }

    // The global PINs take the values given before the store gets its token information, by which the token finds
    // the profile: a card pulled before holds no profile yet, and one pulled after opens with these PINs. The SO PIN
    // first.
    run({Whole(kSelectMasterFileNoResponse, "Select File MF", ""),
         Whole(Verify(kUnblocking, puk), "verify pin failure", kInstaller),
         Whole(Change(kUnblocking, given.puk), "change pin failure", kInstaller),
         Whole(Verify(kUser, userPin), "verify pin failure", kInstaller),
         Whole(Change(kUser, given.userPin), "change pin failure", kInstaller)});

    // The zr store of the CNS token, whose PINs 02 and 01 keep their values.
    run({Whole(kSelectMasterFileNoResponse, "Select File MF", "")});
    const CardOSZrValues store{.serialNumber = serial, .label = label, .retryCounter = retryCounter};
    WriteCardOSZrStore(*this, cardos_zr::CNS, store, SignaturePuk(), SignaturePin());
    SelectMasterFile();
    run({Data(kPutDataFci, CNSAccessObject(CNSMasterFile().open), "PUT DATA_FCI (Fix MF ACs and SMs) error")});
    // The store's token information once the MF is closed, and before PHASE CONTROL: a card in ADMINISTRATION without
    // it is a cut installation (GetTokenProfileType), and one pulled after it holds the profile under its final rules.
    WriteCardOSZrTokenInfo(*this, cardos_zr::CNS, store);
    run({Whole("80100000", "PHASE CONTROL error")});
}

}  // namespace tul
