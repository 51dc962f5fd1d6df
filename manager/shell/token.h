#pragma once

#include <memory>

#include "lib/cards/os/card_os.h"
#include "lib/cards/token/token.h"
#include "lib/cards/token/token_calls.h"
#include "lib/x509/pfx.h"
#include "manager/dialogs/pin_rules.h"
#include "manager/shell/nodes/container.h"
#include "manager/shell/nodes/data.h"
#include "manager/shell/nodes/folder.h"

namespace tul {
class SCardToken;
}

namespace manager {

template <class Node>
using NodeList = std::vector<std::unique_ptr<Node>>;

using KeyAndCertificate = tul::Pfx::SafeBag;

/// Where a key is.
struct KeyPlace {
    ContainerNode* container;
    KeyPair* pair;
};

/// The manager's view of a library token: its rows, its login and the nodes of its objects, which it owns. A family
/// reads its cards into nodes and overrides what they can write. It is used on the GUI thread only.
///
/// An operation that answers false or null leaves the reason in the error text. One that lets a library exception pass
/// instead is reported in the same way.
class tzToken : public Inspectable {
public:
    ~tzToken() override;

    /// The name by which the family's item data is chosen.
    virtual std::string GetProfileName() const = 0;
    /// Follows the reader's name in the tree.
    virtual std::string GetTokenLabel() { return cardToken_->GetProfileName(); }

    /// Without a rule a command is disabled. From the start there are rules for opening, logging in and out, and the
    /// main window's own commands.
    bool IsCommandEnabled(Command command) override { return ApplyRule(command).value_or(false); }
    /// Whether the reader's context menu offers to log in and out.
    virtual bool HasTokenLogin() const { return true; }
    /// The token's own entries in the reader's context menu and at the top of the Token menu.
    virtual const Menu& GetSlotMenu() const {
        static const Menu none;
        return none;
    }

    tul::IToken& GetCardToken() const { return *cardToken_; }
    /// The library token, if the family lets the shell reach the card through it: to ask the reader for a PIN pad, and
    /// to record that a PIN has been changed.
    virtual tul::SCardToken* GetProfile() const { return nullptr; }

    /// As platform::InstalledLibrary takes it.
    virtual std::string GetPkcs11ModuleName() const { return "qvP1164"; }
    /// How long the generation of such a key pair may take.
    virtual int GetProgressSeconds(const std::string& algorithm, const std::string& parameter) const;

    // The nodes. A folder is null on a token that has none.

    const NodeList<CertificateNode>& GetCertificates() const { return certificates_; }
    const NodeList<DataNode>& GetDataObjects() const { return dataObjects_; }
    const NodeList<KeyNode>& GetSecretKeys() const { return secretKeys_; }
    const NodeList<ContainerNode>& GetContainers() const { return containers_; }
    FolderNode* GetCertificateFolder() const { return certificateFolder_.get(); }
    FolderNode* GetDataFolder() const { return dataFolder_.get(); }
    FolderNode* GetSecretKeyFolder() const { return secretKeyFolder_.get(); }

    /// Deletes a node of one of the lists or of a container.
    virtual void ReleaseNode(const tzObject& node);

    // Reading. These run once, in this order, when the token is opened; the last two also create their folders. The
    // nodes that were made before a failure stay.

    virtual bool ReadContainers() = 0;
    /// Those of no container. It runs again at login if it has left no folder.
    virtual bool ReadCertificates() = 0;
    virtual bool ReadDataObjects() { return true; }

    // After each login.
    virtual bool ReadSecretKeys() { return true; }
    virtual bool ReadContainerKeys(tzObject& container);
    /// After each logout: deletes the nodes of secret and private keys, and wipes private data.
    virtual void ReleasePrivateObjects();

    // PINs.

    bool IsLoggedIn() const final { return loggedIn_; }
    /// Whether a PIN that the user entered is verified on the card, by the token's login or another of its own.
    virtual bool HoldsCardLogin() const { return loggedIn_; }
    /// That of the last login.
    const Blob& GetCachedPin() const { return cachedPin_; }
    PinLimits GetPinLimits(PinOwner owner) const { return owner == PinOwner::SO ? soPinLimits_ : userPinLimits_; }

    /// An empty PIN is entered on the reader, or keeps a login that exists without asking the card.
    virtual bool verifyPin(const Blob& pin);
    /// Renews the card's login before a write. A cached PIN that the card refuses is forgotten, so it costs one try at
    /// most.
    virtual bool VerifyCachedPin();
    /// The same, but a failure is thrown.
    void RequireCachedPin();
    /// Forgets the login and the cached PIN, also when the card fails to end its login.
    virtual bool logOut();
    // During a login the new user PIN becomes the cached one.
    virtual bool changePIN(const Blob& oldPin, const Blob& newPin, PinOwner owner);
    virtual bool unlockUserPIN(const Blob& soPin, const Blob& newPin);
    /// A change or an unblock presents PINs to the card that no login asked for: the card forgets them, unless the user
    /// is logged in, whose login stays.
    bool EndLoginsOfPinChange();

    // Writing. A new node is in its list when it is returned. What a family's cards can't do fails as unsupported.

    virtual ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter);
    virtual ContainerNode* ImportKeyAndCertificate(const KeyAndCertificate& pair);
    virtual KeyNode* GenerateSecretKey(const std::string& cipher, size_t bytes);
    virtual KeyNode* StoreSecretKey(const std::string& cipher, const Blob& key);
    virtual DataNode* CreateDataObject(const Blob& label, const Blob& application, const Blob& value, bool isPrivate);
    /// Stores a certificate that belongs to no key.
    virtual CertificateNode* AddCertificate(const Blob& certificate);
    /// The same, but one that is in the folder already gives null and no error text.
    CertificateNode* ImportCertificate(const Blob& certificate);
    /// Empties the card and the four lists.
    virtual bool DeleteAllObjects() { return Fail(kUnsupportedFunction); }
    /// Whether its nodes are read from the lists that the library token keeps true to the card, so that after a write
    /// that has failed they are read anew. A failed DeleteAllObjects empties the four lists of such a token too.
    virtual bool ListsAnewAfterFailedWrite() const { return false; }
    /// Deletes the nodes of the four lists of a token that lists them anew after a failed write; false for another.
    bool ForgetNodesToListAnew();

    /// The first pair whose private key belongs to the certificate. Only pairs with a private-key node are found.
    std::optional<KeyPlace> FindContainerForCertificate(const Blob& certificate);

protected:
    /// Throws std::invalid_argument without a token.
    explicit tzToken(std::unique_ptr<tul::IToken> cardToken);

    /// The library token as the class that the family needs; std::bad_cast if it is of another.
    template <class CardToken>
    CardToken& GetCardTokenAs() const {
        return dynamic_cast<CardToken&>(*cardToken_);
    }

    /// Makes a node and appends it to the list for its kind.
    template <class Node, class... Arguments>
    Node* Add(Arguments&&... arguments) {
        return AddNode(std::make_unique<Node>(std::forward<Arguments>(arguments)...));
    }
    /// Appends a node that is made already.
    template <class Node>
    Node* AddNode(std::unique_ptr<Node> node) {
        Node* added = node.get();
        ListFor(added).push_back(std::move(node));
        return added;
    }
    /// Deletes the nodes of the four lists.
    void DeleteObjects();

    /// Enables the three PIN commands and the information about provider and module.
    void EnablePinAndInfoCommands();
    /// Disables each command that makes a call of those, which the library token refuses as a whole.
    void DisableRefusedCommands(tul::TokenCalls refused);
    /// Appends "Cardholder Name" if the token has data about its holder.
    void AddCardholderParam();
    /// Takes the card's limits for the PIN dialogs, and appends the rows that show them.
    void AddPinLengthParams(const tul::SizeRange& userPin, const tul::SizeRange& soPin);
    /// Appends "Free Card Memory (in Bytes)", which is read each time that it is shown; -1 stands for unknown.
    void AddFreeMemoryParam(std::function<int32_t()> read);

    virtual bool NeedsPinVerify(const Blob& pin) { return !loggedIn_ || !pin.empty(); }
    virtual void OnBeforeVerify(const Blob& /*pin*/) {}
    virtual void OnAfterVerify() {}

    /// Whether a key of the token is the private half of a certificate's key: RSA keys by modulus and exponent, EC keys
    /// by curve and point. It may throw for keys of different kinds.
    virtual bool IsKeyOf(const tul::IKey& tokenKey, const tul::IKey& publicKey);

private:
    NodeList<CertificateNode>& ListFor(CertificateNode*) { return certificates_; }
    NodeList<DataNode>& ListFor(DataNode*) { return dataObjects_; }
    NodeList<KeyNode>& ListFor(KeyNode*) { return secretKeys_; }
    NodeList<ContainerNode>& ListFor(ContainerNode*) { return containers_; }

    std::nullptr_t Unsupported();

    // Before the nodes, which point into it.
    std::unique_ptr<tul::IToken> cardToken_;
    NodeList<CertificateNode> certificates_;
    NodeList<DataNode> dataObjects_;
    NodeList<KeyNode> secretKeys_;
    NodeList<ContainerNode> containers_;

protected:
    std::unique_ptr<FolderNode> certificateFolder_;
    std::unique_ptr<FolderNode> dataFolder_;
    std::unique_ptr<FolderNode> secretKeyFolder_;
    PinLimits userPinLimits_{4, 10};
    PinLimits soPinLimits_{4, 10};
    Blob cachedPin_;
    bool loggedIn_ = false;
};

}  // namespace manager
