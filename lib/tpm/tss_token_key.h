#pragma once

#include "lib/cards/encoding/info_records.h"
#include "lib/core/key.h"
#include "lib/tpm/tpm_records.h"

namespace tul {

class TPMUser;

/// One RSA key of a TPM user, which exists outside the TPM only as a blob wrapped under the user's storage key. It
/// signs and deciphers through the TPM; its public part is an ordinary RSA key.
class TSSTokenKey : public IKey {
public:
    TSSTokenKey(TPMUser& user, TPMKeyRecord record);
    TSSTokenKey(const TSSTokenKey& other);
    ~TSSTokenKey() override;

    const TPMKeyRecord& Record() const { return record_; }
    TPMUser& User() const { return user_; }
    const std::string& GetKeyName() const { return record_.keyName; }
    const std::string& GetParentName() const { return record_.parentName; }
    /// The TSS key type: the bits 0xF0 of the record's flags.
    uint32_t GetKeyType() const { return record_.initFlags & 0xF0; }
    /// 0 for a size that the flags do not name.
    int32_t GetKeySizeBits() const;

    /// The attributes of the key's ".p11" file; an empty record when it cannot be read.
    PrivateKeyInfoRecord ReadPrivateKeyInfo() const;
    Blob GetKeyId() const { return ReadPrivateKeyInfo().id; }
    /// Null when the TSS does not give the modulus.
    const IKey* GetPublicKey() const;

    /// A PKCS #1 v1.5 signature. "SHA1" takes a 20-byte digest; any other name signs the data as it is.
    Blob SignData(const Blob& data, std::string_view hashName) const;
    /// The message of a PKCS #1 v1.5 block.
    Blob Decrypt(const Blob& data) const;

    // IKey
    std::unique_ptr<IKey> Clone() const override;
    void Import(const Blob& encoded) override;
    Blob Export(KeyExportType type) const override;
    using IKey::GetParam;
    using IKey::SetParam;
    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;
    void Generate(IRNGAlg* generator) override;
    void Derive(const Blob& input, const Blob& parameters) override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode, const Blob& parameter) const override;
    Factory<IKey> GetCreatePointer() const override;

private:
    /// Loads the storage key and then this key; unloads both when it goes.
    class LoadedPair;

    TPMUser& user_;
    TPMKeyRecord record_;
    mutable std::unique_ptr<IKey> publicKey_;
};

/// The kind of key that the TSS key type of `key` names, as the manager shows it.
std::string TSSKeyTypeName(const TSSTokenKey& key);

}  // namespace tul
