#pragma once

#include "manager/shell/commands/profile_creation.h"

namespace manager {

/// Command 700 on a CardOS M4 card: erases a GDO profile with the card PIN, then runs a command-sequence script that
/// the user chooses. The script's log, CardOSInit.log, goes to the user's home folder.
class GDOProfileCreation : public ProfileCreation {
public:
    explicit GDOProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}

private:
    /// A script runs on CardOS M4 itself, not on its EC variant, which is refused before anything is erased.
    Step Prepare() override;
    bool HasProfile() override { return hasProfile_; }
    void Erase(const Blob& secret) override;
    /// The script file.
    Step AskParameters() override;
    /// Whatever else the card is, the script's own failure is what the user hears of.
    void Install() override;
    bool KeepsInstallError() const override { return true; }

    bool hasProfile_ = false;
    std::string script_;
};

}  // namespace manager
