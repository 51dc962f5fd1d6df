#pragma once

#include "pkcs11/objects/model/mechanism.h"
#include "pkcs11/objects/model/mechanism_list.h"
#include "pkcs11/objects/model/object.h"

// A key makes the mechanisms that work with it. Whether its attributes allow that is for the session to check first. A
// mechanism may outlive its key object, but not the token.

namespace PKCS11 {

/// Where a key's value was first known.
enum class Origin {
    Generated,  ///< Made here: what it is now, it has always been.
    Imported,   ///< Known in the clear outside, or derived from another key.
};

/// Sets CKA_LOCAL and, for a key with a secret, CKA_ALWAYS_SENSITIVE and CKA_NEVER_EXTRACTABLE as the origin implies,
/// from the CKA_SENSITIVE and CKA_EXTRACTABLE that the list holds. A flag that the list lacks reads false. A
/// CKA_KEY_GEN_MECHANISM in the list is dropped: the origin and the key type tell it.
void RecordOrigin(tul::AttributeList& attributes, Origin origin, bool hasSecret);

class Key : public Storage {
public:
    Key() { setBools({CKA_LOCAL, CKA_DERIVE}, false); }

    /// For a key made here: the caller's attributes, but neither its material nor what only the token may say.
    void initializeGenerated(Template attributes);
    /// Sets what follows from the origin: CKA_LOCAL, and for a key with a secret CKA_ALWAYS_SENSITIVE and
    /// CKA_NEVER_EXTRACTABLE. Runs once the other attributes are set.
    virtual void recordOrigin(Origin origin) { RecordOrigin(attributes_, origin, false); }

    virtual CK_KEY_TYPE getKeyType() = 0;
    virtual void setKeyType(CK_KEY_TYPE /*type*/) {}
    Blob getId() { return getBytes(CKA_ID); }
    void setId(const Blob& id) { setBytes(CKA_ID, id); }
    bool getLocal() { return getBool(CKA_LOCAL); }
    void setLocal(bool on) { setBool(CKA_LOCAL, on); }
    bool getDerive() { return getBool(CKA_DERIVE); }
    void setDerive(bool on) { setBool(CKA_DERIVE, on); }
    /// The mechanism that the card records for the key, else the one that made it here, as CKA_LOCAL tells;
    /// CK_UNAVAILABLE_INFORMATION for any other key.
    CK_MECHANISM_TYPE getKeyGenMechanism();

    // A key without a date gives blanks.
    CK_DATE getStartDate() { return getDate(CKA_START_DATE); }
    void setStartDate(const CK_DATE& date) { setDate(CKA_START_DATE, date); }
    CK_DATE getEndDate() { return getDate(CKA_END_DATE); }
    void setEndDate(const CK_DATE& date) { setDate(CKA_END_DATE, date); }

    virtual std::unique_ptr<Mechanism> createDeriveMechanism(const CK_MECHANISM&, const MechanismInfo&) {
        NotSupported();
    }

protected:
    void listAttributes(Rows& rows) const override;

private:
    CK_DATE getDate(uint32_t type) const;
    void setDate(uint32_t type, const CK_DATE& date);
};

/// What private and secret keys share: a value that is theirs to keep.
class ConfidentialKey : public Key {
public:
    ConfidentialKey() { setPrivate(true); }

    bool getSensitive() { return getBool(CKA_SENSITIVE); }
    void setSensitive(bool on) { setBool(CKA_SENSITIVE, on); }
    virtual bool getDecrypt() { return getBool(CKA_DECRYPT); }
    void setDecrypt(bool on) { setBool(CKA_DECRYPT, on); }
    virtual bool getSign() { return getBool(CKA_SIGN); }
    void setSign(bool on) { setBool(CKA_SIGN, on); }
    bool getUnwrap() { return getBool(CKA_UNWRAP); }
    void setUnwrap(bool on) { setBool(CKA_UNWRAP, on); }
    virtual bool getExtractable() { return getBool(CKA_EXTRACTABLE); }
    void setExtractable(bool on) { setBool(CKA_EXTRACTABLE, on); }
    bool getAlwaysSensitive() { return getBool(CKA_ALWAYS_SENSITIVE); }
    void setAlwaysSensitive(bool on) { setBool(CKA_ALWAYS_SENSITIVE, on); }
    bool getNeverExtractable() { return getBool(CKA_NEVER_EXTRACTABLE); }
    void setNeverExtractable(bool on) { setBool(CKA_NEVER_EXTRACTABLE, on); }

    void recordOrigin(Origin origin) override { RecordOrigin(attributes_, origin, true); }

    virtual std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM& mechanism,
                                                           const MechanismInfo& info) = 0;
    virtual std::unique_ptr<Mechanism> createDecryptMechanism(const CK_MECHANISM& mechanism,
                                                              const MechanismInfo& info) = 0;

protected:
    void listAttributes(Rows& rows) const override;
    bool revealsSecrets() override { return !getSensitive() && getExtractable(); }
};

class PrivateKey : public ConfidentialKey {
public:
    PrivateKey();

    CK_OBJECT_CLASS getClass() override { return CKO_PRIVATE_KEY; }

    virtual Blob getSubject() { return getBytes(CKA_SUBJECT); }
    void setSubject(const Blob& subject) { setBytes(CKA_SUBJECT, subject); }
    virtual bool getSignRecover() { return getBool(CKA_SIGN_RECOVER); }
    virtual void setSignRecover(bool on) { setBool(CKA_SIGN_RECOVER, on); }

    virtual std::unique_ptr<Mechanism> createSignRecoverMechanism(const CK_MECHANISM& mechanism,
                                                                  const MechanismInfo& info) = 0;

protected:
    void listAttributes(Rows& rows) const override;
};

class PublicKey : public Key {
public:
    PublicKey() { setBools({CKA_TRUSTED, CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP}, false); }

    CK_OBJECT_CLASS getClass() override { return CKO_PUBLIC_KEY; }

    virtual Blob getSubject() { return getBytes(CKA_SUBJECT); }
    void setSubject(const Blob& subject) { setBytes(CKA_SUBJECT, subject); }
    bool getTrusted() { return getBool(CKA_TRUSTED); }
    void setTrusted(bool on) { setBool(CKA_TRUSTED, on); }
    virtual bool getEncrypt() { return getBool(CKA_ENCRYPT); }
    void setEncrypt(bool on) { setBool(CKA_ENCRYPT, on); }
    virtual bool getVerify() { return getBool(CKA_VERIFY); }
    void setVerify(bool on) { setBool(CKA_VERIFY, on); }
    virtual bool getVerifyRecover() { return getBool(CKA_VERIFY_RECOVER); }
    void setVerifyRecover(bool on) { setBool(CKA_VERIFY_RECOVER, on); }
    bool getWrap() { return getBool(CKA_WRAP); }
    void setWrap(bool on) { setBool(CKA_WRAP, on); }

    virtual std::unique_ptr<Mechanism> createVerifyMechanism(const CK_MECHANISM& mechanism,
                                                             const MechanismInfo& info) = 0;
    virtual std::unique_ptr<Mechanism> createVerifyRecoverMechanism(const CK_MECHANISM& mechanism,
                                                                    const MechanismInfo& info) = 0;
    virtual std::unique_ptr<Mechanism> createEncryptMechanism(const CK_MECHANISM& mechanism,
                                                              const MechanismInfo& info) = 0;

protected:
    void listAttributes(Rows& rows) const override;
};

class SecretKey : public ConfidentialKey {
public:
    CK_OBJECT_CLASS getClass() override { return CKO_SECRET_KEY; }
    CK_ULONG getSize() override { return getValueLen(); }
    CK_KEY_TYPE getKeyType() override { return keyType_; }
    void setKeyType(CK_KEY_TYPE type) override { keyType_ = type; }

    /// Whatever the key's attributes allow.
    virtual Blob getValue() = 0;
    virtual void setValue(const Blob& value) = 0;
    virtual CK_ULONG getValueLen() = 0;
    virtual void setValueLen(CK_ULONG length) = 0;
    bool getEncrypt() { return getBool(CKA_ENCRYPT); }
    void setEncrypt(bool on) { setBool(CKA_ENCRYPT, on); }
    bool getVerify() { return getBool(CKA_VERIFY); }
    void setVerify(bool on) { setBool(CKA_VERIFY, on); }
    bool getWrap() { return getBool(CKA_WRAP); }
    void setWrap(bool on) { setBool(CKA_WRAP, on); }

    virtual std::unique_ptr<Mechanism> createVerifyMechanism(const CK_MECHANISM& mechanism,
                                                             const MechanismInfo& info) = 0;
    virtual std::unique_ptr<Mechanism> createEncryptMechanism(const CK_MECHANISM& mechanism,
                                                              const MechanismInfo& info) = 0;

protected:
    void listAttributes(Rows& rows) const override;

private:
    CK_KEY_TYPE keyType_ = CKK_DES;
};

}  // namespace PKCS11
