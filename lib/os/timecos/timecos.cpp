/*
 * Drives the card with its own command set: files are created from short headers, keys are written
 * as records, and RSA operations name their key by file id. Commands that address a file get its
 * id in P1 and P2 through one helper, and long answers are gathered by Transmit, which needs the
 * status of the command just sent. Private-key use and key generation both split their data for
 * 2048 bits, where a block or public key exceeds what one command or answer carries. Erasing
 * authenticates first and then clears the MF under a lock and a transaction.
 */
#include "lib/os/timecos/timecos.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/configuration.h"
#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/challenge_authentication.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

constexpr auto kCreateFile = "80e00000";
constexpr auto kWriteKey = "80d40100";
constexpr auto kEraseDirectory = "800e000000";
constexpr auto kGenerateShort = "80ce000000";
constexpr auto kGenerateLong = "80ce010000";
constexpr uint8_t kSignature = 0xC2;
constexpr uint8_t kDecryption = 0xC8;
constexpr uint8_t kMorePartsFollow = 0x80;

constexpr uint8_t kTransparent = 0x28;
constexpr uint8_t kPrivateKey = 0x3D;
constexpr uint8_t kPublicKey = 0x3E;
constexpr uint8_t kDirectory = 0x38;
constexpr uint8_t kAnyone = 0xF0;
constexpr uint8_t kNoOne = 0xFF;
constexpr uint8_t kNotUsed = 0xDF;

constexpr size_t kLongKeyBits = TimeCOSFamily::kRSAKeySizes.max;
constexpr size_t kShortKeyBits = TimeCOSFamily::kRSAKeySizes.min;
/// The three parts of a block of 2048 bits.
constexpr size_t kFirstPart = 253;
// After 253 and 2 bytes, one byte of a 256-byte block is left for the closing command.
constexpr size_t kSecondPart = 2;
constexpr size_t kLongBlock = 256;
/// The last 7 bytes of a public key of 2048 bits come in an answer of their own.
constexpr uint8_t kPublicKeyTail = 0x07;

/// Every part of a key file stands after a tag and a length.
constexpr size_t kPartHeader = 2;
constexpr size_t kPublicExponentSize = 3;
/// The private key file holds p, q, dP, dQ and qInv, each of half the modulus.
constexpr size_t kPrivateKeyParts = 5;

/// The bytes of a key's modulus: a key of the given bits is either short or long.
constexpr size_t ModulusSize(size_t bits) {
    return bits == kLongKeyBits ? timecos_public_key::kLongModulusSize : timecos_public_key::kShortModulusSize;
}
// For 1024 bits this gives 2 + 128 + 2 + 3 = 135 bytes, for 2048 bits 2 + 256 + 2 + 3 = 263.
constexpr uint16_t PublicKeyFileSize(size_t bits) {
    return static_cast<uint16_t>(kPartHeader + ModulusSize(bits) + kPartHeader + kPublicExponentSize);
}
// For 1024 bits this gives 5 * (2 + 64) = 330 bytes, for 2048 bits 5 * (2 + 128) = 650.
constexpr uint16_t PrivateKeyFileSize(size_t bits) {
    return static_cast<uint16_t>(kPrivateKeyParts * (kPartHeader + ModulusSize(bits) / 2));
}

[[noreturn]] void NotSupported(std::string_view operation) {
    throw SmartcardException("function not supported.", std::string("TimeCOS::").append(operation));
}

// Puts the high byte of the id in P1 and the low byte in P2: file 4470 gives P1 44 and P2 70.
Blob WithId(std::string_view header, uint16_t fileId) {
    Blob command = hex2blob(header);
    command[apdu::kP1] = static_cast<uint8_t>(fileId >> 8);
    command[apdu::kP2] = static_cast<uint8_t>(fileId);
    return command;
}

}  // namespace

std::unique_ptr<ISCardOS> CreateTimeCOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<TimeCOS>(std::move(access));
}

Blob TimeCOSCardKey() {
    const std::optional<std::string> text = ReadRegistryString("Watchdata_3DES");
    if (!text || text->size() % 2 != 0 || text->find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw SmartcardException("Wrong Triple DES key", "TimeCOS");
    }
    return hex2blob(*text);
}

Blob TimeCOS::ComputeDigitalSignature(IEMSAAlg& /*encoder*/) {
    NotSupported("ComputeDigitalSignature");
}

Blob TimeCOS::ComputeDigitalSignature(const Blob& /*hash*/) {
    NotSupported("ComputeDigitalSignature");
}

Blob TimeCOS::Decipher(const Blob& /*cryptogram*/) {
    NotSupported("Decipher");
}

Blob TimeCOS::AgreeKey(const Blob& /*input*/) {
    NotSupported("AgreeKey");
}

Blob TimeCOS::Encipher(const Blob& /*data*/) {
    NotSupported("Encipher");
}

SizeRange TimeCOS::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    if (kind == ProfileParameterKind::UserPin) return kUserPin.lengths;
    if (kind == ProfileParameterKind::SOPin) return kSOPin.lengths;
    return SCardOS::GetPinLengthRange(profile, kind);
}

void TimeCOS::CreateFile(uint16_t fileId, const Blob& header) {
    const StatusWord status = GetCardAccess().SendAPDU(WithId(kCreateFile, fileId), header);
    // A full card gets an exception type of its own, so that a caller can tell it from the other
    // refusals, which Require reports.
    if (status == sw::NotEnoughMemory) throw CardOutOfMemoryException("error create file", "TimeCOS::CreateEF", status);
    Require(status, "error create file", "TimeCOS::CreateEF");
}

void TimeCOS::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    if (fileId.size() != 2) throw SmartcardException("wrong fid", "TimeCOS::CreateEF");
    // The flag changes just the first condition byte: access_ for a private file, F0 otherwise.
    // The second is access_ in both cases.
    CreateFile(blob2short(fileId),
               Blob{kTransparent} + short2blob(size) + Blob{isPrivate ? access_ : kAnyone, access_, kNoOne, kNotUsed});
}

void TimeCOS::CreateBinaryEF(uint16_t fileId, uint16_t size) {
    // Unlike CreateEF, this has no private variant, and its last condition byte is FF instead of
    // DF.
    CreateFile(fileId, Blob{kTransparent} + short2blob(size) + Blob{kAnyone, access_, kNoOne, kNoOne});
}

void TimeCOS::CreatePrivateKeyEF(uint16_t fileId, size_t bits) {
    CreateFile(fileId,
               Blob{kPrivateKey} + short2blob(PrivateKeyFileSize(bits)) + Blob{kAnyone, access_, access_, kNoOne});
}

void TimeCOS::CreatePublicKeyEF(uint16_t fileId, size_t bits) {
    CreateFile(fileId,
               Blob{kPublicKey} + short2blob(PublicKeyFileSize(bits)) + Blob{kAnyone, access_, kAnyone, kNoOne});
}

void TimeCOS::CreateDF(uint16_t fileId, const Blob& name, uint16_t size) {
    // A directory takes five condition bytes where the other headers have four, and its name
    // follows them directly, without a length of its own.
    const Blob header = Blob{kDirectory} + short2blob(size) + Blob{access_, access_, kNoOne, kNoOne, kNoOne} + name;
    Require(GetCardAccess().SendAPDU(WithId(kCreateFile, fileId), header), "error create DF", "TimeCOS::CreateDF");
}

void TimeCOS::Write_Key(uint8_t keyId, const Blob& record) {
    Blob header = hex2blob(kWriteKey);
    header[apdu::kP2] = keyId;
    Require(GetCardAccess().SendAPDU(header, record), "error Write Key", "TimeCOS::Write_Key");
}

void TimeCOS::EraseMF(uint16_t fileId) {
    Require(GetCardAccess().SendAPDU(WithId(kEraseDirectory, fileId)), "Erase DF failed", "TimeCOS::EraseMF");
}

void TimeCOS::ExternalAuthenticate(const Blob& key) {
    AuthenticateWithChallenge(GetCardAccess(), key, kCardKey, "TimeCOS::ExternalAuthenticate");
}

TokenProfileType TimeCOS::GetTokenProfileType() {
    // The last directory that the installer makes, or the other file that the token moves it to when it outgrows its
    // own.
    const uint16_t last = kDirectoryFiles[std::end(timecos_profile::kEmptyDirectories)[-1]];
    // Either of the two files is proof enough of a finished installation, so a token whose
    // directory has moved is still recognised.
    return ProfileMadeUpTo(SelectType::EF, {last, blob2short(pkcs15::OtherDirectoryFileId(short2blob(last)))});
}

void TimeCOS::Erase_Profile(const Blob& key) {
    // Locals are destroyed in reverse order, so the transaction ends before the lock is released.
    const Lock lock(InstallationLock());
    const TransactionGuard transaction(GetCardAccess());
    // Only a card that says it has no MF holds nothing to erase; one that fails the selection may hold a profile.
    const StatusWord found = GetCardAccess().SendAPDU(iso7816::kSelectMasterFile);
    if (found == sw::FileNotFound) return;
    Require(found, "error select file", "TimeCOS::Erase_Profile");
    try {
        ExternalAuthenticate(key);
    } catch (const SmartcardException& error) {
        // The MF of a new card has no key file yet, and one whose personalisation was cut short may have one without
        // the key: nothing guards it, and nothing could check the key.
        if (error.code() != sw::FileNotFound && error.code() != sw::ReferenceNotFound) throw;
    }
    // Reached after a successful authentication or one of the two tolerated statuses; any other
    // authentication failure has left the method by now, with the MF untouched.
    EraseMF(0x0000);
}

// Starts with the bytes that came with the last command, then asks for as many more as SW2
// announces: after 61 20 the next GET RESPONSE has Le 20. Each new status decides whether the loop
// goes on.
Blob TimeCOS::Transmit(StatusWord status, std::string_view what, std::string_view where) {
    ISCardAccess& card = GetCardAccess();
    Blob collected = card.GetResponse();
    while (sw::HasMoreData(status)) {
        const Blob command = hex2blob(iso7816::kGetResponse) + Blob{sw::SW2(status)};
        Blob part;
        status = card.SendCard(command, part);
        if (!sw::IsSuccessOrMoreData(status)) throw SmartcardException(what, where, status);
        collected += part;
    }
    return collected;
}

Blob TimeCOS::UsePrivateKey(uint8_t instruction, const Blob& data, const Blob& keyFile) {
    constexpr auto kWhere = "TimeCOS::ComputeDigitalSignature";
    constexpr auto kWhat = "Compute Digital Signature error";
    // Both bytes of the file id are indexed below, and the split further down covers at most 256
    // bytes, so other sizes are refused before anything is sent.
    if (keyFile.size() != 2 || data.size() > kLongBlock) throw SmartcardException(kWhat, kWhere);
    ISCardAccess& card = GetCardAccess();
    Blob header{0x80, instruction, keyFile[0], keyFile[1]};
    StatusWord status = 0;
    // Up to 255 bytes fit the one-byte Lc of a short command, so a 128-byte block of a 1024-bit
    // key goes out whole, with the full file id in P1 and P2.
    if (data.size() < kLongBlock) {
        status = card.SendAPDU(header, data, 0x00);
    } else {
        // A block of 256 bytes goes out in three commands. P1 now marks the chain instead of
        // carrying the high byte of the file id, so the key is named by P2 alone; that suits the
        // files 00nn that GenerateRSA fills.
        header[apdu::kP1] = kMorePartsFollow;
        Require(card.SendAPDU(header, data.slice(0, kFirstPart)), kWhat, kWhere);
        Require(card.SendAPDU(header, data.slice(kFirstPart, kSecondPart)), kWhat, kWhere);
        // Clearing the mark tells the card that this is the last part. It is also the command that
        // asks for the result, hence the Le that the two before it lack.
        header[apdu::kP1] = 0x00;
        status = card.SendAPDU(header, data.slice(kFirstPart + kSecondPart), 0x00);
    }
    if (!sw::IsSuccessOrMoreData(status)) throw SmartcardException(kWhat, kWhere, status);
    return Transmit(status, kWhat, kWhere);
}

Blob TimeCOS::ComputeDigitalSignature(const Blob& data, const Blob& keyFile) {
    return UsePrivateKey(kSignature, data, keyFile);
}

Blob TimeCOS::Decrypt(const Blob& data, const Blob& keyFile) {
    return UsePrivateKey(kDecryption, data, keyFile);
}

Blob TimeCOS::GenerateRSA(size_t bits, uint8_t keyNumber) {
    constexpr auto kWhere = "TimeCOS::GenerateRSA";
    constexpr auto kWhat = "Generate RSA Key Pair error";
    ISCardAccess& card = GetCardAccess();
    // The command texts end in a placeholder for Le, which is overwritten here together with P2,
    // the key number. The answer may come in pieces, so it passes through Transmit.
    const auto generate = [&](std::string_view text, uint8_t le) {
        Blob command = hex2blob(text);
        command[apdu::kP2] = keyNumber;
        command[apdu::kHeaderSize] = le;
        const StatusWord status = card.SendAPDU(command);
        if (!sw::IsSuccessOrMoreData(status)) throw SmartcardException(kWhat, kWhere, status);
        return Transmit(status, kWhat, kWhere);
    };
    if (bits == kShortKeyBits) return generate(kGenerateShort, 0x00);
    // The public key of 2048 bits has 263 bytes, 7 more than the 256 that Le 00 can ask for. The
    // same command is therefore sent twice, the second time with Le 07. The first answer is taken
    // in a statement of its own because the operands of + may be evaluated in either order, which
    // could swap the two commands.
    Blob publicKey = generate(kGenerateLong, 0x00);
    return publicKey + generate(kGenerateLong, kPublicKeyTail);
}

}  // namespace tul
