/*
 * Creates generators through two process-wide factory slots. Each call reads its slot afresh, and
 * a null slot raises an exception naming that slot instead of being called.
 */
#include "lib/core/random.h"

namespace tul {
namespace {

std::unique_ptr<IRNGAlg> CreateFrom(Factory<IRNGAlg> slot, const char* where) {
    if (!slot) throw NoSuchAlgorithmException("Algorithm not found", where);
    return slot();
}

}  // namespace

Factory<IRNGAlg> KeyRNGFactory = nullptr;
Factory<IRNGAlg> AlgorithmRNGFactory = nullptr;

std::unique_ptr<IRNGAlg> CreateKeyRNG() {
    return CreateFrom(KeyRNGFactory, "KeyRNGFactory");
}

std::unique_ptr<IRNGAlg> CreateAlgorithmRNG() {
    return CreateFrom(AlgorithmRNGFactory, "AlgorithmRNGFactory");
}

}  // namespace tul
