#pragma once

#include <wx/bmpbndl.h>
#include <wx/iconbndl.h>

namespace manager {

/// One icon for each Image, in their order.
wxVector<wxBitmapBundle> TreeIcons();

wxIconBundle ProgramIcons();

}  // namespace manager
