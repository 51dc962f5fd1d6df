#pragma once

#include "lib/core/random.h"

namespace tul {

class BBS;
class FIPS186;

/// A handle on the one generator of its kind that the process has. Any thread may use any handle, and what is read or
/// set through one is read or set for all. The child of a fork draws a new seed before it gets any output.
template <class Generator>
class SharedGenerator final : public IRNGAlg {
public:
    /// The first handle builds the generator. If that fails, it throws BadAllocException and the next one tries again.
    SharedGenerator();

    void Write(ByteView input) override;
    void Finalize() override {}
    size_t GetAvailableSize() const override { return 0; }
    size_t Read(uint8_t* out, size_t count) override;
    /// Throws LogicalException for a count of 0.
    size_t Read(Blob& out, size_t count) override;
    AlgorithmStatus GetStatus() const override { return AlgorithmStatus::Open; }

    std::unique_ptr<IRNGAlg> Clone() const override { return tulnew<SharedGenerator>(*this); }
    void Import(const Blob& state) override;
    Blob Export() const override;
    Factory<IRNGAlg> GetCreatePointer() const override { return &Create<IRNGAlg, SharedGenerator>; }

    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;
};

extern template class SharedGenerator<BBS>;
extern template class SharedGenerator<FIPS186>;

/// What KeyRNGFactory makes.
using BBSSingleton = SharedGenerator<BBS>;
/// What AlgorithmRNGFactory makes.
using FIPS186Singleton = SharedGenerator<FIPS186>;

}  // namespace tul
