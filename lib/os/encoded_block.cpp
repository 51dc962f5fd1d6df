#include "lib/os/encoded_block.h"

#include <typeinfo>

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

Blob EncodeRSAPublicKeySequence(const Blob& modulus, const Blob& exponent) {
    return ber::Sequence(BERCoder(tag::Integer, modulus), BERCoder(tag::Integer, exponent)).Export();
}

}  // namespace tul
