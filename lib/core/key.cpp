#include "lib/core/key.h"

#include "lib/core/certificate.h"
#include "lib/core/random.h"

namespace tul {

Key::Key(const ICertificate& certificate) : object_(certificate.CreatePublicKey({})) {}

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
