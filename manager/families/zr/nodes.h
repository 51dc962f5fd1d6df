#pragma once

#include "manager/families/zr/record.h"
#include "manager/shell/token.h"

// The nodes of a zr profile, but for its containers. An index is that of the object's entry in the directory. The
// constructors read the card, and throw if that fails.

namespace manager {

/// How a family shows the nodes of its records where it differs from the zr cards.
struct RecordNodeShape {
    /// Keys and containers under the labels and names in their records, rather than by their kinds.
    bool namedByRecord = false;
    Menu containerMenu = {{Command::SetDefaultContainer, "&Set Default Container"},
                          {Command::ChangeContainerLabel, "Change Container Label"},
                          {Command::Delete, "&Delete Container"}};
    Menu publicKeyMenu = PublicKeyMenu();
};

class qvCertFolder : public FolderNode {
public:
    explicit qvCertFolder(tzToken& token)
        : FolderNode(token, TypeName::CertificateFolder, "Certificates",
                     {{Command::ImportCertificate, "Import Certificate"}}) {}
};

class qvDataFolder : public FolderNode {
public:
    explicit qvDataFolder(tzToken& token);
};

class qvSecretKeyFolder : public SecretKeyFolderNode {
public:
    using SecretKeyFolderNode::SecretKeyFolderNode;
};

/// A certificate's record and its value.
struct StoredCertificate {
    tul::CertificateInfoRecord info;
    Blob value;
};

class qvCertificate : public CertificateNode {
public:
    /// An entry that is no certificate gives a node without value, rows and menus, which deletes nothing.
    qvCertificate(qvToken& token, size_t index, bool inContainer);
    /// For a certificate that has just been written there, which is not read back: the card may fail its reading
    /// once it holds it.
    qvCertificate(qvToken& token, size_t index, bool inContainer, const StoredCertificate& written);

    /// Null for such a node.
    const RecordHandle* GetRecord() const { return record_ ? &*record_ : nullptr; }
    void DeleteObject() override;

private:
    qvCertificate(qvToken& token, size_t index, bool inContainer, const std::optional<StoredCertificate>& stored);

    std::optional<RecordHandle> record_;
};

class qvData : public DataNode {
public:
    qvData(qvToken& token, size_t index);

    bool SetValue(const Blob& value) override;
    void DeleteObject() override { record_.Delete(); }

private:
    bool IsPrivate() override { return record_.GetEntry().isPrivate == 1; }
    Blob ReadValue() override { return record_.Open().ReadData(record_.GetIndex()); }
    void WriteValue(const Blob& value) override;

    RecordHandle record_;
};

/// What the three kinds of key share.
class RecordKeyNode : public KeyNode {
public:
    tul::IKey* GetTokenKey() override { return record_.FindCardKey(); }
    void DeleteObject() override { record_.Delete(); }

protected:
    RecordKeyNode(qvToken& token, TypeName type, size_t index);

    /// Appends "Label", "ID" and "Key type" for half of a key pair, and labels the node with the key type and `noun`.
    void Describe(const tul::KeyInfoRecord& info, const std::string& noun);
    /// Sets both menus, with entries that need a login.
    void Offer(const Menu& menu);
    /// The CKK_ type of its record, once described.
    uint32_t GetKeyType() const { return keyType_; }

    const RecordHandle record_;

private:
    uint32_t keyType_ = CKK_RSA;
};

/// For a family that shows the rows of a key pair's values in its own way: the rows of the record alone.
struct RecordRowsOnly {};

class qvPrivateKey : public RecordKeyNode {
public:
    /// Also the usage and the size of the card's key.
    qvPrivateKey(qvToken& token, size_t index);

    /// The id that its certificate shares.
    const Blob& GetIdentifier() const { return identifier_; }

protected:
    qvPrivateKey(qvToken& token, size_t index, RecordRowsOnly);

private:
    Blob identifier_;
};

class qvPublicKey : public RecordKeyNode {
public:
    /// The public half of the private key at that index, with the values of the card's key.
    qvPublicKey(qvToken& token, size_t privateKeyIndex);

protected:
    qvPublicKey(qvToken& token, size_t privateKeyIndex, RecordRowsOnly);
};

class qvSecretKey : public RecordKeyNode {
public:
    qvSecretKey(qvToken& token, size_t index);
};

}  // namespace manager
