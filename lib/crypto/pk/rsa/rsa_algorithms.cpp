/*
 * Runs RSA encryption, decryption, signing and verification as one modular power between a padding
 * or encoding step and a conversion to bytes. Encryption and signing go through TransformBlock,
 * which refuses a number outside the modulus, while decryption and verification test the range
 * themselves before they call Recover. The verifier recovers the signed block once and keeps it,
 * first to choose the hash and later to compare.
 */
#include "lib/crypto/pk/rsa/rsa_algorithms.h"

#include <typeinfo>

#include "lib/core/ber_coder.h"
#include "lib/crypto/emsa/pkcs1v1_5_emsa.h"
#include "lib/math/modulo.h"

namespace tul::pk {
namespace {

/// The hash that the DigestInfo in a PKCS#1 block names, or null.
const char* NamedHash(const Blob& block) {
    // The block is expected as 01, FF bytes, 00 and then the DigestInfo, so the first zero is the
    // separator. A leading zero byte would be mistaken for it.
    const auto separator = std::find(block.begin(), block.end(), 0x00);
    if (separator == block.end()) return nullptr;
    try {
        return PKCS1V1_5EMSA::GetNameFromOID(BERCoder::Decode({separator + 1, block.end()})[0][0].getValue());
    } catch (const Exception&) {
        // Only the block's bytes are decoded: one whose DigestInfo does not decode names no hash.
        return nullptr;
    }
}

}  // namespace

Integer RSA::rsaep(const ModuloRing& ring, const Integer& exponent, const Integer& m) {
    if (m.IsNegative() || m >= ring->GetModulus()) {
        throw LogicalException("Message representation out of range", "RSA::rsaep");
    }
    return rsadp(ring, exponent, m);
}

Integer RSA::rsadp(const ModuloRing& ring, const Integer& exponent, const Integer& c) {
    return Modulo(ring, c).Power(exponent).GetValue();
}

Blob RSA::TransformBlock(const Blob& block) const {
    return rsaep(ring_, exponent_, Integer::FromOctetString(block)).GetOctetString(ModulusLength());
}

RSAESv1_5EncAlg::RSAESv1_5EncAlg(ModuloRing ring, Integer e, std::unique_ptr<IPadding> padding)
    : RSA(std::move(ring), std::move(e)), PKCiphAlg(ModulusLength()), padding_(std::move(padding)) {}

Blob RSAESv1_5EncAlg::finalizeImpl(const Blob& message) {
    Blob block = message;
    // The modulus fills ModulusLength() bytes with a top byte other than zero, so a block one byte
    // shorter is below it and passes the check in rsaep. For a modulus of 256 bytes, the block has
    // 255.
    padding_->Pad(block, ModulusLength() - 1);
    return TransformBlock(block);
}

RSAESv1_5DecAlg::RSAESv1_5DecAlg(ModuloRing ring, Integer d, std::unique_ptr<IPadding> padding)
    : RSA(std::move(ring), std::move(d)), PKCiphAlg(ModulusLength()), padding_(std::move(padding)) {}

Blob RSAESv1_5DecAlg::finalizeImpl(const Blob& ciphertext) {
    const Integer c = Integer::FromOctetString(ciphertext);
    // c + n would decipher to the same block. It fails as a bad block does, so that no one learns more from it.
    if (c >= Modulus()) throw PaddingException("decoding error", "RSAESv1_5DecAlg::finalizeImpl");
    Blob block = Recover(c).GetOctetString(ModulusLength());
    padding_->Unpad(block);
    return block;
}

RSASSAv1_5SignAlg::RSASSAv1_5SignAlg(ModuloRing ring, Integer d, std::unique_ptr<IEMSAAlg> encoder)
    : RSA(std::move(ring), std::move(d)), Signer(std::move(encoder)) {
    Encoder().SetParam(KeyParam::Modulus, Modulus().Export());
}

RSASSAv1_5VerAlg::RSASSAv1_5VerAlg(ModuloRing ring, Integer e, Blob signature, std::unique_ptr<IEMSAAlg> encoder)
    : RSA(std::move(ring), std::move(e)), Verifier(std::move(encoder)), signature_(std::move(signature)) {
    Encoder().SetParam(KeyParam::Modulus, Modulus().Export());
    Encoder().SetParam(KeyParam::Verifying, 1);
    // The hash must be chosen before the message is written, and ReceivedBlock asks the encoder
    // for its length, so this comes last in the constructor.
    AdoptHash();
}

void RSASSAv1_5VerAlg::AdoptHash() {
    IEMSAAlg& encoder = Encoder();
    // The exact type is compared, so a class derived from PKCS1V1_5EMSA keeps its hash.
    if (typeid(encoder) != typeid(PKCS1V1_5EMSA) || encoder.GetTextParam(KeyParam::Hash) != "SHA1") return;
    if (const char* hash = NamedHash(ReceivedBlock())) encoder.SetParam(KeyParam::Hash, hash);
}

const Blob& RSASSAv1_5VerAlg::ReceivedBlock() {
    if (received_) return *received_;
    const Integer s = Integer::FromOctetString(signature_);
    // Leading zeros can keep the number of an overlong signature below the modulus, so the size is
    // tested as well. An empty block is stored too, and the test is not repeated.
    if (signature_.size() > ModulusLength() || s >= Modulus()) return received_.emplace();
    const Integer m = Recover(s);
    const auto length = static_cast<size_t>(Encoder().GetParam(KeyParam::EncodedLength));
    // A shorter number gets leading zeros up to the encoded length.
    return received_.emplace(m.ByteLength() <= length ? m.GetOctetString(length) : Blob());
}

bool RSASSAv1_5VerAlg::Verify(const Blob& encoded) {
    const Blob& received = ReceivedBlock();
    SetOutput(received);
    // An empty block means there is none, and the encoder is not asked about it.
    return !received.empty() && Encoder().Verify(encoded, received);
}

}  // namespace tul::pk
