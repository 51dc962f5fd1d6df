#pragma once

#include "pkcs11/objects/table.h"

namespace PKCS11 {

/// What a token offers for one type of mechanism.
class MechanismInfo {
public:
    MechanismInfo(CK_MECHANISM_TYPE type, CK_ULONG maxKeySize, CK_ULONG minKeySize, CK_FLAGS flags)
        : type_(type), info_{minKeySize, maxKeySize, flags} {}
    virtual ~MechanismInfo() = default;

    CK_MECHANISM_TYPE getType() const { return type_; }
    CK_MECHANISM_INFO getInfo() const { return info_; }

    bool canEncrypt() const { return info_.flags & CKF_ENCRYPT; }
    bool canDecrypt() const { return info_.flags & CKF_DECRYPT; }
    bool canDigest() const { return info_.flags & CKF_DIGEST; }
    bool canSign() const { return info_.flags & CKF_SIGN; }
    bool canVerify() const { return info_.flags & CKF_VERIFY; }
    bool canVerifyRecover() const { return info_.flags & CKF_VERIFY_RECOVER; }
    bool canDerive() const { return info_.flags & CKF_DERIVE; }

protected:
    CK_MECHANISM_TYPE type_;
    CK_MECHANISM_INFO info_;
};

/// The mechanisms of a token. Their handles give the order in which they are reported.
class MechanismList : public Table<MechanismInfo> {
public:
    /// Null for a type that is not listed.
    MechanismInfo* find(CK_MECHANISM_TYPE type) const;
    /// CKR_MECHANISM_INVALID for such a type.
    const MechanismInfo& getMechanism(CK_MECHANISM_TYPE type) const;
};

}  // namespace PKCS11
