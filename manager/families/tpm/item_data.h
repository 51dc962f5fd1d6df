#pragma once

#include "manager/families/tpm/token.h"
#include "manager/shell/commands/item_data.h"

namespace manager {

/// The commands of the TPM: those of its owner on the reader, and those of a user on the user's node and below. Each
/// works on the TPM user that encloses the selection.
class TSSItemData : public tzTreeItemData {
public:
    TSSItemData(tzObject& node, ObjectTree& tree);

    /// Shows each user with its containers, then its data folder.
    void AddTokenNodes(tzToken& token) override;
    /// Under its user.
    void AddContainerNode(ContainerNode& container) override;

protected:
    bool Dispatch(Command command) override;
    /// Those of the user that encloses the selection.
    void RegisterCertificates() override;
    /// Only a container or data object of a user is deleted.
    std::optional<std::string> DeletionQuestion(tzObject& node) override;
    ContainerNode* ImportKeyPair(tzToken& token, const KeyAndCertificate& pair) override;
    /// The TPM asks for the password of every file.
    bool TriesPfxWithoutPassword() const override { return false; }

private:
    TSStzToken* GetTpmToken() const;
    /// The user node at or above the selection, or null.
    TSSUser* FindUser() const;
    void AddUserNode(TSSUser& user, bool withData);

    bool TakeOwnership();
    bool ChangeOwnerPassword();
    bool CreateTPMUser();
    bool DeleteTPMUser();
    bool DeleteAllTPMUsers();
    bool UserLogin();
    bool UserLogout();
    bool ChangeUserPassword();
    bool GenerateKeyPair();
};

/// The password with which the machine's platform user logs in: the setting TPM_PLATFORM_PASSWORD.
Blob PlatformUserPassword();

}  // namespace manager
