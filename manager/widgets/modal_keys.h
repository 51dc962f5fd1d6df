#pragma once

class wxDialog;

namespace widgets {

/// Lets the Escape key end the modal dialog with `code`, whichever control has the focus.
void EndOnEscape(wxDialog& dialog, int code);

}  // namespace widgets
