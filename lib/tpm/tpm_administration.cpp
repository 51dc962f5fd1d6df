// What only the manager does with the TPM: ownership and the users of the store.

#include <filesystem>

#include "lib/core/conversions.h"
#include "lib/tpm/tpm_key_kinds.h"
#include "lib/tpm/tpm_store_layout.h"
#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "platform/accounts.h"
#include "platform/protected_files.h"

namespace tul {
namespace {

using tpm_store::kPlatformUser;

/// The storage key of a new user.
constexpr uint32_t kStorageKeyFlags = *TpmSizeFlag(2048) | tss::key_flag::TypeStorage | tss::key_flag::Authorization;

/// Whether the folder is gone, with all that it held; a missing one is gone. Removes links, never what they point at.
bool RemoveFolder(const std::string& path) {
    std::error_code failure;
    std::filesystem::remove_all(path, failure);
    return !failure;
}

}  // namespace

void TSSToken::ChangeOwnerPassword(const Blob& oldSecret, const Blob& newSecret) {
    const tss::EntryPoints& tss = Tss();
    tss::SetPlainSecret(tss, tpmPolicy_, oldSecret);
    tss::Handle policy = 0;
    tss.Context_CreateObject(context_, tss::object::Policy, tss::kPolicyUsage, &policy);
    tss::SetPlainSecret(tss, policy, newSecret);
    if (tss.ChangeAuth(tpm_, 0, policy) != tss::kSuccess) {
        tss.Context_CloseObject(context_, policy);
        throw Exception("Error Change Owner pass", "TSSToken::ChangeOwnerPassword");
    }
    tpmPolicy_ = policy;
}

void TSSToken::TakeOwnership(const Blob& ownerSecret) {
    constexpr char kWhere[] = "TSSToken::TakeOwnership";
    const TPMStatusInfo status = ReadTPMStatus();
    if (status.owned != 0) throw Exception("TPM Ownership exists already", kWhere);
    if (status.enabled == 0) throw Exception("TPM is desabled", kWhere);
    if (status.deactivated != 0) throw Exception("TPM is deactivated", kWhere);  // unknown counts as set
    if (status.setOwnerInstall == 0) throw Exception("TPM take Ownership is impossible (locked)", kWhere);

    const tss::EntryPoints& tss = Tss();
    tss::SetPlainSecret(tss, tpmPolicy_, ownerSecret);
    tss::Handle endorsementKey = 0;
    if (tss.TPM_GetPubEndorsementKey(tpm_, 0, nullptr, &endorsementKey) != tss::kSuccess) {
        throw Exception("Error Tspi_TPM_GetPubEndorsementKey", kWhere);
    }
    tss.Context_CreateObject(context_, tss::object::RsaKey, tss::key_flag::Srk, &srk_);
    tss::SetWellKnownSecret(tss, context_, srk_);
    if (tss.TPM_TakeOwnership(tpm_, srk_, endorsementKey) != tss::kSuccess) {
        throw Exception("Error TPM Take Ownership", kWhere);
    }
    const std::string& root = System().FilePath();
    // The TPM has its new owner: the folders of the old one's users hold nothing it can use any more, so one that
    // stays fails nothing.
    for (const std::string& folder : platform::ListFolder(root, true)) static_cast<void>(RemoveFolder(root + folder));

    // The TSS makes keys only under an SRK that it has loaded. The platform user's storage key has the empty password.
    tss.Context_CloseObject(context_, srk_);
    srk_ = LoadSrk();
    tss::Handle storageKey = 0;
    tss::Handle policy = 0;
    tss.Context_CreateObject(context_, tss::object::RsaKey, kStorageKeyFlags, &storageKey);
    tss.Context_CreateObject(context_, tss::object::Policy, tss::kPolicyUsage, &policy);
    tss::SetPlainSecret(tss, policy, Blob());
    tss.Policy_AssignToObject(policy, storageKey);
    try {
        WriteFirstPersonalFile(kPlatformUser, kPlatformUser, kPlatformUser, storageKey, nullptr);
    } catch (...) {
        tss.Context_CloseObject(context_, storageKey);
        tss.Context_CloseObject(context_, policy);
        throw;
    }
    tss.Context_CloseObject(context_, storageKey);
    tss.Context_CloseObject(context_, policy);
}

void TSSToken::CreateTPMUser(std::string_view accountName, const Blob& secret) {
    constexpr char kWhere[] = "TSSToken::CreateTPMUser";
    const std::optional<platform::Account> account = platform::Accounts::Get().ByName(accountName);
    if (!account) throw Exception("Error get Sid", kWhere);
    if (FindTPMUser(account->sid)) throw Exception("TPM user exists already", kWhere);
    // Another process may have made the user since the store was read: its file holds the user's keys, which a new
    // file in its place would lose.
    std::error_code unknown;
    const std::string file = System().FilePath() + account->sid + "/" + tpm_store::PersonalFileOf(false);
    if (std::filesystem::symlink_status(file, unknown).type() != std::filesystem::file_type::not_found) {
        throw Exception("TPM user exists already", kWhere);
    }

    const tss::EntryPoints& tss = Tss();
    tss::Handle storageKey = 0;
    tss::Handle policy = 0;
    tss.Context_CreateObject(context_, tss::object::RsaKey, kStorageKeyFlags, &storageKey);
    tss.Context_CreateObject(context_, tss::object::Policy, tss::kPolicyUsage, &policy);
    tss::SetPlainSecret(tss, policy, secret);
    tss.Policy_AssignToObject(policy, storageKey);
    Blob content;
    try {
        content =
            WriteFirstPersonalFile(account->sid, std::string(accountName), account->domain, storageKey, &*account);
    } catch (...) {
        tss.Policy_FlushSecret(policy);
        tss.Context_CloseObject(context_, storageKey);
        tss.Context_CloseObject(context_, policy);
        throw;
    }
    tss.Policy_FlushSecret(policy);
    tss.Context_CloseObject(context_, storageKey);
    tss.Context_CloseObject(context_, policy);
    users_.push_back(tulnew<TPMUser>(*this, account->sid, content));
}

Blob TSSToken::WriteFirstPersonalFile(const std::string& directoryName, const std::string& userName,
                                      const std::string& domain, tss::Handle storageKey,
                                      const platform::Account* owner) const {
    constexpr char kWhere[] = "TSSToken::CreateTPMUser";
    const tss::EntryPoints& tss = Tss();
    if (tss.Key_CreateKey(storageKey, srk_, 0) != tss::kSuccess) throw Exception("Error creating the key", kWhere);
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    if (tss.GetAttribData(storageKey, tss::attribute::KeyBlob, tss::attribute::KeyBlobWhole, &size, &blob) !=
        tss::kSuccess) {
        throw Exception("Error Tspi_GetAttribData", kWhere);
    }
    TPMKeyRecord record{.initFlags = kStorageKeyFlags,
                        .keyBlob = Blob(ByteView(blob, size)),
                        .storageMarker = 1,
                        .isStorageKey = 1,
                        .keyName = createUUID()};
    tss.Context_FreeMemory(context_, blob);
    const PersonalFileHeader header{
        .directoryName = directoryName, .userName = userName, .domain = domain, .recordCount = 1};
    Blob content = header.Encode() + record.Encode();

    const bool shared = directoryName == kPlatformUser;
    const std::string folder = System().FilePath() + directoryName;
    if (!platform::CreateProtectedFolder(folder, owner, shared)) throw Exception("Could not create directory", kWhere);
    const std::string file = folder + "/" + tpm_store::PersonalFileOf(shared);
    if (!platform::ReplaceProtectedFile(file, content, owner, shared)) {
        throw Exception("Could not create file", kWhere);
    }
    return content;
}

void TSSToken::DeleteTPMUser(std::string_view sid) {
    const auto user = std::find_if(users_.begin(), users_.end(),
                                   [&](const auto& candidate) { return candidate->GetDirectoryName() == sid; });
    if (user == users_.end()) throw Exception("TPM User not found", "TSSToken::DeleteTPMUser");
    // A user whose folder stays keeps its keys, so it stays listed.
    if (!RemoveFolder(System().FilePath() + (*user)->GetDirectoryName())) {
        throw Exception("Could not delete the TPM user's directory", "TSSToken::DeleteTPMUser");
    }
    users_.erase(user);
}

int32_t TSSToken::DeleteAllTPMUsers() {
    while (!users_.empty()) DeleteTPMUser(std::string(users_.back()->GetDirectoryName()));
    return 0;
}

}  // namespace tul
