/*
 * Collects the subject's name and address fields and turns them into the text of a distinguished
 * name. All the inputs lie in inputs_, indexed by Field, so the checks can run over them in one
 * loop. UpdateNextButton only looks for missing required answers; ValidatePage checks the
 * characters when the user moves on. The getters rely on that check, because they convert to ISO
 * 8859-1 and cannot handle other characters.
 */
#include "manager/certificates/windows/subject_page.h"

#include <algorithm>

#include <wx/intl.h>

#include "manager/certificates/windows/messages.h"
#include "manager/widgets/text.h"

namespace tulGUI {
namespace {

// Indexed by Field, so the order must match that enumeration. The captions are translated at each
// use.
constexpr std::array<const char*, PageUser2::kFieldCount> kCaptions{
    wxTRANSLATE("First Name"),   wxTRANSLATE("Surname"), wxTRANSLATE("Email Address"), wxTRANSLATE("Department"),
    wxTRANSLATE("Organization"), wxTRANSLATE("City"),    wxTRANSLATE("State"),         wxTRANSLATE("Country")};

constexpr int kShortFieldWidth = 150;

}  // namespace

PageUser2::PageUser2(tulWizard& wizard) : PageVirtual(wizard, {}) {
    // The order of creation is also the order of the Tab steps, with State and Country following
    // in the last row.
    for (const Field field : {FirstName, Surname, Email, Department, Organization, City}) Add(CreateInput(field));

    auto* lastRow = Add(new wxGridSizer(2, 0, 2 * wxSizerFlags::GetDefaultBorder()));
    for (const Field field : {State, Country}) {
        lastRow->Add(CreateInput(field), wxSizerFlags().Expand());
        // CreateInput must have filled the entry before its text control can be given a width.
        inputs_[field].text->SetMinSize(FromDIP(wxSize(kShortFieldWidth, wxDefaultCoord)));
    }

    note_ = Add(new wxStaticText(Content(), wxID_ANY, _("* Input required")));
    // Stays hidden until SetRequired marks a field.
    note_->Hide();
}

// Creates the caption and text control of one field and records them in inputs_. Every field needs
// this call, since the other methods use the pointers without a test.
wxSizer* PageUser2::CreateInput(Field field) {
    Input& input = inputs_[field];
    input.caption = new wxStaticText(Content(), wxID_ANY, wxGetTranslation(kCaptions[field]));
    input.text = new MyTextCtrl(Content(), kWatchedTextId);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(input.caption, wxSizerFlags().Expand());
    sizer->Add(input.text, wxSizerFlags().Expand());
    return sizer;
}

void PageUser2::SetRequired(Field field, bool required) {
    inputs_[field].required = required;
    // The caption is rebuilt from the table, not extended, so repeated calls never give
    // "Surname**", and clearing the flag removes the star.
    inputs_[field].caption->SetLabel(wxGetTranslation(kCaptions[field]) + (required ? "*" : ""));
    // The note shows as long as at least one field is required, whichever call came last.
    note_->Show(std::any_of(inputs_.begin(), inputs_.end(), [](const Input& input) { return input.required; }));
    // The caption's width and the note's visibility may have changed, so the page is laid out
    // again.
    Layout();
}

std::string PageUser2::Latin1Text(Field field) const {
    // value() throws if the text has no ISO 8859-1 form, so ValidatePage must have accepted the
    // page first.
    return widgets::ToLatin1(inputs_[field].text->GetValue()).value();
}

std::string PageUser2::GetSubjectName() const {
    return SubjectText({.firstName = Latin1Text(FirstName),
                        .surname = Latin1Text(Surname),
                        .email = Latin1Text(Email),
                        .department = Latin1Text(Department),
                        .organization = Latin1Text(Organization),
                        .city = Latin1Text(City),
                        .state = Latin1Text(State),
                        .country = Latin1Text(Country)});
}

std::string PageUser2::GetEmail() const {
    return TrimBlanks(Latin1Text(Email));
}

void PageUser2::SetFocus() {
    inputs_[FirstName].text->SetFocus();
}

void PageUser2::UpdateNextButton() {
    EnableNextButton(std::none_of(inputs_.begin(), inputs_.end(), [](const Input& input) {
        // Blanks alone don't count as an answer. UTF-8 is used here because the text may still
        // hold characters that ValidatePage will refuse.
        return input.required && TrimBlanks(widgets::ToUtf8(input.text->GetValue())).empty();
    }));
}

bool PageUser2::ValidatePage() {
    // An empty address passes, but a space anywhere is refused, even at the ends. The bytes of a
    // non-ASCII letter in UTF-8 fail as well.
    if (!HasOnlyEmailCharacters(widgets::ToUtf8(inputs_[Email].text->GetValue()))) {
        return Refuse(inputs_[Email], _("Unexpected character in the input-field!"));
    }
    // Stops at the first field that cannot be converted, so one message appears at a time. A euro
    // sign, for example, does not exist in ISO 8859-1.
    for (const Input& input : inputs_) {
        if (!widgets::ToLatin1(input.text->GetValue())) {
            return Refuse(input, wxString::Format(_("\"%s\" holds a character that cannot be used in a certificate "
                                                    "name.\nOnly Western European (ISO 8859-1) characters can."),
                                                  input.text->GetValue()));
        }
    }
    return true;
}

bool PageUser2::Refuse(const Input& input, const wxString& message) {
    ShowError(this, message);
    input.text->SetFocus();
    // The result is always false, so that ValidatePage can report and refuse in one return
    // statement.
    return false;
}

}  // namespace tulGUI
