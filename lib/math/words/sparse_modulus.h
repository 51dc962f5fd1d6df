#pragma once

#include <optional>

#include "lib/math/words/montgomery.h"

namespace tul::words {

/// The Montgomery routines made for one of the named curves' primes that are sums of a few powers of two, if the
/// modulus is one of them. Their results are those of the general routines.
std::optional<Montgomery::Kernels> FindSparseKernels(std::span<const Limb> modulus);

}  // namespace tul::words
