#pragma once

#include "manager/shell/commands/item_data.h"

namespace manager {

/// The base for PKCS#15 families whose cards have no other profile. Those that have one derive from its item data
/// instead, and get the same KeyCommands from there.
class PKCS15GenItemData : public tzTreeItemData {
protected:
    PKCS15GenItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
        KeyCommandOptions& options = UseKeyCommands().options;
        options.commands.erase(Command::SetDefaultContainer);
        options.keyPairAlgorithms = [this] { return GetKeyPairAlgorithms(); };
    }

    /// What the key-pair dialog offers.
    virtual KeyAlgorithmTable GetKeyPairAlgorithms() = 0;
    bool CreateTokenProfile() override { return false; }
};

}  // namespace manager
