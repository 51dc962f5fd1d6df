#pragma once

#include "lib/os/acos/acos_os.h"
#include "manager/shell/commands/profile_creation.h"

namespace manager {

/// Gives an ACOS card without a corporate profile one, in the main application alone or with the EC application. The
/// card is opened with its transport PIN; the user PIN is the usual default, to be changed by the user.
class AcosProfileCreation : public ProfileCreation {
public:
    explicit AcosProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}

private:
    Step Prepare() override;
    /// A card with a profile is refused in Prepare: these cards cannot be erased.
    bool HasProfile() override { return false; }
    void Erase(const Blob& secret) override;
    Step AskParameters() override;
    void Install() override;

    bool withECApplication_ = false;
    tul::AcosZrValues values_;
};

}  // namespace manager
