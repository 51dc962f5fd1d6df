#pragma once

#include "manager/families/pkcs15/objects.h"

// The nodes of keys. Each is made even if the library has no key for its object.

namespace manager {

/// What the two halves of a pair share: the rows "Label" and "ID", and a text that follows the object's label.
class PKCS15PairedKey : public KeyNode {
public:
    std::string GetLabel() override { return prefix_ + GetParamValue("Label"); }

protected:
    /// The entries of the menu are enabled after login.
    PKCS15PairedKey(PKCS15GenToken& token, TypeName type, KeyObject object, const Menu& menu);

    /// Appends "Key type" for an RSA or an EC key.
    void AddKeyTypeParam();

    tul::PKCS15Token& card_;
    const KeyObject object_;

private:
    const char* prefix_;
};

class PKCS15PrivateKey : public PKCS15PairedKey {
public:
    PKCS15PrivateKey(PKCS15GenToken& token, KeyObject object);

    tul::IKey* GetTokenKey() override { return card_.FindKeyOfEntry(*object_); }
    void DeleteObject() override;
};

class PKCS15PublicKey : public PKCS15PairedKey {
public:
    /// On a card without objects for public keys, `object` is that of the private key.
    PKCS15PublicKey(PKCS15GenToken& token, KeyObject object);

    void DeleteObject() override;

private:
    bool HasOwnRsaFile() const;
    void AddValueParams();
};

class PKCS15SecretKey : public KeyNode {
public:
    PKCS15SecretKey(PKCS15GenToken& token, SecretKeyObject object);

    tul::IKey* GetTokenKey() override { return card_.FindKeyOfEntry(*object_); }
    void DeleteObject() override;

private:
    tul::PKCS15Token& card_;
    const SecretKeyObject object_;
};

class PKCS15SecretKeyFolder : public SecretKeyFolderNode {
public:
    using SecretKeyFolderNode::SecretKeyFolderNode;
};

}  // namespace manager
