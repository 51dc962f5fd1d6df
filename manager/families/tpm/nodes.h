#pragma once

#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_token_key.h"
#include "manager/shell/token.h"

// The TPM's users and what their stores hold. A user node owns the nodes of its keys and data; they all belong to the
// TPM's token node, but are logged in while their user is, and leave to it what they do not decide themselves.

namespace manager {

class TSStzToken;
class TSSContainer;
class TSSData;
class TSSUser;

/// A node below a TPM user.
template <class Base>
class TSSUserObject : public Base {
public:
    TSSUser& GetUser() const { return user_; }
    bool IsCommandEnabled(Command command) override;

protected:
    template <class... Arguments>
    explicit TSSUserObject(TSSUser& user, Arguments&&... arguments);

    bool IsLoggedIn() const override;

private:
    TSSUser& user_;
};

/// One user of the TPM's store, with the password of its last login while it is logged in.
class TSSUser : public tzObject {
public:
    TSSUser(TSStzToken& token, tul::TPMUser& user);
    ~TSSUser() override;

    /// Don't use it after DeleteObject.
    tul::TPMUser& GetTPMUser() const { return user_; }
    /// That of the user's folder, which stays known after the user is deleted.
    const std::string& GetSid() const { return sid_; }
    bool IsPlatformUser() const;
    bool IsLoggedIn() const override { return !password_.empty(); }

    const NodeList<TSSContainer>& GetContainers() const { return containers_; }
    const NodeList<TSSData>& GetDataObjects() const { return data_; }
    FolderNode* GetDataFolder() const { return dataFolder_.get(); }

    // Each answers false or null with the reason in the error text. Passwords are UTF-8.

    bool Login(const Blob& password);
    /// Before a private value is read: the library's login may have lapsed.
    bool LoginWithCachedPassword();
    bool Logout();
    bool ChangePassword(const Blob& oldPassword, const Blob& newPassword);
    /// After logout: drops the private-key nodes and the private values.
    void ReleasePrivateObjects();

    /// Those of its keys that this store made or imported, and those of no class.
    bool ReadContainers();
    /// Also makes the folder.
    bool ReadDataObjects();

    /// 0 sign and bind, 1 sign, anything else bind; the size is a decimal text.
    TSSContainer* GenerateKeyPair(size_t usage, const std::string& bits);
    TSSContainer* ImportKeyAndCertificate(const KeyAndCertificate& pair);

    /// The key of that name, or null.
    tul::TSSTokenKey* FindKey(std::string_view keyName) const;

    /// Deletes the user's folder from the store, and its certificates from the personal store.
    void DeleteObject() override;
    /// Deletes the node if it is one of this user's, or below one.
    bool ReleaseNode(const tzObject& node);

private:
    TSSContainer* AddContainer(const std::string& keyName, bool withPrivateKey);

    tul::TPMUser& user_;
    const std::string sid_;
    NodeList<TSSContainer> containers_;
    NodeList<TSSData> data_;
    std::unique_ptr<FolderNode> dataFolder_;
    Blob password_;
};

/// One key of the user, with its public key, the certificate stored under its name, and after login its private key.
class TSSContainer : public TSSUserObject<ContainerNode> {
public:
    /// Throws if the key's attributes can't be read.
    TSSContainer(TSStzToken& token, TSSUser& user, std::string keyName);

    const std::string& GetKeyName() const { return keyName_; }
    /// The label of the key's attributes, or its name.
    Blob GetName() override { return name_; }

    /// The public key and the certificate, as far as they can be read.
    void CreatePublicNodes();
    void CreatePrivateKeyNodes() override;
    /// Deletes the certificate, here and in the personal store, and the key.
    void DeleteObject() override;

    KeyPair& GetPair() { return GetPairs().front(); }

private:
    std::string keyName_;
    Blob name_;
};

class TSSCertificate : public TSSUserObject<CertificateNode> {
public:
    TSSCertificate(TSStzToken& token, TSSUser& user, Blob value);
};

class TSSPublicKey : public TSSUserObject<KeyNode> {
public:
    TSSPublicKey(TSStzToken& token, TSSUser& user, const std::string& keyName);
};

class TSSPrivateKey : public TSSUserObject<KeyNode> {
public:
    /// Throws if the key's attributes can't be read.
    TSSPrivateKey(TSStzToken& token, TSSUser& user, const std::string& keyName);

    tul::IKey* GetTokenKey() override { return key_; }

private:
    tul::TSSTokenKey* key_;
};

class TSSData : public TSSUserObject<DataNode> {
public:
    /// Throws if the attributes of the file can't be read.
    TSSData(TSStzToken& token, TSSUser& user, std::string path);

    /// What it does not decide, the TPM does: its user's commands are not offered here.
    bool IsCommandEnabled(Command command) override;
    /// Values can't be changed here.
    bool SetValue(const Blob& /*value*/) override { return Fail(kUnsupportedFunction); }
    void DeleteObject() override;

private:
    bool IsPrivate() override { return isPrivate_; }
    /// Logs the user in again with the cached password. A refusal does not stop the read.
    void RenewLogin() override;
    Blob ReadValue() override;
    void WriteValue(const Blob& /*value*/) override {}

    std::string path_;
    bool isPrivate_;
};

class TSSDataFolder : public TSSUserObject<FolderNode> {
public:
    TSSDataFolder(TSStzToken& token, TSSUser& user);
};

template <class Base>
template <class... Arguments>
TSSUserObject<Base>::TSSUserObject(TSSUser& user, Arguments&&... arguments)
    : Base(std::forward<Arguments>(arguments)...), user_(user) {}

template <class Base>
bool TSSUserObject<Base>::IsCommandEnabled(Command command) {
    return this->ApplyRule(command).value_or(user_.IsCommandEnabled(command));
}

template <class Base>
bool TSSUserObject<Base>::IsLoggedIn() const {
    return user_.IsLoggedIn();
}

}  // namespace manager
