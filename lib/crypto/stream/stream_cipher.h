#pragma once

#include "lib/core/registry.h"
#include "lib/crypto/raw_cipher.h"

namespace tul {

/// A keystream generator. Setting a key starts the keystream anew.
class IStreamCipher : public IRawCipher<IStreamCipher> {
public:
    /// Enciphers or deciphers with the next `count` bytes of the keystream; `in` and `out` may be the same.
    virtual void Process(const uint8_t* in, uint8_t* out, size_t count) = 0;
};

struct StreamCipherReg : NameRegistry<IStreamCipher> {
    /// A cipher without a key.
    static std::unique_ptr<IStreamCipher> CreateStreamCipher(std::string_view name) {
        return CreateByName(name, "StreamCipherReg::CreateStreamCipher");
    }
};

}  // namespace tul
