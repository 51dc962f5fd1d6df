/*
 * Wraps a stream cipher and a derivator as a key, and hands clones of the cipher to the algorithms
 * it creates. The cipher holds the key bytes, so exporting the cipher component exports the
 * secret.
 */
#include "lib/crypto/secret/stream_cipher_key.h"

#include "lib/crypto/stream/stream_alg.h"

namespace tul {
namespace {

constexpr SecretKeyType kType{"StreamCipherKey", CreateStreamCipherKey, SecretKeyType::Family::Cipher};

}  // namespace

StreamCipherKey::StreamCipherKey() : BasicSecretKey(kType) {}

std::unique_ptr<IKey> StreamCipherKey::Clone() const {
    // The implicit copy constructor clones the components, and CloneKey turns an Exception from it
    // into an InvalidKeyException.
    return CloneKey<InvalidKeyException>(*this, "wrong key");
}

void StreamCipherKey::Import(const Blob& encoded) {
    // All five fields are required; the structure is checked before anything is replaced.
    const BERCoder fields =
        type_.ImportFields(encoded, {tag::IA5String, tag::OctetString, tag::IA5String, tag::OctetString, tag::Integer});
    SetParam(KeyParam::Cipher, fields[0].getValue());
    // Goes to the cipher that the line above has just installed.
    cipher_->Import(fields[1].getValue());
    SetParam(KeyParam::Derivator, fields[2].getValue());
    GetDerivator().Import(fields[3].getValue());
    keySize_ = type_.ImportKeySize(fields[4]);
}

Blob StreamCipherKey::Export(KeyExportType type) const {
    type_.RequireSecretExport(type);
    BERCoder fields(tag::Sequence);
    ExportComponent(fields, KeyParam::Cipher, cipher_->Export());
    ExportComponent(fields, KeyParam::Derivator, GetDerivator().Export());
    fields.append(ber::Integer(static_cast<int32_t>(keySize_)));
    return ExportFields(*this, std::move(fields));
}

void StreamCipherKey::SetParam(KeyParam id, std::string_view text) {
    if (id == KeyParam::Cipher) return cipher_.SetByName(text);
    BasicSecretKey::SetParam(id, text);
}

void StreamCipherKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Cipher) return value.assign(AsBytes(cipher_.Name()));
    BasicSecretKey::GetParam(id, value);
}

std::unique_ptr<IAlgorithm> StreamCipherKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode != AlgorithmMode::Encrypt && mode != AlgorithmMode::Decrypt) type_.RefuseMode();
    // Both modes get the same algorithm, because XOR with the keystream undoes itself. The clone
    // advances on its own and leaves the key's cipher where it was.
    return tulnew<StreamAlg>(cipher_->Clone());
}

std::unique_ptr<IKey> CreateStreamCipherKey() {
    return tulnew<StreamCipherKey>();
}

}  // namespace tul
