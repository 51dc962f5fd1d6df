/*
 * Runs the TPM token against a software TPM and a sandboxed store folder, and checks what users,
 * keys, data objects and certificates leave on disk. The fixture takes ownership and creates a
 * user for the running account; each test then opens tokens of its own. A token keeps lists that
 * it read from the store, so a second one opened beside the first plays another process, and one
 * opened later shows what was really saved. Using a private key or private data needs a Login on
 * that token's user first. Helper classes swap the library loader or the current account, or keep
 * a file from being deleted.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/evp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/core/exceptions.h"
#include "lib/tables/library.h"
#include "lib/tpm/tpm_records.h"
#include "lib/tpm/tpm_user.h"
#include "lib/tpm/tss_api.h"
#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "lib/tpm/tss_token_key.h"
#include "platform/accounts.h"
#include "platform/libraries.h"
#include "platform/protected_files.h"
#include "tests/support/errors.h"
#include "tests/support/machine_lacks.h"
#include "tests/support/openssl.h"
#include "tests/support/sandbox.h"
#include "tests/support/software_tpm.h"

/// The provider loses the key structures that it parses while it changes a password.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the leak sanitizer's own name
extern "C" [[gnu::visibility("default")]] const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by name, hence the C linkage and the default
    // visibility. The pattern drops leaks whose allocation stack passes through libtspi.so; leaks
    // that do not touch that library are still reported.
    return "leak:libtspi.so";
}

namespace {

using tul::Blob;
using tul::TPMUser;
using tul::TSSToken;

const char kPassword[] = "Пароль-äöü€1";  // 12 characters, none of them in one byte of UTF-8 but four
const char kNewPassword[] = "ünd-wieder";

// SignData takes a finished digest while the OpenSSL verifier takes the message and hashes it
// itself, so the tests need this step on the signing side.
Blob Sha1(tul::ByteView data) {
    Blob digest(20);
    EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_sha1(), nullptr);
    return digest;
}

// The private flag decides how WriteData stores the value: a private one is tied to the user's
// password and needs a login to be read, a public one can be read without.
tul::DataInfoRecord Labelled(const char* label, bool isPrivate) {
    tul::DataInfoRecord info;
    info.label = label;
    info.attributes.SetBoolAttribute(CKA_PRIVATE, isPrivate);
    return info;
}

// Looks at the entry itself and not at the target of a symbolic link. If the path is missing, the
// zeroed struct makes the result 0, which matches none of the modes expected here.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 0777;
}

/// The software TPM's provider, which notes the keys that are loaded into the TPM until they are unloaded, and can
/// claim one signature scheme for every key.
class WatchedTss : public platform::Libraries {
public:
    // A library that cannot be loaded stays null, as with the native loader, so that the wrapper
    // never holds an empty provider.
    std::unique_ptr<platform::Library> Load(const std::string& absolutePath) override {
        auto provider = platform::Libraries::Native().Load(absolutePath);
        return provider ? std::make_unique<Watched>(std::move(provider)) : nullptr;
    }

    // Static because the hooks are plain C function pointers without an object to reach. The state
    // therefore outlives an instance, and a test has to clear the set and reset the scheme itself.
    static inline std::set<tul::tss::Handle> loaded;
    static inline std::optional<uint32_t> scheme;

private:
    using LoadKey = decltype(tul::tss::EntryPoints::Context_LoadKeyByBlob);
    using UnloadKey = decltype(tul::tss::EntryPoints::Key_UnloadKey);
    using GetUint = decltype(tul::tss::EntryPoints::GetAttribUint32);
    // The provider's own entry points, to which the hooks forward. They are filled when a library
    // is wrapped and are overwritten if another one is loaded.
    static inline LoadKey loadKey = nullptr;
    static inline UnloadKey unloadKey = nullptr;
    static inline GetUint getUint = nullptr;

    static tul::tss::Result LoadKeyByBlob(tul::tss::Handle context, tul::tss::Handle parent, uint32_t size,
                                          uint8_t* blob, tul::tss::Handle* key) {
        // The handle is noted after the call, and only on success, because the provider fills it
        // in during the call and a failed load leaves nothing to unload.
        const tul::tss::Result result = loadKey(context, parent, size, blob, key);
        if (result == tul::tss::kSuccess) loaded.insert(*key);
        return result;
    }
    static tul::tss::Result Unload(tul::tss::Handle key) {
        // The handle counts as unloaded once the call is made, whatever the provider answers.
        loaded.erase(key);
        return unloadKey(key);
    }
    static tul::tss::Result GetAttribUint32(tul::tss::Handle object, tul::tss::Flag attribute, tul::tss::Flag sub,
                                            uint32_t* value) {
        // Answers just the one query, for a key's signature scheme, and only while a scheme is
        // set. Everything else goes to the provider, so the key otherwise behaves as it is.
        if (scheme && attribute == tul::tss::attribute::KeyInfo && sub == tul::tss::attribute::KeyInfoSignatureScheme) {
            *value = *scheme;
            return tul::tss::kSuccess;
        }
        return getUint(object, attribute, sub, value);
    }

    class Watched : public platform::Library {
    public:
        // The real functions are looked up on the wrapped provider, not on this object, whose
        // lookup would return the hooks and make them call themselves. This happens in the
        // constructor, so the pointers are set before a caller can get hold of a hook.
        explicit Watched(std::unique_ptr<platform::Library> provider) : provider_(std::move(provider)) {
            loadKey = provider_->Find<std::remove_pointer_t<LoadKey>>("Tspi_Context_LoadKeyByBlob");
            unloadKey = provider_->Find<std::remove_pointer_t<UnloadKey>>("Tspi_Key_UnloadKey");
            getUint = provider_->Find<std::remove_pointer_t<GetUint>>("Tspi_GetAttribUint32");
        }

    protected:
        void* FindSymbol(const char* name) override {
            const std::string_view wanted(name);
            if (wanted == "Tspi_Context_LoadKeyByBlob") return reinterpret_cast<void*>(&LoadKeyByBlob);
            if (wanted == "Tspi_Key_UnloadKey") return reinterpret_cast<void*>(&Unload);
            if (wanted == "Tspi_GetAttribUint32") return reinterpret_cast<void*>(&GetAttribUint32);
            // Other names pass through unchanged, so the caller binds directly to the provider for
            // them.
            return provider_->Find<void>(name);
        }

    private:
        std::unique_ptr<platform::Library> provider_;
    };

    // Puts this object in place of the process's loader while it lives. It must therefore exist
    // before the token that is to be watched is opened, since entry points that are already bound
    // would bypass the hooks.
    platform::Replacement<platform::Libraries> installed_{*this};
};

/// A software TPM that the store's owner has taken, with a user for this account.
class TpmStore : public testing::Test {
protected:
    void SetUp() override {
        // Comes first so that a machine without the software TPM skips the test before the
        // environment is touched.
        REQUIRE_SOFTWARE_TPM(tpm);
        tul::InitializeLibrary();
        // Set before the first Open, so that the slot uses the software TPM's provider.
        sandbox.Set("TSS_LIBRARY", tpm.LibraryPath());
        account = *platform::Accounts::Get().Current();
        {
            auto fresh = Open();
            const tul::TPMStatusInfo status = fresh->ReadTPMStatus();
            // These are ASSERTs because a fatal failure in SetUp keeps the test body from running.
            // TakeOwnership below works only on a TPM that is enabled, active and not yet owned.
            ASSERT_EQ(status.enabled, 1);
            ASSERT_EQ(status.deactivated, 0);
            ASSERT_EQ(status.owned, 0);
            fresh->TakeOwnership(tul::TpmSecret("owner"));
        }
        // Creating the user logs nobody in, and this token is gone at the end of the statement. A
        // test that needs the password gives it to a token of its own.
        Open()->CreateTPMUser(account.name, tul::TpmSecret(kPassword));
    }

    // Each call builds a new token that reads the store again and shares no lists or login with
    // earlier ones. The caller owns it. A missing slot becomes an exception, so that tests need
    // not check for null.
    std::unique_ptr<TSSToken> Open() const {
        const tul::Ref<tul::ISlot> slot = tul::OpenTSSSlot();
        if (!slot) throw std::runtime_error("no TPM slot");
        std::unique_ptr<tul::IToken> token = slot->CreateToken();
        return std::unique_ptr<TSSToken>(dynamic_cast<TSSToken*>(token.release()));
    }

    // The reference points into the token and is valid only as long as the token lives. In an
    // expression such as UserOf(*Open()) that is until the end of the full expression, so there
    // the result has to be used at once or copied.
    TPMUser& UserOf(TSSToken& token) const {
        TPMUser* user = token.GetCurrentUser();
        if (!user) throw std::runtime_error("no TPM user for this account");
        return *user;
    }

    test::SoftwareTpm tpm;
    test::Sandbox sandbox;
    platform::Account account;
};

TEST_F(TpmStore, OwnershipIsTakenOnceAndLeavesThePlatformUser) {
    const auto token = Open();
    try {
        token->TakeOwnership(tul::TpmSecret("again"));
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL() << "taken twice";
    } catch (const tul::Exception& failure) {
        EXPECT_STREQ(failure.what(), "TPM Ownership exists already");
    }
    // The two users are the platform's, which came with the ownership, and the one made in SetUp.
    ASSERT_EQ(token->GetUserCount(), 2u);
    EXPECT_EQ(token->FindTPMUser("Platform")->GetUserName(), "Platform");
    EXPECT_TRUE(token->FindTPMUser("Platform")->IsLoggedIn());
    EXPECT_THROW(token->CreateTPMUser(account.name, tul::TpmSecret("x")), tul::Exception) << "exists already";
    try {
        // The name has to resolve to an account of the machine before a user can be made, as the
        // message about the Sid shows.
        token->CreateTPMUser("no such account here", tul::TpmSecret("x"));
        FAIL();
    } catch (const tul::Exception& failure) {
        EXPECT_STREQ(failure.what(), "Error get Sid");
    }
    try {
        token->DeleteTPMUser("S-1-22-1-4242");
        FAIL() << "deleted a user that is not there";
    } catch (const tul::Exception& failure) {
        EXPECT_STREQ(failure.what(), "TPM User not found");
    }
    // The three refused calls, two creations and one deletion, have changed nothing in the list.
    EXPECT_EQ(token->GetUserCount(), 2u);
}

// The TPM asks for the password whenever a storage key is used, for the platform's too, whose password is empty.
TEST_F(TpmStore, AStorageKeyIsOneThatTheTpmUsesOnlyWithItsPassword) {
    const auto token = Open();
    for (const std::string& folder : {UserOf(*token).GetDirectory(), token->System().FilePath() + "Platform/"}) {
        // The two kinds of folder hold their storage key under different file names, so the name
        // is chosen by the folder's end.
        const std::string file = folder + (folder.ends_with("Platform/") ? "PLATFORM.SKF" : "PERSONAL.SKF");
        const auto content = platform::ReadProtectedFile(file);
        ASSERT_TRUE(content) << file;
        const tul::StoredRecords stored = tul::StoredRecords::Decode(tul::Blob(tul::ByteView(*content)));
        // No key has been generated yet, so the storage key is the only record and has index 0.
        ASSERT_EQ(stored.records.size(), 1u) << file;
        // 2048 bits, a storage key, authorisation needed.
        EXPECT_EQ(stored.records[0].initFlags, 0x321u) << file;
        // The key's own structure: a version or tag and fill (4 bytes), its usage (2) and flags (4), then
        // authDataUsage, which is TPM_AUTH_ALWAYS.
        ASSERT_GT(stored.records[0].keyBlob.size(), 10u) << file;
        // The fields listed above take 4 + 2 + 4 = 10 bytes, which puts authDataUsage at index 10.
        EXPECT_EQ(stored.records[0].keyBlob[10], 0x01) << file;
    }
}

TEST_F(TpmStore, TheOwnersNewPasswordHoldsInTheTokenThatChangedIt) {
    const auto token = Open();
    token->ChangeOwnerPassword(tul::TpmSecret("owner"), tul::TpmSecret("second"));
    // The password just replaced is tried as well as one that was never set: the first would still
    // pass if the token went on using what it knew before the change.
    for (const char* wrong : {"owner", "third"}) {
        try {
            token->ChangeOwnerPassword(tul::TpmSecret(wrong), tul::TpmSecret("third"));
            FAIL() << "changed with " << wrong;
        } catch (const tul::Exception& failure) {
            EXPECT_STREQ(failure.what(), "Error Change Owner pass");
        }
    }
    token->ChangeOwnerPassword(tul::TpmSecret("second"), tul::TpmSecret("third"));
    // A new token knows nothing of the changes made above, so its success shows that the TPM
    // itself holds the third password.
    Open()->ChangeOwnerPassword(tul::TpmSecret("third"), tul::TpmSecret("owner"));
}

TEST_F(TpmStore, AUsersFolderIsItsAccountsAndOnlyItsOwnFolderMakesItTheCurrentUser) {
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    const std::string folder = user.GetDirectory();
    EXPECT_EQ(user.GetDirectoryName(), account.sid);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(folder + "PERSONAL.SKF"), 0600u);
    // The header of 300 bytes and one record of 804, the storage key: 1104 bytes in all.
    EXPECT_EQ(std::filesystem::file_size(folder + "PERSONAL.SKF"), 300u + 804u);

    // A copy of the personal file under another name claims the account, but the folder does not name it.
    const std::string planted = token->System().FilePath() + "S-1-22-1-4242";
    std::filesystem::create_directory(planted);
    std::filesystem::copy_file(folder + "PERSONAL.SKF", planted + "/PERSONAL.SKF");
    // With the genuine folder gone the copy is the only candidate. A lookup that trusted the
    // file's content alone would now return it as the current user.
    std::filesystem::remove_all(folder);
    EXPECT_EQ(Open()->GetCurrentUser(), nullptr);
}

/// Keeps a file from being removed while it lives: for the superuser by the file system's immutable flag, for anyone
/// else by taking the write right of its folder.
class Unremovable {
public:
    // folder_ is computed from file_, not from the parameter, which has been moved from by then.
    // This relies on file_ being declared before folder_, as members are initialised in the order
    // of their declaration.
    explicit Unremovable(std::string file)
        : file_(std::move(file)), folder_(std::filesystem::path(file_).parent_path()) {
        if (geteuid() == 0) {
            // The superuser passes over the folder's permissions, so only the flag on the file
            // itself can stop the removal.
            immutable_ = SetImmutable(true);
        } else {
            // Removing a file needs the write right on its folder; the rights of the file itself
            // do not matter.
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::remove);
        }
    }
    ~Unremovable() {
        if (geteuid() == 0) {
            // The flag is cleared only if the constructor managed to set it, which leaves the file
            // alone where Holds was false.
            if (immutable_) SetImmutable(false);
        } else {
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
    }
    // A copy would lift the protection at its own end, while the first object still claims to hold
    // it.
    Unremovable(const Unremovable&) = delete;
    Unremovable& operator=(const Unremovable&) = delete;

    /// False where the file system has no such flag.
    bool Holds() const { return geteuid() != 0 || immutable_; }

private:
    // Changes the one flag and keeps the others, which is why they are read first. The chained
    // conditions skip the write if the read failed, so a made-up value of 0 never replaces the
    // real flags. The descriptor is closed on both outcomes.
    bool SetImmutable(bool on) const {
        const int descriptor = open(file_.c_str(), O_RDONLY | O_NOFOLLOW);
        if (descriptor < 0) return false;
        int flags = 0;
        bool done = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        close(descriptor);
        return done;
    }

    // Has to stay ahead of folder_, whose initialiser reads it.
    std::string file_;
    std::string folder_;
    // Stays false for an ordinary user, for whom Holds does not look at it.
    bool immutable_ = false;
};

TEST_F(TpmStore, AUserWhoseFolderStaysIsNotDeleted) {
    const auto token = Open();
    const std::string folder = UserOf(*token).GetDirectory();
    {
        // The inner block bounds the protection: its destructor has to run before the second
        // deletion below, which is expected to succeed.
        const Unremovable kept(folder + "PERSONAL.SKF");
        if (!kept.Holds()) SKIP_FOR_LACK_OF("a file system that keeps a file from its superuser (the immutable flag)");
        try {
            token->DeleteTPMUser(account.sid);
            FAIL() << "deleted";
        } catch (const tul::Exception& failure) {
            EXPECT_STREQ(failure.what(), "Could not delete the TPM user's directory");
            EXPECT_STREQ(failure.where(), "TSSToken::DeleteTPMUser");
        }
        EXPECT_TRUE(std::filesystem::exists(folder + "PERSONAL.SKF"));
        // The same pointer is expected, so the failed deletion has neither dropped the user from
        // the list nor built it anew. Had it been dropped, the token would deny a user whose files
        // are still there.
        EXPECT_EQ(token->FindTPMUser(account.sid), &UserOf(*token)) << "still listed";
        EXPECT_THROW(token->DeleteAllTPMUsers(), tul::Exception);
    }
    // The same token can repeat the deletion once the obstacle is gone, without being opened
    // again.
    token->DeleteTPMUser(account.sid);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(Open()->GetCurrentUser(), nullptr);
}

TEST_F(TpmStore, AUserThatAnotherProcessMadeKeepsItsKeysWhenItIsCreatedAgain) {
    Open()->DeleteTPMUser(account.sid);
    // Opened while the user does not exist, so this token's list lacks it and stays out of date
    // after the other token creates it.
    const auto earlier = Open();
    {
        const auto other = Open();
        other->CreateTPMUser(account.name, tul::TpmSecret(kPassword));
        TPMUser& user = UserOf(*other);
        user.Login(tul::TpmSecret(kPassword));
        // Gives the file a second record, which a creation that wrote a fresh file would lose.
        user.GenerateKeyPair(0x60, 512);
    }
    const std::string file = UserOf(*Open()).GetDirectory() + "PERSONAL.SKF";
    const auto kept = platform::ReadProtectedFile(file);
    ASSERT_TRUE(kept);
    // Confirms that the token still does not know the user. The refusal below therefore has to
    // come from what is on disk, not from its list.
    ASSERT_EQ(earlier->FindTPMUser(account.sid), nullptr);
    try {
        earlier->CreateTPMUser(account.name, tul::TpmSecret(kNewPassword));
        FAIL() << "created";
    } catch (const tul::Exception& failure) {
        EXPECT_STREQ(failure.what(), "TPM user exists already");
    }
    // Compares the whole content, so that a storage key made anew under the other password would
    // show even if the size were the same.
    EXPECT_EQ(platform::ReadProtectedFile(file), kept);
}

/// The machine's accounts, with another one running the process.
class RunningAs : public platform::Accounts {
public:
    explicit RunningAs(platform::Account account) : account_(std::move(account)) {}
    std::optional<platform::Account> Current() override { return account_; }
    // Lookups by name still reach the machine's real accounts; only the answer to who is running
    // is replaced.
    std::optional<platform::Account> ByName(std::string_view name) override { return Native().ByName(name); }

private:
    platform::Account account_;
};

TEST_F(TpmStore, TheCurrentUserIsTheOneThatItsFileNamesAndThatOwnsTheFolderOfItsSid) {
    const std::string folder = UserOf(*Open()).GetDirectory();
    // This account plants a folder under another account's SID, with a copy of its own personal file.
    const std::string other = "S-1-22-1-4242";
    const std::string planted = Open()->System().FilePath() + other;
    std::filesystem::create_directory(planted);
    std::filesystem::copy_file(folder + "PERSONAL.SKF", planted + "/PERSONAL.SKF");

    // Each failing row breaks one condition. In the second, the folder and the SID agree and the
    // file carries the right name, but the folder belongs to this account and not to the one said
    // to be running. In the third, folder, owner and SID fit, but the file's user name differs.
    const struct {
        platform::Account running;
        bool findsThisUser;
    } rows[] = {
        {account, true},
        // The other account does not own the folder under its SID.
        {{account.name, account.domain, other}, false},
        // This account's folder, whose personal file names another account.
        {{"someone else", account.domain, account.sid}, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        RunningAs accounts(rows[i].running);
        const platform::Replacement<platform::Accounts> replacement(accounts);
        const auto token = Open();
        const TPMUser* user = token->GetCurrentUser();
        // A missing user is turned into the text "none", so that one comparison covers both
        // outcomes and a failure prints the folder that was wrongly found.
        EXPECT_EQ(user ? user->GetDirectory() : "none", rows[i].findsThisUser ? folder : "none") << i;
    }
}

TEST_F(TpmStore, SignsWithGeneratedAndImportedKeysAsOpenSslVerifies) {
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    try {
        // A wrong password surfaces as the failure of a TPM call, with the TPM's code beside the
        // text, and the user stays logged out.
        user.Login(tul::TpmSecret("wrong"));
        FAIL() << "a wrong password";
    } catch (const tul::SmartcardException& failure) {
        EXPECT_STREQ(failure.what(), "Error Tspi_Data_Seal");
        EXPECT_NE(failure.code(), 0u);
    }
    EXPECT_FALSE(user.IsLoggedIn());
    user.Login(tul::TpmSecret(kPassword));

    // The record is filled in by the call: with no label given, the key's own name becomes the
    // label. The imported key below has a label and keeps it.
    tul::PrivateKeyInfoRecord generatedInfo;
    const std::string generated = user.GenerateRSAKeyPair(generatedInfo, {}, 2048, 0x60);
    const test::OpenSslKey outside = test::OpenSslKey::Rsa(2048);
    tul::PrivateKeyInfoRecord importedInfo;
    importedInfo.label = "imported";
    // Import takes the two primes and the private exponent; the modulus is compared with the
    // outside key's further down.
    const std::string imported = user.ImportRSAKeyPair(importedInfo, {}, outside.Number("rsa-factor1"),
                                                       outside.Number("rsa-factor2"), outside.Number("d"));
    EXPECT_EQ(generatedInfo.label, generated);
    EXPECT_EQ(user.FindPrivateKeyInfo(imported).label, "imported");

    const Blob message = tul::Blob(tul::AsBytes("signed by the TPM"));
    // Index 0 is the generated key and index 1 the imported one. Both go through the same checks,
    // as an imported key must not differ from a generated one in its flags, parent or use.
    for (size_t i = 0; i < user.GetKeyCount(); ++i) {
        const tul::TSSTokenKey& key = user.GetKey(i);
        SCOPED_TRACE(key.GetKeyName());
        EXPECT_EQ(key.GetParentName(), user.GetStorageKey()->GetKeyName());
        EXPECT_EQ(key.Record().keyClass, 0x10) << "made by this store";
        EXPECT_EQ(key.Record().initFlags, 0x361u) << "a legacy 2048-bit key that needs authorisation";
        EXPECT_EQ(key.GetKeySizeBits(), 2048);
        EXPECT_EQ(tul::TSSKeyTypeName(key), "Sign and Bind Key");
        const Blob modulus = key.GetPublicKey()->GetBlobParam(tul::KeyParam::Modulus);
        // Builds the verifier from the modulus alone with the exponent 65537, written as the bytes
        // 01 00 01, so the signature is checked by OpenSSL without the TPM.
        const test::OpenSslKey verifier = test::OpenSslKey::FromRsaPublicKey(modulus, Blob{1, 0, 1});
        EXPECT_TRUE(verifier.Verifies("SHA1", message, key.SignData(Sha1(message), "SHA1")));
        EXPECT_EQ(key.Decrypt(verifier.Encrypt(message)), message);
    }
    EXPECT_EQ(Blob(user.GetKey(1).GetPublicKey()->GetBlobParam(tul::KeyParam::Modulus)), outside.SignedNumber("n"));

    user.Logout();
    EXPECT_THROW(user.GetKey(0).SignData(Sha1(message), "SHA1"), tul::KeyException);
    // The store refuses a key of a user who is not logged in before it asks the TPM.
    EXPECT_EQ(test::ErrorOf<tul::KeyException>([&] { user.GetKey(0).SignData(Sha1(message), "SHA1"); }),
              "Login required");
    // The 256 bytes have the length of a 2048-bit modulus but are no real ciphertext; the refusal
    // comes before they would matter.
    EXPECT_EQ(test::ErrorOf<tul::KeyException>([&] { user.GetKey(0).Decrypt(Blob(256, 0x01)); }), "Login required");
}

TEST_F(TpmStore, AKeyStaysInTheTpmForOneOperationAndHandsOutOnlyItsPublicPart) {
    // Declared before the token, so that the token loads its provider through it and is destroyed
    // before the native loader returns.
    WatchedTss watched;
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    user.Login(tul::TpmSecret(kPassword));
    tul::PrivateKeyInfoRecord info;
    user.GenerateRSAKeyPair(info, {}, 1024, 0x60);
    const tul::TSSTokenKey& key = user.GetKey(0);
    const test::OpenSslKey outside =
        test::OpenSslKey::FromRsaPublicKey(key.GetPublicKey()->GetBlobParam(tul::KeyParam::Modulus), Blob{1, 0, 1});
    const Blob message = tul::Blob(tul::AsBytes("signed once"));

    // Forgets the handles noted during login and key generation, so the set then holds only what
    // the next operation leaves behind.
    WatchedTss::loaded.clear();
    EXPECT_TRUE(outside.Verifies("SHA1", message, key.SignData(Sha1(message), "SHA1")));
    EXPECT_THAT(WatchedTss::loaded, testing::IsEmpty()) << "the key and its storage key are unloaded";
    EXPECT_EQ(key.Decrypt(outside.Encrypt(message)), message);
    EXPECT_THAT(WatchedTss::loaded, testing::IsEmpty());

    // The TPM keeps the private part: the key has none to give.
    EXPECT_EQ(test::ErrorOf<tul::KeyException>([&] { key.Export(tul::KeyExportType::Private); }),
              "unexpected Parameter");
    EXPECT_EQ(test::ErrorOf<tul::KeyException>([&] { key.Export(tul::KeyExportType::Secret); }),
              "function not supported.");
    EXPECT_EQ(key.Export(tul::KeyExportType::Default), key.GetPublicKey()->Export(tul::KeyExportType::Public));

    // A key whose scheme hashes with SHA-1 signs nothing else.
    WatchedTss::scheme = tul::tss::kSchemePkcs1Sha1;
    // The first digest has the right length of 20 bytes and is refused for its algorithm name; the
    // second is a 32-byte one under SHA256.
    EXPECT_EQ(test::ErrorOf<tul::KeyException>([&] { key.SignData(Sha1(message), "DummyHash"); }),
              "Unsupported Algorithm");
    EXPECT_EQ(test::ErrorOf<tul::KeyException>([&] { key.SignData(Blob(32, 1), "SHA256"); }), "Unsupported Algorithm");
    // The scheme is static and would otherwise apply to each later use of the hooks in this
    // process.
    WatchedTss::scheme.reset();
}

TEST_F(TpmStore, MakesAndWrapsOnlyKeysOfTheSizesAndTheExponentThatTheTpmTakes) {
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    user.Login(tul::TpmSecret(kPassword));
    // Wraps the exponent's bytes as they are, including leading zeros, since their number decides
    // two of the cases below.
    const auto withExponent = [](const Blob& exponent) {
        tul::PublicKeyInfoRecord record;
        record.attributes.SetAttribute(CKA_PUBLIC_EXPONENT, exponent);
        return record;
    };
    const test::OpenSslKey odd = test::OpenSslKey::Rsa(2047);
    const test::OpenSslKey outside = test::OpenSslKey::Rsa(1024);
    // The private exponent is passed apart from the key, so that good primes can be paired with a
    // bad exponent.
    const auto import = [&](const test::OpenSslKey& key, const Blob& d) {
        tul::PrivateKeyInfoRecord info;
        user.ImportRSAKeyPair(info, {}, key.Number("rsa-factor1"), key.Number("rsa-factor2"), d);
    };
    const auto generate = [&](const tul::PublicKeyInfoRecord& publicInfo, int32_t bits) {
        tul::PrivateKeyInfoRecord info;
        user.GenerateRSAKeyPair(info, publicInfo, bits, 0x60);
    };
    // The public exponent of an imported key follows from the private one and the primes. The
    // product (p-1)*(q-1) is even, so an even private exponent such as 2 shares a factor with it
    // and has no inverse. The private exponent 1 has the inverse 1, which is a valid number but
    // not the 65537 that is taken.
    const struct {
        const char* what;
        std::function<void()> make;
        const char* refusal;  ///< null: made
    } kCases[] = {
        {"65537 with a leading zero",
         [&] {
             // The bytes 00 01 00 01 are 65537 with one zero in front, as a signed encoding may
             // carry; a second zero, in the next case, is refused.
             generate(withExponent({0, 1, 0, 1}), 512);
         },
         nullptr},
        {"two leading zeros",
         [&] {
             generate(withExponent({0, 0, 1, 0, 1}), 512);
         },
         "Unsupported Public exponent"},
        {"exponent 3", [&] { generate(withExponent({3}), 512); }, "Unsupported Public exponent"},
        {"3072 bits", [&] { generate({}, 3072); }, "Unsupported key size"},
        {"a modulus of 2047 bits", [&] { import(odd, odd.Number("d")); }, "Unsupported key size"},
        {"an even private exponent", [&] { import(outside, Blob{2}); },
         "invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1"},
        {"a private exponent whose inverse is 1", [&] { import(outside, Blob{1}); }, "Unsupported Public exponent"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.what);
        const size_t keys = user.GetKeyCount();
        try {
            row.make();
            EXPECT_EQ(row.refusal, nullptr) << "made";
            EXPECT_EQ(user.GetKeyCount(), keys + 1);
        } catch (const tul::Exception& failure) {
            // Where the row expects success, the text "made" stands in for the missing refusal and
            // makes the comparison fail with the real message in the output.
            EXPECT_STREQ(failure.what(), row.refusal ? row.refusal : "made");
            EXPECT_EQ(user.GetKeyCount(), keys);
        }
    }
    // The storage key and the one generated key: 300 + 2 * 804 = 1908 bytes. The refused attempts
    // have left no record behind.
    EXPECT_EQ(std::filesystem::file_size(user.GetDirectory() + "PERSONAL.SKF"), 300u + 2 * 804u) << "one key made";
}

TEST_F(TpmStore, KeepsSharingKeysAndReadsNoDataFileWithoutItsEncipheredValue) {
    std::string folder;
    {
        const auto token = Open();
        TPMUser& user = UserOf(*token);
        user.Login(tul::TpmSecret(kPassword));
        user.GenerateKeyPair(0x60, 512);
        folder = user.GetDirectory();
        const std::string path = user.WriteData(Labelled("damaged", false), Blob(tul::AsBytes("value")));
        // The value's element with the tag of an OCTET STRING in place of that of a BIT STRING.
        std::vector<uint8_t> file = *platform::ReadProtectedFile(path);
        // The value is the last element of the file, with 2 bytes of tag and length and 8 of
        // content, so its tag lies 10 bytes from the end. The ASSERT stops the test if the layout
        // moves and another byte would be damaged instead.
        const size_t valueTag = file.size() - 2 - 8;
        ASSERT_EQ(file[valueTag], 0x03);
        file[valueTag] = 0x04;
        // The temporary stream is flushed and closed at the end of the statement, so the change is
        // on disk before anything reads the file again.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        // The key as another store would have made it for sharing.
        std::vector<uint8_t> personal = *platform::ReadProtectedFile(folder + "PERSONAL.SKF");
        // Past the header and the storage key's record lies the generated key's; the byte changed
        // is at 300 + 804 + 608 = 1712 in the file.
        personal[300 + 804 + 608] = 0x01;
        std::ofstream(folder + "PERSONAL.SKF", std::ios::binary)
            .write(reinterpret_cast<const char*>(personal.data()), personal.size());
    }
    // A new token is needed, because the one above had read its lists before the files were
    // changed.
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    const auto refusal = [](const auto& action) {
        try {
            action();
        } catch (const tul::Exception& failure) {
            return std::string(failure.what());
        }
        return std::string("none");
    };
    // Both altered objects are still listed. The damage shows only when the value is read, and the
    // sharing mark only when the key is to be deleted.
    ASSERT_EQ(user.GetKeyCount(), 1u);
    ASSERT_EQ(user.GetDataCount(), 1u);
    EXPECT_EQ(refusal([&] { user.ReadData(user.GetDataFilename(0)); }), "Bad file content");
    EXPECT_EQ(refusal([&] { user.DeleteKey(user.GetKey(0).GetKeyName()); }), "Sharing Key could not be deleted");
    // The storage key is not among the keys that DeleteKey searches, so it cannot be removed this
    // way and the keys under it keep their parent.
    EXPECT_EQ(refusal([&] { user.DeleteKey(user.GetStorageKey()->GetKeyName()); }), "Key not found");
    EXPECT_EQ(UserOf(*Open()).GetKeyCount(), 1u);
    EXPECT_EQ(std::filesystem::file_size(folder + "PERSONAL.SKF"), 300u + 2 * 804u);
}

TEST_F(TpmStore, PrivateDataFollowsAPasswordChangeHereAndInANewToken) {
    const Blob secret = Blob(tul::AsBytes("private value"));
    const Blob open = Blob(tul::AsBytes("public value"));
    std::string privatePath;
    std::string publicPath;
    {
        const auto token = Open();
        TPMUser& user = UserOf(*token);
        user.Login(tul::TpmSecret(kPassword));
        tul::PrivateKeyInfoRecord info;
        user.GenerateRSAKeyPair(info, {}, 1024, 0x60);
        const tul::DataInfoRecord privateInfo = Labelled("secret", true);
        privatePath = user.WriteData(privateInfo, secret);
        publicPath = user.WriteData(Labelled("open", false), open);
        EXPECT_EQ(ModeOf(privatePath), 0600u);

        EXPECT_THROW(user.SetPIN(tul::TpmSecret("wrong"), tul::TpmSecret(kNewPassword)), tul::PasswordException);
        user.SetPIN(tul::TpmSecret(kPassword), tul::TpmSecret(kNewPassword));
        // The value was written under the old password and is read after the change without a new
        // login, so both the file and the token's own state must have moved to the new one.
        EXPECT_EQ(user.ReadData(privatePath), secret);
        user.WriteData(Labelled("later", true), secret);
        user.GenerateKeyPair(0x60, 512);
        // The storage key and two user keys, 300 + 3 * 804 = 2712 bytes: the password change
        // itself has added no record.
        EXPECT_EQ(std::filesystem::file_size(user.GetDirectory() + "PERSONAL.SKF"), 300u + 3 * 804u);
    }
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    EXPECT_THROW(user.Login(tul::TpmSecret(kPassword)), tul::SmartcardException);
    user.Login(tul::TpmSecret(kNewPassword));
    // Making a key uses the storage key, so this shows that its password was changed along with
    // the login's.
    user.GenerateKeyPair(0x60, 512);
    ASSERT_EQ(user.GetDataCount(), 3u);
    for (size_t i = 0; i < user.GetDataCount(); ++i) {
        // The order of the files in a new token's list is not assumed; the path tells the one
        // public value from the two private ones.
        EXPECT_EQ(user.ReadData(user.GetDataFilename(i)), user.GetDataFilename(i) == publicPath ? open : secret);
    }
    user.Logout();
    EXPECT_EQ(user.ReadData(publicPath), open);
    // Without a login the read has to throw. Returning the stored bytes would pass ciphertext off
    // as the value.
    EXPECT_THROW(user.ReadData(privatePath), tul::Exception) << "no value comes out enciphered";
}

// The change gives the TPM the old password that it was typed: one that the TPM refuses leaves the login's in force.
TEST_F(TpmStore, ALoginOutlastsAPasswordChangeThatTheTpmRefused) {
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    user.Login(tul::TpmSecret(kPassword));
    EXPECT_THROW(user.SetPIN(tul::TpmSecret("wrong"), tul::TpmSecret(kNewPassword)), tul::PasswordException);
    // Making a key needs the password kept since the login. Had the failed change put the typed
    // one in its place, the TPM would refuse this call.
    EXPECT_NO_THROW(user.GenerateKeyPair(0x60, 512));
    EXPECT_EQ(user.GetKeyCount(), 1u);
}

TEST_F(TpmStore, ADataObjectTakesTheSmallestFreeNumberAndEveryDatFileIsListed) {
    const Blob value = Blob(tul::AsBytes("value"));
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    const std::string folder = user.GetDirectory();
    std::vector<std::string> written;
    for (const char* label : {"one", "two", "three"}) written.push_back(user.WriteData(Labelled(label, false), value));
    EXPECT_THAT(written, testing::ElementsAre(folder + "data_1.dat", folder + "data_2.dat", folder + "data_3.dat"));
    // Leaves the numbers 1 and 3 in use, so the next object takes 2 and not 4.
    user.DeleteData(written[1]);
    EXPECT_EQ(user.WriteData(Labelled("again", false), value), folder + "data_2.dat");

    // A file that this token did not list is not deleted, even where it exists; a new token lists it by its suffix.
    std::filesystem::copy_file(written[0], folder + "other.dat");
    try {
        // Deletion goes by the token's own list and not by what is on disk, so a file that was
        // added behind its back is refused.
        user.DeleteData(folder + "other.dat");
        FAIL() << "deleted";
    } catch (const tul::Exception& failure) {
        EXPECT_STREQ(failure.what(), "Filename not found in the list");
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "other.dat"));
    const auto later = Open();
    TPMUser& reread = UserOf(*later);
    std::vector<std::string> listed;
    for (size_t i = 0; i < reread.GetDataCount(); ++i) listed.push_back(reread.GetDataFilename(i));
    // The order in which a folder is read is not fixed, hence the unordered comparison.
    EXPECT_THAT(listed, testing::UnorderedElementsAre(folder + "data_1.dat", folder + "data_2.dat",
                                                      folder + "data_3.dat", folder + "other.dat"));
    EXPECT_EQ(reread.ReadData(folder + "other.dat"), value);
}

TEST_F(TpmStore, KeysOfEveryUsageAreMadeAndWorkAfterAPasswordChangeHereAndInANewToken) {
    // The first pair of flags says which operations must succeed, the second which ones the key's
    // type allows. A type flag of false demands the refusal "Unsupported Algorithm". For 0x50
    // decryption is allowed by type but not expected to work on plain input, so neither outcome is
    // checked.
    struct Usage {
        uint32_t type;
        bool signs;
        bool deciphers;
        bool typeSigns;  ///< else signing is refused before the TPM is asked
        bool typeDeciphers;
    };
    // A binding key deciphers only what the TPM's own structure wraps, so only the legacy key takes plain PKCS #1.
    constexpr Usage kUsages[] = {
        {0x60, true, true, true, true}, {0x10, true, false, true, false}, {0x50, false, false, false, true}};
    const Blob message = tul::Blob(tul::AsBytes("made after the change"));
    const auto makeAndUse = [&](TPMUser& user) {
        for (const Usage& usage : kUsages) {
            SCOPED_TRACE(usage.type);
            std::string name;
            // An ASSERT in this lambda leaves only the lambda, so a failure ends this round of
            // keys but not the whole test.
            ASSERT_NO_THROW(name = user.GenerateKeyPair(usage.type, 1024));
            // A new key is appended to the list, so the last index is the one just made; the name
            // check confirms it.
            const tul::TSSTokenKey& key = user.GetKey(user.GetKeyCount() - 1);
            ASSERT_EQ(key.GetKeyName(), name);
            const test::OpenSslKey outside = test::OpenSslKey::FromRsaPublicKey(
                key.GetPublicKey()->GetBlobParam(tul::KeyParam::Modulus), Blob{1, 0, 1});
            if (usage.signs) {
                EXPECT_TRUE(outside.Verifies("SHA1", message, key.SignData(Sha1(message), "SHA1")));
            }
            if (usage.deciphers) {
                EXPECT_EQ(key.Decrypt(outside.Encrypt(message)), message);
            }
            // Tells the store's own refusal, a KeyException with its text, from a failure of the
            // TPM. The narrower type has to be caught first, or the general handler would take
            // both.
            const auto refusal = [](const auto& action) {
                try {
                    action();
                } catch (const tul::KeyException& failure) {
                    return std::string(failure.what());
                } catch (const tul::Exception&) {
                    return std::string("the TPM's refusal");
                }
                return std::string("none");
            };
            if (!usage.typeSigns) {
                EXPECT_EQ(refusal([&] { key.SignData(Sha1(message), "SHA1"); }), "Unsupported Algorithm");
            }
            if (!usage.typeDeciphers) {
                EXPECT_EQ(refusal([&] { key.Decrypt(outside.Encrypt(message)); }), "Unsupported Algorithm");
            }
        }
    };
    {
        const auto token = Open();
        TPMUser& user = UserOf(*token);
        user.Login(tul::TpmSecret(kPassword));
        user.SetPIN(tul::TpmSecret(kPassword), tul::TpmSecret(kNewPassword));
        makeAndUse(user);
    }
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    // The change needs no earlier login, since the old password is given with it. The login
    // afterwards must then take the new one, here the first password again.
    user.SetPIN(tul::TpmSecret(kNewPassword), tul::TpmSecret(kPassword));  // logged out
    user.Login(tul::TpmSecret(kPassword));
    makeAndUse(user);
}

TEST_F(TpmStore, APasswordChangeEnciphersAgainTheDataThatAnotherProcessAddedMeanwhile) {
    const Blob secret = Blob(tul::AsBytes("written beside"));
    {
        const auto module = Open();
        // This user's data list is read before the other token writes its file, so the new file is
        // missing from it.
        TPMUser& changing = UserOf(*module);
        changing.Login(tul::TpmSecret(kPassword));
        const auto manager = Open();
        TPMUser& writing = UserOf(*manager);
        writing.Login(tul::TpmSecret(kPassword));
        writing.WriteData(Labelled("beside", true), secret);
        // The change has to look at the folder again and not rely on its list. A file it passed
        // over would stay enciphered under the old password, which no later login accepts.
        changing.SetPIN(tul::TpmSecret(kPassword), tul::TpmSecret(kNewPassword));
    }
    const auto later = Open();
    TPMUser& user = UserOf(*later);
    user.Login(tul::TpmSecret(kNewPassword));
    ASSERT_EQ(user.GetDataCount(), 1u);
    EXPECT_EQ(user.ReadData(user.GetDataFilename(0)), secret);
}

TEST_F(TpmStore, TwoProcessesThatAddKeysAtOnceLoseNone) {
    // Both tokens are opened and logged in before the first key is made, so neither list knows of
    // the other's additions.
    const auto module = Open();
    const auto manager = Open();
    TPMUser& first = UserOf(*module);
    TPMUser& second = UserOf(*manager);
    first.Login(tul::TpmSecret(kPassword));
    second.Login(tul::TpmSecret(kPassword));
    const std::string one = first.GenerateKeyPair(0x60, 512);
    // The second token has to add to the file as it now stands. Writing out its own list would
    // drop the first key. After this call the file holds the storage key and both new ones.
    const std::string two = second.GenerateKeyPair(0x60, 512);
    second.DeleteKey(two);
    // Works in the other direction: the first token never saw the second key come or go, and must
    // neither lose its own key nor bring the deleted one back.
    const std::string three = first.GenerateKeyPair(0x60, 512);

    const auto later = Open();
    TPMUser& reread = UserOf(*later);
    ASSERT_EQ(reread.GetKeyCount(), 2u);
    EXPECT_EQ(reread.GetKey(0).GetKeyName(), one);
    EXPECT_EQ(reread.GetKey(1).GetKeyName(), three);
    // The storage key and the two keys that remain: 2712 bytes.
    EXPECT_EQ(std::filesystem::file_size(reread.GetDirectory() + "PERSONAL.SKF"), 300u + 3 * 804u);
}

TEST_F(TpmStore, CertificateNamesStayInsideTheUsersFolder) {
    const auto token = Open();
    TPMUser& user = UserOf(*token);
    const Blob certificate = test::OpenSslKey::Rsa(1024).Certificate("TPM test");
    // Names with a path upwards, a backslash, the store's own suffix and a percent sign, which is
    // the escape character itself.
    const std::string names[] = {"ca_cart_../../escape", "ca_cart_a\\b", "ca_cart_x.cer", "ca_cart_50%"};
    for (const std::string& name : names) user.ImportCertificate(certificate, name);
    // A name already in use gets a number after it, starting with 2; the suffix inside the name is
    // not treated apart.
    EXPECT_EQ(user.UnusedCertificateName("ca_cart_x.cer"), "ca_cart_x.cer (2)");

    const std::string root = token->System().FilePath();
    size_t inside = 0;
    // Walks the whole store and not just the user's folder, so a certificate that landed in a
    // neighbouring one is found too.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".cer") {
            // parent_path gives no closing slash while GetDirectory ends in one, so it is added
            // for the comparison.
            EXPECT_EQ(entry.path().parent_path().string() + "/", user.GetDirectory());
            ++inside;
        }
    }
    // The count catches what the walk cannot see: a file written outside the store, or two names
    // that ended up in one file.
    EXPECT_EQ(inside, std::size(names));

    const auto later = Open();
    TPMUser& reread = UserOf(*later);
    ASSERT_EQ(reread.GetCertificateCount(), std::size(names));
    std::vector<std::string> listed;
    for (size_t i = 0; i < reread.GetCertificateCount(); ++i) listed.push_back(reread.GetCertificate(i).name);
    // A new token has nothing but the file names to go by, so the escaping must be undone exactly
    // for these to match.
    EXPECT_THAT(listed, testing::UnorderedElementsAreArray(names));
    // Deletion takes the name as it was given at the import and not the escaped file name.
    reread.DeleteCertificate("ca_cart_../../escape");
    EXPECT_EQ(UserOf(*Open()).GetCertificateCount(), std::size(names) - 1);  // the token lives to the end of it
}

}  // namespace
