#pragma once

#include "manager/shell/commands/key_commands.h"
#include "manager/shell/tree/object_tree.h"

namespace manager {

/// Runs the commands for an item of the tree. This class has those that every token shares; a family derives from it,
/// overrides what differs and, in its constructor, takes on the KeyCommands.
///
/// Commands work on the tree's selection and on the reader that encloses it, whichever item they were offered to. They
/// answer true when they are done or the user has cancelled, false with an error text after a failure, and false
/// without one if they do not apply. The object outlives its command, even one that replaces or deletes its item.
class tzTreeItemData : public Fallible {
public:
    tzTreeItemData(tzObject& node, ObjectTree& tree) : node_(node), tree_(tree) {}
    virtual ~tzTreeItemData() = default;
    tzTreeItemData(const tzTreeItemData&) = delete;
    tzTreeItemData& operator=(const tzTreeItemData&) = delete;

    /// Clears the error text and dispatches. An exception is a failure with its text.
    bool OnCommand(Command command);

    /// The item's own node.
    tzObject& GetNode() const { return node_; }
    ObjectTree& GetTree() const { return tree_; }
    Prompts& GetPrompts() const { return tree_.GetPrompts(); }
    Dialogs& GetDialogs() const { return GetPrompts().GetDialogs(); }
    /// The reader that encloses the selection; null only if the root is selected.
    tzSlot* GetSlot() const { return tree_.GetSelectedSlot(); }
    /// That reader's open token, or null.
    tzToken* GetToken() const;
    /// The selected node, if it is of that type and class.
    template <class Node>
    Node* GetSelected(TypeName type) const {
        tzObject* node = tree_.GetSelectedObject();
        return node && node->GetTypeName() == type ? dynamic_cast<Node*>(node) : nullptr;
    }

    // Showing nodes.

    /// Reads the token that has just been opened, and shows its folders and containers under the reader.
    virtual void AddTokenNodes(tzToken& token);
    /// Shows a container, with its children, under the reader.
    virtual void AddContainerNode(ContainerNode& container);
    /// Shows those of its children that are not shown yet.
    void AddContainerChildren(ContainerNode& container);
    /// After login: has the token read its secret and private keys, and shows them. Where the card or the reader fails
    /// on the way, the tree would show less than the card holds: the token is closed instead (CloseTokenReadShort),
    /// and it gives false with the failure's text.
    bool ShowPrivateObjects(tzToken& token);
    /// Brings the item's text and image up to date, whenever it is the selection, once the menus follow the node's
    /// rules. A family may then disable menu-bar entries (ObjectTree::DisableMenuBarCommands).
    virtual void RefreshNode() { tree_.RefreshItem(node_); }

    // Opening and closing the reader's token.

    /// When the reader is expanded: opens the token if there is a card and it is not open.
    bool OpenTokenWithProgress();
    /// Opens it, or opens it anew.
    bool OpenToken();
    /// Takes it out of the tree and closes it, if it is open.
    void CloseToken();
    /// Shows the nodes of a token that lists them anew after a failed write as the library token holds them. Where the
    /// card or the reader fails while they are read, the token is closed instead (CloseTokenReadShort): false with
    /// the failure's text.
    bool ShowTokenNodesAnew();
    /// Where the card or the reader has failed while the token's nodes were read, since their error texts were last
    /// cleared, the tree may show less than the card holds: it shows no part of the token, which is closed so that
    /// the next selection reads the card whole, and this gives true with the failure's text.
    bool CloseTokenReadShort();
    /// As CloseTokenReadShort, judging only the nodes of containers that a generation or an import has just made: the
    /// card may fail the reading of what one of them shows once its key is written.
    bool CloseTokenReadShort(const std::vector<ContainerNode*>& written);
    /// Clears the error texts of the token and of the nodes it has read, so that CloseTokenReadShort judges only the
    /// reading that follows.
    void ForgetReadFailures(tzToken& token);

    /// Asks for a file and its password, and stores its key pairs. The new containers are not shown yet. After any
    /// failure, also of one pair among several, there is an error text; a file that does not exist has one only where
    /// it is given.
    std::vector<ContainerNode*> ImportPKCS12(const char* missingFileText = nullptr);

protected:
    /// A family handles its own commands here and passes on the rest.
    virtual bool Dispatch(Command command);

    /// Gives the item data the commands on key pairs and certificates, if it does not have them yet. A constructor
    /// changes the options of its base class through it.
    KeyCommands& UseKeyCommands();

    // PINs.

    virtual bool Login();
    virtual bool Logout();
    /// After each login: offers to register the token's certificates.
    virtual void RegisterCertificates();
    virtual bool ChangePin(PinChangeKind kind);

    // What those ask, from the settings, the reader and the token's limits.
    virtual PinRequest MakePinRequest(const tzToken& token);
    virtual PinChangeRequest MakePinChangeRequest(const tzToken& token, PinChangeKind kind);
    /// Has the token change or unlock the PIN.
    virtual bool ApplyPinChange(tzToken& token, PinChangeKind kind, const PinChange& change);
    /// After that has succeeded: says so, and has the card record it.
    virtual void ConcludePinChange(tzToken& token, PinChangeKind kind, const PinChange& change);

    // Objects.

    /// Deletes the selected container, certificate, key or data object, after asking.
    virtual bool DeleteContainer();
    /// What that asks before it deletes the node; nothing for a node that it does not delete.
    virtual std::optional<std::string> DeletionQuestion(tzObject& node);
    virtual bool UpdateData();
    virtual DataUpdateRequest MakeDataUpdateRequest(tzObject& data);
    virtual bool GenerateSecretKey();
    /// What that offers: TripleDES and DES, with their sizes in bits.
    virtual KeyAlgorithmTable GetSecretKeyAlgorithms();
    virtual bool StoreSecretKey();
    virtual SecretKeyRequest MakeSecretKeyRequest() { return SecretKeyDlg(); }
    /// Lets a family refuse, with a reason, a key that the user has entered.
    virtual bool AcceptSecretKey(const SecretKeyEntry& /*entry*/) { return true; }

    virtual bool ShowPkcs11Info();
    /// Unsupported, until a family overrides it to run its ProfileCreation.
    virtual bool CreateTokenProfile() { return Fail(kUnsupportedFunction); }
    /// Stores one pair of a PKCS#12 file for ImportPKCS12, under the progress window; null with the reason in the error
    /// text.
    virtual ContainerNode* ImportKeyPair(tzToken& token, const KeyAndCertificate& pair);
    /// Whether ImportPKCS12 opens a file without a password first, and asks for one only where it needs it. Where it
    /// asks first, a file that cannot be decoded fails with the decoder's reason.
    virtual bool TriesPfxWithoutPassword() const { return true; }

    /// The open token; without one it throws "Token not present.".
    tzToken& RequireToken() const;
    /// Shows a new node in its folder. For null it fails with the token's reason.
    bool AddToFolder(const tzObject* folder, tzObject* node);

    /// Runs an operation under the busy cursor.
    template <class Operation>
    auto WhileBusy(Operation&& operation) {
        const BusyCursor busy(GetPrompts());
        return operation();
    }

private:
    /// ShowPrivateObjects, but a failure of the card or reader is left to the caller.
    void AddPrivateObjects(tzToken& token);
    /// CloseTokenReadShort, where one of the parts of the token has met the failure.
    bool CloseTokenReadShort(tzToken& token, const std::vector<Fallible*>& parts);
    void RecordPinChange(tul::SCardToken& profile, PinChangeKind kind, const Blob& newPin);
    bool DeleteAll();
    bool CreateData();
    bool ExportDataValue();
    bool ShowOrExportCertificate(void (Prompts::*show)(const Blob&));
    bool ShowCspInfo();
    std::optional<tul::Pfx> ReadPfx(const std::string& path);

    tzObject& node_;
    ObjectTree& tree_;
    std::optional<KeyCommands> keyCommands_;
};

}  // namespace manager
