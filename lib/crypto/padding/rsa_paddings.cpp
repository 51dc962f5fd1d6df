/*
 * Implements three paddings for RSA, two with random bytes and one with zeros alone. Pad puts a
 * prefix before the message, and Unpad finds the message's start again in a block as long as the
 * modulus. The random paddings build the prefix apart and insert it last, so a message that is too
 * long or a failing generator leaves the data unchanged.
 */
#include "lib/crypto/padding/rsa_paddings.h"

#include <algorithm>

namespace tul {
namespace {

constexpr size_t kMinRandomBytes = 8;
/// What both random paddings put before the message at least: a header, the random bytes and a separator.
constexpr size_t kMinPrefixSize = kMinRandomBytes + 2;

constexpr uint8_t kEncryptionBlockType = 0x02;
constexpr uint8_t kIsoHeader = 0x60, kIsoSeparator = 0x01, kIsoTrailer = 0xBC;

// Gives the length that fills the block, at least 10. For a modulus of 128 bytes, blockSize is
// 127, so a message may have up to 117 bytes, and one of 20 gets a prefix of 107. The test adds
// rather than subtracts, since an unsigned difference would wrap for small blocks.
size_t PrefixSize(const Blob& message, size_t blockSize, const char* where) {
    if (message.size() + kMinPrefixSize > blockSize) throw PaddingException("message too long", where);
    return blockSize - message.size();
}

// A short read counts as a failure; otherwise part of the filling would stay zero.
void Draw(IAlgorithm& generator, std::span<uint8_t> bytes, const char* where) {
    if (generator.Read(bytes.data(), bytes.size()) != bytes.size()) throw PaddingException("no random bytes", where);
}

}  // namespace

void PKCS1V1_5EMEPad::Pad(Blob& data, size_t blockSize) {
    constexpr auto kWhere = "PKCS1V1_5EMEPad::Pad";
    IAlgorithm& generator = GetRNG();
    Blob prefix(PrefixSize(data, blockSize, kWhere));
    prefix.front() = kEncryptionBlockType;
    // The first byte is the block type, and the last stays zero as the separator.
    const std::span<uint8_t> filling(prefix.begin() + 1, prefix.end() - 1);
    Draw(generator, filling, kWhere);
    // A zero in the filling would be taken for the separator by Unpad, so each one is drawn again
    // until it differs.
    for (uint8_t& byte : filling) {
        while (byte == 0) Draw(generator, {&byte, 1}, kWhere);
    }
    data.insert(data.begin(), prefix);
}

size_t PKCS1V1_5EMEPad::Unpad(Blob& data) const {
    // One pass without a branch on the bytes, and one error for every flaw: which check failed is worth a private key
    // to someone who can have chosen blocks deciphered.
    constexpr size_t kHeaderSize = 2;
    size_t separator = 0;
    // The index is added at the first zero byte only, as `separator` is no longer 0 after that. It
    // stays 0 if there is none.
    for (size_t i = kHeaderSize; i < data.size(); ++i) separator += i * ((separator == 0) & (data[i] == 0));
    // The size is tested first, which keeps the two reads within the data. data[0] is the leading
    // zero of the modulus-sized block, which Pad does not write.
    const bool header = data.size() > kMinPrefixSize && (data[0] | (data[1] ^ kEncryptionBlockType)) == 0;
    // The separator must be at index 10 or later, after two header bytes and eight random ones;
    // this also refuses a block without a separator.
    if (!header | (separator < kHeaderSize + kMinRandomBytes)) {
        throw PaddingException("decoding error", "PKCS1V1_5EMEPad::Unpad");
    }
    data.erase(data.begin(), data.begin() + separator + 1);
    return data.size();
}

// A message of 20 bytes with a blockSize of 127 becomes 60, 97 zeros, 01, eight random bytes, the
// message and BC. The trailer brings the result to 128 bytes, one more than blockSize.
void ISO9796Pad::Pad(Blob& data, size_t blockSize) {
    constexpr auto kWhere = "ISO9796Pad::Pad";
    IAlgorithm& generator = GetRNG();
    Blob prefix(PrefixSize(data, blockSize, kWhere));
    prefix.front() = kIsoHeader;
    prefix[prefix.size() - kMinRandomBytes - 1] = kIsoSeparator;
    Draw(generator, std::span(prefix).last(kMinRandomBytes), kWhere);
    data.insert(data.begin(), prefix);
    data.push_back(kIsoTrailer);
}

size_t ISO9796Pad::Unpad(Blob& data) const {
    // The first 01 is the separator, because Pad leaves only the header and zeros before it;
    // random bytes and message may contain 01 freely.
    const auto separator = static_cast<size_t>(std::find(data.begin(), data.end(), kIsoSeparator) - data.begin());
    const size_t prefixSize = separator + 1 + kMinRandomBytes;
    // Without a separator, prefixSize exceeds the data's size. Empty data fails this first test
    // too, so front() is not reached.
    if (prefixSize >= data.size() || data.front() != kIsoHeader) {
        throw PaddingException("decoding error", "ISO9796Pad::Unpad");
    }
    data.pop_back();
    data.erase(data.begin(), data.begin() + prefixSize);
    return data.size();
}

// Fills with zeros in front up to the modulus size; a message already that long gets none.
void X509Pad::Pad(Blob& data, size_t blockSize) {
    const size_t modulusSize = blockSize + 1;
    if (data.size() > modulusSize) throw PaddingException("message too long", "X509Pad::Pad");
    data.insert(data.begin(), modulusSize - data.size(), 0);
}

// Strips every leading zero, so the message's own are not told from the filling, and a block of
// zeros comes back empty.
size_t X509Pad::Unpad(Blob& data) const {
    data.erase(data.begin(), std::find_if(data.begin(), data.end(), [](uint8_t byte) { return byte != 0; }));
    return data.size();
}

}  // namespace tul
