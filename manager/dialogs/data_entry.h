#pragma once

#include <optional>
#include <string>

#include "lib/core/blob.h"

namespace manager {

inline constexpr char kInvalidHexData[] = "Invalid data, please insert only hex data or change to ASCII.";

/// As hex2blob, with nothing in place of its exception.
std::optional<tul::Blob> ParseHex(tul::ByteView text);

/// The content of a data dialog's value field.
struct DataValue {
    tul::Blob text = {};
    bool isHex = false;

    /// The value itself; nothing if the text should be hexadecimal and is not.
    std::optional<tul::Blob> Bytes() const { return isHex ? ParseHex(text) : text; }
};

struct NewDataObject {
    tul::Blob label = {};
    tul::Blob application = {};
    tul::Blob value = {};
    bool isPrivate = false;
};

struct DataUpdateRequest {
    std::string label;
    std::optional<std::string> application = {};
    tul::Blob value = {};
    /// A row for loading the value from a file stands in place of the application. Such a dialog accepts only a value
    /// that has bytes; the other leaves it to its caller to report kInvalidHexData.
    bool offersFile = false;
};

/// Converts the text of a value field between its two notations, and loses no byte on the way there and back.
class ValueNotation {
public:
    /// Throws a tul::Exception, with an English text for the user, if the digits are none or denote a zero byte.
    tul::Blob ToAscii(const tul::Blob& digits);
    tul::Blob ToHex(const tul::Blob& text) const;

    /// The bytes that a text stands for. They are its own, except that the unedited result of ToAscii stands for what
    /// was converted, which need not be UTF-8.
    tul::Blob BytesOf(const tul::Blob& text) const;

private:
    tul::Blob converted_;
    tul::Blob shown_;
};

}  // namespace manager
