#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/cards/encoding/info_records.h"
#include "lib/tpm/tpm_records.h"
#include "lib/tpm/tpm_store_layout.h"
#include "lib/tpm/tss_api.h"

namespace platform {
struct Account;
}

namespace tul {

class TSSToken;
class TSSTokenKey;

/// A certificate of a TPM user: its name, and the DER bytes of its file.
struct StringBlobPair {
    std::string name;
    Blob certificate;
};

/// The store of one TPM user: a folder of its own under the TPM's store folder, named by the account's SID text.
/// The personal file there holds the key blobs, the storage key's first; beside it lie a ".p11" file of attributes for
/// each key, a ".cer" file for each certificate and a ".dat" file for each data object.
///
/// Every change of the personal file takes the folder's lock, reads the file again and replaces it in one step, so that
/// two processes that change it at once lose nothing. The lists follow what this object and the last reading saw.
class TPMUser {
public:
    /// Reads the store of the folder of that name. Nothing that is damaged or unreadable makes this fail: what could
    /// be read is there.
    TPMUser(TSSToken& token, std::string directoryName, const Blob& personalFile);
    virtual ~TPMUser();
    TPMUser(const TPMUser&) = delete;
    TPMUser& operator=(const TPMUser&) = delete;

    TSSToken& GetToken() const { return token_; }
    const std::string& GetUserName() const { return userName_; }
    const std::string& GetDomain() const { return domain_; }
    /// The name of the user's folder, that of the scan and not the one that the personal file claims.
    const std::string& GetDirectoryName() const { return directoryName_; }
    /// The folder, ending with "/".
    std::string GetDirectory() const;
    tss::Handle GetUsagePolicy() const { return usagePolicy_; }
    const TSSTokenKey* GetStorageKey() const { return storageKey_.get(); }
    const Blob& GetPassword() const { return password_; }

    size_t GetKeyCount() const { return keys_.size(); }
    /// "wrong parameter" for a bad index.
    TSSTokenKey& GetKey(size_t index) const;
    size_t GetCertificateCount() const { return certificates_.size(); }
    StringBlobPair GetCertificate(size_t index) const;
    size_t GetDataCount() const { return dataFiles_.size(); }
    const std::string& GetDataFilename(size_t index) const;

    /// Proves the password with the storage key and keeps it. A wrong one is a SmartcardException "Error
    /// Tspi_Data_Seal" with the TSS result as its code.
    virtual void Login(const Blob& password);
    virtual void Logout();
    /// Changes the storage key's password and enciphers the private data again. Once logged in, the new password is
    /// kept.
    virtual void SetPIN(const Blob& oldPassword, const Blob& newPassword);
    virtual bool IsLoggedIn() const { return !password_.empty(); }

    /// A key of the type and size made by the TPM under the storage key; returns its name.
    std::string GenerateKeyPair(uint32_t typeFlags, int32_t bits);
    /// A key pair with its attribute file. Fills in the identifier and label of `info` when they are empty.
    std::string GenerateRSAKeyPair(PrivateKeyInfoRecord& info, const PublicKeyInfoRecord& publicInfo, int32_t bits,
                                   uint32_t typeFlags);
    /// Wraps the RSA key of these primes and private exponent under the storage key.
    std::string ImportRSAKeyPair(PrivateKeyInfoRecord& info, const PublicKeyInfoRecord& publicInfo, const Blob& p,
                                 const Blob& q, const Blob& d);
    std::string WrapKey(int32_t bits, const Blob& modulus, const Blob& p);
    void DeleteKey(std::string_view keyName);
    void WritePrivateKeyInfo(std::string_view keyName, const PrivateKeyInfoRecord& info);
    /// An empty record when no key has the name.
    PrivateKeyInfoRecord FindPrivateKeyInfo(std::string_view keyName) const;

    /// Stores the bytes as the certificate of that name.
    void ImportCertificate(const Blob& certificate, std::string_view name);
    void DeleteCertificate(std::string_view name);
    /// `base`, or with " (2)" and on appended, whatever no certificate has.
    std::string UnusedCertificateName(std::string_view base) const;

    /// A new data object; returns its path.
    std::string WriteData(const DataInfoRecord& info, const Blob& value);
    /// New attributes; the value stays, enciphered as the new attributes say.
    void WriteData(const std::string& path, const DataInfoRecord& info);
    /// A new value; the attributes stay.
    void WriteData(const std::string& path, const Blob& value, bool isPrivate);
    /// The deciphered value; "Bad file content" when it cannot be deciphered.
    Blob ReadData(const std::string& path) const;
    DataInfoRecord ReadDataInfoFile(const std::string& path) const;
    void UpdateDataFile(const std::string& path, const Blob& oldPassword, const Blob& newPassword);
    void DeleteData(const std::string& path);

protected:
    virtual const char* PersonalFileName() const { return tpm_store::PersonalFileOf(false); }
    /// The platform's store is shared by every account.
    virtual bool IsShared() const { return false; }

    Blob password_;

private:
    void LoadKeys(const Blob& personalFile);
    void LoadCertificateList();
    void LoadDataList();
    /// Under the folder's lock: reads the personal file anew, lets `change` edit its records, writes it, and takes
    /// the written records as the key list.
    void RewritePersonalFile(const std::function<void(std::vector<TPMKeyRecord>&)>& change);
    void AddKeyRecord(const TPMKeyRecord& record);
    tss::Handle LoadStorageKey(const char* where) const;
    /// The account that the user's files belong to; null for the process's own.
    std::unique_ptr<platform::Account> OwnerAccount() const;

    TSSToken& token_;
    std::string directoryName_;
    std::string userName_;
    std::string domain_;
    tss::Handle usagePolicy_ = 0;
    std::vector<StringBlobPair> certificates_;
    std::vector<std::unique_ptr<TSSTokenKey>> keys_;
    std::vector<std::string> dataFiles_;
    std::unique_ptr<TSSTokenKey> storageKey_;
};

/// The machine's user, whose store every account shares. It is always logged in, under the empty password.
class TPMPlatform : public TPMUser {
public:
    using TPMUser::TPMUser;

    void Login(const Blob& /*password*/) override {}
    void Logout() override {}
    void SetPIN(const Blob& /*oldPassword*/, const Blob& /*newPassword*/) override {}
    bool IsLoggedIn() const override { return true; }

protected:
    const char* PersonalFileName() const override { return tpm_store::PersonalFileOf(true); }
    bool IsShared() const override { return true; }
};

/// Whether the name can be a file name inside a folder: one component, no "." or "..".
bool IsSingleComponent(std::string_view name);

}  // namespace tul
