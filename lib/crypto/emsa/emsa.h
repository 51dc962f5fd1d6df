#pragma once

#include "lib/core/hash.h"

namespace tul {

/// A signature encoding: the message goes in, and the block that the private key transforms comes out.
///
/// The block's length comes from the key, through Reset or KeyParam::Modulus. KeyParam::KeySize tells it in bits and
/// KeyParam::EncodedLength in bytes.
class IEMSAAlg : public IAlgorithm, public IParameters {
public:
    virtual std::unique_ptr<IEMSAAlg> Clone() const = 0;
    /// The settings, in DER.
    virtual void Import(const Blob& settings) = 0;
    virtual Blob Export() const = 0;
    /// Begins a new message for a block of that length. Throws LogicalException for 2^30 bits or more.
    virtual void Reset(size_t bits) = 0;
    virtual Factory<IEMSAAlg> GetCreatePointer() const = 0;
    /// Whether the block that a public key recovered from a signature fits this encoding's own output.
    virtual bool Verify(const Blob& encoded, const Blob& received) const = 0;
};

/// An encoding over one hash, which is SHA-1 at first and which KeyParam::Hash names.
///
/// A caller that has the digest already names the hash "DummyHash|SHA256" and writes the digest in place of the
/// message: the first name is the hash that is run, the second the one that the block or the settings declare.
class IEMSAWithHashAlg : public IEMSAAlg {
public:
    /// Null stands for SHA-1.
    virtual void SetHash(std::unique_ptr<IHashAlg> hash) = 0;
    virtual IHashAlg& GetHash() = 0;
    virtual const IHashAlg& GetHash() const = 0;
};

struct EMSAReg : NameRegistry<IEMSAAlg> {
    static std::unique_ptr<IEMSAAlg> CreateEMSAAlg(std::string_view name) {
        return CreateByName(name, "EMSAReg::CreateEMSAAlg");
    }
};

}  // namespace tul
