#pragma once

#include "lib/core/parameters.h"

namespace tul {

/// The generator of FIPS 186-2, appendix 3.1, over SHA-1 and without the reduction modulo q.
/// KeyParam::GeneratorState is XKEY: the first 20 bytes of the value, or fewer with zeros in front.
class FIPS186 final : public IParameters {
public:
    /// Takes its XKEY from the system.
    FIPS186();

    /// Adds an XSEED, which is fitted to 20 bytes as XKEY is, and drops the rest of the present block.
    void Write(ByteView input);
    void Read(std::span<uint8_t> out);

    /// SEQUENCE { OCTET STRING XKEY }
    void Import(const Blob& state);
    Blob Export() const;

    void SetParam(KeyParam id, std::string_view characters) override { SetParam(id, Blob(characters)); }
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

private:
    void NextBlock();
    void AddToKey(const Blob& addend, unsigned carry);

    Blob xkey_;
    Blob block_;
    size_t unread_ = 0;  ///< The bytes at the end of the block that have not been given out.
};

}  // namespace tul
