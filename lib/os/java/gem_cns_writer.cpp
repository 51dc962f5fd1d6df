#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/info_records.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/encoding/zr_record_numbers.h"
#include "lib/cards/pin/pin_scheme.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/card_script.h"
#include "lib/os/java/gem_cns_os.h"
#include "lib/pkcs15/card_files.h"

// The CNS profile on the Gemalto applet: the administration keys of the MF, DF 1400 with its keys, the signature PIN
// and PUK, the three key pairs' objects and files, the security environments, and the zr directory and token
// information.

namespace tul {
namespace {

constexpr auto kWhere = "GemCNSOS::Write_CNSProfile";
constexpr size_t kPinField = cns_applet_layout::kPinField;
constexpr size_t kDirectorySize = kDirectoryRecordSize;
constexpr size_t kTokenInfoSize = 128;
constexpr uint16_t kDirectoryFile = kDirectoryRecord;
constexpr uint16_t kTokenInfoFile = CNSAppletCommands::kTokenInfoFile;
const std::string kPutObject(CNSAppletCommands::kPutObject);
using cns_applet_layout::kExponentClass;
using cns_applet_layout::kModulusClass;

/// An OCI up to its tag 8F and the length; the value follows.
struct KeyObject {
    std::string header;
    const char* what;
};

// The PINs' objects, and the access rule of a key object: used after the signature PIN, changed with the
// administration key, deleted after the PIN.
const std::string kPinNumber = blob2hex(Blob{cns_applet_layout::ObjectNumberOf(cns_applet_layout::kUserPin)});
const std::string kPukNumber = blob2hex(Blob{cns_applet_layout::ObjectNumberOf(cns_applet_layout::kSoPin)});
const std::string kAdminKey = blob2hex(Blob{cns_applet_layout::kAdminKeyReference});
const std::string kKeyAccess = "8607" + kPinNumber + kAdminKey + "FFFFFFFF" + kPinNumber;

/// A TripleDES key of 16 bytes up to its value: its class and number, its control bytes, and its secure-messaging
/// conditions. Anyone uses it, and the administration key changes it.
struct SecretKey {
    uint8_t keyClass;
    uint8_t number;
    std::string_view control;
    std::string_view messaging;
    const char* what;
};
constexpr uint8_t kSecretKeyClass = 0x10;
constexpr uint8_t kDecipherKeyClass = 0x20;
constexpr auto kAdminKeyControl = "83038203FFFF0008";
constexpr auto kAuthenticationControl = "83008200FFFF0000";
constexpr auto kCipherControl = "83000300FFFF0000";
constexpr auto kMasterFileKeyMessaging = "FFFF0504FFFFFFFFFFFFFFFFFFFFFFFF";
constexpr auto kRecordDFKeyMessaging = "FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF";

// The administration key and the MF's other keys, and the keys of DF 1400.
constexpr SecretKey kRootKey{0x00, cns_applet_layout::kAdminKeyReference, kAdminKeyControl, kMasterFileKeyMessaging,
                             "PUT DATA_OCI BSO_ROOT_KAUT"};
constexpr SecretKey kMfKeys[] = {
    {kSecretKeyClass, 0x04, kAuthenticationControl, kMasterFileKeyMessaging, ""},
    {kSecretKeyClass, 0x05, kCipherControl, kMasterFileKeyMessaging, ""},
};
constexpr SecretKey kSmMacKey{kSecretKeyClass, 0x01, kAuthenticationControl, kRecordDFKeyMessaging,
                              "PUT DATA_OCI BSO_SM_KA"};
constexpr SecretKey kSmEncKey{kSecretKeyClass, 0x02, kCipherControl, kRecordDFKeyMessaging, "PUT DATA_OCI BSO_KC"};
constexpr SecretKey kDecKey{kDecipherKeyClass, cns_applet_layout::kDecipheringSecretKey, kCipherControl,
                            kRecordDFKeyMessaging, "PUT DATA_OCI BSO_KD"};

KeyObject ObjectOf(const SecretKey& key) {
    return {kPutObject + "3B8302" + blob2hex(Blob{key.keyClass, key.number}) + "8508" + std::string(key.control) +
                "860700" + kAdminKey + "FFFFFFFFFFCB10" + std::string(key.messaging) + "8F10",
            key.what};
}

// clang-format off
const KeyObject kPin       {kPutObject + "33830200" + kPinNumber + "850802038703FFFF0108860700" + kPinNumber + kPukNumber +
                                 "FFFFFFFFCB10FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF8F08", "PUT DATA_OCI BSO_SIGNATURE_PIN"};
const KeyObject kPuk       {kPutObject + "33830200" + kPukNumber + "8508020A870AFFFF0108860700" + kPukNumber +
                                 "FFFFFFFFFFCB10FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF8F08", "PUT DATA_OCI BSO_SIGNATURE_PUK"};
/// The private-key objects of the card maker's key pairs after their class and number: the modulus's and the
/// exponent's.
struct KeyPairObjects {
    cns_applet_layout::KeyPair pair;
    std::string modulus;
    std::string exponent;
    const char* modulusWhat;
    const char* exponentWhat;
};
const KeyPairObjects kSignatureKey{cns_applet_layout::kSignatureKey,
    "850822008800FFFF0000" + kKeyAccess + "CB10FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF",
    "850802008800FFFF0000" + kKeyAccess + "CB10FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF",
    "PUT DATA_OCI BSO_SIGNATURE_PRIVATE_KEY_MOD", "PUT DATA_OCI BSO_SIGNATURE_PRIVATE_KEY_EXP"};
const KeyPairObjects kDecryptionKey{cns_applet_layout::kDecryptionKey,
    "850822000C00FFFF0000" + kKeyAccess + "CB10FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF",
    "850802000C00FFFF0000" + kKeyAccess + "CB10FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF",
    "PUT DATA_OCI BSO_DECRYPT_PRIVATE_KEY_MOD", "PUT DATA_OCI BSO_DECRYPT_PRIVATE_KEY_EXP"};
using cns_applet_layout::kAuthenticationKey;
const KeyObject kAuthModulus{kPutObject + "AD8302" + blob2hex(Blob{kModulusClass, kAuthenticationKey}) + "850821008800FFFF0000" + kKeyAccess + "CB10FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF", "PUT DATA_OCI BSO_AUTH_PUBLIC_KEY_MOD"};
const KeyObject kAuthExponent{kPutObject + "308302" + blob2hex(Blob{kExponentClass, kAuthenticationKey}) + "850801008800FFFF0000" + kKeyAccess + "CB10FFFF0201FFFFFFFFFFFFFFFFFFFFFFFF", "PUT DATA_OCI BSO_AUTH_PUBLIC_KEY_EXP"};
const std::string kDataDF = "00E0000037"
                            "62358102001082033800008302" + blob2hex(short2blob(CNSAppletCommands::kRecordDF)) +
                            "8501018609FF00000000000000FFCB18FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
// clang-format on
constexpr auto kCreateFile = "00E00000";

ScriptStep Object(const KeyObject& object, const Blob& value) {
    ScriptStep step = WholeCommand(object.header, object.what, kWhere);
    step.command += value;
    return step;
}
ScriptStep Object(const SecretKey& key, const Blob& value) {
    return Object(ObjectOf(key), value);
}

/// PUT DATA OCI of a private-key object of a key pair, with its Lc: the tag 83 with the class and the key's number,
/// the rest of the object, and the placeholder.
ScriptStep KeyPart(uint8_t keyClass, uint8_t number, std::string_view rest, const char* what, const Blob& value) {
    const std::string header = kPutObject + "AD8302" + blob2hex(Blob{keyClass, number}) + std::string(rest);
    return Object({header, what}, value);
}

ScriptStep Whole(const std::string& hex, const char* what) {
    return WholeCommand(hex, what, kWhere);
}

/// A security environment of DF 1400 that names the key that signs in it and the key that deciphers in it, or 0.
ScriptStep Environment(uint8_t number, uint16_t signingKey, uint16_t decipheringKey) {
    const Blob keys = short2blob(signingKey) + short2blob(decipheringKey) + short2blob(0);
    return Whole("00DA016D0F8301" + blob2hex(Blob{number}) + "860200008F06" + blob2hex(keys), "PUT DATA_SEO");
}

Blob Filled(const Blob& pin) {
    if (pin.size() > kPinField) throw PinLenRangeException("wrong PIN length", kWhere);
    return FilledPin(pin, kPinField, 0xFF);
}

/// 8F 82, the length of a key part of 1024 bits with its zero, and the part.
Blob Placeholder(uint8_t fill) {
    return hex2blob("8F828100") + Blob(128, fill);
}

/// The record of the token information, with the lengths of the card's PIN fields.
Blob TokenInformation(const Blob& label, const Blob& serialNumber) {
    TokenInfoRecord info;
    info.label = std::string(label.begin(), label.end());
    info.serialNumber = std::string(serialNumber.begin(), serialNumber.end());
    const auto length = [](size_t value) { return static_cast<uint8_t>(value); };
    info.userPinMaxLength = length(cns_applet_layout::kUserPin.limits.max);
    info.userPinMinLength = length(cns_applet_layout::kUserPin.limits.min);
    info.spareByte = 4;
    info.soPinMaxLength = length(cns_applet_layout::kSoPin.limits.max);
    info.soPinMinLength = length(cns_applet_layout::kSoPin.limits.min);
    return info.Export();
}

/// The MF's access and secure-messaging conditions that the profile sets, as PUT DATA FCI takes them.
constexpr auto kMasterFileAccess = "8609FF03030303000303FF";
constexpr auto kMasterFileMessaging = "CB18FFFF0504FFFFFFFFFFFFFFFF0504FFFFFFFFFFFFFFFFFFFF";
/// The byte of an access rule that allows PUT DATA FCI.
constexpr size_t kSetControlByte = 6;

/// The value of the first element of the bytes.
std::optional<Blob> FirstValue(const Blob& elements) {
    ByteView rest(elements);
    const std::optional<TLV> first = TakeTLV(rest);
    if (!first) return std::nullopt;
    return Blob(first->value);
}

/// Whether the MF's control information shows it as a run of ours cut short leaves it after the administration key:
/// with a rule that lets anyone set its conditions, or with our rule but not yet our secure-messaging conditions. A
/// card that shows no rule, or that another rule closes, cannot be told from one that came with its key; nor can one
/// whose answer does not parse.
bool LeftOpen(const Blob& controlInformation) {
    const std::optional<Blob> fcp = FirstValue(controlInformation);
    if (!fcp || fcp->empty()) return false;
    try {
        const std::optional<Blob> access = FindTLVValue(*fcp, 0x86);
        const Blob ours = *FirstValue(hex2blob(kMasterFileAccess));
        if (!access || access->size() != ours.size()) return false;
        if ((*access)[kSetControlByte] == 0x00) return true;
        return *access == ours && FindTLVValue(*fcp, 0xCB) != FirstValue(hex2blob(kMasterFileMessaging));
    } catch (const OutOfRangeException&) {
        // Control information that does not parse shows no rule that we set; the bytes are read already.
        return false;
    }
}

/// The files that a run makes in DF 1400, the last first.
constexpr uint16_t kProfileFiles[] = {kTokenInfoFile, kDirectoryFile, cns_applet_layout::kDecryptionKey.publicKeyFile,
                                      cns_applet_layout::kSignatureKey.publicKeyFile};

}  // namespace

void GemCNSOS::RemoveUnfinishedProfile() {
    commands_.SelectFile(SelectType::MasterFile, kMasterFileId);
    try {
        commands_.SelectFile(SelectType::DF, CNSAppletCommands::kRecordDF);
    } catch (const SmartcardException& error) {
        if (pkcs15::IsMissingFile(error)) return;
        throw;
    }
    // A profile, which only its erasure removes.
    if (commands_.HoldsTokenInformation()) throw SmartcardException("profile exists already", kWhere);
    commands_.SelectFile(SelectType::DF, CNSAppletCommands::kRecordDF);
    for (const uint16_t file : kProfileFiles) pkcs15::UnlessGone([&] { commands_.DeleteEF(file); });
    // A pulled erasure may have left any files.
    commands_.DeleteRecordDF();
}

void GemCNSOS::Write_CNSProfile(const Blob& rootKey, const Blob& secondKey, const Blob& pin, const Blob& puk,
                                const Blob& label, const Blob& serialNumber) {
    // What does not fit the card's fields is refused before the card is changed.
    using cns_applet_layout::kAdminKeySize;
    if (rootKey.size() != kAdminKeySize || secondKey.size() != kAdminKeySize) {
        throw SmartcardException("wrong TripleDES key", kWhere);
    }
    const Blob pinField = Filled(pin);
    const Blob pukField = Filled(puk);
    const Blob tokenInfo = TokenInformation(label, serialNumber);
    if (tokenInfo.size() > kTokenInfoSize) throw SmartcardException("label too long", kWhere);
    const Guard guard(*this);
    ISCardAccess& card = GetCardAccess();
    commands_.SelectApplet();
    const Blob masterFile = commands_.SelectFile(SelectType::MasterFile, kMasterFileId);

    // The MF's other keys and its conditions, which the card takes after the administration key. Their refusals are
    // passed over, but a card that fails one ends the run: it would leave the MF open under a profile reported made,
    // while the next run, which the card then refuses the administration key, closes it.
    const auto sendClosing = [&](const Blob& command, std::string_view what) {
        ThrowCardFailure(card.SendAPDU(command), what, kWhere);
    };
    const auto closeMasterFile = [&] {
        for (const SecretKey& key : kMfKeys) sendClosing(Object(key, rootKey).command, "PUT DATA_OCI MF key");
        commands_.SelectFile(SelectType::MasterFile, kMasterFileId);
        commands_.ExternalAuthenticate(rootKey, cns_applet_layout::kAdminKeyReference);
        sendClosing(hex2blob("00DA016F0B") + hex2blob(kMasterFileAccess), "PUT DATA_FCI MF access conditions");
        sendClosing(hex2blob("00DA016F1A") + hex2blob(kMasterFileMessaging), "PUT DATA_FCI MF secure messaging");
    };
    const ScriptStep rootObject = Object(kRootKey, rootKey);
    const StatusWord status = card.SendAPDU(rootObject.command);
    if (sw::IsSuccess(status)) {
        closeMasterFile();
    } else if (status == sw::SecurityNotSatisfied) {
        // A card that holds its key already; if a run of ours put it there and was cut short before the MF was
        // closed, the MF is closed now, once the key has been proved.
        commands_.ExternalAuthenticate(rootKey, cns_applet_layout::kAdminKeyReference);
        if (LeftOpen(masterFile)) closeMasterFile();
        RemoveUnfinishedProfile();
    } else {
        throw SmartcardException(rootObject.what, kWhere, status);
    }

    std::vector<ScriptStep> steps{Whole(kDataDF, "Create DF_DS"), Object(kSmMacKey, rootKey),
                                  Object(kSmEncKey, secondKey),   Object(kDecKey, secondKey),
                                  Object(kPin, pinField),         Object(kPuk, pukField)};
    const auto keyParts = [&](const KeyPairObjects& key) {
        steps.push_back(KeyPart(kModulusClass, key.pair.number, key.modulus, key.modulusWhat, Placeholder(0x01)));
        steps.push_back(KeyPart(kExponentClass, key.pair.number, key.exponent, key.exponentWhat, Placeholder(0x00)));
    };
    using cns_applet_layout::kPublicKeyFileSize;
    keyParts(kSignatureKey);
    steps.push_back(CommandWithData(
        kCreateFile, CNSAppletCommands::KeyEFParameters(kSignatureKey.pair.publicKeyFile, kPublicKeyFileSize),
        "Create File EF_SIGNATURE_PUBLIC_KEY", kWhere));
    keyParts(kDecryptionKey);
    steps.push_back(Object(kAuthModulus, Placeholder(0x01)));
    steps.push_back(Object(kAuthExponent, hex2blob("8F050400000000")));
    steps.push_back(
        CommandWithData(kCreateFile,
                        CNSAppletCommands::KeyEFParameters(kDecryptionKey.pair.publicKeyFile, kPublicKeyFileSize,
                                                           kDecryptionKey.pair.publicKeyFileMessaging),
                        "Create File EF_DECRYPT_PUBLIC_KEY", kWhere));
    constexpr uint16_t kNone = 0;
    steps.push_back(Environment(cns_applet_layout::kSigningEnvironment, kSignatureKey.pair.number, kNone));
    steps.push_back(Environment(0x01, kNone, kDecKey.number));
    steps.push_back(Environment(cns_applet_layout::kDecipheringEnvironment, kNone, kDecryptionKey.pair.number));
    RunScript(card, steps);

    commands_.CreateEF(kDirectoryFile, kDirectorySize, false);
    commands_.ExternalAuthenticate(rootKey, cns_applet_layout::kAdminKeyReference);
    commands_.CreateEF(kTokenInfoFile, kTokenInfoSize, false);
    RunScript(card, std::array{Environment(0x04, 0, kAuthenticationKey)});

    commands_.UpdateBinary(kDirectoryFile, InstalledZrDirectory(kDirectorySize, kTokenInfoFile), 0);
    // Last: until it is written, the next run takes the DF for one that a run cut short has left.
    commands_.UpdateBinary(kTokenInfoFile, tokenInfo, 0);
}

}  // namespace tul
