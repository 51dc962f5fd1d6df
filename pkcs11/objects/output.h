#pragma once

#include <optional>

#include "pkcs11/objects/exceptions.h"

namespace PKCS11 {

/// A caller's buffer and its length, in and out. Without a buffer the caller asks for the length.
struct Output {
    CK_BYTE* data = nullptr;
    CK_ULONG* length = nullptr;

    /// Reports the length and, if there is a buffer, fills it and returns true. A buffer that is too small is
    /// CKR_BUFFER_TOO_SMALL, and a missing length CKR_ARGUMENTS_BAD.
    bool deliver(ByteView bytes, const char* where = nullptr) const;
    /// For the steps that never give any output.
    void deliverNothing() const {
        if (length) *length = 0;
    }
};

/// The result of an operation, which is computed once however often the caller asks for it or for its length. So a
/// signature takes one card operation, and one prompt for a PIN.
class KeptResult {
public:
    /// From then on an operation ignores its input: it is the same input again.
    bool isComputed() const { return bytes_.has_value(); }

    template <class Compute>
    void deliver(Output out, const char* where, Compute compute) {
        if (!out.length) throw PKCS11Exception(CKR_ARGUMENTS_BAD, nullptr, where);
        if (!bytes_) bytes_ = compute();
        out.deliver(*bytes_, where);
    }

private:
    std::optional<Blob> bytes_;
};

/// Fills a text field of an information structure: with blanks after a short text, and "..." at the end of a long one.
void CopyBlankPadded(CK_UTF8CHAR* destination, ByteView text, size_t width);

template <size_t Width>
void CopyBlankPadded(CK_UTF8CHAR (&field)[Width], ByteView text) {
    CopyBlankPadded(field, text, Width);
}

}  // namespace PKCS11
