#pragma once

#include "manager/shell/commands/item_data.h"

namespace manager {

/// Adds the certificate request to the shell's commands, for the families that enable it on their private keys.
class GenericItemData : public tzTreeItemData {
public:
    GenericItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
        KeyCommandOptions& options = UseKeyCommands().options;
        options.commands = {Command::RequestCertificate};
        options.offerAtLogin = false;
        options.surnameRequired = false;
    }
};

}  // namespace manager
