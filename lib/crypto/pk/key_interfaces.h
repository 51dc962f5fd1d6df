#pragma once

#include "lib/core/key.h"
#include "lib/crypto/emsa/emsa.h"

namespace tul {

class IDerivator;
class IPadding;

// A key owns its components. Where it holds none, because none was set or null was, it makes its default when needed.

/// A key that signs or verifies. Each of its algorithms works with a copy of its encoding.
class ISignatureKey : public virtual IKey {
public:
    virtual void SetEMSA(std::unique_ptr<IEMSAAlg> encoder) = 0;
    virtual IEMSAAlg& GetEMSA() = 0;
    virtual const IEMSAAlg& GetEMSA() const = 0;
};

/// A signature key that also encrypts and decrypts, with a padding.
class IRSAKey : public ISignatureKey {
public:
    virtual void SetPadding(std::unique_ptr<IPadding> padding) = 0;
    virtual void SetPadding(std::string_view name) = 0;
    virtual IPadding& GetPadding() = 0;
    virtual const IPadding& GetPadding() const = 0;
};

/// A key for key agreement: Derive passes the shared value through the derivator, and the result is exported as
/// KeyExportType::Secret.
class IAgreementKey : public virtual IKey {
public:
    virtual void SetDerivator(std::unique_ptr<IDerivator> derivator) = 0;
    virtual IDerivator& GetDerivator() = 0;
    virtual const IDerivator& GetDerivator() const = 0;
};

}  // namespace tul
