#pragma once

#include "manager/families/pkcs15/container.h"

namespace manager {

/// The base of the tokens of all PKCS#15 families. Each private key's object becomes a container, which also shows the
/// public key and the certificate with its iD; every other object becomes a node in a folder.
class PKCS15GenToken : public tzToken {
public:
    std::string GetProfileName() const override { return "PKCS15GenToken"; }
    tul::PKCS15Token* GetProfile() const override { return &card_; }

    bool ReadContainers() override;
    bool ReadCertificates() override;
    bool ReadDataObjects() override;
    bool ReadSecretKeys() override;

    virtual bool CanDeleteSecretKey() const { return IsLoggedIn(); }

    /// "RSA" or "ECC", and the size of the modulus or the field in bits.
    ContainerNode* GenerateKeyPair(const std::string& algorithm, const std::string& parameter) override;
    /// If the certificate can't be stored, the key is taken off the card again.
    ContainerNode* ImportKeyAndCertificate(const KeyAndCertificate& pair) override;
    // Without a folder for secret keys these give null and no error text.
    KeyNode* GenerateSecretKey(const std::string& cipher, size_t bytes) override;
    KeyNode* StoreSecretKey(const std::string& cipher, const Blob& key) override;
    DataNode* CreateDataObject(const Blob& label, const Blob& application, const Blob& value, bool isPrivate) override;
    CertificateNode* AddCertificate(const Blob& certificate) override;
    /// The card's deletion goes on past a refusal, so what stays after a failure is read anew.
    bool DeleteAllObjects() override;
    bool ListsAnewAfterFailedWrite() const override { return true; }

protected:
    /// Throws unless the library token is a PKCS#15 token. Rows that can't be read are left out.
    explicit PKCS15GenToken(std::unique_ptr<tul::IToken> cardToken);

    /// Lists a new container, without children, of the family's class.
    virtual PKCS15Container* AddContainer(KeyObject key) { return Add<PKCS15Container>(*this, std::move(key)); }
    /// The family's node of a data object.
    virtual std::unique_ptr<DataNode> MakeData(DataObject object);
    /// Lists the container of the last key of the private-key directory, with all its children.
    ContainerNode* AddContainerForNewestKey(const Blob& certificate = {});

    bool IsKeyOf(const tul::IKey& tokenKey, const tul::IKey& publicKey) override;

private:
    void ReadTokenProperties();
    bool HasContainerFor(const Blob& iD) const;
    KeyObject GetNewestKey() const { return card_.GetPKCS15PrKeyObj(card_.GetPKCS15PrKeyObjCount() - 1); }

    tul::PKCS15Token& card_;
};

}  // namespace manager
