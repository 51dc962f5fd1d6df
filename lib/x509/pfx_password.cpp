/*
 * Turns a password into keys by the PKCS#12 derivation with SHA-1, and uses them to decrypt
 * contents or to check a MAC. Decrypt and verifyMac read the salt and the iteration count from the
 * file's structures by position, so Uses or IsSha1Mac has to have accepted the structure first.
 * Both go through deriveKey, where the purpose byte makes the key, the IV and the MAC key differ
 * although password and salt are the same.
 */
#include "lib/x509/pfx_password.h"

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/core/hash.h"
#include "lib/core/key.h"
#include "lib/core/text.h"

namespace tul {
namespace {

constexpr char kSha1Oid[] = "1.3.14.3.2.26";
constexpr size_t kHashBlockSize = 64;
constexpr size_t kMacKeySize = 20;
constexpr size_t kIvSize = 8;
/// Far above what any program writes, and still only seconds of work. A damaged count could take an hour.
constexpr int32_t kMostIterations = 10'000'000;

int32_t IterationCount(const BERCoder& integer) {
    const Blob& octets = integer.getValue();
    const bool hasSignOctet = octets.size() == sizeof(int32_t) + 1 && octets.front() == 0;
    // A first octet of 0x80 or more means a negative INTEGER. The octets 08 00 pass and give 2048.
    if (octets.empty() || octets.front() >= 0x80 || (octets.size() > sizeof(int32_t) && !hasSignOctet)) {
        throw LogicalException("bad iteration count", "Pfx::Pfx");
    }
    const auto count = static_cast<int32_t>(blob2long(octets.slice(hasSignOctet)));
    if (count > kMostIterations) throw LogicalException("bad iteration count", "Pfx::Pfx");
    return count;
}

/// Repeats the bytes up to the end of the last hash block that they reach into.
Blob FillBlocks(const Blob& bytes) {
    // Rounds up to whole blocks: 8 bytes fill 64, and 65 bytes fill 128. No bytes give no blocks,
    // so the modulo below never divides by zero.
    Blob blocks((bytes.size() + kHashBlockSize - 1) / kHashBlockSize * kHashBlockSize);
    for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = bytes[i % bytes.size()];
    return blocks;
}

/// Adds addend + 1 to each block, as big-endian numbers of the block's size.
void AddToEachBlock(Blob& blocks, const Blob& addend) {
    for (size_t start = 0; start < blocks.size(); start += kHashBlockSize) {
        // Starting at 1 supplies the "+ 1". The loop runs from the last byte, which is the lowest:
        // 0xFF + 0x01 + 1 = 0x101 stores 0x01 and carries 1. A carry out of the first byte is
        // dropped.
        unsigned carry = 1;
        for (size_t i = kHashBlockSize; i-- > 0; carry >>= 8) {
            carry += blocks[start + i] + addend[i];
            blocks[start + i] = static_cast<uint8_t>(carry);
        }
    }
}

}  // namespace

PfxPassword::PfxPassword(std::string_view utf8) {
    std::u16string wide;
    // UTF-16 never needs more units than UTF-8 has bytes, so this capacity is enough.
    wide.reserve(utf8.size());  // Growing would leave copies behind.
    Utf8ToWide(utf8, wide);
    for (const char16_t unit : wide) password_ += short2blob(unit);
    // The terminator is hashed too: an empty password becomes two zero bytes, not an empty input.
    password_ += short2blob(0);
    Wipe(wide.data(), wide.size() * sizeof(char16_t));
}

Blob PfxPassword::deriveKey(const Blob& salt, int32_t iterations, Purpose purpose, size_t size) const {
    const auto sha1 = HashReg::CreateHashAlg("SHA1");
    const Blob diversifier(kHashBlockSize, static_cast<uint8_t>(purpose));
    Blob input = FillBlocks(salt) + FillBlocks(password_);
    Blob derived;
    // Each pass yields the 20 bytes of a digest: a 24-byte TripleDES key takes two passes and
    // drops the last 16 bytes, a 5-byte RC2 key takes one. The input changes between passes, or
    // the second digest would equal the first.
    while (derived.size() < size) {
        Blob digest = diversifier + input;
        // At least one round is run, or the unhashed input itself would become key material.
        for (int32_t round = 0; round < std::max(iterations, 1); ++round) {
            sha1->Reset();
            digest = sha1->Process(digest);
        }
        derived += digest;
        AddToEachBlock(input, FillBlocks(digest));
    }
    derived.resize(size);
    return derived;
}

bool PfxPassword::Uses(const BERCoder& algorithm, const Scheme& scheme) {
    if (algorithm.getSize() != 2 || algorithm[0].getValue() != AsnUtil::encode_oid(scheme.oid)) return false;
    const BERCoder& parameters = algorithm[1];
    return parameters.getTag() == tag::Sequence && parameters.getSize() == 2 &&
           parameters[0].getTag() == tag::OctetString && parameters[1].getTag() == tag::Integer;
}

Blob PfxPassword::Decrypt(const BERCoder& algorithm, const Scheme& scheme, const Blob& ciphertext) const {
    const Blob& salt = algorithm[1][0].getValue();
    const int32_t iterations = IterationCount(algorithm[1][1]);

    Key key("BlockCipher");
    key.SetParam(KeyParam::Cipher, scheme.cipher);
    key.SetParam(KeyParam::Mode, "CBC");
    key.SetParam(KeyParam::RawKey, deriveKey(salt, iterations, Purpose::Key, scheme.keySize));
    if (scheme.cipher == std::string_view("RC2")) {
        // RC2 has an effective key length as a parameter of its own, apart from the length of the
        // raw key.
        key.SetParam(KeyParam::EffectiveKeyLength, static_cast<int32_t>(scheme.keySize));
    }
    // The mode takes the first block as its IV.
    const Blob iv = deriveKey(salt, iterations, Purpose::IV, kIvSize);
    return Algorithm(key, AlgorithmMode::Decrypt).Process(iv + ciphertext);
}

bool PfxPassword::IsSha1Mac(const BERCoder& macData) {
    if (macData.getTag() != tag::Sequence) return false;
    const BERCoder& digestInfo = macData[0];
    return digestInfo.getTag() == tag::Sequence && macData[1].getTag() == tag::OctetString &&
           digestInfo[0].getTag() == tag::Sequence && digestInfo[0][0].getValue() == AsnUtil::encode_oid(kSha1Oid);
}

bool PfxPassword::verifyMac(const BERCoder& macData, const Blob& content) const {
    if (macData.getSize() > 3) throw ASN1Exception("bad MacData", "Pfx::verifyMac");
    // The count is optional in MacData and is 1 when left out.
    const int32_t iterations = macData.getSize() == 3 ? IterationCount(macData[2]) : 1;

    Key key("HashMAC");
    key.SetParam(KeyParam::Hash, "SHA1");
    key.SetParam(KeyParam::RawKey, deriveKey(macData[1].getValue(), iterations, Purpose::Mac, kMacKeySize));
    return ConstantTimeEqual(Algorithm(key, AlgorithmMode::MAC).Process(content), macData[0][1].getValue());
}

}  // namespace tul
