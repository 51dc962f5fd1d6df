#pragma once

#include "manager/dialogs/profile_forms.h"
#include "manager/shell/commands/profile_creation.h"

namespace manager {

/// Gives a card a new profile from the entries of a CreateProfileDlg. One that has a profile is erased first, after
/// its card PIN: the PIN that was given when the profile was made. A family names its card OS, the profiles that are
/// erased, the dialog's limits and the installers.
class CardPinProfileCreation : public ProfileCreation {
protected:
    /// What the dialog gave; the serial number with bit 7 of its first byte cleared.
    struct Parameters {
        ProfileEntries entries;
        Blob serialNumber;
        uint16_t userPinRetries = 0;
    };

    explicit CardPinProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}

    /// A new card OS of the family's class; null for a card of another, or none.
    virtual std::unique_ptr<tul::ISCardOS> OpenCardOS() = 0;
    /// Whether a card with that profile is erased before the dialog opens; here one with any.
    virtual bool IsErased(tul::TokenProfileType type) const { return type != tul::TokenProfileType::Empty; }
    /// The dialog, with what it offers on this card.
    virtual std::unique_ptr<CreateProfileDlg> MakeForm() = 0;
    /// The entries must already meet the form's rules.
    virtual Step CheckEntries(const ProfileEntries& /*entries*/) { return Step::GoOn; }
    /// Runs the installer that the entries choose.
    virtual void InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) = 0;
    /// Whether the card is reset after the installation, so that its new answer to reset is read.
    virtual bool ResetsCard() const { return false; }

    /// It throws if the card is gone or of another kind.
    std::unique_ptr<tul::ISCardOS> RequireCardOS();

private:
    bool HasProfile() override;
    void Erase(const Blob& secret) override;
    Step AskParameters() override;
    void Install() override;

    Parameters parameters_;
};

}  // namespace manager
