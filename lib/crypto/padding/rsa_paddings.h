#pragma once

#include "lib/core/random.h"
#include "lib/crypto/padding/basic_padding.h"

namespace tul {

/// A padding that draws random bytes. A clone does not inherit the generator.
template <class Self>
class RandomizedPadding : public BasicPadding<Self> {
public:
    /// Null brings back the default, a handle from AlgorithmRNGFactory.
    void SetRNG(std::unique_ptr<IAlgorithm> generator) { generator_ = std::move(generator); }

    IAlgorithm& GetRNG() const {
        if (!generator_) generator_ = CreateAlgorithmRNG();
        return *generator_;
    }

protected:
    explicit RandomizedPadding(const Refusals& refusals) : BasicPadding<Self>(refusals) {}

private:
    mutable std::unique_ptr<IAlgorithm> generator_;
};

/// "RSAES": the encryption block of PKCS #1 v1.5. Pad leaves out its leading zero, so gives `blockSize` bytes:
/// 02, eight or more random bytes that are not zero, 00, the message. Unpad takes the whole block, 00 in front, and
/// refuses every other block with the one error "decoding error".
class PKCS1V1_5EMEPad final : public RandomizedPadding<PKCS1V1_5EMEPad> {
public:
    PKCS1V1_5EMEPad() : RandomizedPadding({"PKCS1V1_5EMEPad"}) {}

    void Pad(Blob& data, size_t blockSize) override;
    size_t Unpad(Blob& data) const override;
};

/// "ISO9796", which despite the name is a format of its own, of `blockSize + 1` bytes:
/// 60, zeros, 01, eight random bytes, the message, BC. Unpad checks neither the zeros nor the last byte.
class ISO9796Pad final : public RandomizedPadding<ISO9796Pad> {
public:
    ISO9796Pad() : RandomizedPadding({"ISO9796Pad"}) {}

    void Pad(Blob& data, size_t blockSize) override;
    size_t Unpad(Blob& data) const override;
};

/// "X509": raw RSA. Zeros in front make `blockSize + 1` bytes; Unpad takes the message's own leading zeros too.
class X509Pad final : public BasicPadding<X509Pad> {
public:
    X509Pad() : BasicPadding({"X509Pad"}) {}

    void Pad(Blob& data, size_t blockSize) override;
    size_t Unpad(Blob& data) const override;
};

}  // namespace tul
