/*
 * Holds a MAC key made of plain key bytes and an exchangeable hash algorithm. IHashMACKey adds the
 * choice of the hash to IMACKey, and HashMACKey implements it on top of BasicSecretKey. The bytes
 * live in key_ and the hash in hash_; each setter touches just its own field, so the two may be
 * set in either order.
 */
#pragma once

#include "lib/crypto/mac/mac_key.h"

namespace tul {

class IHashMACKey : public IMACKey {
public:
    /// "SHA1" by default.
    virtual void SetHash(std::unique_ptr<IHashAlg> hash) = 0;
    virtual void SetHash(std::string_view name) = 0;
    virtual IHashAlg& GetHash() const = 0;
};

/// The key "HashMAC", with KeyParam::Hash. It takes key bytes and key sizes of any length; the key size, 20 by default,
/// is not exported.
class HashMACKey final : public BasicSecretKey<IHashMACKey> {
public:
    HashMACKey();

    std::unique_ptr<IKey> Clone() const override;
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override;
    std::string_view GetMACName() const override { return "HashMAC"; }

    using BasicSecretKey::CreateAlgorithm;
    using BasicSecretKey::GetParam;
    using BasicSecretKey::SetParam;
    // Declaring these overrides hides the base's overloads of the same names; the using
    // declarations above keep them callable on a HashMACKey.
    void SetParam(KeyParam id, std::string_view text) override;
    void GetParam(KeyParam id, Blob& value) const override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;

    void SetHash(std::unique_ptr<IHashAlg> hash) override { hash_.Set(std::move(hash)); }
    void SetHash(std::string_view name) override { hash_.SetByName(name); }
    IHashAlg& GetHash() const override { return hash_.Get(); }
    void SetRawKey(const Blob& key) override { key_ = key; }
    Blob GetRawKey() const override { return key_; }

private:
    // No cipher restricts the size here, so a request comes back unchanged, 0 included.
    size_t NearestKeySize(size_t requested) const override { return requested; }

    Blob key_;
    Component<IHashAlg> hash_{HashReg::CreateHashAlg, "SHA1"};
};

std::unique_ptr<IKey> CreateHashMACKey();

}  // namespace tul
