/*
 * Reduces the convenience calls of the streaming interface to its virtual ones, and sends the
 * public constructors of the owning wrapper through the one that rejects a null object.
 */
#include "lib/core/algorithm.h"

#include "lib/core/hash.h"
#include "lib/core/key.h"

namespace tul {

size_t IAlgorithm::Read(Blob& out, size_t count) {
    out.resize(count == 0 ? GetAvailableSize() : count);
    // The second resize trims the blob to what was delivered: asking for 64 bytes when 20 are
    // ready leaves 20.
    out.resize(Read(out.data(), out.size()));
    return out.size();
}

Blob IAlgorithm::Process(ByteView input) {
    Write(input);
    Finalize();
    Blob output;
    Read(output, 0);
    return output;
}

Algorithm::Algorithm(const IKey& key, AlgorithmMode mode) : Algorithm(key.CreateAlgorithm(mode)) {}

Algorithm::Algorithm(const IKey& key, AlgorithmMode mode, const Blob& parameter)
    : Algorithm(key.CreateAlgorithm(mode, parameter)) {}

Algorithm::Algorithm(std::string_view hashName) : Algorithm(HashReg::CreateHashAlg(hashName)) {}

Algorithm::Algorithm(std::unique_ptr<IAlgorithm> object) : object_(std::move(object)) {
    Object("Algorithm::Algorithm");
}

IAlgorithm& Algorithm::Object(const char* where) const {
    if (!object_) throw NoSuchAlgorithmException("algorithm not found", where);
    return *object_;
}

}  // namespace tul
