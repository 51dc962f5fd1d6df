/*
 * Makes scalable pictures from SVG text held in memory. SvgPicture wraps bare elements into a
 * whole document and has wxWidgets parse it, and SidePicture feeds it the drawing above.
 */
#include "manager/widgets/pictures.h"

#include <string>

namespace widgets {
namespace {

// A chip card in front of a sealed document.
constexpr std::string_view kSidePicture = R"svg(
<defs><linearGradient id="sky" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="283">
  <stop offset="0" stop-color="#1f3a5f"/><stop offset="1" stop-color="#4f7cac"/>
</linearGradient></defs>
<rect width="161" height="283" fill="url(#sky)"/>
<rect x="42" y="52" width="94" height="124" rx="4" fill="#f4f6f8"/>
<path d="M56 72h66M56 86h66M56 100h42" stroke="#a9b7c6" stroke-width="4"/>
<path d="M106 132l-4 22 10-6 10 6-4-22z" fill="#b5453c"/>
<circle cx="112" cy="125" r="11" fill="#d9a441"/>
<rect x="20" y="160" width="104" height="66" rx="7" fill="#dce6f0" stroke="#1f3a5f" stroke-width="2"/>
<rect x="32" y="178" width="24" height="20" rx="3" fill="#d9a441"/>
<path d="M32 185h8M32 191h8M48 185h8M48 191h8M40 178v20M48 178v20" stroke="#8c6a22" fill="none"/>
<path d="M32 212h52" stroke="#8fa3b8" stroke-width="4"/>
)svg";

}  // namespace

wxBitmapBundle SvgPicture(std::string_view elements, const wxSize& size) {
    // Copying the elements into a string also supplies the terminating zero that FromSVG needs and
    // a string_view may lack. The elements must not contain a zero byte, as the document would end
    // there.
    const std::string document = "<svg width=\"" + std::to_string(size.x) + "\" height=\"" + std::to_string(size.y) +
                                 "\">" + std::string(elements) + "</svg>";
    return wxBitmapBundle::FromSVG(document.c_str(), size);
}

wxBitmapBundle SidePicture() {
    // The same numbers are in the background rectangle of kSidePicture. Change them together, or
    // the background no longer fits the canvas.
    return SvgPicture(kSidePicture, {161, 283});
}

}  // namespace widgets
