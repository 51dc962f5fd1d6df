#pragma once

#include "manager/families/zr/item_data.h"

namespace manager {

/// The commands for ACOS cards, blank or with a zr profile: it installs the profiles, and knows the key pairs that each
/// card makes. A node selects its own application before it uses the card, so the key commands need nothing more.
class ACzrItemData : public qvItemData {
public:
    ACzrItemData(tzObject& node, ObjectTree& tree);

protected:
    /// Installs a profile on a card that has none.
    bool CreateTokenProfile() override;

private:
    KeyAlgorithmTable GetKeyPairAlgorithms() const;
};

/// The commands for ACOS TrustSign cards, which work on a container at a time: its login and its PINs. A login to one
/// container logs the other out. What the card can't do is refused.
class ACOStrustItemData : public tzTreeItemData {
public:
    ACOStrustItemData(tzObject& node, ObjectTree& tree);

protected:
    bool Dispatch(Command command) override;
    /// Leaves the logins, the PINs and the certificate commands to the popup menu of a container or key.
    void RefreshNode() override;
    bool Login() override;
    bool Logout() override;
    bool ChangePin(PinChangeKind kind) override;

private:
    class ACOStrustContainer* SelectedContainer() const;
};

/// The commands for ACOS EDU.CARD cards, whose keys are the card's: certificates for them, and the data areas.
class ACOSeduItemData : public tzTreeItemData {
public:
    ACOSeduItemData(tzObject& node, ObjectTree& tree);

protected:
    bool Dispatch(Command command) override;
};

}  // namespace manager
