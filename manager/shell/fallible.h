#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "lib/cards/device_failure.h"
#include "lib/core/blob.h"
#include "lib/core/exceptions.h"

namespace manager {

using tul::Blob;

// Error texts that several places give.
inline constexpr char kTokenNotPresent[] = "Token not present.";
inline constexpr char kUnsupportedFunction[] = "Unsupported function for this token.";

/// Something whose operations answer a failure with false or null and keep its reason for the user to read.
class Fallible {
public:
    /// In English, or translated already.
    const std::string& GetErrorText() const { return errorText_; }
    void ClearErrorText() {
        errorText_.clear();
        metDeviceFailure_ = false;
    }
    /// Whether an Attempt has met a failure of the card or the reader (tul::IsDeviceFailure) since the error text was
    /// last cleared: what was read then may be less than the card holds.
    bool MetDeviceFailure() const { return metDeviceFailure_; }

    /// Keeps the reason and returns false.
    bool Fail(std::string_view reason) {
        errorText_ = reason;
        return false;
    }
    /// Takes over the reason why an operation of another object has failed.
    bool Fail(const Fallible& cause) { return Fail(cause.errorText_); }

    /// Gives the operation's result, or true if it has none. An exception becomes the error text, and the result
    /// false or null.
    template <class Operation>
    auto Attempt(Operation&& operation) {
        using Result = std::invoke_result_t<Operation>;
        if constexpr (std::is_void_v<Result>) {
            return Attempt([&] { return operation(), true; });
        } else {
            try {
                return operation();
            } catch (const std::exception& error) {
                Fail(error.what());
                metDeviceFailure_ = metDeviceFailure_ || tul::IsDeviceFailure(error);
                return Result{};
            }
        }
    }

protected:
    Fallible() = default;
    ~Fallible() = default;

private:
    std::string errorText_;
    bool metDeviceFailure_ = false;
};

}  // namespace manager
