#pragma once

#include <string>
#include <vector>

#include "manager/dialogs/windows/dialog.h"

class wxCheckBox;
class wxChoice;
class wxStaticText;

namespace manager {

/// Rows of a caption and a control, of which the controls take the spare width.
class Form {
public:
    /// The controls become children of `parent`.
    explicit Form(wxWindow* parent);

    /// To be added to a dialog or a group, which then owns it.
    wxSizer* Sizer() const { return grid_; }

    wxTextCtrl* AddField(std::string_view caption, wxWindowID id, long style = 0);
    /// A field that shows a result.
    wxTextCtrl* AddOutput(std::string_view caption);
    /// A list with its first entry selected. The entries are UTF-8, and shown as they are.
    wxChoice* AddList(std::string_view caption, wxWindowID id, const std::vector<std::string>& entries);
    /// In the column of the controls.
    wxCheckBox* AddCheckBox(std::string_view label, wxWindowID id);
    /// Shows bytes from a card or a module.
    wxStaticText* AddValue(std::string_view caption, std::string_view value, wxWindowID id = wxID_ANY);
    /// A field for a path, with a button "..." that runs `browse`.
    wxTextCtrl* AddPathField(std::string_view caption, std::function<void()> browse);

    /// Puts a text, such as a unit, behind the last control.
    void AddSuffix(std::string_view text);

    wxStaticText* LastCaption() const { return lastCaption_; }

private:
    void StartRow(std::string_view caption);
    template <class Control>
    Control* Place(Control* control, int stretch = 1);

    wxWindow* parent_;
    wxSizer* grid_;
    /// The right cell of the last row.
    wxSizer* cell_ = nullptr;
    wxStaticText* lastCaption_ = nullptr;
};

/// Replaces the entries and selects the first.
void FillList(wxChoice& list, const std::vector<std::string>& entries);

}  // namespace manager
