/*
 * Implements the key for HashMAC: it holds the key bytes and a configurable hash, and leaves the
 * derivator and other parameters to BasicSecretKey. Import and Export must agree on one sequence
 * of fields. CreateAlgorithm gives the MAC a clone of the hash, so running it does not disturb the
 * key.
 */
#include "lib/crypto/mac/hash_mac_key.h"

#include "lib/crypto/mac/hash_mac.h"

namespace tul {
namespace {

constexpr SecretKeyType kType{"HashMACKey", CreateHashMACKey, SecretKeyType::Family::MAC, /*defaultKeySize=*/20};

}  // namespace

HashMACKey::HashMACKey() : BasicSecretKey(kType) {}

std::unique_ptr<IKey> HashMACKey::Clone() const {
    return CloneKey<KeyException>(*this, "constructor failed");
}

void HashMACKey::Import(const Blob& encoded) {
    // The five fields are the key bytes, then name and settings of the hash, then name and
    // settings of the derivator.
    const BERCoder fields = type_.ImportFields(
        encoded, {tag::OctetString, tag::IA5String, tag::OctetString, tag::IA5String, tag::OctetString});
    key_ = fields[0].getValue();
    // Selects the hash before its settings are imported; the other way round they would go to the
    // hash being replaced. The same holds for the derivator below.
    SetParam(KeyParam::Hash, fields[1].getValue());
    hash_->Import(fields[2].getValue());
    SetParam(KeyParam::Derivator, fields[3].getValue());
    GetDerivator().Import(fields[4].getValue());
}

Blob HashMACKey::Export(KeyExportType type) const {
    type_.RequireSecretExport(type);
    BERCoder fields = ber::Sequence(ber::OctetString(key_));
    // Hash before derivator, as Import expects.
    ExportComponent(fields, KeyParam::Hash, hash_->Export());
    ExportComponent(fields, KeyParam::Derivator, GetDerivator().Export());
    return ExportFields(*this, std::move(fields));
}

void HashMACKey::SetParam(KeyParam id, std::string_view text) {
    if (id == KeyParam::Hash) return SetHash(text);
    // KeyParam::Derivator, which Import sets, also takes this path.
    BasicSecretKey::SetParam(id, text);
}

void HashMACKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::Hash) return value.assign(AsBytes(hash_.Name()));
    BasicSecretKey::GetParam(id, value);
}

std::unique_ptr<IAlgorithm> HashMACKey::CreateAlgorithm(AlgorithmMode mode) const {
    if (mode != AlgorithmMode::MAC) type_.RefuseMode();
    return tulnew<HashMAC>(hash_->Clone(), key_);
}

std::unique_ptr<IKey> CreateHashMACKey() {
    return tulnew<HashMACKey>();
}

}  // namespace tul
