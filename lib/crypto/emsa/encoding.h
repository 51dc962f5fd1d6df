#pragma once

#include <string>

#include "lib/crypto/emsa/emsa.h"
#include "lib/crypto/single_out_alg.h"
#include "lib/crypto/where_text.h"

namespace tul {

/// What all signature encodings share: the output, the length and the refusal of other parameters.
template <class Interface>
class Encoding : public SingleOutAlg<Interface> {
public:
    void Reset(size_t bits) final;

    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    /// Compares the bytes.
    bool Verify(const Blob& encoded, const Blob& received) const override { return encoded == received; }

protected:
    static constexpr size_t kBitsLimit = size_t{1} << 30;

    explicit Encoding(const char* className) : className_(className) {}

    size_t Bits() const { return bits_; }
    std::string Where(const char* operation) const { return WhereText(className_, operation); }

    /// The block's length in bytes; by default the whole bytes of Bits.
    virtual size_t EncodedLength() const { return bits_ / 8; }
    /// By default the block is one byte shorter than the modulus, and so always less than it.
    virtual size_t BitsForModulus(size_t modulusBits) const { return (modulusBits - 1) / 8 * 8; }
    virtual void ResetHash() = 0;

private:
    [[noreturn]] void RefuseParameter(const char* operation) const;

    const char* className_;
    size_t bits_ = 0;
};

extern template class Encoding<IEMSAAlg>;
extern template class Encoding<IEMSAWithHashAlg>;

/// An encoding that owns one hash. Its settings are SEQUENCE { INTEGER bits, IA5String hash }.
class HashedEncoding : public Encoding<IEMSAWithHashAlg> {
public:
    void Write(ByteView input) final { hash_->Write(input); }
    AlgorithmStatus GetStatus() const final { return hash_->GetStatus(); }

    void Import(const Blob& settings) override;
    Blob Export() const override;

    using Encoding::GetParam;
    using Encoding::SetParam;
    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, const Blob& value) override;
    void GetParam(KeyParam id, Blob& value) const override;

    void SetHash(std::unique_ptr<IHashAlg> hash) final;
    IHashAlg& GetHash() final { return *hash_; }
    const IHashAlg& GetHash() const final { return *hash_; }

protected:
    explicit HashedEncoding(const char* className);
    HashedEncoding(const HashedEncoding& other);

    /// The registry name of the hash that is run.
    std::string_view HashName() const;
    /// The name that followed a '|', else HashName.
    std::string_view DeclaredHashName() const { return declaredHash_.empty() ? HashName() : declaredHash_; }

private:
    void ResetHash() final { hash_->Reset(); }

    std::unique_ptr<IHashAlg> hash_;
    std::string declaredHash_;
};

/// Ends the message and returns its digest. Every call gives the same bytes.
Blob FinishDigest(IHashAlg& hash);

/// A PKCS#1 block of type 1 without its leading zero: 01 FF ... FF 00 payload. `size` must leave room for two bytes.
Blob SignatureBlock(const Blob& payload, size_t size);

}  // namespace tul
