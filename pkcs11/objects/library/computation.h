#pragma once

#include "lib/core/algorithm.h"
#include "pkcs11/objects/output.h"

namespace PKCS11 {

/// A library algorithm that takes all its input and then gives one result, which is kept.
class Computation {
public:
    explicit Computation(tul::Algorithm algorithm) : algorithm_(std::move(algorithm)) {}

    /// From then on it takes no more input.
    bool isComputed() const { return result_.isComputed(); }

    void write(ByteView in) {
        if (!result_.isComputed()) algorithm_.Write(in);
    }

    /// `finish` takes the algorithm and returns the result. It is called once.
    template <class Step>
    void deliver(Output out, const char* where, Step finish) {
        result_.deliver(out, where, [&] { return finish(algorithm_); });
    }

    /// The algorithm's output as it is. Its failures are CKR_FUNCTION_FAILED.
    void deliver(Output out, const char* where) {
        LibraryErrorsAs(CKR_FUNCTION_FAILED, where, [&] { deliver(out, where, Finish); });
    }

    static Blob Finish(tul::Algorithm& algorithm) {
        algorithm.Finalize();
        Blob output;
        algorithm.Read(output);
        return output;
    }

private:
    tul::Algorithm algorithm_;
    KeptResult result_;
};

}  // namespace PKCS11
