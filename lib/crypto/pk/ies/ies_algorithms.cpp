/*
 * Encrypts by masking a message with agreed key material and adding a MAC over the masked bytes.
 * Both directions get the material through AgreeWith and the tag through Authenticate, so they
 * must pass the same bytes to each. Decryption rebuilds the sender's key from the first field, and
 * checks the form, the length and the MAC before it unmasks.
 */
#include "lib/crypto/pk/ies/ies_algorithms.h"

#include "lib/core/ber_coder.h"
#include "lib/crypto/kdf/derivator.h"
#include "lib/crypto/mac/cbc_mac_key.h"

namespace tul::pk {
namespace {

// kFieldCount must stay last, since the decoder compares the number of elements with it.
enum Field : size_t { kSender, kMasked, kTag, kFieldCount };

Blob Xor(Blob data, const Blob& keyMaterial) {
    // The loop runs over the data alone, so the caller must first make sure that the key material
    // is at least as long.
    for (size_t i = 0; i < data.size(); ++i) data[i] ^= keyMaterial[i];
    return data;
}

/// The longest end of the key material that the cipher takes as a key.
Blob CipherKeyFrom(const Blob& keyMaterial, const IBlockCipher& cipher, const char* where) {
    size_t size = cipher.GetMinKeySize();
    if (keyMaterial.size() < size) throw AlgorithmException("Bad mac key size", where);
    // Steps up through the cipher's sizes while the next still fits. With sizes 16, 24 and 32,
    // material of 28 bytes gives a 24-byte key, bytes 4 to 27; material of 20 bytes gives 16,
    // bytes 4 to 19.
    while (size < cipher.GetMaxKeySize() && cipher.GetNextKeySize(size) <= keyMaterial.size()) {
        size = cipher.GetNextKeySize(size);
    }
    return keyMaterial.slice(keyMaterial.size() - size);
}

}  // namespace

IESAlg::IESAlg(const IAgreementKey& agreement, const IMACKey& mac, size_t inputLimit)
    : PKCiphAlg(inputLimit), agreement_(agreement.Clone()), mac_(mac.Clone()) {}

Blob IESAlg::AgreeWith(const Blob& peer) {
    // Derive returns nothing: the result stays in the agreement key and is read back as its Secret
    // export.
    agreement_->Derive(peer, {});
    return agreement_->Export(KeyExportType::Secret);
}

Blob IESAlg::Authenticate(const Blob& data, Blob keyMaterial, const char* where) {
    // A CBC-MAC key must have a size that its block cipher takes, so the material is cut to fit;
    // any other MAC gets all of it.
    if (const auto* cbc = dynamic_cast<const CBCMACKey*>(mac_.get())) {
        keyMaterial = CipherKeyFrom(keyMaterial, cbc->GetBlockCipher(), where);
    }
    mac_->SetParam(KeyParam::RawKey, keyMaterial);
    return mac_->CreateAlgorithm(AlgorithmMode::MAC)->Process(data);
}

IESEncAlg::IESEncAlg(const IAgreementKey& agreement, const IMACKey& mac, Blob recipient)
    : IESAlg(agreement, mac, agreement.GetDerivator().GetOutputSize()), recipient_(std::move(recipient)) {}

Blob IESEncAlg::finalizeImpl(const Blob& message) {
    constexpr char kWhere[] = "IESEncAlg::computeBlock";
    const Blob keyMaterial = AgreeWith(recipient_);
    if (keyMaterial.size() < message.size()) throw AlgorithmException("Bad size", kWhere);
    const Blob masked = Xor(message, keyMaterial);
    return ber::Sequence(ber::OctetString(Agreement().GetBlobParam(KeyParam::PublicKey)), ber::OctetString(masked),
                         ber::OctetString(Authenticate(masked, keyMaterial, kWhere)))
        .Export();
}

Blob IESDecAlg::finalizeImpl(const Blob& ciphertext) {
    constexpr char kWhere[] = "IESDecAlg::computeBlock";
    const auto requireFormat = [&](bool condition) {
        if (!condition) throw LogicalException("wrong format", kWhere);
    };
    const BERCoder fields = BERCoder::Decode(ciphertext);
    requireFormat(fields.getTag() == tag::Sequence && fields.getSize() == kFieldCount);
    for (const BERCoder& field : fields) requireFormat(field.getTag() == tag::OctetString);

    // The sender's key has our domain.
    const auto sender = Agreement().Clone();
    // Set on a clone, because the key in agreement_ must keep its own values for the derivation
    // that follows.
    sender->SetParam(KeyParam::PublicKey, fields[kSender].getValue());
    const Blob keyMaterial = AgreeWith(sender->Export(KeyExportType::Public));

    const Blob& masked = fields[kMasked].getValue();
    // Keeps the indexes in Xor within the key material.
    requireFormat(masked.size() <= keyMaterial.size());
    // The tag covers the masked bytes, so it is checked before anything is unmasked, and a wrong
    // tag yields no plaintext.
    if (!ConstantTimeEqual(Authenticate(masked, keyMaterial, kWhere), fields[kTag].getValue())) {
        throw LogicalException("invalid MAC", kWhere);
    }
    return Xor(masked, keyMaterial);
}

}  // namespace tul::pk
