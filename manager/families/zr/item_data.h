#pragma once

#include "manager/shell/commands/item_data.h"

namespace manager {

/// The base of the item data of all families that write to their cards. It has all the KeyCommands, and those for
/// biometric templates. A family says which key pairs it offers, and how it creates a profile.
class qvItemData : public tzTreeItemData {
public:
    qvItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) { UseKeyCommands(); }

    /// The test for an RSA or an EC key, the latter with SHA-1 alone, and null for any other.
    static std::unique_ptr<PrivateKeyTest> TestRsaOrEcKey(tul::IKey& key);
    /// The test for an EC key, with all its hashes, and else that for an RSA key.
    static std::unique_ptr<PrivateKeyTest> TestEcOrRsaKey(tul::IKey& key);

protected:
    bool Dispatch(Command command) override;

private:
    /// Has the ZezAzor plug-in capture a finger, and stores its template as a private data object.
    bool EnrollTemplate();
    /// Has the plug-in compare a finger with the template that is selected.
    bool VerifyTemplate();
};

}  // namespace manager
