#pragma once

namespace tul {

/// Fills the registries of keys, ciphers, modes, hashes, encodings, derivators and paddings, and the generator slots.
/// Only the first call has an effect; any thread may make it.
void RegisterAlgorithms();

}  // namespace tul
