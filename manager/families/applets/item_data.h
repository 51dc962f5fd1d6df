#pragma once

#include "manager/shell/commands/item_data.h"

namespace manager {

/// The commands for ActivIdentity and GemSafe cards: registering a container's certificate, for the user or the
/// machine, which a login offers; a request for a key's certificate; and the key test of the family.
class AppletItemData : public tzTreeItemData {
public:
    AppletItemData(tzObject& node, ObjectTree& tree);
};

}  // namespace manager
