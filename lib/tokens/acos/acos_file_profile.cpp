/*
 * Reads RSA moduli and certificates from fixed card files and prepares the card's security
 * environment for a key. A public key goes from the modulus file through ReadEF and
 * AcosRSAPublicKey to DER, which PublicKeyIn decodes again into a key object. File selection ends
 * in AcosSelect, which hands back the bare status for its callers to judge.
 */
#include "lib/tokens/acos/acos_file_profile.h"
#include "lib/cards/device_failure.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/rsa_public_key.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/math/integer.h"
#include "lib/os/encoded_block.h"

namespace tul {
namespace {

// Counted from 0 in the decoded command: in 00 22 81 B8 03 84 01 FF the last byte is number 7, and
// the FF there gives way to the key number.
constexpr size_t kKeyNumberByte = 7;
const Blob kPublicExponent{0x01, 0x00, 0x01};

}  // namespace

std::string_view AcosRSAEnvironment(int32_t usage) {
    if (usage == key_usage::Sign) return "002241A4068401FF800101";
    if (usage == key_usage::Decrypt) return "002281b8038401FF";
    return {};
}

void SendAcosEnvironment(ISCardAccess& card, std::string_view hexTemplate, int32_t keyNumber, std::string_view where) {
    Blob command = hex2blob(hexTemplate);
    // The template must decode to at least eight bytes, so a caller has to refuse the empty one
    // that AcosRSAEnvironment gives for another usage.
    command[kKeyNumberByte] = static_cast<uint8_t>(keyNumber);
    Require(card.SendAPDU(command), "MSE failure", where);
}

Blob ACOSFileProfile::ReadEF(uint16_t fileId) {
    if (fileId == 0) return {};
    const Guard guard(*this);
    SelectDataPath();
    return os_.ReadBinary(fileId);
}

bool IsAcosPublicExponent(const Blob& exponent) {
    // Compared as numbers, so leading zeros don't matter: 00 01 00 01 equals 01 00 01.
    return Integer::FromOctetString(exponent) == Integer::FromOctetString(kPublicExponent);
}

Blob AcosRSAPublicKey(const Blob& modulus) {
    return EncodeRSAPublicKeySequence(unsigned2integer(modulus), kPublicExponent);
}

Blob ACOSFileProfile::ReadPublicKey(uint16_t fileId) {
    const Guard guard(*this);
    return AcosRSAPublicKey(ReadEF(fileId));
}

StatusWord AcosSelect(ISCardAccess& card, uint16_t fileId) {
    constexpr uint8_t kAnyLength = 0x00;
    return card.SendAPDU(hex2blob(iso7816::kSelectFile), short2blob(fileId), kAnyLength);
}

bool AcosSelects(ISCardAccess& card, uint16_t fileId, bool warningToo) {
    const StatusWord status = AcosSelect(card, fileId);
    ThrowCardFailure(status, "error select file", "ACOS::SelectFile");
    return status == sw::Ok || (warningToo && status == sw::OkAlternative);
}

Blob ACOSFileProfile::CertificateIn(const Blob& file) {
    // The zeros after a certificate belong to the file, and a signature may end in zeros too.
    if (file.empty() || file[0] == 0x00) return {};
    try {
        // With the header 30 82 03 E8 the content is 1000 bytes, so 1004 are kept of a file of
        // 2048.
        return file.slice(0, BERCoder::Decode(file).getEncodedSize());
    } catch (const Exception&) {
        // The file's bytes, read already, hold no certificate.
        return {};
    }
}

int32_t ACOSFileKey::GetParam(KeyParam id) const {
    if (id == KeyParam::DirectoryIndex) return index_;
    return TokenKey::GetParam(id);
}

IKey* ACOSFileKey::PublicKeyIn(uint16_t fileId) const {
    if (publicKey_) return publicKey_.get();
    return ReadOr(
        [&] {
            // Element 0 is the modulus and element 1 the exponent, the order in which
            // AcosRSAPublicKey writes them.
            const BERCoder key = BERCoder::Decode(GetFileProfile().ReadPublicKey(fileId));
            return KeepPublicKey(MakeRSAPublicKey(key[0].getValue(), key[1].getValue()));
        },
        [&] { return TokenKey::GetPublicKey(); });
}

}  // namespace tul
