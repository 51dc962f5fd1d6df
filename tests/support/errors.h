#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "lib/cards/device_failure.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {

/// Lets GoogleTest show Blobs in hexadecimal.
inline void PrintTo(const Blob& bytes, std::ostream* out) {
    *out << blob2hex(bytes);
}

}  // namespace tul

namespace test {

/// The message of the exception of that class which the action throws, or "no error".
template <class Exception = tul::Exception, class Action>
std::string ErrorOf(Action action) {
    try {
        action();
    } catch (const Exception& error) {
        return error.what();
    }
    return "no error";
}

/// "what, where, code" of the exception of that class which the action throws, or "no error".
template <class Exception = tul::SmartcardException, class Action>
std::string CardErrorOf(Action action) {
    try {
        action();
    } catch (const Exception& error) {
        std::ostringstream text;
        text << error.what() << ", " << error.where() << ", " << std::hex << error.code();
        return text.str();
    }
    return "no error";
}

/// "device failure" if the action throws a failure of the card or reader (65xx, 6Fxx, a pull), the message of any
/// other error that it throws, or "no error".
template <class Action>
std::string DeviceFailureOf(Action action) {
    try {
        action();
    } catch (const tul::Exception& error) {
        return tul::IsDeviceFailure(error) ? "device failure" : error.what();
    }
    return "no error";
}

}  // namespace test
