#pragma once

#include <wx/bmpbndl.h>
#include <wx/vector.h>

#include "manager/certificates/field.h"

namespace tulGUI {

/// The images of the viewer's list.
wxVector<wxBitmapBundle> FieldIcons();

/// The index among FieldIcons, or -1 for a kind without an icon.
int FieldIconOf(zrFieldKind kind);

}  // namespace tulGUI
