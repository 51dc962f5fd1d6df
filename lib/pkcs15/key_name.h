#pragma once

#include "lib/core/blob.h"

namespace tul {

/// Ties a key on the card to its directory object, by that object's iD.
class PKCS15KeyName {
public:
    const Blob& GetKeyID() const { return iD_; }
    void SetKeyID(const Blob& iD) { iD_ = iD; }

protected:
    explicit PKCS15KeyName(Blob iD) : iD_(std::move(iD)) {}

private:
    Blob iD_;
};

}  // namespace tul
