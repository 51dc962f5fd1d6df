#pragma once

#include <functional>
#include <string_view>

#include <wx/dialog.h>

#include "lib/core/blob.h"

class wxButton;
class wxSizer;
class wxTextCtrl;

namespace manager {

/// Control ids, which the dialogs share.
namespace id {
enum : wxWindowID {
    Accept = 100,
    Dismiss = 101,
    Third = 102,
    CheckedText = 103,
    FirstChoice = 1000,
    SecondChoice = 1001,
    ThirdChoice = 1002,
    Text = 1003,
    FirstList = 1010,
    SecondList = 1020,
};
}

// Distances between controls, and around groups of them.
inline constexpr int kGap = 6;
inline constexpr int kMargin = 12;

/// An English text in the user's language.
wxString Translated(std::string_view english);

/// What is typed into the field, as UTF-8.
tul::Blob BytesOf(const wxTextCtrl& field);

/// The base of the manager's dialogs: their results, the Escape key, and a layout of one column above a row of buttons.
/// Controls are in the tab order in which they are made. Captions are given in English.
class Dialog : public wxDialog {
public:
    static constexpr int kAccepted = 1;
    static constexpr int kDismissed = 0;

    /// Shows the dialog modally over its parent. True if the user has accepted it.
    bool Run();

protected:
    Dialog(wxWindow* parent, std::string_view title, bool resizable = false);

    /// Appends to the column; one that `grows` takes the spare height.
    void Add(wxSizer* part, bool grows = false);
    void Add(wxWindow* part, bool grows = false);

    wxButton* AddButton(wxWindowID id, std::string_view label, std::function<void()> action);
    /// The default button, which runs OnAccept.
    wxButton* AddAcceptButton(std::string_view label = "OK", wxWindowID id = id::Accept);
    void AddDismissButton(std::string_view label = "Cancel", wxWindowID id = id::Dismiss);

    virtual void OnAccept() { EndModal(kAccepted); }

    /// A box with the caption "Error". The text is English, or translated already.
    void ShowError(std::string_view text);

    /// Makes room for controls that have appeared or grown, and gives it back when they go.
    void Refit();

private:
    wxSizer* column_;
    wxSizer* buttons_;
};

}  // namespace manager
