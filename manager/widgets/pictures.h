#pragma once

#include <string_view>

#include <wx/bmpbndl.h>

namespace widgets {

/// A picture drawn by SVG elements on a canvas of `size` units, which is also its size in pixels at normal scale.
/// Paths, basic shapes and gradients are drawn; text, masks and filters are not.
wxBitmapBundle SvgPicture(std::string_view elements, const wxSize& size);

/// The tall picture (161 by 283) at the left of the wizards and the export dialogs.
wxBitmapBundle SidePicture();

}  // namespace widgets
