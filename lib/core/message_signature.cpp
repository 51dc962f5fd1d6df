/*
 * Builds the key's signing algorithm and, if that carries the SignsHashValue marker, feeds it a
 * separately computed hash.
 */
#include "lib/core/message_signature.h"

namespace tul {

Blob SignMessage(const IKey& key, ByteView message) {
    Algorithm signer(key, AlgorithmMode::Sign);
    if (!dynamic_cast<SignsHashValue*>(&static_cast<IAlgorithm&>(signer))) return signer.Process(message);
    return signer.Process(Algorithm(key.GetTextParam(KeyParam::Hash)).Process(message));
}

}  // namespace tul
