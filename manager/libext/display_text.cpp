#include "manager/libext/display_text.h"

#include "lib/core/conversions.h"
#include "lib/core/text.h"

namespace manager {
namespace {

constexpr char kEmpty[] = "empty";

}  // namespace

std::string BytesToDisplayText(tul::ByteView field) {
    const size_t last = tul::AsText(field).find_last_not_of(' ');
    return last == std::string_view::npos ? kEmpty : tul::CardTextToUtf8(field.first(last + 1));
}

std::string BlobToHex(tul::ByteView bytes) {
    std::string digits = tul::blob2hex(bytes);
    for (char& digit : digits) {
        if (digit >= 'a') digit = static_cast<char>(digit - 'a' + 'A');
    }
    return digits;
}

std::string BlobToDisplayText(tul::ByteView bytes) {
    if (bytes.empty()) return kEmpty;
    const bool printable = std::all_of(bytes.begin(), bytes.end(), [](uint8_t c) { return c >= ' ' && c <= 'z'; });
    return printable ? tul::blob2string(bytes) : tul::blob2hex(bytes);
}

}  // namespace manager
