/*
 * Computes a digest with the library algorithm named at construction: the init step creates a
 * Computation, updates feed it, and the final step delivers its kept result.
 */
#pragma once

#include "pkcs11/objects/library/computation.h"
#include "pkcs11/objects/model/mechanism.h"

namespace PKCS11 {

class TulMechanismDigest : public Mechanism {
public:
    explicit TulMechanismDigest(std::string hashName) : hashName_(std::move(hashName)) {}

    /// Has to come before the other calls.
    void digestInit() override {
        LibraryErrorsAs(CKR_MECHANISM_INVALID, "TulMechanismDigest::digestInit",
                        [&] { hash_.emplace(tul::Algorithm(hashName_)); });
    }

    void digest(ByteView in, Output out) override {
        // Once the result is computed, write drops its input, so repeating this call does not hash
        // the data twice.
        digestUpdate(in);
        digestFinal(out);
    }
    void digestUpdate(ByteView in) override { hash_.value().write(in); }
    void digestFinal(Output out) override { hash_.value().deliver(out, "TulMechanismDigest::digestFinal"); }

private:
    std::string hashName_;
    std::optional<Computation> hash_;
};

}  // namespace PKCS11
