/*
 * Keeps one user's part of the TPM store in memory in step with its folder: keys come from the
 * personal file, certificates and data objects from the files beside it. The constructor fills the
 * lists once. A change of the keys then goes through RewritePersonalFile, which edits the records
 * under the folder's lock and has LoadKeys rebuild the key list from what was written.
 * Certificates and key attributes are a file each, replaced whole without touching the personal
 * file, and the certificate list is adjusted by the method that changes it. Files are written with
 * the owner that OwnerAccount gives and the sharing that IsShared gives.
 */
#include "lib/tpm/tpm_user.h"

#include <algorithm>

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/tpm/tpm_data.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "lib/tpm/tss_token_key.h"
#include "platform/protected_files.h"

namespace tul {
namespace {

using tpm_store::kCertificateSuffix;
using tpm_store::kDataSuffix;
using tpm_store::kKeyInfoSuffix;

}  // namespace

// The explicit length 3 keeps the NUL in the set of refused characters; a plain literal would end
// before it. So "a/b" and ".." are refused, while "a..b" passes.
bool IsSingleComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

TPMUser::TPMUser(TSSToken& token, std::string directoryName, const Blob& personalFile)
    : token_(token), directoryName_(std::move(directoryName)) {
    // A throw skips the steps after it and keeps what the members already hold. The policy comes
    // last, so usagePolicy_ stays 0 when an earlier step throws, and the destructor then has
    // nothing to close.
    try {
        const PersonalFileHeader header = PersonalFileHeader::Decode(personalFile);
        userName_ = header.userName;
        domain_ = header.domain;
        LoadKeys(personalFile);
        LoadCertificateList();
        LoadDataList();
        token_.Tss().Context_CreateObject(token_.Context(), tss::object::Policy, tss::kPolicyUsage, &usagePolicy_);
    } catch (const Exception&) {
        // What could be read is there.
    }
}

TPMUser::~TPMUser() {
    if (usagePolicy_ && token_.Context()) token_.Tss().Context_CloseObject(token_.Context(), usagePolicy_);
}

std::string TPMUser::GetDirectory() const {
    return token_.System().FilePath() + directoryName_ + "/";
}

TSSTokenKey& TPMUser::GetKey(size_t index) const {
    if (index >= keys_.size()) throw OutOfRangeException("wrong parameter", "TPMUser::GetKey");
    return *keys_[index];
}

StringBlobPair TPMUser::GetCertificate(size_t index) const {
    if (index >= certificates_.size()) throw OutOfRangeException("wrong parameter", "TPMUser::GetCertificate");
    return certificates_[index];
}

const std::string& TPMUser::GetDataFilename(size_t index) const {
    if (index >= dataFiles_.size()) throw OutOfRangeException("wrong parameter", "TPMUser::GetDataFilename");
    return dataFiles_[index];
}

// Builds the new list beside the old one and swaps it in at the end, which destroys the keys that
// the file no longer has. With A and B listed and a file of A and C, A's object moves over, C's is
// made and B's goes. The storage key's object is made anew on each call, so a pointer from
// GetStorageKey does not outlive a reload.
void TPMUser::LoadKeys(const Blob& personalFile) {
    const StoredRecords stored = StoredRecords::Decode(personalFile);
    storageKey_.reset();
    std::vector<std::unique_ptr<TSSTokenKey>> keys;
    for (const TPMKeyRecord& record : stored.records) {
        if (record.isStorageKey) {
            // The storage key stays out of keys_, so it has no index and DeleteKey cannot find it.
            storageKey_ = tulnew<TSSTokenKey>(*this, record);
        } else if (IsSingleComponent(record.keyName)) {
            // A key object that the caller holds stays valid as long as its key does.
            const auto same = std::find_if(keys_.begin(), keys_.end(), [&](const auto& key) {
                // An object that was moved out leaves a null pointer in keys_, hence the test
                // before the use. The blob must match too: a record with the same name but another
                // blob is another key.
                return key && key->GetKeyName() == record.keyName && key->Record().keyBlob == record.keyBlob;
            });
            keys.push_back(same != keys_.end() ? std::move(*same) : tulnew<TSSTokenKey>(*this, record));
        }
    }
    keys_ = std::move(keys);
}

void TPMUser::LoadCertificateList() {
    const std::string directory = GetDirectory();
    for (const std::string& file : platform::ListFolder(directory, false)) {
        if (!file.ends_with(kCertificateSuffix)) continue;
        const std::optional<std::vector<uint8_t>> content = platform::ReadProtectedFile(directory + file);
        if (!content) continue;
        const Blob bytes{ByteView(*content)};
        // A file that has the suffix but no X.509 content is not listed, though its name stays
        // taken on disk; UnusedCertificateName looks at the folder for that reason too.
        if (!IsX509Certificate(bytes)) continue;
        // The size of the suffix array counts its terminating zero, so 5 - 1 = 4 characters are
        // cut from "my.cer", which leaves "my".
        certificates_.push_back(
            {UnescapeFileName(file.substr(0, file.size() - (sizeof kCertificateSuffix - 1))), bytes});
    }
}

void TPMUser::LoadDataList() {
    const std::string directory = GetDirectory();
    for (const std::string& file : platform::ListFolder(directory, false)) {
        // The whole path is kept, not the bare name: it is what callers pass back to ReadData,
        // WriteData and DeleteData.
        if (file.ends_with(kDataSuffix)) dataFiles_.push_back(directory + file);
    }
}

void TPMUser::RewritePersonalFile(const std::function<void(std::vector<TPMKeyRecord>&)>& change) {
    constexpr char kWhere[] = "TPMUser::UpdatePersonalFile";
    const std::string directory = GetDirectory();
    // The lock is taken before the reading and held until the end. Reading first would let another
    // process's change slip in between and be overwritten.
    const platform::FolderLock lock(directory);
    if (!lock.Held()) throw Exception("Could not open file", kWhere);
    const std::string path = directory + PersonalFileName();
    const std::optional<std::vector<uint8_t>> file = platform::ReadProtectedFile(path);
    if (!file) throw Exception("Could not open file", kWhere);
    StoredRecords stored = StoredRecords::Decode(Blob(ByteView(*file)));
    // Nothing is written yet, so an exception from the callback leaves both the file and the key
    // list as they were.
    change(stored.records);
    const Blob content = stored.Encode();
    if (!platform::ReplaceProtectedFile(path, content, OwnerAccount().get(), IsShared())) {
        throw Exception("Could not open file", kWhere);
    }
    // Reached only after the file was replaced. Key objects, iterators and references taken before
    // this call may be gone after it.
    LoadKeys(content);
}

std::unique_ptr<platform::Account> TPMUser::OwnerAccount() const {
    if (IsShared()) return nullptr;
    // The SID is the folder's name, while the user and domain names come from the personal file's
    // header. Callers pass the raw pointer of the temporary, which lives until the end of their
    // call expression.
    return std::make_unique<platform::Account>(
        platform::Account{.name = userName_, .domain = domain_, .sid = directoryName_});
}

void TPMUser::AddKeyRecord(const TPMKeyRecord& record) {
    RewritePersonalFile([&](std::vector<TPMKeyRecord>& records) { records.push_back(record); });
}

void TPMUser::DeleteKey(std::string_view keyName) {
    const auto key = std::find_if(keys_.begin(), keys_.end(),
                                  [&](const auto& candidate) { return candidate->GetKeyName() == keyName; });
    if (key == keys_.end()) throw Exception("Key not found", "TPMUser::DeleteKey");
    const uint8_t keyClass = (*key)->Record().keyClass;
    // Class 0 and classes with the bit 0x10 may be deleted: 0x10 and 0x11 pass, 0x01 is refused.
    if (keyClass != 0 && !(keyClass & TPMKeyRecord::kStoreKeyClass)) {
        throw Exception("Sharing Key could not be deleted", "TPMUser::DeleteKey");
    }
    // The copy is needed because the view may refer to text that the rewrite frees when it drops
    // the key's object.
    const std::string name(keyName);
    RewritePersonalFile([&](std::vector<TPMKeyRecord>& records) {
        // Removes each record of that name, should there be several, but leaves a storage key that
        // shares it.
        std::erase_if(records,
                      [&](const TPMKeyRecord& record) { return !record.isStorageKey && record.keyName == name; });
    });
    // The attributes go last, so a failed rewrite leaves the key complete. The result is not
    // checked, as a key made by GenerateKeyPair alone has no such file.
    platform::RemovePath(GetDirectory() + name + kKeyInfoSuffix);
}

void TPMUser::WritePrivateKeyInfo(std::string_view keyName, const PrivateKeyInfoRecord& info) {
    // Unlike a certificate's name, a key's name enters the path unescaped, so it must be one
    // component.
    if (!IsSingleComponent(keyName)) throw Exception("Could not create file", "TPMUser::GenerateRSAKeyPair");
    const Blob content = info.Export();
    if (!platform::ReplaceProtectedFile(GetDirectory() + std::string(keyName) + kKeyInfoSuffix, content,
                                        OwnerAccount().get(), IsShared())) {
        throw Exception("Could not open file", "TPMUser::GenerateRSAKeyPair");
    }
}

PrivateKeyInfoRecord TPMUser::FindPrivateKeyInfo(std::string_view keyName) const {
    for (const auto& key : keys_) {
        if (key->GetKeyName() == keyName) return key->ReadPrivateKeyInfo();
    }
    return {};
}

void TPMUser::ImportCertificate(const Blob& certificate, std::string_view name) {
    const std::string path = GetDirectory() + EscapeFileName(name) + kCertificateSuffix;
    if (!platform::ReplaceProtectedFile(path, certificate, OwnerAccount().get(), IsShared())) {
        throw Exception("Could not create file", "TPMUser::ImportCertificate");
    }
    // One file holds one certificate, so a name is listed once.
    const auto listed = std::find_if(certificates_.begin(), certificates_.end(),
                                     [&](const StringBlobPair& entry) { return entry.name == name; });
    // The list changes only after the file was written, and an existing entry keeps its index.
    if (listed != certificates_.end()) {
        listed->certificate = certificate;
    } else {
        certificates_.push_back({std::string(name), certificate});
    }
}

void TPMUser::DeleteCertificate(std::string_view name) {
    const auto listed = std::find_if(certificates_.begin(), certificates_.end(),
                                     [&](const StringBlobPair& entry) { return entry.name == name; });
    if (listed == certificates_.end()) throw Exception("Certificate entry not found", "TPMUser::DeleteCertificate");
    certificates_.erase(listed);
    platform::RemovePath(GetDirectory() + EscapeFileName(name) + kCertificateSuffix);
}

std::string TPMUser::UnusedCertificateName(std::string_view base) const {
    const auto used = [&](const std::string& name) {
        // A name counts as used when it is listed or when its file has an owner on disk, which
        // covers files that the list left out or that came later.
        return std::any_of(certificates_.begin(), certificates_.end(),
                           [&](const StringBlobPair& entry) { return entry.name == name; }) ||
               platform::OwnerOf(GetDirectory() + EscapeFileName(name) + kCertificateSuffix).has_value();
    };
    std::string name(base);
    // Numbers start at 2: with "A" and "A (2)" used, the result is "A (3)".
    for (int number = 2; used(name); ++number) name = std::string(base) + " (" + std::to_string(number) + ")";
    return name;
}

}  // namespace tul
