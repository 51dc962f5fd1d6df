#pragma once

#include "manager/families/zr/container.h"

namespace manager {

/// What a family chooses of a new key pair of a zr token beyond its kind and size.
struct KeyPairRole {
    /// Sets more of the new key's parameters, such as its curve or its place on the card.
    std::function<void(tul::IKey&)> prepare = {};
    /// Bits of tul::key_usage; 0 for those of the kind.
    int32_t usage = 0;
    /// Empty for the key's identifier.
    std::string containerName = {};
};

/// The base of the tokens for cards with a zr profile. It makes a node for each entry of the directory, and writes all
/// kinds of object. A family adds its name, its rules for commands, and what its cards can do besides RSA.
///
/// A key pair whose certificate or container the card refuses is deleted again.
class qvToken : public tzToken {
public:
    std::string GetProfileName() const override { return "qvProfile"; }
    tul::zrProfile* GetProfile() const final { return &profile_; }

    // A card may have several applications, each with a directory of its own, as the library token numbers them.
    // Reading and creating work in the one that is selected, and a node selects its own before it uses the card.
    int GetSelectedApplication() const { return profile_.CurrentApplication(); }
    /// Each application checks the PIN on its own, so the cached one is presented in the one that becomes selected.
    void SelectApplication(int application);

    /// The library token's key for the private or secret key at that index of the selected application, or null.
    virtual tul::IKey* FindCardKey(size_t index);

    const RecordNodeShape& GetNodeShape() const { return nodeShape_; }
    /// The nodes of the halves of the key pair whose private key is at that index. They throw as their constructors do.
    virtual std::unique_ptr<qvPrivateKey> MakePrivateKeyNode(size_t index);
    virtual std::unique_ptr<qvPublicKey> MakePublicKeyNode(size_t privateKeyIndex);

    bool ReadContainers() override;
    bool ReadCertificates() override;
    bool ReadDataObjects() override;
    bool ReadSecretKeys() override;

    /// Knows "RSA", with the size in bits, and "ECC", with the size of the field, on a card that makes EC keys.
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override;
    /// Takes RSA keys.
    ContainerNode* ImportKeyAndCertificate(const KeyAndCertificate& pair) override;
    KeyNode* GenerateSecretKey(const std::string& cipher, size_t bytes) override;
    KeyNode* StoreSecretKey(const std::string& cipher, const Blob& key) override;
    DataNode* CreateDataObject(const Blob& label, const Blob& application, const Blob& value, bool isPrivate) override;
    CertificateNode* AddCertificate(const Blob& certificate) override;
    /// The card's deletion stops at an object that it refuses, and what stays is read anew.
    bool DeleteAllObjects() override;
    bool ListsAnewAfterFailedWrite() const override { return true; }

protected:
    /// Throws std::bad_cast unless the library token is a zrProfile.
    explicit qvToken(std::unique_ptr<tul::IToken> cardToken);

    /// Puts a pair on the card with its records, and returns the private key's entry.
    using PairImport = std::function<size_t(const tul::PrivateKeyInfoRecord&, const tul::PublicKeyInfoRecord&)>;

    /// Generates a key pair of that kind, with a size in bits, in a new container.
    ContainerNode* GenerateContainer(tul::KeyKind kind, const std::string& bits, const KeyPairRole& role = {});
    /// Stores a pair whose key `import` puts on the card, with its certificate, in a new container. The records have a
    /// new name, and that key type and usage.
    ContainerNode* ImportContainer(const KeyAndCertificate& pair, uint32_t keyType, int32_t usage,
                                   const PairImport& import);

    /// The record of a new secret key of that cipher and size in bytes, generated on the card or given: a fresh name.
    virtual tul::BlockCipherKeyInfoRecord NewSecretKeyInfo(const std::string& cipher, size_t bytes,
                                                           bool generated) const;

    /// EC keys match only on a card that has them.
    bool IsKeyOf(const tul::IKey& tokenKey, const tul::IKey& publicKey) override;

    /// Set before the first node is made.
    RecordNodeShape nodeShape_;
    /// Whether the record of a new data object says how long its value is (CKA_VALUE_LEN). Without it the library
    /// says so for an empty value alone.
    bool writesValueLength_ = true;

private:
    /// Runs it in each application in turn.
    void InEachApplication(const std::function<void()>& read);
    /// Selects the application that holds key pairs of that CKK_ type.
    void SelectApplicationOf(uint32_t keyType);
    void AddTokenParams();
    bool IsCertificateShown(size_t index) const;
    void RequireFreeEntries(size_t count) const;
    std::unique_ptr<tul::IKey> NewCardKey(tul::KeyKind kind);
    /// For a new key pair, with its certificate unless that is empty.
    ContainerNode* WriteContainer(const Blob& name, size_t keyIndex, const Blob& certificate);
    KeyNode* WriteSecretKey(const std::string& cipher, size_t bytes, bool generated,
                            const std::function<void(tul::IKey&)>& setValue);

    tul::zrProfile& profile_;
};

/// A zr token that offers a new profile at any time, by erasing its card.
template <const char* kName>
class RenewableZrToken : public qvToken {
public:
    static constexpr const char* kProfileName = kName;

    explicit RenewableZrToken(std::unique_ptr<tul::IToken> cardToken) : qvToken(std::move(cardToken)) {
        Enable({Command::CreateTokenProfile}, When::Always);
    }

    std::string GetProfileName() const override { return kProfileName; }
};

}  // namespace manager
