#pragma once

#include "lib/core/parameters.h"
#include "lib/math/modulo.h"

namespace tul {

/// The Blum-Blum-Shub generator: it squares its state modulo N and gives out the lowest bits of each square.
///
/// KeyParam::Modulus is N and KeyParam::GeneratorState the state; both are set unsigned and read as two's complement.
/// KeyParam::ModulusSize starts afresh, as the constructor does.
class BBS final : public IParameters {
public:
    /// Takes the built-in modulus of 1280, 1536, 1792 or 2048 bits, or for any other size that of 1024, and a seed from
    /// the system. With `multiBit` a square yields log2(size) bits, else one.
    explicit BBS(bool multiBit = true, int32_t modulusSize = 1024);

    /// Mixes the bytes into the state.
    void Write(ByteView input);
    void Read(std::span<uint8_t> out);

    /// SEQUENCE { INTEGER N, INTEGER state }
    void Import(const Blob& state);
    Blob Export() const;

    void SetParam(KeyParam id, std::string_view decimal) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

private:
    void Initialize(int32_t modulusSize);
    void SetNumber(KeyParam id, const Integer& value);
    bool NextBit();

    Modulo state_;
    bool multiBit_;
    size_t bitsPerStep_ = 1;
    size_t bitsLeft_ = 0;  ///< The bits of the present state that have not been given out.
};

}  // namespace tul
