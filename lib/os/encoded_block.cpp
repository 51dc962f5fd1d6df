#include "lib/os/encoded_block.h"

#include "lib/core/ber_coder.h"
#include "lib/crypto/emsa/emsa1.h"
#include "lib/crypto/emsa/pkcs1v1_5_emsa.h"

namespace tul {

Blob ReadFullLengthBlock(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    if (typeid(encoder) == typeid(PKCS1V1_5EMSA)) {
        if (block.front() != 0x00) block.insert(block.begin(), 0x00);
    } else if (typeid(encoder) == typeid(EMSA1)) {
        const auto size = static_cast<size_t>(encoder.GetParam(KeyParam::KeySize)) / 8 + 1;
        if (block.size() < size) block.insert(block.begin(), size - block.size(), 0x00);
    }
    return block;
}

Blob ReadDigestInfoBlock(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    if (dynamic_cast<PKCS1V1_5EMSA*>(&encoder) == nullptr) return block;
    for (size_t i = 1; i < block.size(); ++i) {
        if (block[i] == 0x00) return block.slice(i + 1, block.size() - i - 1);
    }
    return block;
}

Blob EncodePlainSignature(const Blob& signature) {
    const size_t half = signature.size() / 2;
    return ber::Sequence(ber::UnsignedInteger(signature.slice(0, half)), ber::UnsignedInteger(signature.slice(half)))
        .Export();
}

Blob EncodeRSAPublicKeySequence(const Blob& modulus, const Blob& exponent) {
    return ber::Sequence(BERCoder(tag::Integer, modulus), BERCoder(tag::Integer, exponent)).Export();
}

namespace {

Blob Positive(const Blob& number) {
    return !number.empty() && (number.front() & 0x80) ? Blob{0x00} + number : number;
}

}  // namespace

Blob RSAPublicKeyOfTemplate(const Blob& publicKeyTemplate) {
    constexpr uint8_t kModulusTag = 0x81;
    constexpr uint8_t kExponentTag = 0x82;
    const BERCoder key = BERCoder::Decode(publicKeyTemplate);
    Blob modulus;
    Blob exponent;
    for (const BERCoder& component : key) {
        if (component.isConstructed()) continue;
        if (component.getTag().FirstOctet() == kModulusTag) modulus = component.getValue();
        if (component.getTag().FirstOctet() == kExponentTag) exponent = component.getValue();
    }
    return EncodeRSAPublicKeySequence(Positive(modulus), Positive(exponent));
}

}  // namespace tul
