/*
 * Converts between the forms in which signature blocks, hashes and RSA public keys are passed
 * around: encoder output at full length or cut down to its DigestInfo, a bare SHA-1 hash, and DER
 * sequences. The functions share no state, and those that are handed an encoder only read it,
 * without writing or finalizing.
 */
#include "lib/os/encoded_block.h"

#include "lib/cards/encoding/digest_info.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/emsa1.h"
#include "lib/crypto/emsa/pkcs1v1_5_emsa.h"

namespace tul {

Blob ReadFullLengthBlock(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    // typeid matches the exact class only, so the block of a derived encoder is returned as read.
    if (typeid(encoder) == typeid(PKCS1V1_5EMSA)) {
        if (block.empty() || block.front() != 0x00) block.insert(block.begin(), 0x00);
    } else if (typeid(encoder) == typeid(EMSA1)) {
        // A KeySize of 1023 gives 1023 / 8 + 1 = 128 bytes; a shorter block gets zeros in front,
        // which leave its number unchanged.
        const auto size = static_cast<size_t>(encoder.GetParam(KeyParam::KeySize)) / 8 + 1;
        if (block.size() < size) block.insert(block.begin(), size - block.size(), 0x00);
    }
    return block;
}

Blob PKCS1SignatureBlock(const Blob& data, size_t bits) {
    PKCS1V1_5EMSA encoder;
    // The pass-through hash takes the data as the digest material.
    encoder.SetParam(KeyParam::Hash, "DummyHash");
    // One byte short of the modulus, which the leading 00 fills.
    encoder.Reset(bits - 8);
    encoder.Write(data);
    encoder.Finalize();
    Blob block;
    encoder.Read(block, 0);
    return Blob{0x00} + block;
}

Blob ReadDigestInfoBlock(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    if (dynamic_cast<PKCS1V1_5EMSA*>(&encoder) == nullptr) return block;
    // Starting at 1 skips a leading 00: in 00 01 FF FF 00 30 the zero at index 4 is the separator,
    // and the result begins with 30. A block without one is returned whole.
    for (size_t i = 1; i < block.size(); ++i) {
        if (block[i] == 0x00) return block.slice(i + 1, block.size() - i - 1);
    }
    return block;
}

Blob TakeDigestInfo(const Blob& block, std::string_view where) {
    // Unlike in ReadDigestInfoBlock, a missing separator is an error. The size check keeps begin()
    // + 1 within an empty block's range.
    const auto separator = block.size() > 1 ? std::find(block.begin() + 1, block.end(), 0x00) : block.end();
    if (separator == block.end()) throw SmartcardException("Sign error", where);
    return Blob(separator + 1, block.end());
}

Blob TakeSha1Hash(const Blob& data, std::string_view where) {
    constexpr size_t kSha1Size = 20;
    if (data.size() == kSha1Size) return data;
    // The hash stands last in a DigestInfo, so one made over a dummy hash supplies the prefix that
    // the data must match.
    const Blob digestInfo = MakeDigestInfo("SHA1", Blob(kSha1Size, 0x00));
    const size_t prefixSize = digestInfo.size() - kSha1Size;
    if (data.size() == digestInfo.size() && data.slice(0, prefixSize) == digestInfo.slice(0, prefixSize)) {
        return data.slice(prefixSize);
    }
    throw SmartcardException("Sign error", where);
}

Blob EncodePlainSignature(const Blob& signature) {
    // A 64-byte signature gives two numbers of 32 bytes.
    const size_t half = signature.size() / 2;
    return ber::Sequence(ber::UnsignedInteger(signature.slice(0, half)), ber::UnsignedInteger(signature.slice(half)))
        .Export();
}

// Both values are written as they come, so a number whose top bit is set needs its leading 00
// beforehand.
Blob EncodeRSAPublicKeySequence(const Blob& modulus, const Blob& exponent) {
    return ber::Sequence(BERCoder(tag::Integer, modulus), BERCoder(tag::Integer, exponent)).Export();
}

Blob RSAPublicKeyOfTemplate(const Blob& publicKeyTemplate) {
    constexpr uint8_t kModulusTag = 0x81;
    constexpr uint8_t kExponentTag = 0x82;
    const BERCoder key = BERCoder::Decode(publicKeyTemplate);
    Blob modulus;
    Blob exponent;
    // The components may come in either order; if a tag is repeated, the last one counts.
    for (const BERCoder& component : key) {
        if (component.isConstructed()) continue;
        if (component.getTag().FirstOctet() == kModulusTag) modulus = component.getValue();
        if (component.getTag().FirstOctet() == kExponentTag) exponent = component.getValue();
    }
    return EncodeRSAPublicKeySequence(unsigned2integer(modulus), unsigned2integer(exponent));
}

}  // namespace tul
