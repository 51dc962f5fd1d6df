/*
 * Signs with a card key, and reads a serial number or a certificate from card files. A key whose
 * own usage is Sign takes the base class's path in SignData; for any other key an MSE prepares the
 * card, which then deciphers the encoded block. ManageSecurityEnvironment selects the key's
 * application before anything else, so the key reference is looked up in the right place. The two
 * file helpers need no key, and answer content that is too short or no certificate with an empty
 * Blob.
 */
#include "lib/tokens/netkey/tcos_key.h"

#include "lib/cards/os/piece_reads.h"
#include "lib/cards/token/scard_token.h"
#include "lib/core/ber_coder.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/tcos/tcos2.h"
#include "lib/tokens/netkey/netkey_layout.h"

namespace tul {
namespace {

// The last two bytes, 84 01, announce a value of one byte, which GetKeyReference supplies. The
// length 06 already counts it: 80 01 10 84 01 and the reference.
constexpr auto kConfidentialityEnvironment = "0022c1b8068001108401";
constexpr uint8_t kAnyLength = 0x00;
constexpr uint32_t kObjectIdentifier = 0x06;

std::string Where(std::string_view keyClass, std::string_view operation) {
    return std::string(keyClass) + "::" + std::string(operation);
}

}  // namespace

// The key keeps a view of keyClass, not a copy, so the characters must outlive the key and its
// copies, as those of a string literal do.
TcosKey::TcosKey(SCardToken& token, int32_t usage, uint8_t reference, Blob application, std::string_view keyClass)
    : TokenKey(token, usage, reference), application_(std::move(application)), keyClass_(keyClass) {}

void TcosKey::ManageSecurityEnvironment(int32_t usage) {
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    GetCardOS().SelectApp(application_);
    // Both the request and the key must be for signing. A pure signing key asked for another usage
    // still gets the MSE.
    if (usage == key_usage::Sign && IsPureSigningKey()) return;

    const StatusWord status = card.SendAPDU(hex2blob(kConfidentialityEnvironment) + GetKeyReference());
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("MSE failure", Where(keyClass_, "ManageSecurityEnvironment"), status);
    }
}

Blob TcosKey::SignData(IEMSAAlg& encoder) {
    if (IsPureSigningKey()) return TokenKey::SignData(encoder);
    return SignByDeciphering(encoder);
}

Blob TcosKey::SignByDeciphering(IEMSAAlg& encoder) {
    ISCardAccess& card = token_.GetCardAccess();
    const TransactionGuard transaction(card);
    // The guard above spans the MSE and the decipher command. The guard inside this call ends with
    // it, and alone would let another program change the environment in between.
    ManageSecurityEnvironment(key_usage::Sign);

    Blob block;
    encoder.Read(block, 0);
    // A block 01 FF ... becomes 00 01 FF ..., one that starts with 00 stays as it is, and an empty
    // one becomes the single byte 00.
    if (block.empty() || block.front() != 0x00) block.insert(block.begin(), 0x00);

    const Blob header = hex2blob(TCOS2::kDecipher);
    StatusWord status = card.SendAPDU(header, block, kAnyLength);
    // The PIN is sent only when the card asks for it, and the command is repeated once; a second
    // refusal ends in the exception below.
    if (status == sw::SecurityNotSatisfied) {
        VerifyPIN(pinValue_);
        status = card.SendAPDU(header, block, kAnyLength);
    }
    if (!sw::IsSuccess(status)) throw SmartcardException("sign failure", Where(keyClass_, "SignData"), status);
    return card.GetResponse();
}

Blob ReadTcosSerialNumber(ISCardOS& os) {
    const Blob path = short2blob(netkey::kMasterFile) + short2blob(netkey::kCardDataFile);
    constexpr size_t kHeaderSize = 2;
    constexpr size_t kLongestFile = kHeaderSize + UINT8_MAX;
    // Only as far as the serial number goes: a card may answer every block of a file without size in full.
    const size_t size = DataSizeIn(os.SelectFile(SelectType::EF, path));
    // With a length byte of 0A, reading may stop at 2 + 10 = 12 bytes. The first size test keeps
    // content[1] within the bytes read so far.
    const Blob file = ReadFromStart(
        os.GetCardAccess(), size > 0 ? std::min(size, kLongestFile) : kLongestFile,
        [](ByteView content) { return content.size() >= kHeaderSize && content.size() >= kHeaderSize + content[1]; });
    if (file.size() < kHeaderSize) return {};
    return file.slice(kHeaderSize, std::min<size_t>(file[1], file.size() - kHeaderSize));
}

Blob CertificateOfFile(const Blob& content) {
    try {
        BERCoder element;
        const size_t end = element.Import(content);
        Blob der = content.slice(0, end);
        // A plain certificate is a SEQUENCE too, but its first element is another SEQUENCE and no
        // OID, so it is not unwrapped.
        if (element.isConstructed() && element.getSize() > 1 && element[0].getTag() == MultiTag(kObjectIdentifier)) {
            der = element[1].Export();
        }
        // Built only to see whether it throws.
        const Certificate parsed("X509", der);
        return der;
    } catch (const Exception&) {
        // The file's bytes, read already, hold no certificate.
        return {};
    }
}

}  // namespace tul
