/*
 * Collects a cipher's input up to a limit and passes it to finalizeImpl as one block.
 */
#include "lib/crypto/pk/pk_ciph_alg.h"

#include "lib/core/exceptions.h"

namespace tul::pk {

PKCiphAlg::PKCiphAlg(size_t inputLimit) : inputLimit_(inputLimit) {
    input_.reserve(inputLimit);
}

void PKCiphAlg::Write(ByteView input) {
    constexpr char kWhere[] = "PKCiphAlg::writeImpl";
    if (status_ != AlgorithmStatus::Open) throw AlgorithmException("", kWhere);
    // The collected size never passes a nonzero limit, so the subtraction cannot wrap.
    if (inputLimit_ != 0 && input.size() > inputLimit_ - input_.size()) throw AlgorithmException("bad size", kWhere);
    input_.append(input);
}

void PKCiphAlg::Finalize() {
    if (status_ != AlgorithmStatus::Open) return;
    // If this throws, the input and the open status remain.
    SetOutput(finalizeImpl(input_));
    input_.clear();
    status_ = AlgorithmStatus::Finalized;
}

}  // namespace tul::pk
