#pragma once

#include <vector>

#include "manager/dialogs/profile_form.h"
#include "manager/dialogs/windows/dialog.h"

class wxControl;
class wxStaticBitmap;
class wxStaticText;

namespace manager {

class Form;

/// A form's fields, and beside them its rules with a mark each. OK is enabled while all are met.
class ProfileDialog : public Dialog {
public:
    /// The form must outlive the dialog.
    ProfileDialog(wxWindow* parent, const ProfileForm& form);

    ProfileEntries GetEntries() const;

private:
    struct Input {
        ProfileRow row;
        /// Null for a check box.
        wxStaticText* caption;
        wxControl* control;

        void Become(const ProfileRow& next);
    };
    struct RuleLine {
        wxStaticBitmap* mark;
        wxStaticText* hint;
    };

    Input AddInput(const ProfileRow& row, const ProfileEntries& entries, Form& fields);
    void Check();
    void ShowRules(const std::vector<ProfileRule>& rules);

    const ProfileForm& form_;
    std::vector<Input> inputs_;
    wxSizer* ruleGrid_;
    std::vector<RuleLine> ruleLines_;
    wxButton* ok_;
};

}  // namespace manager
