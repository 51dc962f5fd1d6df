#pragma once

#include "lib/core/exceptions.h"
#include "lib/core/parameters.h"
#include "lib/crypto/where_text.h"

namespace tul {

/// How a class without settings words its refusals.
struct Refusals {
    const char* className;
    const char* operationSuffix = "";
    const char* parameterText = "parameter not supported";

    std::string Where(std::string_view operation) const { return WhereText(className, operation) + operationSuffix; }
};

inline constexpr Refusals kHashRefusals{.className = "HashAlg", .operationSuffix = "Impl"};

/// For components with nothing to set: every parameter is refused, the export is empty, and only that can be imported.
template <class Interface>
class WithoutSettings : public Interface {
public:
    void SetParam(KeyParam, std::string_view) final { throw Refusal("SetParam"); }
    void SetParam(KeyParam, int32_t) final { throw Refusal("SetParam"); }
    void SetParam(KeyParam, const Blob&) final { throw Refusal("SetParam"); }
    int32_t GetParam(KeyParam) const final { throw Refusal("GetParam"); }
    void GetParam(KeyParam, Blob&) const final { throw Refusal("GetParam"); }

    void Import(const Blob& state) override {
        if (!state.empty()) throw LogicalException("wrong import format", refusals_.Where("Import"));
    }
    Blob Export() const final { return {}; }

protected:
    explicit WithoutSettings(const Refusals& refusals) : refusals_(refusals) {}

private:
    InvalidAlgorithmParameterException Refusal(std::string_view operation) const {
        return {refusals_.parameterText, refusals_.Where(operation)};
    }

    Refusals refusals_;
};

}  // namespace tul
