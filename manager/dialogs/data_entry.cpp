#include "manager/dialogs/data_entry.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/text.h"
#include "manager/libext/display_text.h"

namespace manager {

using tul::Blob;

namespace {

/// The value may be a secret.
Blob TakeAndWipe(std::string text) {
    Blob bytes(text);
    tul::Wipe(text.data(), text.size());
    return bytes;
}

}  // namespace

std::optional<Blob> ParseHex(tul::ByteView text) {
    try {
        return tul::hex2blob(tul::AsText(text));
    } catch (const tul::BadException&) {
        // Text that is no hexadecimal.
        return std::nullopt;
    }
}

Blob ValueNotation::ToAscii(const Blob& digits) {
    constexpr char kWhere[] = "ValueNotation::ToAscii";
    const std::optional<Blob> bytes = ParseHex(digits);
    if (!bytes) throw tul::LogicalException(kInvalidHexData, kWhere);
    if (std::find(bytes->begin(), bytes->end(), 0) != bytes->end()) {
        throw tul::LogicalException("The value contains a zero byte and cannot be shown as ASCII.", kWhere);
    }
    converted_ = *bytes;
    shown_ = TakeAndWipe(tul::CardTextToUtf8(converted_));
    return shown_;
}

Blob ValueNotation::ToHex(const Blob& text) const {
    return TakeAndWipe(BlobToHex(BytesOf(text)));
}

Blob ValueNotation::BytesOf(const Blob& text) const {
    return text == shown_ ? converted_ : text;
}

}  // namespace manager
