#pragma once

#include "lib/core/hash.h"

namespace tul {

/// A hash whose digest is its input, by which a digest or a DigestInfo from elsewhere reaches a signature encoding.
/// It ignores all settings. Reading does not consume: the same bytes can be read again.
class DummyHash final : public IHashAlg {
public:
    static constexpr char kName[] = "DummyHash";

    void Write(ByteView input) override { data_.append(input); }
    void Finalize() override { status_ = AlgorithmStatus::Finalized; }
    size_t GetAvailableSize() const override { return data_.size(); }
    size_t Read(uint8_t* out, size_t count) override;
    /// Forgets what lies beyond a `count` other than 0.
    size_t Read(Blob& out, size_t count) override;
    AlgorithmStatus GetStatus() const override { return status_; }

    void SetParam(KeyParam, std::string_view) override {}
    void SetParam(KeyParam, int32_t) override {}
    void SetParam(KeyParam, const Blob&) override {}
    int32_t GetParam(KeyParam) const override { return 0; }
    void GetParam(KeyParam, Blob&) const override {}

    std::unique_ptr<IHashAlg> Clone() const override { return tulnew<DummyHash>(*this); }
    void Import(const Blob&) override {}
    Blob Export() const override { return {}; }
    size_t GetBlockSize() const override { return data_.size(); }
    size_t GetDigestSize() const override { return data_.size(); }
    void Reset() override { *this = {}; }
    Factory<IHashAlg> GetCreatePointer() const override { return &Create<IHashAlg, DummyHash>; }

private:
    AlgorithmStatus status_ = AlgorithmStatus::Open;
    Blob data_;
};

}  // namespace tul
