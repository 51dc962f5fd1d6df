#include "manager/dialogs/windows/profile_dialog.h"

#include <wx/wx.h>

#include "manager/dialogs/windows/form.h"
#include "manager/libext/catalogue.h"
#include "manager/widgets/pictures.h"
#include "manager/widgets/text.h"

namespace manager {
namespace {

using Kind = ProfileRow::Kind;
using Mark = ProfileRule::Mark;

wxWindowID IdOf(const ProfileRow& row) {
    switch (row.field) {
        case ProfileField::Profile:
            return id::FirstChoice;
        case ProfileField::LoadRsa2048:
            return 105;
        case ProfileField::LoadMoc:
            return 106;
        case ProfileField::LoadCns:
            return 107;
        case ProfileField::CreateNetlink:
            return 108;
        case ProfileField::UseHardwareSerial:
            return 111;
        default:
            return row.kind == Kind::List ? id::SecondChoice : id::CheckedText;
    }
}

/// The three differ in shape as well as in colour.
wxBitmapBundle PictureOf(Mark mark) {
    const auto disc = [](const std::string& colour, const std::string& sign) {
        return widgets::SvgPicture(R"(<circle cx="10" cy="10" r="9" fill=")" + colour + R"("/><path d=")" + sign +
                                       R"(" fill="none" stroke="#fff" stroke-width="2" stroke-linecap="round"/>)",
                                   {20, 20});
    };
    if (mark == Mark::Met) return disc("#26a269", "M6 10.5l3 3 5-6.5");
    return mark == Mark::Unmet ? disc("#c01c28", "M7 7l6 6M13 7l-6 6") : disc("#9a9996", "M6 10h8");
}

std::vector<std::string> TranslateAll(std::vector<std::string> texts) {
    for (std::string& text : texts) text = Translate(text);
    return texts;
}

}  // namespace

ProfileDialog::ProfileDialog(wxWindow* parent, const ProfileForm& form)
    : Dialog(parent, form.Title()), form_(form), ruleGrid_(new wxFlexGridSizer(2, kMargin, kGap)) {
    const ProfileEntries entries = form.InitialEntries();
    Form fields(this);
    for (const ProfileRow& row : form.Rows(entries)) inputs_.push_back(AddInput(row, entries, fields));

    auto* sides = new wxBoxSizer(wxHORIZONTAL);
    sides->Add(fields.Sizer());
    sides->AddSpacer(kMargin);
    sides->Add(ruleGrid_, wxSizerFlags().Border(wxALL, kGap));
    Add(sides);
    ok_ = AddAcceptButton();
    AddDismissButton();

    for (const auto& type : {wxEVT_TEXT, wxEVT_CHECKBOX, wxEVT_CHOICE}) {
        Bind(type, [this](wxCommandEvent&) { Check(); });
    }
    Check();
    const ProfileField focus = form.FirstFocus();
    for (const Input& input : inputs_) {
        if (input.row.field == focus) input.control->SetFocus();
    }
}

ProfileDialog::Input ProfileDialog::AddInput(const ProfileRow& row, const ProfileEntries& entries, Form& fields) {
    if (row.kind == Kind::CheckBox) {
        wxCheckBox* box = fields.AddCheckBox(row.caption, IdOf(row));
        box->SetValue(entries.IsChecked(row.field));
        return {row, nullptr, box};
    }
    if (row.kind == Kind::List) {
        wxChoice* list = fields.AddList(row.caption, IdOf(row), TranslateAll(row.choices));
        return {row, fields.LastCaption(), list};
    }
    wxTextCtrl* field = fields.AddField(row.caption, IdOf(row), row.kind == Kind::Secret ? wxTE_PASSWORD : 0);
    field->ChangeValue(widgets::FromCardBytes(entries[row.field]));
    return {row, fields.LastCaption(), field};
}

ProfileEntries ProfileDialog::GetEntries() const {
    ProfileEntries entries;
    for (const Input& input : inputs_) {
        const ProfileField field = input.row.field;
        if (const auto* box = dynamic_cast<wxCheckBox*>(input.control)) {
            entries.Check(field, box->IsChecked());
        } else if (const auto* text = dynamic_cast<wxTextCtrl*>(input.control)) {
            entries.Set(field, tul::AsText(BytesOf(*text)));
        } else if (const int index = static_cast<wxChoice*>(input.control)->GetSelection(); index != wxNOT_FOUND) {
            entries.Set(field, input.row.choices.at(index));
        }
    }
    return entries;
}

void ProfileDialog::Check() {
    const ProfileEntries entries = GetEntries();
    const std::vector<ProfileRow> rows = form_.Rows(entries);
    for (size_t index = 0; index < inputs_.size(); ++index) inputs_[index].Become(rows.at(index));

    const ProfileRules rules = form_.Check(entries);
    ShowRules(rules.List());
    ok_->Enable(rules.AllMet());
    Refit();
}

void ProfileDialog::Input::Become(const ProfileRow& next) {
    if (next.kind != row.kind) control->ToggleWindowStyle(wxTE_PASSWORD);
    control->Show(next.shown);
    control->Enable(next.enabled);
    if (caption) {
        caption->SetLabel(Translated(next.caption));
        caption->Show(next.shown);
    }
    row = next;
}

void ProfileDialog::ShowRules(const std::vector<ProfileRule>& rules) {
    while (ruleLines_.size() < rules.size()) {
        const RuleLine line{new wxStaticBitmap(this, wxID_ANY, PictureOf(Mark::Met)),
                            new wxStaticText(this, wxID_ANY, {})};
        ruleGrid_->Add(line.mark, wxSizerFlags().CentreVertical());
        ruleGrid_->Add(line.hint, wxSizerFlags().CentreVertical());
        ruleLines_.push_back(line);
    }
    for (size_t index = 0; index < ruleLines_.size(); ++index) {
        const auto [mark, hint] = ruleLines_[index];
        const bool shown = index < rules.size() && !rules[index].hint.empty();
        mark->Show(shown);
        hint->Show(shown);
        if (!shown) continue;
        mark->SetBitmap(PictureOf(rules[index].mark));
        hint->SetLabelText(widgets::FromUtf8(rules[index].hint));
    }
}

}  // namespace manager
