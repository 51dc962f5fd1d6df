#pragma once

#include "lib/tokens/cns/v4_cns_profile.h"
#include "pkcs11/families/zr/qv_generators.h"
#include "pkcs11/families/zr/qv_token.h"
#include "pkcs11/objects/prompts/pin_input_plugin.h"

namespace PKCS11 {

/// The Italian CNS profile on CardOS V4, and its read-only Siemens layout. Beside the zr records of the vendor
/// application it shows the card's fixed objects: the card certificate, the authentication key, the keys of secure
/// messaging and the files of the CNS tree. The authentication key takes the user PIN; the keys of the records take the
/// signature PIN, which the module asks for itself, or takes from the PIN-input plug-in. Every signature asks anew; a
/// decryption takes the PIN of the last one, until the user logs out.
class V4qvToken : public qvToken {
public:
    explicit V4qvToken(std::unique_ptr<tul::V4CNSProfile> profile);
    ~V4qvToken() override;

    tul::V4CNSProfile& getCNSProfile() const { return static_cast<tul::V4CNSProfile&>(getCard()); }

    /// Also forgets the signature PIN.
    void logout() override;
    std::unique_ptr<MechanismKeygen> createKeyPairGenerator(const CK_MECHANISM& mechanism) override;

    std::optional<Blob> authorizeKeyUse(KeyUse use) override;
    bool listsPrivateKeysLoggedOut() const override { return true; }
    int32_t defaultTripleDESLength() const override { return 24; }
    bool makesAESKeys() const override { return false; }
    bool takesKeyValuesFromCard() const override { return true; }
    bool labelsImportedPublicKeyWithUuid() const override { return true; }

    /// The setting BSO_Kpri: the CKA_ID and the label of the authentication key's objects, and of its certificate.
    const Blob& authenticationKeyId() const { return authenticationKeyId_; }
    /// Whether a template names the authentication key by its CKA_ID or its label.
    bool namesAuthenticationKey(Template attributes) const;
    bool namesAuthenticationKey(Template publicTemplate, Template privateTemplate) const;
    /// Whether the profile has been closed.
    bool isProfileLocked() const;
    /// Writes EF.C_Carta, filled up with zeros as the token manager writes it, so that nothing of a longer certificate
    /// is left behind this one.
    void writeCardCertificate(const Blob& value);
    /// Lists the objects of the authentication key in place of any that the token had.
    void listAuthenticationKey(std::unique_ptr<Storage> publicKey);

    /// The plug-in's PIN, empty if there is none or it leaves the choice to the user.
    Blob getPinFromPlugin() const;

protected:
    /// RSA up to 2048 bits with the chip's package for it, else 1024; DES and TripleDES.
    void initMechanisms() override;
    /// The card certificate when it names the authentication key, else a record.
    std::unique_ptr<Storage> writeCertificate(Template attributes) override;
    /// The authentication key when the template names it, else a record.
    std::unique_ptr<Storage> writePrivateKey(Template attributes) override;

private:
    /// Asks, changes on request and verifies, until the card takes a PIN or the user gives up.
    Blob verifiedSignaturePin();
    void addFixedObjects();

    Blob authenticationKeyId_;
    Blob signaturePin_;
    PinInputPluginDLLWrapper plugin_;
};

/// Record pairs as every zr token makes them, and the authentication key where the templates name it.
class V4qvMechanismGenerateKeyPair : public qvMechanismGenerateKeyPair {
public:
    explicit V4qvMechanismGenerateKeyPair(V4qvToken& token)
        : qvMechanismGenerateKeyPair(token, "V4qvMechanismGenerateKeyPair::generateKeyPair"), token_(token) {}

    KeyPair generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate) override;

private:
    V4qvToken& token_;
};

}  // namespace PKCS11
