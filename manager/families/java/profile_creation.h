#pragma once

#include "lib/os/java/profile_parameters.h"
#include "manager/shell/commands/profile_creation.h"

namespace manager {

/// Gives a Java card an empty PKCS#15 profile. A card that still waits for its transport key is pre-personalised first,
/// and one with a profile is erased without a question. Without the applet's image the card is not changed.
class JavaProfileCreation : public ProfileCreation {
public:
    explicit JavaProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}

private:
    Step Prepare() override;
    bool HasProfile() override { return hasProfile_; }
    /// The card manager's key is what authorises the erasure.
    Step AskEraseSecret(Blob& /*secret*/) override { return Step::GoOn; }
    void Erase(const Blob& secret) override;
    Step AskParameters() override;
    void Install() override;

    void WaitForCertificateRegistration();

    int32_t cardType_ = 0;
    bool hasProfile_ = false;
    tul::JavaProfileParameters parameters_;
};

}  // namespace manager
