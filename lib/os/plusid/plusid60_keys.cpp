// RSA keys of the plusID device, and its private-key operation.

#include <exception>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"
#include "lib/os/plusid/plusid60_os.h"
#include "platform/clock.h"

namespace tul {
namespace {

// The strength codes serve three kinds of command: byte 9 of key generation, element 80 of both
// imported key templates, and the third byte of the GENERAL AUTHENTICATE headers below, where 06
// and 07 stand written out.
constexpr uint8_t kRSA1024 = 0x06;
constexpr uint8_t kRSA2048 = 0x07;
constexpr size_t kSmallKeyBits = PlusID60OS::kRSAKeySizes.min;
constexpr size_t kLargeKeyBits = PlusID60OS::kRSAKeySizes.max;
// Byte 3 takes the key reference and byte 9 the strength code; GenerateRSAKeyPair overwrites the
// FF in both places.
constexpr auto kGenerate = "004780ff05ac038001ff";
constexpr auto kReadPublicKey = "004781ff";
using iso7816::kCreateFile;
/// Public and private key files; the file id goes at bytes 7 and 8 of the FCP.
constexpr auto kPublicKeyFile =
    "62558201798302c0408a0101ab498c0a00a480a800b000cb008790008e0300478190008e03004780a008a4068301019501088703db0000a0"
    "08a4068301019501088c0200e4a010a406830100950108a406830101950108";
constexpr auto kPrivateKeyFile =
    "62568201798302c0608a0101ab4a8c0400a480a890008e03004780a008a4068301019501088703db0000a008a4068301019501088c020087"
    "a008a4068301019501088c0200e4a010a406830100950108a406830101950108";
constexpr size_t kFileIdAt = 7;
constexpr auto kPublicExponent = "010001";
constexpr int kPublicKeyAttempts = 10;
constexpr auto kRetryPause = std::chrono::milliseconds(1000);
/// GENERAL AUTHENTICATE: 7C { 82 00 (the answer), 81 block }.
constexpr auto kAuthenticate1024 = "008706FF887C81858200818180";
// The lengths are fixed for a 256-byte block: 0x0106 is 262, made of 82 00 (2 bytes), the header
// 81 82 01 00 (4) and the block (256). A block of another size would make them wrong, which is why
// Decipher checks the size first.
constexpr auto kAuthenticateBody2048 = "7C820106820081820100";
constexpr auto kAuthenticateChained = "108707FF";
constexpr auto kAuthenticateLast = "008707FF";
constexpr size_t kChainPiece = 255;

// Gives the RSA block length in bytes, 128 for a 1024-bit key and 256 for a 2048-bit one. Any
// other code throws, so both callers stop before a command goes out.
size_t BlockSize(uint8_t strength) {
    if (strength == kRSA1024) return kSmallKeyBits / 8;
    if (strength == kRSA2048) return kLargeKeyBits / 8;
    throw LogicalException("wrong algorithm selected", "PlusID60OS::ComputeDigitalSignature");
}

Blob KeyFileFCP(bool isPublic, uint16_t fileId) {
    Blob fcp = hex2blob(isPublic ? kPublicKeyFile : kPrivateKeyFile);
    fcp[kFileIdAt] = static_cast<uint8_t>(fileId >> 8);
    fcp[kFileIdAt + 1] = static_cast<uint8_t>(fileId);
    return fcp;
}

// Both callers run this before DeleteKeyFiles, so that a number out of range erases nothing.
void RequireKeyNumber(uint8_t number, std::string_view where) {
    if (number >= PlusID60OS::kKeyCount) throw SmartcardException("only keys 0x00-0x1F are supported", where);
}

/// The number of key n or of its private-key file.
uint16_t KeyNumber(uint16_t number) {
    // Callers may name a key either way: 3 stays 3, and kFirstPrivateKeyFile + 3 becomes 3 too. A
    // number outside the file range comes back unchanged, so ReadPublicKeyObj still has to test
    // the result.
    const bool isFile =
        number >= PlusID60OS::kFirstPrivateKeyFile && number < PlusID60OS::kFirstPrivateKeyFile + PlusID60OS::kKeyCount;
    return isFile ? static_cast<uint16_t>(number - PlusID60OS::kFirstPrivateKeyFile) : number;
}

}  // namespace

void PlusID60OS::SetKeyReference(uint16_t number) {
    // Key 5 is kept as 0x85, the same form that the generate and read commands carry in byte 3.
    // Decipher puts it into each of its headers.
    keyReference_ = static_cast<uint8_t>(KeyNumber(number) | 0x80);
}

// Decipher and ComputeDigitalSignature take the block size, and Decipher also the command form,
// from the code stored here, so it has to match the key in use. An unsupported size throws and
// leaves the earlier code in place.
uint8_t PlusID60OS::SetRSAKeyStrength(size_t bits) {
    if (bits == kSmallKeyBits) return keyStrength_ = kRSA1024;
    if (bits == kLargeKeyBits) return keyStrength_ = kRSA2048;
    throw LogicalException("RSA Algorithm not supported", "PlusID60OS::SelectRSAKeyStrength");
}

void PlusID60OS::CreateKeyFile(uint16_t fileId, bool isPublic, std::string_view error) {
    const StatusWord status = GetCardAccess().SendAPDU(hex2blob(kCreateFile), KeyFileFCP(isPublic, fileId));
    if (!sw::IsSuccess(status)) throw SmartcardException(error, "PlusID60OS::ImportRSAKeyPair", status);
    // ACTIVATE FILE carries no file id and acts on the file just created, so no other selection
    // may come between the two commands.
    ActivateFile();
}

void PlusID60OS::DeleteKeyFiles(uint8_t number) {
    // Each file has its own try, so that an absent public key file doesn't keep the private one
    // from being deleted.
    for (const uint16_t first : {kFirstPublicKeyFile, kFirstPrivateKeyFile}) {
        try {
            DeleteEF(static_cast<uint16_t>(first + number));
        } catch (const SmartcardException&) {
            // A key file that is not there needs no deleting; one that stays makes its CREATE FILE fail.
        }
    }
}

void PlusID60OS::GenerateRSAKeyPair(uint8_t number, size_t bits) {
    constexpr auto kWhere = "PlusID60OS::GenerateRSAKeyPair";
    // The arguments are checked before DeleteKeyFiles: a refused call leaves the old pair alone,
    // while a failure after that point has already cost it.
    if (bits != kSmallKeyBits && bits != kLargeKeyBits) {
        throw SmartcardException("only 1024/2048 bit keys are supported", kWhere);
    }
    RequireKeyNumber(number, kWhere);
    const uint8_t strength = bits == kSmallKeyBits ? kRSA1024 : kRSA2048;
    DeleteKeyFiles(number);
    // Both files are created and activated before the command that generates the pair. The
    // device's answer to that command is dropped; ReadPublicKeyObj fetches the public key later.
    CreateKeyFile(static_cast<uint16_t>(kFirstPublicKeyFile + number), true, "create public key file failed");
    CreateKeyFile(static_cast<uint16_t>(kFirstPrivateKeyFile + number), false, "create private key file failed");
    Blob command = hex2blob(kGenerate);
    command[3] = static_cast<uint8_t>(number | 0x80);
    command[9] = strength;
    StatusWord status = 0;
    SendDevice(command, status);
    if (!sw::IsSuccessOrMoreData(status)) throw SmartcardException("generating a RSA key pair failed", kWhere, status);
}

void PlusID60OS::ImportRSAKeyPair(uint8_t number, const RSAKeyParts& parts) {
    constexpr auto kWhere = "PlusID60OS::ImportRSAKeyPair";
    if (parts.modulusBits != kSmallKeyBits && parts.modulusBits != kLargeKeyBits) {
        throw SmartcardException("only 1024/2048 bit keys are supported", kWhere);
    }
    RequireKeyNumber(number, kWhere);
    // The comparison is on the bytes, so the exponent has to be exactly 01 00 01; the same number
    // with a leading zero is refused.
    if (parts.publicExponent != hex2blob(kPublicExponent)) {
        throw SmartcardException("the public key has to be 0x010001", kWhere);
    }
    const uint8_t strength = parts.modulusBits == kSmallKeyBits ? kRSA1024 : kRSA2048;
    DeleteKeyFiles(number);

    const auto publicFile = static_cast<uint16_t>(kFirstPublicKeyFile + number);
    CreateKeyFile(publicFile, true, "create public key file");
    // SetData selects the file itself and splits the template when needed: a 2048-bit modulus
    // alone is 256 bytes, more than the 255 of one command.
    SetData(publicFile, ber::Constructed(0x7F49, BERCoder(0x80, Blob{strength}),
                                         BERCoder(0x81, parts.UnsignedModulus()), BERCoder(0x82, parts.publicExponent))
                            .Export());
    const auto privateFile = static_cast<uint16_t>(kFirstPrivateKeyFile + number);
    CreateKeyFile(privateFile, false, "create private key file");
    // The private template holds the primes and the CRT values, not the private exponent. The tags
    // follow the order p, q, qInv, dP, dQ, so swapping two values would store a key that computes
    // wrongly.
    SetData(privateFile, ber::Constructed(0x7F48, BERCoder(0x80, Blob{strength}), BERCoder(0x92, parts.primeP),
                                          BERCoder(0x93, parts.primeQ), BERCoder(0x94, parts.qInv),
                                          BERCoder(0x95, parts.dP), BERCoder(0x96, parts.dQ))
                             .Export());
}

void PlusID60OS::ImportRSAKeyComponents(uint8_t number, const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    ImportRSAKeyPair(number, ComputeRSACRTParams(p, q, d, e));
}

// The private template is built from the two primes, so a key given without them can't be imported
// and this form always throws.
void PlusID60OS::ImportRSAKeyPairNoCRT() {
    throw SmartcardException("factoring of modulo required", "PlusID60OS::ImportRSAKeyPair");
}

Blob PlusID60OS::ReadPublicKeyObj(uint16_t number) {
    number = KeyNumber(number);
    if (number >= kKeyCount) {
        throw LogicalException("selected RSA key out of range", "Blob PlusID60OS::ReadPublicKeyObj");
    }
    Blob command = hex2blob(kReadPublicKey);
    command[3] = static_cast<uint8_t>(number | 0x80);
    StatusWord status = 0;
    std::exception_ptr failure;
    // Up to ten attempts with a second between them, so nine pauses at most. Refusals are
    // repeated, and so are exceptions, including those from an answer that can't be parsed.
    for (int attempt = 0; attempt < kPublicKeyAttempts; ++attempt) {
        if (attempt > 0) platform::Clock::Get().Sleep(kRetryPause);
        failure = nullptr;
        try {
            const Blob answer = SendDevice(command, status);
            if (sw::IsSuccess(status)) return RSAPublicKeyOfTemplate(answer);
        } catch (const Exception& error) {
            // The attempt ended in an exception, perhaps after a successful status; clearing it
            // keeps the final error from carrying that status.
            status = 0;
            // A device that is gone at the last attempt is told as that, not as a key that can't be read.
            if (IsDeviceFailure(error)) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
    throw SmartcardException("error reading public key file", "PlusID60OS::ReadPublicKeyObj", status);
}

Blob PlusID60OS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    constexpr auto kWhere = "PlusID60OS::ComputeDigitalSignature";
    Blob block;
    encoder.Read(block, 0);
    const size_t size = BlockSize(keyStrength_);
    if (block.size() > size) throw LogicalException("encoded length exceeds permitted length", kWhere);
    // The zeros go in front so that the block keeps its value as a number: a 127-byte encoding for
    // a 1024-bit key gets one zero byte. A full-length encoding gets none.
    block.insert(block.begin(), size - block.size(), 0x00);
    return ComputeDigitalSignature(block);
}

Blob PlusID60OS::Decipher(const Blob& block) {
    constexpr auto kWhere = "PlusID60OS::Decipher";
    const size_t size = BlockSize(keyStrength_);
    if (block.size() != size) throw LogicalException("wrong data size", kWhere);
    StatusWord status = 0;
    Blob answer;
    // BlockSize has already refused other codes, so the else branch is the 2048-bit case.
    if (keyStrength_ == kRSA1024) {
        Blob command = hex2blob(kAuthenticate1024) + block;
        command[3] = keyReference_;
        answer = SendDevice(command, status);
    } else {
        const Blob body = hex2blob(kAuthenticateBody2048) + block;
        size_t done = 0;
        // The 10-byte header and the 256-byte block make 266 bytes: one chained piece of 255 and a
        // last one of 11. The strict comparison leaves at least one byte for the last command,
        // which brings the answer.
        for (; body.size() - done > kChainPiece; done += kChainPiece) {
            Blob header = hex2blob(kAuthenticateChained);
            header[3] = keyReference_;
            const StatusWord chained = GetCardAccess().SendAPDU(header, body.slice(done, kChainPiece));
            if (!sw::IsSuccess(chained)) throw SmartcardException("chaining error", kWhere, chained);
        }
        Blob command = hex2blob(kAuthenticateLast);
        command[3] = keyReference_;
        const Blob rest = body.slice(done);
        answer = SendDevice(command + Blob{static_cast<uint8_t>(rest.size())} + rest, status);
    }
    if (!sw::IsSuccess(status)) throw SmartcardException("error while signing", kWhere, status);
    const BERCoder response = BERCoder::Decode(answer);
    // The answer is 7C { 82 result }, so the first child holds the result.
    return response[0].getValue();
}

}  // namespace tul
