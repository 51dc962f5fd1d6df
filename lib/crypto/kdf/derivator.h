#pragma once

#include "lib/core/hash.h"

namespace tul {

/// Turns a shared secret into key material.
class IDerivator : public IParameters {
public:
    virtual std::unique_ptr<IDerivator> Clone() const = 0;
    /// The settings, in DER.
    virtual void Import(const Blob& settings) = 0;
    virtual Blob Export() const = 0;

    /// GetOutputSize bytes; fitting them to a key is the caller's business. The parameters may be empty.
    virtual Blob Derive(const Blob& secret, const Blob& parameters) const = 0;
    virtual size_t GetOutputSize() const = 0;

    virtual Factory<IDerivator> GetCreatePointer() const = 0;
};

class IDerivatorWithHash : public IDerivator {
public:
    /// Null brings back the default.
    virtual void SetHash(std::unique_ptr<IHashAlg> hash) = 0;
    virtual void SetHash(std::string_view name) = 0;
    virtual IHashAlg& GetHash() const = 0;
};

struct DerivatorReg : NameRegistry<IDerivator> {
    static std::unique_ptr<IDerivator> CreateDerivator(std::string_view name) {
        return CreateByName(name, "DerivatorReg::CreateDerivator");
    }
};

}  // namespace tul
