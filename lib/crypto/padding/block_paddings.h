#pragma once

#include "lib/crypto/padding/basic_padding.h"

namespace tul {

/// "PKCS5": n bytes of the value n. Unpad checks all of them.
class PKCS5Pad final : public BasicPadding<PKCS5Pad> {
public:
    PKCS5Pad() : BasicPadding({"PKCS5Pad"}) {}

    void Pad(Blob& data, size_t blockSize) override;
    size_t Unpad(Blob& data) const override;
};

/// "ISO": the byte 80, then zeros (ISO/IEC 9797-1, padding method 2).
class OneAndZerosPad final : public BasicPadding<OneAndZerosPad> {
public:
    OneAndZerosPad() : BasicPadding(kHashRefusals) {}

    void Pad(Blob& data, size_t blockSize) override;
    size_t Unpad(Blob& data) const override;
};

/// "NOPAD". Algorithms recognise this class and do not call it; if called, it empties the data.
class NoPad final : public BasicPadding<NoPad> {
public:
    NoPad() : BasicPadding({"NoPad"}) {}

    void Pad(Blob& data, size_t blockSize) override;
    size_t Unpad(Blob& data) const override;
};

inline bool IsNoPad(const IPadding& padding) {
    return dynamic_cast<const NoPad*>(&padding) != nullptr;
}

}  // namespace tul
