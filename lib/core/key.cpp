/*
 * Lets one holder take on whatever key type the encoded bytes name: Import finds the type name,
 * has KeyReg create such a key and lets that key parse the same bytes.
 */
#include "lib/core/key.h"

#include "lib/core/certificate.h"
#include "lib/core/private_key_info.h"
#include "lib/core/random.h"

namespace tul {
namespace {

std::string TypeNameOf(const Blob& encoded) {
    const BERCoder key = BERCoder::Decode(encoded);
    if (key.getTag() == tag::Sequence) {
        // An INTEGER in front with at least two more elements is treated as a PrivateKeyInfo; a
        // key's own export begins with its type name.
        if (key.getSize() >= 3 && key[0].getTag() == tag::Integer) return PrivateKeyAlgorithm(encoded);
        if (key[0].getTag() == tag::IA5String) return std::string(AsText(key[0].getValue()));
    }
    throw InvalidKeyException("wrong format", "Key::Import");
}

}  // namespace

Key::Key(const ICertificate& certificate) : object_(certificate.CreatePublicKey({})) {}

void Key::Import(const Blob& encoded) {
    object_.reset();
    std::unique_ptr<IKey> key = KeyReg::CreateKey(TypeNameOf(encoded));
    key->Import(encoded);
    // Stored only after the import succeeded, so a half-filled key is never held.
    object_ = std::move(key);
}

void Key::Generate(IAlgorithm* generator) {
    IKey& key = Object("Key::Generate");
    if (!generator) {
        key.Generate(CreateKeyRNG().get());
        return;
    }
    auto* random = dynamic_cast<IRNGAlg*>(generator);
    if (!random) throw InvalidKeyException("no RNG", "Key::Generate");
    key.Generate(random);
}

IKey& Key::Object(const char* where) const {
    if (!object_) throw InvalidKeyException("wrong key", where);
    return *object_;
}

}  // namespace tul
