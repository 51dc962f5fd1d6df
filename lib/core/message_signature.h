#pragma once

#include "lib/core/key.h"

namespace tul {

/// Marks a signing algorithm that takes what is written to it for the hash value, as those of some cards do.
class SignsHashValue {
protected:
    ~SignsHashValue() = default;
};

/// The signature of the message under the key's hash, also if its algorithm leaves the hashing to the caller.
Blob SignMessage(const IKey& key, ByteView message);

}  // namespace tul
