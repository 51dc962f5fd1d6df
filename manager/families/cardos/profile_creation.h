#pragma once

#include "manager/dialogs/profile_forms.h"
#include "manager/shell/commands/profile_creation.h"

namespace tul {
class CardOS;
}

namespace manager {

/// Gives a CardOS card a new profile. One that has a profile is erased first, after its card PIN: the PIN that was
/// given when the profile was made.
class CardOSProfileCreation : public ProfileCreation {
protected:
    /// What the dialog gave; the serial number with bit 7 of its first byte cleared.
    struct Parameters {
        ProfileEntries entries;
        Blob serialNumber;
        uint16_t userPinRetries = 0;
    };

    explicit CardOSProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}

    /// What the dialog offers, on this card.
    virtual CreateProfileDlg::Options GetFormOptions() = 0;
    /// Runs the installer that the entries choose.
    virtual void InstallOn(tul::CardOS& cardOS, const Parameters& parameters) = 0;

    /// The entries must already meet the form's rules.
    virtual Step CheckEntries(const ProfileEntries& /*entries*/) { return Step::GoOn; }

private:
    bool HasProfile() override;
    void Erase(const Blob& secret) override;
    Step AskParameters() override;
    /// The card is reset afterwards, so that its new answer to reset is read.
    void Install() override;

    Parameters parameters_;
};

/// CardOS V4: the corporate, the PKCS#15 (HiPath) or the CNS profile, and the packages that the card's version has.
class CardOSV4ProfileCreation : public CardOSProfileCreation {
public:
    explicit CardOSV4ProfileCreation(tzTreeItemData& itemData) : CardOSProfileCreation(itemData) {}

private:
    CreateProfileDlg::Options GetFormOptions() override;
    Step CheckEntries(const ProfileEntries& entries) override;
    void InstallOn(tul::CardOS& cardOS, const Parameters& parameters) override;
};

/// CardOS M4, with or without EC: the corporate profile alone.
class CardOSM4ProfileCreation : public CardOSProfileCreation {
public:
    explicit CardOSM4ProfileCreation(tzTreeItemData& itemData) : CardOSProfileCreation(itemData) {}

private:
    CreateProfileDlg::Options GetFormOptions() override;
    void InstallOn(tul::CardOS& cardOS, const Parameters& parameters) override;
};

}  // namespace manager
