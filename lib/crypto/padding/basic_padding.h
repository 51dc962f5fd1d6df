#pragma once

#include "lib/crypto/padding/padding.h"
#include "lib/crypto/without_settings.h"

namespace tul {

/// All of the padding `Self` but Pad and Unpad. A clone is a new object.
template <class Self>
class BasicPadding : public WithoutSettings<IPadding> {
public:
    std::unique_ptr<IPadding> Clone() const override { return Create<IPadding, Self>(); }
    Factory<IPadding> GetCreatePointer() const override { return Create<IPadding, Self>; }

protected:
    explicit BasicPadding(const Refusals& refusals) : WithoutSettings(refusals) {}
};

}  // namespace tul
