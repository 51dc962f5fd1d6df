#pragma once

#include <wx/translation.h>

#include "manager/dialogs/windows/dialog.h"
#include "manager/widgets/text.h"

namespace manager {

/// Any text of the library or a card, up to its first zero byte.
inline wxString ToWxString(std::string_view text) {
    return widgets::FromCardBytes(text.substr(0, text.find('\0')));
}

}  // namespace manager
