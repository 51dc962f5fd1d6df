#pragma once

#include <string>

#include "lib/cards/device_failure.h"
#include "lib/core/blob.h"
#include "lib/core/cryptoki.h"
#include "lib/core/exceptions.h"

namespace PKCS11 {

using tul::Blob;
using tul::ByteView;

/// A failure that has a PKCS#11 return value. The texts go to the log, so neither ever holds a secret.
class PKCS11Exception {
public:
    explicit PKCS11Exception(CK_RV value, const char* what = nullptr, const char* where = nullptr)
        : value_(value), what_(what ? what : ""), where_(where ? where : "") {}

    CK_RV value() const noexcept { return value_; }
    const char* what() const noexcept { return what_.c_str(); }
    const char* where() const noexcept { return where_.c_str(); }

private:
    CK_RV value_;
    std::string what_;
    std::string where_;
};

[[noreturn]] inline void NotSupported() {
    throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED);
}

/// The code for a library error: CKR_DEVICE_ERROR where the card or reader failed (IsDeviceFailure), which the call
/// tells as CKR_DEVICE_REMOVED where the card has gone meanwhile; else `value`.
inline CK_RV LibraryErrorCode(const tul::Exception& error, CK_RV value) {
    return tul::IsDeviceFailure(error) ? CKR_DEVICE_ERROR : value;
}

/// Runs `action` and reports the library's exceptions as `value`, but a failure of the card or reader as
/// `LibraryErrorCode` does. A PKCS11Exception passes.
template <class Action>
auto LibraryErrorsAs(CK_RV value, const char* where, Action action) {
    try {
        return action();
    } catch (const tul::Exception& error) {
        throw PKCS11Exception(LibraryErrorCode(error, value), nullptr, where);
    }
}

/// Runs `action` and reports every failure as `value`.
template <class Action>
auto AllErrorsAs(CK_RV value, Action action) {
    try {
        return action();
    } catch (...) {
        throw PKCS11Exception(value);
    }
}

/// The same for a write, except that a failure of the card or reader passes as it is: it says nothing of what the card
/// kept (see `Token::writeToCard`).
template <class Action>
auto RefusalsAs(CK_RV value, Action action) {
    try {
        return action();
    } catch (const std::exception& error) {
        if (tul::IsDeviceFailure(error)) throw;
        throw PKCS11Exception(value);
    } catch (...) {
        throw PKCS11Exception(value);
    }
}

/// How a PIN dialog ended, if not with a PIN. Whoever opens the dialog catches it.
class GUIException {
public:
    explicit GUIException(std::string what = {}, std::string where = {})
        : what_(std::move(what)), where_(std::move(where)) {}
    virtual ~GUIException() = default;

    const char* what() const noexcept { return what_.c_str(); }
    const char* where() const noexcept { return where_.c_str(); }

private:
    std::string what_;
    std::string where_;
};

/// The user wants the PIN changed, and has typed the new one twice.
struct GUIException_CangePIN : GUIException {
    GUIException_CangePIN(Blob oldValue, Blob newValue) : oldPin(std::move(oldValue)), newPin(std::move(newValue)) {}

    Blob oldPin;
    Blob newPin;
};

/// The user has cancelled the dialog that changes a PIN.
struct GUIException_Cancel : GUIException {};

}  // namespace PKCS11
