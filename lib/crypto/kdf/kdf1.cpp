/*
 * Derives key material from a secret with one hash call, and saves and loads the choice of hash.
 * The hash component is the state the methods share: Import and SetParam change it, Export writes
 * its name and settings, and Derive works on a clone.
 */
#include "lib/crypto/kdf/kdf1.h"

#include "lib/core/ber_coder.h"

namespace tul {
namespace {

[[noreturn]] void RefuseParameter(const char* where) {
    throw InvalidAlgorithmParameterException("parameter not supported", where);
}

}  // namespace

void KDF1::Import(const Blob& settings) {
    const BERCoder fields = BERCoder::Decode(settings);
    // The name goes first: it selects the hash that the settings on the next line are imported
    // into.
    SetParam(KeyParam::Hash, fields[0].getValue());
    hash_->Import(fields[1].getValue());
}

Blob KDF1::Export() const {
    return ber::Sequence(BERCoder(tag::IA5String, AsBytes(hash_.Name())), ber::OctetString(hash_->Export())).Export();
}

void KDF1::SetParam(KeyParam id, std::string_view text) {
    if (id != KeyParam::Hash) RefuseParameter("KDF1::SetParam");
    SetHash(text);
}

void KDF1::SetParam(KeyParam, int32_t) {
    RefuseParameter("KDF1::SetParam");
}

int32_t KDF1::GetParam(KeyParam) const {
    RefuseParameter("KDF1::GetParam");
}

void KDF1::GetParam(KeyParam id, Blob& value) const {
    if (id != KeyParam::Hash) RefuseParameter("KDF1::GetParam");
    value = Blob(hash_.Name());
}

Blob KDF1::Derive(const Blob& secret, const Blob& parameters) const {
    // The clone takes the input, so the configured hash stays unchanged and Derive can be const.
    const auto hash = hash_->Clone();
    hash->Write(secret);
    return hash->Process(parameters);
}

}  // namespace tul
