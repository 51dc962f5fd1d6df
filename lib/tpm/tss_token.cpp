/*
 * Opens a TSS context on the TPM, finds out whether the TPM is usable and loads its users from the
 * store folder. The constructor runs these steps in order and undoes them when one throws; the
 * destructor does the same clean-up. Users are built with a reference to the token and are
 * released before the context is closed. Lookups then pick a user by index, account or folder
 * name, while the token-wide key, certificate and PIN operations throw.
 */
#include "lib/tpm/tss_token.h"

#include <algorithm>
#include <filesystem>

#include "lib/core/conversions.h"
#include "lib/tpm/tpm_store_layout.h"
#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token_key.h"
#include "platform/accounts.h"
#include "platform/protected_files.h"
#include "platform/settings.h"

namespace tul {
namespace {

constexpr char kDefaultDataKeySeed[] = "kelvarin-tpm1";
// Length in bytes that a seed from the settings must have; the default has it too.
constexpr size_t kDataKeySeedSize = 13;
// The random bytes are thrown away: the probes look only at the result code.
constexpr uint32_t kProbeSize = 16;

// Texts of different lengths are unequal, since both ends are given. The casts are needed because
// tolower is undefined for negative char values. The comparison goes byte by byte, so in the
// default locale letters outside ASCII must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// to_string sees the bytes as integers, so 1 and 2 give "1.2".
std::string VersionText(uint8_t major, uint8_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

/// The TSS's memory, freed when this goes.
class TssMemory {
public:
    TssMemory(const tss::EntryPoints& entries, tss::Handle context) : entries_(entries), context_(context) {}
    ~TssMemory() {
        // The test matters: given a null pointer, the TSS frees all memory of the context,
        // including what others still use.
        if (data_) entries_.Context_FreeMemory(context_, data_);
    }
    // A copy would free the same memory twice.
    TssMemory(const TssMemory&) = delete;
    TssMemory& operator=(const TssMemory&) = delete;

    // For one call per object: a second call would overwrite the pointer, and the first block
    // would not be freed here.
    uint8_t** Out() { return &data_; }
    uint32_t* Size() { return &size_; }
    Blob Bytes() const { return data_ ? Blob(ByteView(data_, size_)) : Blob(); }

private:
    const tss::EntryPoints& entries_;
    tss::Handle context_;
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
};

bool IsAccountOf(const TPMUser& user, std::string_view name, std::string_view domain) {
    const std::string& stored = user.GetUserName();
    const bool sameName = EqualNoCase(stored, name) ||
                          EqualNoCase(stored, std::string(name) + "@" + std::string(domain)) ||
                          EqualNoCase(stored, std::string(domain) + "\\" + std::string(name));
    return sameName && EqualNoCase(user.GetDomain(), domain);
}

}  // namespace

Blob TpmDataKeySeed() {
    std::string seed = platform::TextSetting("TSS_DATA_KEY_SEED").value_or("");
    // A setting that is missing, empty or of another length falls back to the default without an
    // error.
    if (seed.size() != kDataKeySeedSize) seed = kDefaultDataKeySeed;
    return Blob(AsBytes(seed));
}

// The cloned slot holds a reference to the system, so the provider's entry points outlive this
// token.
TSSToken::TSSToken(TSSSlot& slot) : slot_(slot.Clone()), dataKeySeed_(TpmDataKeySeed()) {
    try {
        Init();
    } catch (...) {
        // The destructor doesn't run for a constructor that throws, so the clean-up is repeated
        // here. Users go first, while the token's context is still open.
        users_.clear();
        if (context_) {
            Tss().Context_FreeMemory(context_, nullptr);
            Tss().Context_Close(context_);
        }
        throw;
    }
}

TSSToken::~TSSToken() {
    users_.clear();
    if (context_) {
        // The null pointer frees whatever memory the context still holds, which must happen before
        // the context is closed.
        Tss().Context_FreeMemory(context_, nullptr);
        Tss().Context_Close(context_);
    }
}

const tss::EntryPoints& TSSToken::Tss() const {
    return *System().Tss();
}

TSSSystem& TSSToken::System() const {
    // The cast relies on TSSSlot::Clone, which makes another TSSSlot.
    return static_cast<TSSSlot&>(*slot_).System();
}

void TSSToken::Init() {
    const tss::EntryPoints& tss = Tss();
    if (tss.Context_Create(&context_) != tss::kSuccess) {
        // Whatever the failed call left in the handle, zero tells the constructor's clean-up that
        // there is no context to close.
        context_ = 0;
        throw Exception("Error create context", "TSSSystem::TSSSystem");
    }
    // A local copy, because the TSS takes a pointer to changeable characters. An empty name
    // becomes a null pointer, which stands for this machine.
    std::u16string host = System().HostName();
    if (tss.Context_Connect(context_, host.empty() ? nullptr : reinterpret_cast<tss::Unicode*>(host.data())) !=
        tss::kSuccess) {
        throw Exception("Error connecting to TPM", "TSSSystem::TSSSystem");
    }
    if (tss.Context_GetTpmObject(context_, &tpm_) != tss::kSuccess) {
        throw Exception("Get TPM handle failed.", "TSSToken::Init()");
    }
    {
        // Asking for random bytes shows early whether the TPM works, and its result code tells a
        // deactivated or disabled TPM from an absent one.
        TssMemory probe(tss, context_);
        const tss::Result result = tss.TPM_GetRandom(tpm_, kProbeSize, probe.Out());
        if (result == tss::kTpmDeactivated) throw Exception("TPM deactivated", "");
        if (result == tss::kTpmDisabled) throw Exception("TPM disabled", "");
        if (result != tss::kSuccess) throw Exception("no TPM found", "");
    }
    if (tss.GetPolicyObject(tpm_, tss::kPolicyUsage, &tpmPolicy_) != tss::kSuccess) {
        throw Exception("Get TPM handle failed.", "TSSToken::Init()");
    }
    ReadTPMStatus(status_);
    // The comparisons are exact because -1 means unknown: a TPM whose state could not be found out
    // gets neither an SRK nor users.
    if (status_.enabled == 1 && status_.owned == 1 && status_.deactivated == 0) {
        srk_ = LoadSrk();
        LoadUsers();
    }
}

// Returns 0 when the key can't be loaded. Init goes on to load the users all the same, so srk_
// must be tested before use.
tss::Handle TSSToken::LoadSrk() const {
    const tss::EntryPoints& tss = Tss();
    tss::Handle srk = 0;
    if (tss.Context_LoadKeyByUUID(context_, tss::kStorageSystem, tss::kSrkUuid, &srk) != tss::kSuccess) return 0;
    tss::SetWellKnownSecret(tss, context_, srk);
    return srk;
}

// Starts from a fresh structure, so a query that fails leaves its field at the default. Ownership
// has to be read before the flags, since it decides whether they are asked for at all.
void TSSToken::ReadTPMStatus(TPMStatusInfo& out) const {
    out = TPMStatusInfo{};
    const tss::EntryPoints& tss = Tss();
    // The TSS takes a sub-capability as a number in the machine's own byte order.
    const auto property = [&](uint32_t which) {
        TssMemory answer(tss, context_);
        uint32_t sub = which;
        if (tss.TPM_GetCapability(tpm_, tss::capability::Property, sizeof sub, reinterpret_cast<uint8_t*>(&sub),
                                  answer.Size(), answer.Out()) != tss::kSuccess) {
            // No value means that the query failed; an answer without bytes is still a value.
            return std::optional<Blob>();
        }
        return std::optional<Blob>(answer.Bytes());
    };
    if (const std::optional<Blob> name = property(tss::capability::Manufacturer)) {
        for (const uint8_t byte : *name) {
            // Zero bytes are padding and are dropped: 41 42 43 00 in hexadecimal gives "ABC".
            if (byte) out.manufacturerName.push_back(static_cast<char>(byte));
        }
    }
    {
        TssMemory answer(tss, context_);
        if (tss.TPM_GetCapability(tpm_, tss::capability::Version, 0, nullptr, answer.Size(), answer.Out()) ==
            tss::kSuccess) {
            const Blob version = answer.Bytes();
            // A shorter answer is taken as far as it goes. The bytes 1, 2, 3, 17 give
            // specification "1.2" and manufacturer version "3.17".
            out.versionBytes = version.slice(0, std::min<size_t>(4, version.size()));
            if (version.size() > 1) out.specificationVersion = VersionText(version[0], version[1]);
            if (version.size() > 3) out.manufacturerVersion = VersionText(version[2], version[3]);
        }
    }
    if (const std::optional<Blob> owner = property(tss::capability::Owner)) {
        // Looking for any byte that isn't zero works for every width and byte order of the answer.
        out.owned = std::any_of(owner->begin(), owner->end(), [](uint8_t byte) { return byte != 0; }) ? 1 : 0;
    }
    // Once the TPM has an owner, a TSS 1.2 asks for the owner's authorisation, and each refusal counts towards the
    // TPM's lock against guessing: after a few, it refuses the users' passwords for a while.
    const auto flag = [&](tss::Flag which) {
        tss::Bool state = 0;
        if (out.owned == 1 || tss.TPM_GetStatus(tpm_, which, &state) != tss::kSuccess) return -1;
        return state == 1 ? 1 : 0;
    };
    const int32_t disabled = flag(tss::status::Disabled);
    // The TPM reports "disabled" and the field says "enabled", so 0 becomes 1 and 1 becomes 0,
    // while unknown stays -1.
    out.enabled = disabled < 0 ? -1 : 1 - disabled;
    out.deactivated = flag(tss::status::Deactivated);
    out.setOwnerInstall = flag(tss::status::SetOwnerInstall);
    out.physicallyDeactivated = flag(tss::status::PhysicallyDeactivated);
    out.temporarilyDeactivated = flag(tss::status::TemporarilyDeactivated);

    // A TSS 1.2 answers these flags only to the owner; the TPM then tells through a random number whether it works.
    if (out.enabled < 0 || out.deactivated < 0) {
        TssMemory probe(tss, context_);
        const tss::Result result = tss.TPM_GetRandom(tpm_, kProbeSize, probe.Out());
        // Each refusal settles one field only. Success gives enabled 1 and deactivated 0;
        // kTpmDisabled gives enabled 0 and leaves deactivated unknown; kTpmDeactivated gives
        // deactivated 1 and leaves enabled unknown. Fields already answered by a flag are kept.
        if (out.enabled < 0 && result != tss::kTpmDeactivated) out.enabled = result == tss::kTpmDisabled ? 0 : 1;
        if (out.deactivated < 0 && result != tss::kTpmDisabled) out.deactivated = result == tss::kTpmDeactivated;
        if (result != tss::kSuccess && result != tss::kTpmDisabled && result != tss::kTpmDeactivated) {
            // Any other error proves nothing, so the values just derived are withdrawn, along with
            // a flag that had been answered.
            out.enabled = out.deactivated = -1;
        }
    }
}

void TSSToken::LoadUsers() {
    const std::string& root = System().FilePath();
    for (const std::string& name : platform::ListFolder(root, true)) {
        const bool isPlatform = name == tpm_store::kPlatformUser;
        const std::optional<std::vector<uint8_t>> file =
            platform::ReadProtectedFile(root + name + "/" + tpm_store::PersonalFileOf(isPlatform));
        // A folder without a readable personal file is no user and is skipped; the scan goes on.
        if (!file) continue;
        const Blob content{ByteView(*file)};
        try {
            if (isPlatform) {
                users_.push_back(tulnew<TPMPlatform>(*this, name, content));
            } else {
                users_.push_back(tulnew<TPMUser>(*this, name, content));
            }
        } catch (const Exception&) {
            // A user's constructor keeps what it can read of the file; what fails beyond that, as memory, ends the
            // scan.
            return;
        }
    }
}

// Indexes follow the order in which the folders were listed, without those that were skipped.
TPMUser& TSSToken::GetTPMUser(size_t index) const {
    if (index >= users_.size()) throw Exception("Position out of range", "TSSToken::GetTPMUser");
    return *users_[index];
}

// Returns the first match, going by the names in the personal files alone; GetCurrentUser also
// checks the folder.
TPMUser* TSSToken::FindUser(std::string_view name, std::string_view domain) const {
    for (const auto& user : users_) {
        if (IsAccountOf(*user, name, domain)) return user.get();
    }
    return nullptr;
}

// The folder name must equal the SID exactly, including case.
TPMUser* TSSToken::FindTPMUser(std::string_view sid) const {
    for (const auto& user : users_) {
        if (user->GetDirectoryName() == sid) return user.get();
    }
    return nullptr;
}

TPMUser* TSSToken::GetCurrentUser() const {
    const std::optional<platform::Account> account = platform::Accounts::Get().Current();
    if (!account) return nullptr;
    // The personal file names the account, but anyone may write such a file: the folder must be the account's too.
    for (const auto& user : users_) {
        if (!IsAccountOf(*user, account->name, account->domain) || user->GetDirectoryName() != account->sid) continue;
        std::string folder = user->GetDirectory();
        // OwnerOf is asked without the last character of the directory, so GetDirectory must not
        // return an empty text. An entry whose owner differs is passed over, and a later one can
        // still match.
        folder.pop_back();
        if (platform::OwnerOf(folder) == account->sid) return user.get();
    }
    return nullptr;
}

std::string TSSToken::GetProfileName() {
    // Built once and kept: "ABC" and "1.2" give "ABC TPM 1.2". The fixed middle part keeps the
    // text from being empty, so it is not built again even when both status texts are.
    if (profileName_.empty()) profileName_ = status_.manufacturerName + " TPM " + status_.specificationVersion;
    return profileName_;
}

// Sums over the users. The count can be above zero although GetTokenKey throws for every index:
// keys have to be reached through their user.
size_t TSSToken::GetTokenKeyCount() {
    size_t count = 0;
    for (const auto& user : users_) count += user->GetKeyCount();
    return count;
}

size_t TSSToken::GetCertificateCount() {
    size_t count = 0;
    for (const auto& user : users_) count += user->GetCertificateCount();
    return count;
}

IKey& TSSToken::GetTokenKey(size_t /*index*/) {
    throw Exception("function not supported.", "TSSToken::NewKey");
}

CertificateEntry TSSToken::GetCertificate(size_t /*index*/) {
    throw Exception("function not supported.", "TSSToken::GetCertificate");
}

ITokenPIN& TSSToken::GetPIN(size_t /*index*/) {
    throw Exception("function not supported.", "TSSToken::GetPIN");
}

std::unique_ptr<IKey> TSSToken::NewKey(KeyKind /*kind*/) {
    throw Exception("function not supported.", "TSSToken::NewKey");
}

// This and the other PIN operations below throw without looking at their arguments, so nothing is
// sent to the TPM and no failed attempt is counted there.
void TSSToken::VerifyUserPin(const Blob& /*pin*/) {
    throw Exception("function not supported.", "TSSToken::VerifyUserPin");
}

void TSSToken::ChangeUserPin(const Blob& /*oldPin*/, const Blob& /*newPin*/) {
    throw Exception("function not supported.", "TSSToken::ChangeUserPin");
}

void TSSToken::UnlockUserPin(const Blob& /*soPin*/, const Blob& /*newPin*/) {
    throw Exception("function not supported.", "TSSToken::UnlockUserPin");
}

void TSSToken::VerifySOPin(const Blob& /*pin*/) {
    throw Exception("function not supported.", "TSSToken::VerifySOPin");
}

void TSSToken::ChangeSOPin(const Blob& /*oldPin*/, const Blob& /*newPin*/) {
    throw Exception("function not supported.", "TSSToken::ChangeSOPin");
}

}  // namespace tul
