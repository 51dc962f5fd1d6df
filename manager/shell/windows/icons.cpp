/*
 * Draws the tree's pictures and the program's icon from SVG text. The tree's drawings are
 * fragments on a 16 by 16 canvas, which small functions colour, join or shrink into a folder. SVG
 * paints later shapes over earlier ones, so the order of joining decides what is covered.
 * TreeIcons turns the results into a list in which a picture is known only by its position.
 */
#include "manager/shell/windows/icons.h"

#include <string>

#include "manager/widgets/pictures.h"

namespace manager {
namespace {

constexpr char kBlue[] = "#3d6fa5";
constexpr char kGold[] = "#c98a12";
constexpr char kGreen[] = "#3f8f4f";
constexpr char kRed[] = "#c0443a";
constexpr char kGrey[] = "#8a939c";

constexpr char kComputer[] = R"svg(
<rect x="1.5" y="2.5" width="13" height="9" rx="1" fill="#9cc3ea" stroke="#44505c"/>
<path d="M7 12h2v2h3v1H4v-1h3z" fill="#44505c"/>)svg";

// Only the card, from y 0.5 to 11.5. The reader is appended after it and starts at 9.5, so it
// hides the card's lower end.
constexpr char kCardInReader[] = R"svg(
<rect x="3.5" y="0.5" width="9" height="11" rx="1" fill="#4f86c6" stroke="#27507f"/>
<rect x="6" y="3" width="4" height="3" fill="#f5cf63"/>)svg";

constexpr char kReader[] = R"svg(
<rect x="0.5" y="9.5" width="15" height="6" rx="1" fill="#c5ccd3" stroke="#44505c"/>
<path d="M3 12.5h7" stroke="#44505c"/>)svg";

constexpr char kMissingCard[] = R"svg(
<rect x="1.5" y="3.5" width="13" height="9" rx="1" fill="#eef0f2" stroke="#8a939c"/>
<path d="M5.5 5.5l5 5m0-5l-5 5" stroke="#8a939c" stroke-width="1.5"/>)svg";

constexpr char kFolder[] = R"svg(
<path d="M0.5 2.5h5l1.5 2h8.5v10h-15z" fill="#f3d488" stroke="#a97c1c"/>)svg";

constexpr char kCertificate[] = R"svg(
<rect x="0.5" y="2.5" width="15" height="10" fill="#ffffff" stroke="#3d6fa5"/>
<path d="M3 5.5h10M3 7.5h5M3 9.5h4" stroke="#8fa9c6"/>
<path d="M10 11v5l2-1.5 2 1.5v-5z" fill="#c0443a"/><circle cx="12" cy="10" r="2.5" fill="#d9a441"/>)svg";

constexpr char kData[] = R"svg(
<path d="M2.5 0.5h7l4 4v11h-11z" fill="#ffffff" stroke="#5d6873"/>
<path d="M9.5 0.5v4h4M5 7.5h6M5 9.5h6M5 11.5h4" fill="none" stroke="#5d6873"/>)svg";

constexpr char kContainer[] = R"svg(
<rect x="1.5" y="4.5" width="13" height="10" rx="1" fill="#7fa5cf" stroke="#27507f"/>
<path d="M5.5 4.5v-3h5v3" fill="none" stroke="#27507f"/>
<circle cx="8" cy="8.5" r="1.8" fill="#1f3a5f"/><path d="M7 9h2v3.5H7z" fill="#1f3a5f"/>)svg";

// The lines cross the whole canvas and the body covers their middle, which leaves the ends as
// pins.
constexpr char kChip[] = R"svg(
<path d="M5.5 0v16M8 0v16M10.5 0v16M0 5.5h16M0 8h16M0 10.5h16" stroke="#8a939c"/>
<rect x="2.5" y="2.5" width="11" height="11" rx="1" fill="#44505c" stroke="#252c33"/>
<rect x="6" y="6" width="4" height="4" fill="#f5cf63"/>)svg";

// The group's stroke colour is inherited by both shapes. The shaft starts at x 7.5, the ring's
// right edge (4.5 + 3).
std::string Key(const std::string& colour) {
    return R"svg(<g fill="none" stroke-width="2" stroke=")svg" + colour +
           R"svg("><circle cx="4.5" cy="8" r="3"/><path d="M7.5 8H16M11 8v4M14 8v3"/></g>)svg";
}

std::string Reader(const std::string& light) {
    // The parentheses make a std::string first; without them two char arrays would be added, which
    // does not compile.
    return kReader + (R"svg(<rect x="12" y="11.5" width="2" height="2" fill=")svg" + light + R"svg("/>)svg");
}

std::string FolderOf(const std::string& content) {
    // Scales before it moves: the content's corner (0, 0) lands on (4.5, 5) and (16, 16) on (15.7,
    // 16.2).
    return kFolder + (R"svg(<g transform="translate(4.5 5) scale(0.7)">)svg" + content + "</g>");
}

}  // namespace

wxVector<wxBitmapBundle> TreeIcons() {
    // Counted from 0, the computer is 0, the certificate 3 and the chip 13. An insertion shifts
    // all that follow.
    const std::string drawings[] = {
        kComputer,
        kCardInReader + Reader(kGreen),
        FolderOf(kCertificate),
        kCertificate,
        FolderOf(kData),
        FolderOf(Key(kRed)),
        Key(kRed),
        kContainer,
        Key(kBlue),
        Key(kGold),
        Reader(kGrey),
        kData,
        kMissingCard,
        kChip,
    };
    wxVector<wxBitmapBundle> icons;
    for (const std::string& drawing : drawings) icons.push_back(widgets::SvgPicture(drawing, {16, 16}));
    return icons;
}

wxIconBundle ProgramIcons() {
    // The included file has to supply the string literal that initializes this array.
    constexpr char kDrawing[] =
#include "kelvadmin.svg.inc"
        ;
    const wxBitmapBundle picture = wxBitmapBundle::FromSVG(kDrawing, {48, 48});
    wxIconBundle icons;
    // Each size is rendered from the vector drawing, not scaled from the 48 pixel one.
    for (const int size : {16, 32, 48, 128}) icons.AddIcon(picture.GetIcon({size, size}));
    return icons;
}

}  // namespace manager
