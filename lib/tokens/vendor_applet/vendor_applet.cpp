/*
 * Sends the key commands of a Java Card applet, which generate, import, read, use and delete keys
 * in numbered slots, and turns the answers into keys, blobs or exceptions. Open has to run before
 * HasECKeys can answer true, since it compares the applet's version; an EC generation that the
 * card doesn't know clears the flag again. SendSecured keeps a secure channel across calls and
 * falls back to the plain command. An answer is fetched from the card access right after its own
 * command, so no other command may come between the two.
 */
#include "lib/tokens/vendor_applet/vendor_applet.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/conversions.h"
#include "lib/os/java/aids.h"
#include "lib/os/java/java_card_os.h"

namespace tul {
namespace {

constexpr auto kVersionWithECKeys = "0201";

constexpr uint8_t kProprietaryClass = 0x80;

namespace ins {
constexpr uint8_t DeleteKey = 0xA0;
constexpr uint8_t GenerateKeyPair = 0xA1;
constexpr uint8_t ReadPublicKey = 0xA2;
constexpr uint8_t ImportKeyPair = 0xA5;
constexpr uint8_t ImportSecretKey = 0xA6;
}  // namespace ins

constexpr auto kResetSecurityState = "80A30000";
constexpr auto kSetCipherKey = "8022f1b8";
constexpr auto kKeyReferenceTag = "8301";
constexpr auto kEncipher = "802A8680";
constexpr auto kDecipher = "802A8086";

namespace key_algorithm {
constexpr uint8_t RSA = 0x01;
constexpr uint8_t DES = 0x03;  // With one, two or three keys.
constexpr uint8_t EC = 0x05;
constexpr uint8_t AES = 0x0F;
}  // namespace key_algorithm

namespace public_part {
constexpr uint8_t Modulus = 0x01;
constexpr uint8_t Exponent = 0x02;
constexpr uint8_t Point = 0x03;
}  // namespace public_part

// The step goes to the card as P2, and its value follows from its place here: Begin is 0, Modulus
// 2 and Finish 8. Inserting or moving a step changes the commands that are sent.
enum class ImportStep : uint8_t { Begin, Exponent, Modulus, P, Q, QInv, DP, DQ, Finish };

constexpr uint8_t kUserPinRule = 0x01;

constexpr StatusWord kAnswerTooLong = 0x6AA5;
constexpr StatusWord kNoSuchAlgorithm = 0x6AA8;

constexpr auto kGenerateFailed = "Generate key pair failed";
constexpr auto kGenerateWhere = "JavaCardzrProfileToken::GenerateKeyPair";

Blob Header(uint8_t instruction, uint8_t p1, uint8_t p2) {
    return {kProprietaryClass, instruction, p1, p2};
}

// Four bytes: the size in two, then the same rule twice. ImportRSAKeyPair puts the slot in front
// of them, while Generate sends them alone, with the slot in P1.
Blob KeySizeAndRules(size_t bits, uint8_t accessRule) {
    return short2blob(static_cast<uint16_t>(bits)) + Blob{accessRule, accessRule};
}

/// Empty unless the value puts a new key on a curve that has a name.
std::string CurveName(KeyParam id, const Blob& value) {
    try {
        Key key("ECDSA");
        key.SetParam(id, value);
        return key.GetTextParam(KeyParam::Curve);
    } catch (const Exception&) {
        // A value that names no curve; no card command is sent here.
        return {};
    }
}

}  // namespace

void VendorApplet::Select() {
    os_.SelectApp(hex2blob(applet::Zr.instance));
}

void VendorApplet::Open() {
    Select();
    // The version has to equal 02 01 exactly, so a higher one counts as having no EC keys, and the
    // card's type must take them too.
    hasECKeys_ = os_.GetAppletVersion() == hex2blob(kVersionWithECKeys) && os_.GetTypeTraits().takesECKeys;
}

void VendorApplet::SelectDF(uint16_t fileId) {
    // The search starts from the master file, so the result does not depend on which DF was
    // selected before.
    const auto select = [&] {
        os_.SelectMasterFile();
        os_.SelectFile(SelectType::DF, fileId);
    };
    try {
        select();
    } catch (const Exception&) {
        // Another applet may have been selected meanwhile: ours is selected again, and a second failure reported.
        Select();
        select();
    }
}

void VendorApplet::ResetSecurityState(ResetForm form) {
    Blob command = hex2blob(kResetSecurityState);
    // With Le the command is 80 A3 00 00 00, without it the bare header 80 A3 00 00.
    if (form == ResetForm::WithLe) command.push_back(0x00);
    Require(Card().SendAPDU(command), "ResetSecurityState failed", "JavaCardzrProfileToken::ResetSecurityState");
}

StatusWord VendorApplet::SendSecured(const Blob& command) {
    try {
        // The card answers 6982 when another program has opened a channel of its own meanwhile, and 6985 when it was
        // reset: either way ours is gone, and a new one keeps PINs and keys out of the plain command.
        const bool wasOpen = secureChannelOpen_;
        // With no channel open yet nothing is sent here: the status is set to 6982, which leads
        // into the same branch as a command refused on an open channel.
        StatusWord status = wasOpen ? os_.SendSecured(command) : sw::SecurityNotSatisfied;
        if (status == sw::SecurityNotSatisfied || (wasOpen && status == sw::ConditionsNotSatisfied)) {
            os_.OpenSecureChannel(0, SecurityLevel::MacAndEncryption);
            // Set only once the opening has returned. If it throws, the handler below is reached
            // and the command goes in plain.
            secureChannelOpen_ = true;
            status = os_.SendSecured(command);
        }
        // A second 6982, on the new channel, goes back to the caller as the answer. Only 6985 on
        // the new channel, or an exception, leads on to the plain command.
        if (status != sw::ConditionsNotSatisfied) return status;
    } catch (const Exception&) {
        // If the card itself is the trouble, the plain command reports it.
    }
    return Card().SendAPDU(command);
}

void VendorApplet::CheckKeySize(size_t bits, std::string_view where) const {
    // Two limits apply: the sizes of the applet first, then those of the card itself.
    if (!applet_keys::kRSABits.Contains(bits)) throw SmartcardException("Import key pair failed: bad key size", where);
    os_.CheckRSAkeySize(bits);
}

StatusWord VendorApplet::Generate(uint8_t slot, uint8_t algorithm, size_t bits) {
    return Card().SendAPDU(Header(ins::GenerateKeyPair, slot, algorithm), KeySizeAndRules(bits, kUserPinRule));
}

void VendorApplet::GenerateRSAKeyPair(uint8_t slot, size_t bits) {
    Require(Generate(slot, key_algorithm::RSA, bits), kGenerateFailed, kGenerateWhere);
}

void VendorApplet::GenerateECKeyPair(uint8_t slot, size_t fieldSize) {
    const StatusWord status = Generate(slot, key_algorithm::EC, fieldSize);
    // The flag is cleared before Require reports the failure, so that HasECKeys already answers
    // false when the caller handles the exception. Other errors leave it as it is, since they
    // don't show that the applet lacks EC keys.
    if (status == sw::FunctionNotSupported || status == kNoSuchAlgorithm) hasECKeys_ = false;
    Require(status, kGenerateFailed, kGenerateWhere);
}

// Sends the key in pieces, one step a command. Only Begin and Finish name the slot; the parts
// between them carry just the algorithm and the step, so the sequence must not be mixed with the
// import of another key.
void VendorApplet::ImportRSAKeyPair(const RSAKeyParts& key, const KeyImport& how) {
    constexpr auto kFailed = "Import key pair failed";
    const auto header = [](ImportStep step) {
        return Header(ins::ImportKeyPair, key_algorithm::RSA, static_cast<uint8_t>(step));
    };
    const auto sendPublic = [&](ImportStep step, const Blob& data) {
        Require(Card().SendAPDU(header(step), data), kFailed, how.publicPartWhere);
    };
    const auto sendSecret = [&](ImportStep step, const Blob& data) {
        const StatusWord status = how.plain ? Card().SendAPDU(header(step), data) : token_.SendAPDU(header(step), data);
        Require(status, kFailed, how.secretPartWhere);
    };
    const Blob modulus = key.UnsignedModulus();

    sendPublic(ImportStep::Begin, Blob{how.slot} + KeySizeAndRules(key.modulusBits, how.accessRule));
    // In the form that is not plain, a card of the type JIdMark is sent no exponent at all.
    if (how.plain || os_.GetCardType() != java_type::JIdMark) sendPublic(ImportStep::Exponent, key.publicExponent);
    if (how.plain) {
        sendPublic(ImportStep::Modulus, modulus);
    } else {
        // The modulus goes through the OS object here, so there is no status to check in this
        // place, and publicPartWhere does not name its errors.
        os_.Send(header(ImportStep::Modulus), modulus);
    }
    sendSecret(ImportStep::P, key.primeP);
    sendSecret(ImportStep::Q, key.primeQ);
    sendSecret(ImportStep::QInv, key.qInv);
    sendSecret(ImportStep::DP, key.dP);
    sendSecret(ImportStep::DQ, key.dQ);
    // Goes directly to the card in both forms, as it holds only the slot, but its failure is
    // reported under the name of the secret part.
    Require(Card().SendAPDU(header(ImportStep::Finish), {how.slot}), kFailed, how.secretPartWhere);
}

StatusWord VendorApplet::ReadPublicPart(uint8_t slot, uint8_t part) {
    return Card().SendAPDU(Header(ins::ReadPublicKey, slot, part), {}, 0x00);
}

std::unique_ptr<IKey> VendorApplet::ReadRSAPublicKey(uint8_t slot, std::string_view where) {
    const StatusWord status = ReadPublicPart(slot, public_part::Modulus);
    // This status is no failure: the modulus is there but did not fit the answer, and GetResponseX
    // fetches it. It is taken before the exponent is asked for, whose answer GetResponse gives
    // next.
    if (status != kAnswerTooLong) Require(status, "Read modulo failed", where);
    const Blob modulus = status == kAnswerTooLong ? os_.GetResponseX() : Card().GetResponse();
    Require(ReadPublicPart(slot, public_part::Exponent), "Read public exponent failed", where);
    return MakeRSAPublicKey(modulus, Card().GetResponse());
}

Blob VendorApplet::ReadECPoint(uint8_t slot) {
    Require(ReadPublicPart(slot, public_part::Point), "Read public key failed", "PKCS15JCOPTokenECCKey::GetPublicKey");
    return Card().GetResponse();
}

std::unique_ptr<IKey> VendorApplet::MakeECPublicKey(const Blob& point, std::string_view where) {
    for (const TokenCurve& curve : applet_keys::kCurves) {
        // A point is one byte and two coordinates: 1 + 2 * 192 / 8 = 49 bytes for 192 bits, and 29
        // for 112. The four sizes differ, so no more than one curve can match.
        if (point.size() != 1 + 2 * curve.bits / 8) continue;
        auto key = KeyReg::CreateKey("ECDSA");
        key->SetParam(KeyParam::Curve, curve.name);
        key->SetParam(KeyParam::PublicKey, point);
        return key;
    }
    throw SmartcardException("bad public key.", where);
}

size_t VendorApplet::GetFieldSize(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                  size_t bits, std::string_view where) {
    // Each attribute is looked up by itself, in the private list first, so the parameters may come
    // from one list and the point from the other.
    const auto fromEither = [&](uint32_t type) {
        const Blob value = privateAttributes.GetAttribute(type);
        return value.empty() ? publicAttributes.GetAttribute(type) : value;
    };
    const Blob parameters = fromEither(CKA_EC_PARAMS);
    const Blob point = fromEither(CKA_EC_POINT);
    if (parameters.empty() && point.empty()) return bits;

    const std::string name =
        parameters.empty() ? CurveName(KeyParam::PublicKey, point) : CurveName(KeyParam::CurveParameters, parameters);
    for (const TokenCurve& curve : applet_keys::kCurves) {
        if (curve.name == name) return curve.bits;
    }
    // Parameters that name none of the applet's curves are an error, as the caller asked for that
    // curve. A point alone that names none is passed over, and the size asked for stands.
    if (!parameters.empty()) throw SmartcardException("bad key size", where);
    return bits;
}

uint8_t VendorApplet::GetSecretKeyType(ISCardOS& os, std::string_view cipherName, size_t keySize,
                                       std::string_view where) {
    constexpr auto kUnsupportedSize = "key size not supported";
    if (cipherName == "DES") {
        if (keySize != kDESBytes) throw SmartcardException("wrong key size", where);
        return key_algorithm::DES;
    }
    if (cipherName == "TripleDES") {
        auto* javaCard = dynamic_cast<JavaCardOS*>(&os);
        // A card that is no JavaCardOS is taken to accept three keys; for a Java Card the table of
        // its type decides. Two keys pass in either case.
        const bool hasThreeKeys =
            !javaCard || javaCard->GetTypeTraits().SecretKeys().des3Bytes->Contains(kThreeKeyDES3Bytes);
        if (keySize != kTwoKeyDES3Bytes && !(keySize == kThreeKeyDES3Bytes && hasThreeKeys)) {
            throw SmartcardException(kUnsupportedSize, where);
        }
        return key_algorithm::DES;
    }
    if (cipherName != "AES") throw SmartcardException("algorithm not supported", where);
    // ImportSecretKey puts two bytes, the rule and the key's length, before the key in the same
    // command, so the key itself may have at most kMaxData - 2 bytes.
    if (keySize + 2 > apdu::kMaxData) throw SmartcardException(kUnsupportedSize, where);
    return key_algorithm::AES;
}

void VendorApplet::ImportSecretKey(ISCardOS& os, uint8_t slot, uint8_t type, const Blob& key, std::string_view where) {
    const Blob data = Blob{kUserPinRule, static_cast<uint8_t>(key.size())} + key;
    Require(os.GetCardAccess().SendAPDU(Header(ins::ImportSecretKey, slot, type), data), "import secret key error",
            where);
}

Blob VendorApplet::RunCipher(uint8_t slot, std::string_view command, const Blob& data, std::string_view error,
                             std::string_view where) {
    // The key is set first, since the cipher command itself names none. For slot 5 the data is 83
    // 01 05: the tag, the length of one byte and the slot. The caller's data then goes as it is,
    // with no padding added here.
    Require(Card().SendAPDU(hex2blob(kSetCipherKey), hex2blob(kKeyReferenceTag) + Blob{slot}), "MSE failure", where);
    Require(Card().SendAPDU(hex2blob(command), data), error, where);
    return Card().GetResponse();
}

Blob VendorApplet::Encrypt(uint8_t slot, const Blob& data, std::string_view where) {
    return RunCipher(slot, kEncipher, data, "encipher error", where);
}

Blob VendorApplet::Decrypt(uint8_t slot, const Blob& data) {
    return RunCipher(slot, kDecipher, data, "decipher error", "JavaCardzrProfileToken::Decrypt");
}

// Hands the status back without judging it, for a caller to whom an empty slot is no error;
// DeleteKey is the form that throws.
StatusWord VendorApplet::TryDeleteKey(uint8_t slot) {
    return Card().SendAPDU(Header(ins::DeleteKey, slot, 0x00));
}

void VendorApplet::DeleteKey(uint8_t slot) {
    Require(TryDeleteKey(slot), "delete key pair failed", "JavaCardzrProfileToken::DeletePrivateKeyObj");
}

}  // namespace tul
