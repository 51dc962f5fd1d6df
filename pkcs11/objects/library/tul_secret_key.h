#pragma once

#include "pkcs11/objects/library/library_key.h"
#include "pkcs11/objects/model/keys.h"

namespace PKCS11 {

/// A key of a block cipher. It enciphers in ECB and CBC, and signs with a CBC-MAC whatever the mechanism's type.
class TulSecretKey : public SecretKey, public TullibraryKey {
public:
    /// The cipher is fixed by the type that the object has when its key is first needed.
    explicit TulSecretKey(CK_KEY_TYPE keyType, std::unique_ptr<tul::IKey> key = nullptr);

    Blob getValue() override { return getParameter(tul::KeyParam::RawKey); }
    void setValue(const Blob& value) override;
    CK_ULONG getValueLen() override;
    void setValueLen(CK_ULONG length) override;

    std::unique_ptr<Mechanism> createEncryptMechanism(const CK_MECHANISM& mechanism,
                                                      const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createDecryptMechanism(const CK_MECHANISM& mechanism,
                                                      const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createSignMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;
    std::unique_ptr<Mechanism> createVerifyMechanism(const CK_MECHANISM& mechanism, const MechanismInfo& info) override;

    /// The library's name; empty for a type that has no cipher of its own.
    static std::string_view getCipherName(CK_KEY_TYPE keyType);
    /// The reverse.
    static std::optional<CK_KEY_TYPE> getKeyTypeOfCipher(std::string_view name);
    static std::string_view getModeName(CK_MECHANISM_TYPE type);

protected:
    std::unique_ptr<tul::IKey> bindKey() override;

private:
    /// CKR_MECHANISM_INVALID unless it is a mode of this key's cipher.
    void checkMechanism(CK_MECHANISM_TYPE type);
    std::unique_ptr<tul::IKey> getCipherKey(CK_MECHANISM_TYPE type);
    tul::Algorithm createMAC();
};

}  // namespace PKCS11
