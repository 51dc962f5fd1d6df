/*
 * Carries out what the CardOS generations have in common, with the differences taken from a
 * CardOSModel: version table, size tag, offsets, and how long or refused key operations are sent.
 * Queries go to the chip afresh on each call, and statuses are checked before an answer is used.
 * File creation brackets its command between SetAdminPhase and SetOperationalPhase; the key
 * writers below send theirs in whatever phase the chip is in, so their callers do the bracketing.
 * Keys are packed by EncodeKeyComponent and BuildOCI, and ReadRecordPublicKey undoes that packing
 * for the public records.
 */
#include "lib/os/cardos/cardos_os.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/logger.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/os/encoded_block.h"
#include "lib/os/sized_read.h"

namespace tul {
namespace {

constexpr auto kGetSerialNumber = "00ca018100";
constexpr auto kGetVersion = "00ca018202";
constexpr auto kGetPhase = "00ca018301";
constexpr auto kGetFreeMemory = "00ca018a00";
constexpr auto kPhaseControl = "80100000";
constexpr auto kPsoEncipher = iso7816::kEncipher;
using iso7816::kAppendRecord;
using iso7816::kCreateFile;
constexpr auto kReadFirstRecord = "00B2010400";
constexpr auto kReadSecondRecord = "00B2020400";

constexpr uint8_t kVersionMark = 0xC8;
constexpr size_t kSerialNumberEnd = 16;
// The serial number is bytes 8 to 15 of the answer, eight in all.
constexpr size_t kSerialNumberStart = 8;

constexpr uint8_t kPaddingIndicator = 0x00;
// The most data that goes in a short command where the model allows extended ones. A 1024-bit
// block with its indicator has 129 bytes and stays short; a 2048-bit one has 257 and does not.
constexpr size_t kShortPsoData = 249;

// Public-key records.
constexpr uint8_t kModulusRecord = 0x10;
constexpr uint8_t kExponentRecord = 0x11;
// Identifier and length. The value after them begins with the count byte of EncodeKeyComponent, so
// readers skip one byte more.
constexpr size_t kRecordHeaderSize = 2;

namespace oci {
constexpr uint8_t Object = 0x83;
constexpr uint8_t Control = 0x85;
constexpr uint8_t Access = 0x86;
constexpr uint8_t SecureMessaging = 0x8B;
constexpr uint8_t Value = 0x8F;
}  // namespace oci

CardOSLifeCycle PhaseOf(uint8_t byte) {
    switch (byte) {
        case 0x34:
            return CardOSLifeCycle::Manufacturing;
        case 0x20:
            return CardOSLifeCycle::Administration;
        case 0x10:
            return CardOSLifeCycle::Operational;
        default:
            // Both phase setters leave a chip in this state alone, as they do one in
            // MANUFACTURING.
            return CardOSLifeCycle::Unknown;
    }
}

/// How the chips are read: in pieces of 112 bytes, by the size in the control parameters.
SizedRead ReadRule(const CardOSModel& model, const std::string& where) {
    constexpr uint8_t kReadPieceSize = 0x70;
    const bool inTemplate = model.sizeTag == CardOSModel::SizeTag::Tag81In6F;
    return {.pieceSize = kReadPieceSize,
            .sizeTag = static_cast<uint8_t>(inTemplate ? 0x81 : 0x80),
            .inTemplate = inTemplate,
            .where = where};
}

}  // namespace

uint8_t CardOSSecretKeyAlgorithm(std::string_view cipherName) {
    constexpr uint8_t kDes = 1;
    constexpr uint8_t kTripleDes = 3;
    if (cipherName == "DES") return kDes;
    if (cipherName == "TripleDES") return kTripleDes;
    // Zero means that the cipher has no code here. PutSecretKeyObject writes the code as given, so
    // a caller must sort zero out first.
    return 0;
}

CardOS::CardOS(std::unique_ptr<ISCardAccess> cardAccess, const CardOSModel& model)
    : SCardOS(std::move(cardAccess)), model_(model) {}

std::string CardOS::Where(std::string_view method) const {
    // Errors thus name the class of the model and not this one: on an M4 chip a failed read is
    // reported from CardOS_M4::ReadBinary.
    return std::string(model_.className) + "::" + std::string(method);
}

std::string_view CardOS::VersionName(int32_t code) const {
    for (const CardOSVersion& version : model_.versions) {
        if (version.code == code) return version.name;
    }
    // An unlisted code, such as the 0 of CheckVersion, has an empty name, and GetName then returns
    // an empty string.
    return {};
}

Blob CardOS::GetSerialNumber() {
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kGetSerialNumber), "error GET DATA", Where("GetSerialNumber"));
    const Blob answer = card.GetResponse();
    if (answer.size() < kSerialNumberEnd) throw SmartcardException("bad response", Where("GetSerialNumber"));
    return answer.slice(kSerialNumberStart, kSerialNumberEnd - kSerialNumberStart);
}

std::string CardOS::GetName() {
    return std::string(VersionName(CheckVersion()));
}

Blob CardOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("function not supported.", Where("AgreeKey"));
}

// Looks the second byte of the answer up in the model's table: C8 04 gives kM401a on the M4 model.
// A malformed answer raises, but a well-formed one with an unlisted byte gives 0, which callers
// have to test for.
int32_t CardOS::CheckVersion() {
    const std::string where = Where("CheckVersion");
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kGetVersion), "error GET DATA", where);
    const Blob answer = card.GetResponse();
    if (answer.size() < 2 || answer[0] != kVersionMark) throw SmartcardException("error GET DATA", where);
    for (const CardOSVersion& version : model_.versions) {
        if (version.byte == answer[1]) return version.code;
    }
    return 0;
}

CardOSLifeCycle CardOS::CheckPhase() {
    const std::string where = Where("CheckPhase");
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kGetPhase), "error GET DATA", where);
    const Blob answer = card.GetResponse();
    if (answer.empty()) throw SmartcardException("error GET DATA", where);
    return PhaseOf(answer[0]);
}

void CardOS::SetAdminPhase() {
    const std::string where = Where("SetAdminPhase");
    // PHASE CONTROL is the same command in both directions, so it is sent only from OPERATIONAL;
    // in ADMINISTRATION it would switch back. The early return also lets a write start on a chip
    // that an earlier refusal left in ADMINISTRATION.
    if (CheckPhase() != CardOSLifeCycle::Operational) return;
    Require(GetCardAccess().SendAPDU(kPhaseControl), "Check life cycle phase OPERATIONAL error", where);
    // Asks again, so that no write starts on a chip that accepted the command without changing its
    // phase.
    if (CheckPhase() != CardOSLifeCycle::Administration) throw SmartcardException("no admin phase", where);
}

void CardOS::SetOperationalPhase() {
    // The counterpart test: on a chip that is already OPERATIONAL the command would open
    // ADMINISTRATION.
    if (CheckPhase() != CardOSLifeCycle::Administration) return;
    Require(GetCardAccess().SendAPDU(kPhaseControl), "Check life cycle phase OPERATIONAL error",
            Where("SetOperationalPhase"));
}

int32_t CardOS::GetFreeMemory() {
    const std::string where = Where("GetFreeMemory");
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kGetFreeMemory), "GET DATA error", where);
    const Blob answer = card.GetResponse();
    if (answer.size() < 2) throw SmartcardException("bad response", where);
    return blob2short(answer.slice(0, 2));
}

int32_t CardOS::GetEFSizeOfPath(const Blob& path) {
    // The size comes from the control parameters that the selection returns, and the file stays
    // selected afterwards.
    return FileSize(SelectFile(SelectType::EF, path), ReadRule(model_, {}));
}

int32_t CardOS::GetEFSize(uint16_t fileId) {
    return GetEFSizeOfPath(short2blob(fileId));
}

Blob CardOS::ReadBinary(const Blob& path) {
    const std::string where = Where("ReadBinary");
    return ReadSelectedBySize(GetCardAccess(), SelectFile(SelectType::EF, path), ReadRule(model_, where));
}

Blob CardOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    // The encoder supplies the whole padded block, since the chip only applies the private key to
    // it.
    return ComputeDigitalSignature(ReadFullLengthBlock(encoder));
}

// Signing and deciphering both use the DECIPHER command. On a model with retryPsoWithZero a
// wrong-length status brings one more attempt with a second zero in front, 130 bytes instead of
// 129 for a 1024-bit key; retried tells the caller which form the answer belongs to.
Blob CardOS::PerformSecurityOperation(const Blob& block, std::string_view where, bool& retried) {
    ISCardAccess& card = GetCardAccess();
    Blob data = Blob{kPaddingIndicator} + block;
    // Captures data by reference, so the retry sends the lengthened block and chooses between
    // short and extended again: a block of 248 bytes goes short as 249 and extended as 250.
    const auto send = [&] {
        if (model_.extendedPso && data.size() > kShortPsoData)
            return card.SendExtendedAPDU(hex2blob(iso7816::kDecipher), data, 0);
        return card.SendAPDU(hex2blob(iso7816::kDecipher), data, 0);
    };
    StatusWord status = send();
    retried = model_.retryPsoWithZero && status == sw::WrongLength;
    if (retried) {
        data.insert(data.begin(), kPaddingIndicator);
        status = send();
    }
    Require(status, "Sign error", where);
    return card.GetResponse();
}

Blob CardOS::ComputeDigitalSignature(const Blob& block) {
    bool retried = false;
    return PerformSecurityOperation(block, std::string(model_.cryptoClassName) + "::ComputeDigitalSignature", retried);
}

Blob CardOS::Decipher(const Blob& cryptogram) {
    bool retried = false;
    // Without the retry a leading zero belongs to the plaintext and must stay, hence the flag.
    Blob plain = PerformSecurityOperation(cryptogram, std::string(model_.cryptoClassName) + "::Decipher", retried);
    // After the retry the card gives back the zero that it was given too many.
    if (retried && !plain.empty() && plain[0] == 0x00) plain.erase(plain.begin());
    return plain;
}

Blob CardOS::Encipher(const Blob& data) {
    ISCardAccess& card = GetCardAccess();
    // No indicator is put in front here, so the limit applies to the data itself, and a wrong
    // length is not tried again.
    const StatusWord status = model_.extendedPso && data.size() > kShortPsoData
                                  ? card.SendExtendedAPDU(hex2blob(kPsoEncipher), data, 0)
                                  : card.SendAPDU(hex2blob(kPsoEncipher), data, 0);
    Require(status, "encrypt error", std::string(model_.cryptoClassName) + "::Encipher");
    return card.GetResponse();
}

// Drops one leading zero, as a DER INTEGER carries, then prefixes the count and a zero byte: 01 00
// 01 becomes 04 00 01 00 01, and a 1024-bit modulus becomes 81 00 and its 128 bytes. The count
// includes the zero, so the number may have at most 254 bytes.
Blob CardOS::EncodeKeyComponent(const Blob& value) {
    const Blob number = !value.empty() && value[0] == 0x00 ? value.slice(1) : value;
    return Blob{static_cast<uint8_t>(number.size() + 1), 0x00} + number;
}

Blob CardOS::BuildOCI(uint8_t objectClass, uint8_t number, const Blob& control, const Blob& access, const Blob& value,
                      const Blob& secureMessaging) {
    // Not BER: every length is one byte, also that of a value above 127 bytes.
    const auto field = [](uint8_t tag, const Blob& bytes) {
        // A 1024-bit modulus comes as 130 encoded bytes and is written as 8F 82 followed by the
        // value, where BER would take 82 to announce two length bytes. No field may exceed 255
        // bytes.
        return Blob{tag, static_cast<uint8_t>(bytes.size())} + bytes;
    };
    Blob object =
        field(oci::Object, Blob{objectClass, number}) + field(oci::Control, control) + field(oci::Access, access);
    // An empty argument leaves the whole 8B field out instead of writing it with length zero.
    if (!secureMessaging.empty()) object += field(oci::SecureMessaging, secureMessaging);
    return object + field(oci::Value, value);
}

Blob CardOS::BuildOCI(const CardOSKeyObject& object, uint8_t number, const Blob& access, const Blob& value,
                      const Blob& secureMessaging) {
    return BuildOCI(object.objectClass, number, hex2blob(object.control), access, value, secureMessaging);
}

Blob CardOS::FillTemplate(std::string_view fcp, const Blob& fileId, uint16_t size) const {
    return FillTemplate(fcp, fileId, size, model_.fcpIdAt);
}

// Overwrites size and file id in place, high byte first, and leaves the template's own length
// bytes alone. With idAt 13, size 0400 and id 0001, bytes 4 and 5 become 04 00 and bytes 13 and 14
// become 00 01. The template has to carry its size at 4 and reach past the id.
Blob CardOS::FillTemplate(std::string_view fcp, const Blob& fileId, uint16_t size, size_t idAt) {
    constexpr size_t kSizeAt = 4;
    constexpr size_t kFileIdSize = 2;
    // Takes a single two-byte id; a longer path would overwrite the parameters that follow.
    if (fileId.size() != kFileIdSize) throw SmartcardException("bad FID", "SCardOS::CreateEF");
    Blob parameters = hex2blob(fcp);
    const Blob sizeBytes = short2blob(size);
    std::copy(sizeBytes.begin(), sizeBytes.end(), parameters.begin() + kSizeAt);
    std::copy(fileId.begin(), fileId.end(), parameters.begin() + static_cast<ptrdiff_t>(idAt));
    return parameters;
}

Blob cardos_mse::SetKey(uint8_t crt, uint8_t number) {
    // The key is named by a three-byte object: number 1 gives 83 01 01.
    constexpr uint8_t kKeyReferenceTag = 0x83;
    return ShortCommand(hex2blob(iso7816::SetForEveryOperation(crt)), Blob{kKeyReferenceTag, 0x01, number}) +
           Blob{0x00};
}

Blob cardos_mse::Restore(uint8_t environment) {
    return hex2blob(iso7816::RestoreEnvironment(environment)) + Blob{0x00};
}

std::string cardos_pin::Command(std::string_view instruction, uint8_t reference) {
    // The reference becomes two hex digits, so 5 is appended as 05 and the command keeps its
    // length.
    return std::string(instruction) + blob2hex(Blob{reference});
}

Blob cardos_pin::Object::With(const Blob& tail) const {
    // The same 83 field that BuildOCI writes, here with object class 00. The tail follows the
    // fixed fields unchanged, so it must bring its own tag and length, as the result of
    // EitherValue does.
    return Blob{0x83, 0x02, 0x00, number} + hex2blob(rest) + tail;
}

Blob cardos_pin::EitherValue(uint8_t first, uint8_t second) {
    // For the numbers 1 and 2 the result is 8F 03 01 02 FF.
    const Blob pins{first, second, 0xFF};
    return Blob{0x8F, static_cast<uint8_t>(pins.size())} + pins;
}

Blob CardOS::WithFileId(std::string_view fcp, uint16_t fileId) const {
    // The size in the template stands; the overload with a size replaces it too.
    Blob parameters = hex2blob(fcp);
    const Blob id = short2blob(fileId);
    std::copy(id.begin(), id.end(), parameters.begin() + static_cast<ptrdiff_t>(model_.fcpIdAt));
    return parameters;
}

Blob CardOS::WithFileId(std::string_view fcp, uint16_t fileId, uint16_t size) const {
    return FillTemplate(fcp, short2blob(fileId), size);
}

void CardOS::CreateDFFrom(const Blob& controlParameters) {
    SetAdminPhase();
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kCreateFile), controlParameters);
    // A full card gets an exception type of its own, so that callers can tell it from other
    // refusals.
    if (status == sw::NotEnoughMemory) {
        throw CardOutOfMemoryException("not enough memory.", model_.createDFWhere, status);
    }
    Require(status, model_.createDFRefusal, model_.createDFWhere);
    // Whoever goes on to write into the new DF has to enter ADMINISTRATION again, as
    // CardOS_M4::GenerateRSAKeyPair does.
    SetOperationalPhase();
}

void CardOS::CreateEFFrom(const Blob& controlParameters) {
    SetAdminPhase();
    SCardOS::CreateEF(controlParameters);
    SetOperationalPhase();
}

void CardOS::AppendPublicKeyRecords(ISCardAccess& card, const Blob& modulus, const Blob& exponent,
                                    std::string_view where) {
    // The modulus must come first, because the InOrder reading tells the parts apart by position
    // alone. The exponent 01 00 01 is appended as 11 05 04 00 01 00 01.
    for (const auto& [record, value] : {std::pair{kModulusRecord, &modulus}, std::pair{kExponentRecord, &exponent}}) {
        const Blob encoded = EncodeKeyComponent(*value);
        Require(card.SendAPDU(hex2blob(kAppendRecord), Blob{record, static_cast<uint8_t>(encoded.size())} + encoded),
                "Write public key failed", where);
    }
}

void CardOS::PutShortRSAKeyObjects(uint8_t number, const Blob& modulus, const Blob& privateExponent, const Blob& access,
                                   std::string_view where) {
    // Both objects carry the same number and differ in their class and control bytes. The final 0
    // picks the PutDataOCI overload that reports a refusal without its status word.
    PutDataOCI(BuildOCI(cardos_key_object::kModulus, number, access, EncodeKeyComponent(modulus)),
               "cannot write private key modulus.", where, 0);
    PutDataOCI(BuildOCI(cardos_key_object::kPrivateExponent, number, access, EncodeKeyComponent(privateExponent)),
               "cannot write private key exponent.", where, 0);
}

void CardOS::PutSecretKeyObject(uint8_t number, uint8_t algorithm, const Blob& key, const Blob& access,
                                std::string_view where) {
    constexpr uint8_t kSecretKeyClass = 0x20;
    constexpr size_t kAlgorithmAt = 2;
    Blob control = hex2blob("0300FF00FFFF0000");
    // Replaces the third control byte: TripleDES, code 3, gives 03 00 03 00 FF FF 00 00.
    control[kAlgorithmAt] = algorithm;
    PutDataOCI(BuildOCI(kSecretKeyClass, number, control, access, key), "cannot write SecretKey", where, 0);
}

void CardOS::PutDataOCI(const Blob& object, std::string_view what, std::string_view where) {
    Require(GetCardAccess().SendAPDU(hex2blob(kPutDataOci), object), what, where);
}

void CardOS::PutDataOCI(const Blob& object, std::string_view what, std::string_view where, uint32_t code) {
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kPutDataOci), object);
    // A card that failed the command keeps its status: it refused nothing.
    ThrowCardFailure(status, what, where);
    // Only refusals get here, and the exception carries the caller's code, so a handler cannot
    // read the status from it.
    if (!sw::IsSuccess(status)) throw SmartcardException(what, where, code);
}

Blob CardOS::ReadRecordPublicKey(std::string_view where, PublicKeyRecords records) {
    // Cuts identifier, length and count: 11 05 04 00 01 00 01 leaves 00 01 00 01. A record of
    // three bytes or fewer has no number in it.
    const auto component = [&](const Blob& record) {
        if (record.size() <= kRecordHeaderSize + 1) throw SmartcardException("Invalid public key", where);
        return record.slice(kRecordHeaderSize + 1);
    };
    if (records == PublicKeyRecords::InOrder) {
        constexpr uint8_t kNextRecord = 0;
        // Read in a statement of its own: both calls ask for the next record, and two of them as
        // arguments of one call could run in either order.
        const Blob modulus = component(ReadRecord(kNextRecord));
        return EncodeRSAPublicKeySequence(modulus, component(ReadRecord(kNextRecord)));
    }
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kReadFirstRecord), "Read modulo failed", where);
    const Blob first = card.GetResponse();
    Require(card.SendAPDU(kReadSecondRecord), "Read public key failed", where);
    const Blob second = card.GetResponse();

    // Either record may hold either part; the second wins.
    Blob modulus, exponent;
    for (const Blob* record : {&first, &second}) {
        // A short record is passed over here and shows up below as a missing part, as do two
        // records with the same identifier.
        if (record->size() <= kRecordHeaderSize + 1) continue;
        if ((*record)[0] == kModulusRecord) modulus = component(*record);
        if ((*record)[0] == kExponentRecord) exponent = component(*record);
    }
    if (modulus.empty() || exponent.empty()) throw SmartcardException("Invalid public key", where);
    // The INTEGERs keep the zero of the encoding.
    return EncodeRSAPublicKeySequence(modulus, exponent);
}

SizeRange CardOS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    // Only the user PIN of the Corporate profile has its own range; other profiles, ZrEC among
    // them, and other PINs get that of SCardOS.
    if (profile == TokenProfileType::Corporate && kind == ProfileParameterKind::UserPin) {
        return cardos_zr::kUserPinLengths;
    }
    return SCardOS::GetPinLengthRange(profile, kind);
}

CardOSAdminPhase::~CardOSAdminPhase() {
    // Reached with done_ unset when the scope is left before Done, for instance by an exception
    // from a write.
    if (done_) return;
    try {
        os_.SetOperationalPhase();
    } catch (const Exception& error) {
        // A destructor throws nothing: the write's own error is on its way, and the next write starts from here.
        LogMessage(log_level::Error, std::string("a CardOS chip stays in ADMINISTRATION: ") + error.what());
    }
}

void CardOSAdminPhase::Done() {
    // Set before the switch, so that if the switch raises, the destructor does not try it a second
    // time; the caller sees the error.
    done_ = true;
    os_.SetOperationalPhase();
}

void CardOSSetAdminPhase(ISCardOS& os) {
    // On a card of another operating system this does nothing, so shared code may call it without
    // asking which chip it has.
    if (auto* cardOS = dynamic_cast<CardOS*>(&os)) cardOS->SetAdminPhase();
}

void CardOSSetOperationalPhase(ISCardOS& os) {
    if (auto* cardOS = dynamic_cast<CardOS*>(&os)) cardOS->SetOperationalPhase();
}

}  // namespace tul
