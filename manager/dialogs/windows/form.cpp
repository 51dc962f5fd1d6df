/*
 * Builds the rows of a dialog as a grid with captions on the left and controls on the right.
 * StartRow makes the caption and an empty cell, and Place puts one or more controls side by side
 * into that cell. The cell stays current until the next row starts, so the order of calls decides
 * where a control lands.
 */
#include "manager/dialogs/windows/form.h"

#include <wx/wx.h>

#include "manager/widgets/text.h"

namespace manager {
namespace {

constexpr int kControlWidth = 220;

wxSizer* NewGrid() {
    auto* grid = new wxFlexGridSizer(2, kGap, kMargin);
    // The second column, with the controls, takes the spare width.
    grid->AddGrowableCol(1);
    return grid;
}

}  // namespace

Form::Form(wxWindow* parent) : parent_(parent), grid_(NewGrid()) {}

void Form::StartRow(std::string_view caption) {
    lastCaption_ = new wxStaticText(parent_, wxID_ANY, Translated(caption));
    grid_->Add(lastCaption_, wxSizerFlags().CentreVertical());
    cell_ = new wxBoxSizer(wxHORIZONTAL);
    grid_->Add(cell_, wxSizerFlags().Expand());
}

template <class Control>
Control* Form::Place(Control* control, int stretch) {
    // The gap goes only between controls: the first finds the cell empty and sits flush with its
    // left edge.
    cell_->Add(control, wxSizerFlags(stretch).Centre().Border(wxLEFT, cell_->IsEmpty() ? 0 : kGap));
    return control;
}

wxTextCtrl* Form::AddField(std::string_view caption, wxWindowID id, long style) {
    StartRow(caption);
    const wxSize size(parent_->FromDIP(kControlWidth), wxDefaultCoord);
    return Place(new wxTextCtrl(parent_, id, {}, wxDefaultPosition, size, style));
}

wxTextCtrl* Form::AddOutput(std::string_view caption) {
    wxTextCtrl* field = AddField(caption, id::CheckedText, wxTE_READONLY);
    // GTK draws a read-only field like one that can be typed into.
    field->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    return field;
}

wxChoice* Form::AddList(std::string_view caption, wxWindowID id, const std::vector<std::string>& entries) {
    StartRow(caption);
    auto* list = new wxChoice(parent_, id);
    FillList(*list, entries);
    // Measured after the list is filled, so long entries can widen it beyond the usual width but
    // short ones never make it narrower.
    list->SetMinSize({std::max(list->GetBestSize().x, parent_->FromDIP(kControlWidth)), wxDefaultCoord});
    return Place(list);
}

wxCheckBox* Form::AddCheckBox(std::string_view label, wxWindowID id) {
    // Unlike a spacer, a sizer takes no room while the row is hidden.
    grid_->Add(new wxBoxSizer(wxHORIZONTAL));
    auto* box = new wxCheckBox(parent_, id, Translated(label));
    // Goes straight into the grid without StartRow, so cell_ still belongs to the row before.
    grid_->Add(box);
    return box;
}

wxStaticText* Form::AddValue(std::string_view caption, std::string_view value, wxWindowID id) {
    StartRow(caption);
    auto* text = new wxStaticText(parent_, id, {});
    // SetLabelText shows an ampersand in the value as it is, where SetLabel would take it for a
    // keyboard shortcut.
    text->SetLabelText(widgets::FromCardBytes(value));
    return Place(text);
}

wxTextCtrl* Form::AddPathField(std::string_view caption, std::function<void()> browse) {
    wxTextCtrl* field = AddField(caption, wxID_ANY);
    auto* button = new wxButton(parent_, id::Third, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    button->Bind(wxEVT_BUTTON, [browse = std::move(browse)](wxCommandEvent&) { browse(); });
    // Makes the button a square as high as the field beside it.
    button->SetMinSize({field->GetBestSize().y, field->GetBestSize().y});
    Place(button, 0);
    return field;
}

void Form::AddSuffix(std::string_view text) {
    // Lands in the current cell, behind the control placed last, so a row must have been started
    // before.
    Place(new wxStaticText(parent_, wxID_ANY, Translated(text)), 0);
}

void FillList(wxChoice& list, const std::vector<std::string>& entries) {
    list.Clear();
    for (const std::string& entry : entries) list.Append(widgets::FromUtf8(entry));
    // An empty list has no entry to select. Otherwise the first is chosen, also when the list is
    // filled again.
    if (!entries.empty()) list.SetSelection(0);
}

}  // namespace manager
