#pragma once

#include "manager/shell/nodes/object.h"

namespace manager {

/// Groups a token's certificates, data objects or secret keys. The token decides which of its entries are enabled.
class FolderNode : public tzObject {
public:
    /// `label` is in English.
    FolderNode(tzToken& token, TypeName type, std::string_view label, Menu popupMenu = {}, Menu tokenMenu = {})
        : tzObject(type, &token, Translate(label)) {
        SetPopupMenu(std::move(popupMenu));
        SetTokenMenu(std::move(tokenMenu));
    }
};

/// "Secret Keys", with the entries for generating and storing one.
class SecretKeyFolderNode : public FolderNode {
public:
    explicit SecretKeyFolderNode(tzToken& token) : FolderNode(token, TypeName::SecretKeyFolder, "Secret Keys") {
        SetMenus(
            {{Command::GenerateSecretKey, "&Generate Secret Key"}, {Command::StoreSecretKey, "&Store Secret Key"}});
    }
};

}  // namespace manager
