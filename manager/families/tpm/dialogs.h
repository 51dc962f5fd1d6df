#pragma once

#include "manager/dialogs/key_entry.h"
#include "manager/dialogs/profile_form.h"

// What the TPM's commands ask. The two password forms take OK once the password is there and confirmed, and set no
// other rule: the TPM takes any password.

namespace manager {

/// The owner's password is in SOPin.
class TSSTakeOwnershipDlg : public ProfileForm {
public:
    std::string Title() const override { return "TPM Take Ownership"; }
    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;

protected:
    void AddRules(const ProfileEntries& entries, ProfileRules& rules) const override;
};

/// The account's name is in UserName, the password in UserPin.
class TSSCreateTPMUserDlg : public ProfileForm {
public:
    std::string Title() const override { return "Create TPM User"; }
    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;

protected:
    void AddRules(const ProfileEntries& entries, ProfileRules& rules) const override;
};

/// The usages of tul::kGeneratedKeyTypes by their names ("Sign and Bind Key", "Sign Key", "Bind Key"), each with the
/// sizes that tul::kTpmKeyLimits offers.
struct TSSKeyPairGenDlg : KeyPairRequest {
    TSSKeyPairGenDlg();
};

}  // namespace manager
