#pragma once

#include "lib/tpm/tss_token.h"
#include "manager/families/tpm/nodes.h"

namespace manager {

/// The TPM: its status as rows, and a node for each user of its store. It has no PINs of its own: the owner and each
/// user have passwords, which the commands hand over as UTF-8.
class TSStzToken : public tzToken {
public:
    static constexpr char kProfileName[] = "TSSToken";

    /// Throws std::bad_cast for a token that is not the TPM's. A user that can't be read has no node.
    explicit TSStzToken(std::unique_ptr<tul::IToken> cardToken);
    ~TSStzToken() override;

    std::string GetProfileName() const override { return kProfileName; }
    bool HasTokenLogin() const override { return false; }
    const Menu& GetSlotMenu() const override;

    tul::TSSToken& GetTpm() const { return GetCardTokenAs<tul::TSSToken>(); }
    const NodeList<TSSUser>& GetUsers() const { return users_; }
    bool IsEnabled() const { return enabled_; }
    bool IsOwned() const { return owned_; }

    // Each answers false or null with the library's reason in the error text.

    bool TakeOwnership(const Blob& password);
    bool ChangeOwnerPassword(const Blob& oldPassword, const Blob& newPassword);
    /// For the account of that name; "invalid user name" if there is none.
    TSSUser* CreateTPMUser(const std::string& accountName, const Blob& password);
    /// Every user, with its certificates in the personal store.
    bool DeleteAllObjects() override;

    void ReleaseNode(const tzObject& node) override;

    // A TPM has no login of its own; the object lists stay empty.
    bool ReadContainers() override { return true; }
    bool ReadCertificates() override { return true; }
    bool verifyPin(const Blob& pin) override;
    bool VerifyCachedPin() override;
    bool logOut() override;
    bool changePIN(const Blob& oldPin, const Blob& newPin, PinOwner owner) override;
    bool unlockUserPIN(const Blob& soPin, const Blob& newPin) override;

private:
    void ReadStatus();
    TSSUser* AddUser(size_t index);

    NodeList<TSSUser> users_;
    bool enabled_ = false;
    bool owned_ = false;
};

}  // namespace manager
