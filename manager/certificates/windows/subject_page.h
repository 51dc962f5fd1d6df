#pragma once

#include <array>
#include <string>

#include <wx/stattext.h>

#include "manager/certificates/requests/subject.h"
#include "manager/certificates/windows/wizard.h"

/// A text field of the subject page.
class MyTextCtrl : public wxTextCtrl {
public:
    MyTextCtrl(wxWindow* parent, wxWindowID id) : wxTextCtrl(parent, id) {}
};

namespace tulGUI {

/// The page that asks for the subject's name and e-mail address.
class PageUser2 : public PageVirtual {
public:
    enum Field { FirstName, Surname, Email, Department, Organization, City, State, Country, kFieldCount };

    explicit PageUser2(tulWizard& wizard);

    /// While a required field is blank, Next is disabled. No field is required at first.
    void SetRequired(Field field, bool required);

    /// The text of the distinguished name in ISO 8859-1. Call it after ValidatePage has passed.
    std::string GetSubjectName() const;
    std::string GetEmail() const;

    void SetFocus() override;
    void UpdateNextButton() override;
    bool ValidatePage() override;

private:
    struct Input {
        wxStaticText* caption = nullptr;
        MyTextCtrl* text = nullptr;
        bool required = false;
    };

    wxSizer* CreateInput(Field field);
    std::string Latin1Text(Field field) const;
    bool Refuse(const Input& input, const wxString& message);

    std::array<Input, kFieldCount> inputs_;
    wxStaticText* note_;
};

}  // namespace tulGUI
