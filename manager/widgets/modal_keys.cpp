/*
 * Ends a dialog on Escape through the character hook, which sees a key before the focused control
 * does.
 */
#include "manager/widgets/modal_keys.h"

#include <wx/dialog.h>

namespace widgets {

void EndOnEscape(wxDialog& dialog, int code) {
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, code](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            dialog.EndModal(code);
        } else {
            // Without Skip the other keys would not reach the controls.
            event.Skip();
        }
    });
}

}  // namespace widgets
