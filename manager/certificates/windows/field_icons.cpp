/*
 * Draws the icons of the field list from SVG fragments and maps field kinds to them. The images
 * and the indexes both come from kIcons, so they agree as long as both functions go through that
 * table.
 */
#include "manager/certificates/windows/field_icons.h"

#include <string>

#include "manager/widgets/pictures.h"

namespace tulGUI {
namespace {

constexpr int kIconSize = 13;

// The detail is appended to the shape and so is painted on top of it; it may be empty.
struct Icon {
    zrFieldKind kind;
    std::string_view shape;
    std::string_view detail;
};

constexpr std::string_view kExclamationMark = R"(<path d="M6 4h1v5H6zM6 10h1v1H6z"/>)";
// Both validity dates share this glass. Their details add the sand, in the upper half for
// NotBefore and in the lower half for NotAfter.
constexpr std::string_view kHourglass = R"(
<path d="M3 2v2l3 2.5L3 9v2h7V9L7 6.5 10 4V2z" fill="#fff" stroke="#707070"/>
<path d="M1 0h11v2H1z" fill="#008080"/><path d="M1 11h11v2H1z" fill="#00b7c3"/>)";

// The position in this table is the image index: NotBefore, the fourth entry, has index 3.
constexpr Icon kIcons[] = {
    {zrFieldKind::CriticalExtension, R"(<path d="M6.5 1L12.5 12.5H.5z" fill="#ffdd22" stroke="#808000"/>)",
     kExclamationMark},
    {zrFieldKind::Extension, R"(<path d="M6.5 1L12.5 12.5H.5z" fill="#66d466" stroke="#2c7a2c"/>)", kExclamationMark},
    {zrFieldKind::Fingerprint,
     R"(<path d="M1.5 10V6a5 5.5 0 0 1 10 0v4M3.5 12V6a3 3.5 0 0 1 6 0v6M5.5 13V6a1 1.5 0 0 1 2 0v5" fill="none" stroke="#707070"/>)",
     ""},
    {zrFieldKind::NotBefore, kHourglass, R"(<path d="M3.5 2.5h6v1.3l-3 2.5-3-2.5z" fill="#f0b800"/>)"},
    {zrFieldKind::NotAfter, kHourglass, R"(<path d="M3.5 11h6V9.2l-3-2-3 2z" fill="#f0b800"/>)"},
};

}  // namespace

wxVector<wxBitmapBundle> FieldIcons() {
    wxVector<wxBitmapBundle> icons;
    for (const Icon& icon : kIcons) {
        icons.push_back(widgets::SvgPicture(std::string(icon.shape).append(icon.detail), {kIconSize, kIconSize}));
    }
    return icons;
}

int FieldIconOf(zrFieldKind kind) {
    for (int index = 0; index < std::ssize(kIcons); ++index) {
        if (kIcons[index].kind == kind) return index;
    }
    return -1;
}

}  // namespace tulGUI
