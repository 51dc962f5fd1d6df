#pragma once

#include "pkcs11/families/card/card_generators.h"
#include "pkcs11/families/card/card_objects.h"
#include "pkcs11/families/gdo/m4_siemens_token.h"

namespace PKCS11 {

/// An object of the GDO directory. Its label and CKA_ID are the nested attributes of the directory's object, and a
/// change of them rewrites those alone.
template <class Base>
class M4SiemensObject : public StoredOnCard<Base> {
protected:
    template <class... Arguments>
    M4SiemensObject(M4SiemensToken& token, tul::GDOBaseObject& object, Arguments&&... arguments)
        : StoredOnCard<Base>(token, std::forward<Arguments>(arguments)...), token_(token), object_(object) {}

    tul::M4SiemensProfile& getProfile() const { return token_.getProfile(); }
    void loadAttributes() override;

    M4SiemensToken& token_;
    tul::GDOBaseObject& object_;
};

class M4SiemensPrivateKey : public M4SiemensObject<WithoutPrivateNumbers<CardPrivateKey>> {
public:
    M4SiemensPrivateKey(M4SiemensToken& token, const tul::M4SiemensKey& key);

    bool getSign() override;
    bool getDecrypt() override;
    bool getSignRecover() override { return getSign(); }
    void setSignRecover(bool on) override { setSign(on); }

protected:
    void writeBack(Template change) override;
    /// The private key stays on the card until its object is reused.
    void erase() override;
};

/// Its half is read from the card when first asked for, so that a pair that the card made is listed whole even where
/// the card fails the read: that failure is CKR_DEVICE_ERROR, and the next call reads again.
class M4SiemensPublicKey : public M4SiemensObject<CardPublicKey> {
public:
    M4SiemensPublicKey(M4SiemensToken& token, const tul::M4SiemensKey& key);

    bool getVerifyRecover() override { return getVerify(); }
    /// While its object holds it: not once the deletion of its private key has freed the object.
    bool isOnToken() override;

protected:
    std::unique_ptr<tul::IKey> bindKey() override;
    void writeBack(Template change) override;
    /// Marks the key object as holding its private key alone. After its private key, it goes from memory alone.
    void erase() override;

private:
    tul::M4SiemensKey cardKey_;
    uint8_t usage_;
};

class M4SiemensCertificate : public M4SiemensObject<CardCertificate> {
public:
    M4SiemensCertificate(M4SiemensToken& token, tul::GDOBaseObject& object) : M4SiemensObject(token, object) {}

    /// Not once its file is gone, even if the directory still names it.
    bool isOnToken() override { return object_.IsInUse(); }

protected:
    Blob readValue() override { return getProfile().ReadCertificate(object_); }
    /// A certificate's value is written only with its object: a new one is refused before the session holds what the
    /// card would not.
    void authorizeChange(Template change) override;
    void writeBack(Template change) override;
    void erase() override { getProfile().DeleteObjectFile(object_); }
};

/// RSA pairs of 1024 bits, in a free key object.
class M4SiemensMechanismGenerateKeyPair : public CardKeyPairGenerator {
public:
    explicit M4SiemensMechanismGenerateKeyPair(M4SiemensToken& token)
        : CardKeyPairGenerator("M4SiemensMechanismGenerateKeyPair::generateKeyPair", CKR_ARGUMENTS_BAD),
          token_(token) {}

protected:
    /// The public template decides, then the private one.
    bool isForCard(Template publicTemplate, Template privateTemplate) const override;
    KeyPair generateOnCard(CK_MECHANISM_TYPE type, Template publicTemplate, Template privateTemplate) override;

private:
    M4SiemensToken& token_;
};

}  // namespace PKCS11
