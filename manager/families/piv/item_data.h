#pragma once

#include "manager/families/java/item_data.h"

namespace manager {

class PIVtzToken;

/// The commands for PIV cards. Each that writes to the card first asks for the administration key.
class PIVItemData : public JCOPItemData {
public:
    PIVItemData(tzObject& node, ObjectTree& tree);

private:
    bool Dispatch(Command command) override;
    bool UpdateData() override;
    DataUpdateRequest MakeDataUpdateRequest(tzObject& data) override;

    /// Asks for the slot and the size, and whether to replace a key that is there.
    bool GenerateKeyPair();
    void RemoveContainerNode(ContainerNode& container);

    /// Hands what is typed to the token. Only the next write shows whether the card takes it.
    bool AskAdminKey();
    PIVtzToken& RequirePIVToken() const;
};

}  // namespace manager
