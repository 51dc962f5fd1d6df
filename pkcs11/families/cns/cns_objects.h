#pragma once

#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/cns/v4_cns_token.h"

// The fixed objects of the CNS tree on CardOS V4, which are in no directory. Their labels are settings named after
// them. None can be destroyed, and only the authentication key is private; once the profile is closed, the card keeps
// what they hold.

namespace PKCS11 {

/// EF.C_Carta. A change of any attribute writes the value into the file, for which the card's access rules decide.
class V4qvCartaCertificate : public CardCertificate {
public:
    explicit V4qvCartaCertificate(V4qvToken& token);

    bool isModifiable() override;
    void setAttributeValue(Template attributes) override;
    void destroy() override { throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY); }

protected:
    Blob readValue() override;

private:
    V4qvToken& cns_;
};

/// The authentication key, library key 0. It takes the user PIN. A change has to bring the whole key, which replaces
/// it.
class V4qvCartaPrivateKey : public WithoutPrivateNumbers<CardPrivateKey> {
public:
    V4qvCartaPrivateKey(V4qvToken& token, const tul::IKey& key);

    bool isModifiable() override;
    void setAttributeValue(Template attributes) override;
    void destroy() override { throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY); }

private:
    V4qvToken& cns_;
};

/// Its public half, from EF 3F01. Changes are accepted and go nowhere.
class V4qvCartaPublicKey : public CardKey<TulPublicKey> {
public:
    V4qvCartaPublicKey(V4qvToken& token, const tul::IKey& key);

    void setAttributeValue(Template /*attributes*/) override {}
    void destroy() override { throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY); }
};

/// A key of the card's secure messaging or of the NETLINK tree. Only a new value can be set; the card ciphers nothing
/// with it for the host.
class V4qvCartaSecretKey : public CardKey<TulSecretKey> {
public:
    V4qvCartaSecretKey(V4qvToken& token, const tul::IKey& key);

    void setAttributeValue(Template attributes) override;
    void destroy() override { NotSupported(); }
    CK_ULONG getValueLen() override;
    std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM&, const MechanismInfo&) override {
        NotSupported();
    }
    std::unique_ptr<Mechanism> createVerifyMechanism(const CK_MECHANISM&, const MechanismInfo&) override {
        NotSupported();
    }
    std::unique_ptr<Mechanism> createEncryptMechanism(const CK_MECHANISM&, const MechanismInfo&) override {
        NotSupported();
    }
    std::unique_ptr<Mechanism> createDecryptMechanism(const CK_MECHANISM&, const MechanismInfo&) override {
        NotSupported();
    }

private:
    V4qvToken& cns_;
};

/// A file of the CNS tree, read from the card each time. The application text and the object id are fixed.
class V4qvCartaData : public CardObject<TulData> {
public:
    /// The file must be a row of the layout.
    V4qvCartaData(V4qvToken& token, const tul::CNSFile& file);

    bool isModifiable() override;
    Blob getValue() override;
    void setAttributeValue(Template attributes) override;
    void destroy() override { throw PKCS11Exception(CKR_ATTRIBUTE_READ_ONLY); }

private:
    /// The layout tells, for a closed profile, whether reading or writing the file takes a login.
    void requireLoginIfLocked(bool needed);

    V4qvToken& cns_;
    const tul::CNSFile& file_;
};

}  // namespace PKCS11
