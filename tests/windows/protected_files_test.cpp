/*
 * Tests protected files, folders and folder locks on the real file system. Each test makes its own
 * TemporaryFolder, acts through the platform's functions and compares what they report with what
 * is expected. AllowedIn reads the access lists through the Windows security API instead, so that
 * permissions are judged independently of the code that set them.
 */
#include "platform/protected_files.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "platform/files.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

/// A new folder under the user's temporary folder, removed with what it holds.
class TemporaryFolder {
public:
    TemporaryFolder() {
        wchar_t base[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, base);
        // GetTempPathW ends its answer with a backslash, so none is added. The process id keeps
        // runs at the same time apart and the counter the folders of one run: kelvarin-1234-0,
        // then kelvarin-1234-1.
        path_ = Narrow(base) + "kelvarin-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(next_++);
        CreateDirectoryW(Widen(path_).c_str(), nullptr);
    }
    ~TemporaryFolder() {
        // SHFileOperationW takes a list of paths, each ended by a zero, and one more zero ends the
        // list. Without that it would read on past the path.
        std::wstring list = Widen(path_) + L'\0' + L'\0';
        SHFILEOPSTRUCTW remove{.wFunc = FO_DELETE, .pFrom = list.c_str(), .fFlags = FOF_NO_UI};
        SHFileOperationW(&remove);
    }
    std::string Path(std::string_view name) const { return path_ + "\\" + std::string(name); }

private:
    static inline int next_ = 0;
    std::string path_;
};

/// The SID texts that the object's DACL allows in, as the system reads it back, but for the local system's, which Wine
/// adds to every file's and which reaches every file on Windows anyway.
std::vector<std::string> AllowedIn(const std::string& path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::vector<std::string> allowed;
    // The list returned in `acl` lies inside the descriptor, so only the descriptor is freed, and
    // not before the loop is done with it.
    if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
        // A text that is no SID makes the comparison fail and shows why.
        return {"unreadable"};
    }
    // A null list leaves the result empty. That cannot pass for a match, since each expectation
    // here names at least one SID.
    for (DWORD index = 0; acl && index < acl->AceCount; ++index) {
        void* ace = nullptr;
        LPWSTR text = nullptr;
        // The type must be known before the cast below, as other kinds of entry, such as denials,
        // are not to be counted.
        if (!GetAce(acl, index, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        // The SID is stored in the entry itself, beginning at SidStart, so the address of that
        // field serves as the pointer to the SID.
        if (ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text)) {
            if (Narrow(text) != "S-1-5-18") allowed.push_back(Narrow(text));
            LocalFree(text);
        }
    }
    LocalFree(descriptor);
    return allowed;
}

const std::vector<uint8_t> kOld = {'o', 'l', 'd', ' ', 'k', 'e', 'y'};
// Shorter than kOld on purpose: written over it without cutting the rest, it would read back as
// "new key".
const std::vector<uint8_t> kNew = {'n', 'e', 'w'};

TEST(WindowsProtectedFiles, BelongToTheCurrentAccountAndLetOnlyItIn) {
    const std::optional<Account> me = Accounts::Get().Current();
    ASSERT_TRUE(me);
    EXPECT_TRUE(me->sid.starts_with("S-1-")) << me->sid;
    EXPECT_LE(me->sid.size(), 47u);
    const std::optional<Account> byName = Accounts::Get().ByName(me->name);
    ASSERT_TRUE(byName) << me->name;
    EXPECT_EQ(byName->sid, me->sid);
    EXPECT_FALSE(Accounts::Get().ByName("no-such-account-here"));

    const TemporaryFolder temporary;
    ASSERT_TRUE(CreateFolders(temporary.Path("machine\\tpm"), ReadableBy::Everyone));
    const std::string user = temporary.Path("machine\\tpm\\user");
    // The null account stands for the current one, as the checks of the owner below show.
    ASSERT_TRUE(CreateProtectedFolder(user, nullptr));
    EXPECT_TRUE(CreateProtectedFolder(user, nullptr)) << "an existing folder is accepted";
    ASSERT_TRUE(ReplaceProtectedFile(user + "\\key.p11", kOld, nullptr));
    ASSERT_TRUE(ReplaceProtectedFile(user + "\\key.p11", kNew, nullptr));
    EXPECT_EQ(ReadProtectedFile(user + "\\key.p11"), kNew);
    EXPECT_EQ(OwnerOf(user), me->sid);
    EXPECT_EQ(OwnerOf(user + "\\key.p11"), me->sid);
    EXPECT_THAT(AllowedIn(user), ElementsAre(me->sid));
    EXPECT_THAT(AllowedIn(user + "\\key.p11"), ElementsAre(me->sid));

    const std::string shared = temporary.Path("machine\\tpm\\shared");
    ASSERT_TRUE(CreateProtectedFolder(shared, &*me, true));
    ASSERT_TRUE(ReplaceProtectedFile(shared + "\\PLATFORM.SKF", kOld, &*me, true));
    // The last argument, true, adds S-1-1-0, the SID of everyone, beside the account; the order of
    // the two entries does not matter.
    EXPECT_THAT(AllowedIn(shared), UnorderedElementsAre(me->sid, "S-1-1-0"));
    EXPECT_THAT(AllowedIn(shared + "\\PLATFORM.SKF"), UnorderedElementsAre(me->sid, "S-1-1-0"));

    // It begins like a SID but goes on in SDDL, with an entry that gives everyone (WD) full access
    // (FA). Pasted into a descriptor's text, it would add that entry, so the account must be
    // refused.
    const Account stranger{.name = "nobody", .sid = "S-1-5-21-1-2-3-4); (A;;FA;;;WD"};
    EXPECT_FALSE(CreateProtectedFolder(temporary.Path("stranger"), &stranger)) << "no SID";
    EXPECT_FALSE(ReplaceProtectedFile(user + "\\other", kOld, &stranger));
}

TEST(WindowsProtectedFiles, AreListedInByteOrderAndRemoved) {
    const TemporaryFolder temporary;
    const std::string folder = temporary.Path("user");
    ASSERT_TRUE(CreateProtectedFolder(folder, nullptr));
    // Made out of order, so that the sorted listing below is not just the order of creation. The
    // last name begins with the UTF-8 byte 0xC3, which comes after every ASCII letter.
    for (const char* name : {"b.cer", "a.dat", "\xC3\xA9t\xC3\xA9.cer"}) {
        ASSERT_TRUE(ReplaceProtectedFile(folder + "\\" + name, kNew, nullptr)) << name;
    }
    ASSERT_TRUE(CreateProtectedFolder(folder + "\\inner", nullptr));
    EXPECT_THAT(ListFolder(folder, false), ElementsAre("a.dat", "b.cer", "\xC3\xA9t\xC3\xA9.cer"));
    EXPECT_THAT(ListFolder(folder, true), ElementsAre("inner"));
    EXPECT_EQ(ReadProtectedFile(folder + "\\\xC3\xA9t\xC3\xA9.cer"), kNew);
    EXPECT_FALSE(ReadProtectedFile(folder + "\\inner")) << "a folder is no file";
    EXPECT_FALSE(ReplaceProtectedFile(folder + "\\inner", kNew, nullptr)) << "a folder is not replaced";

    EXPECT_FALSE(RemovePath(folder)) << "a folder that holds files stays";
    // The same call removes files and the empty inner folder; only then can the outer folder go.
    for (const char* name : {"a.dat", "b.cer", "\xC3\xA9t\xC3\xA9.cer", "inner"}) {
        EXPECT_TRUE(RemovePath(folder + "\\" + name)) << name;
    }
    EXPECT_THAT(ListFolder(folder, false), IsEmpty());
    EXPECT_TRUE(RemovePath(folder));
    EXPECT_FALSE(OwnerOf(folder));
    EXPECT_FALSE(ReadProtectedFile(folder + "\\a.dat"));
    EXPECT_FALSE(RemovePath(folder));
}

TEST(WindowsProtectedFiles, FollowNoReparsePoints) {
    const TemporaryFolder temporary;
    const std::string folder = temporary.Path("user");
    ASSERT_TRUE(CreateProtectedFolder(folder, nullptr));
    // It lies beside the folder, not in it. Its old content at the end proves that neither
    // replacing nor removing the link reached the target.
    const std::string outside = temporary.Path("outside");
    ASSERT_TRUE(ReplaceProtectedFile(outside, kOld, nullptr));
    // Wine answers that it made the link but makes none.
    const auto link = [](const std::string& at, const std::string& target, DWORD flags) {
        return CreateSymbolicLinkW(Widen(at).c_str(), Widen(target).c_str(),
                                   flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
               GetFileAttributesW(Widen(at).c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    if (!link(folder + "\\link.cer", outside, 0)) GTEST_SKIP() << "no symbolic links here";
    ASSERT_TRUE(link(folder + "\\inner", temporary.Path(""), SYMBOLIC_LINK_FLAG_DIRECTORY));
    ASSERT_TRUE(link(temporary.Path("linked"), folder, SYMBOLIC_LINK_FLAG_DIRECTORY));

    EXPECT_THAT(ListFolder(folder, false), IsEmpty());
    EXPECT_THAT(ListFolder(folder, true), IsEmpty());
    // Here the folder asked for is itself a link, and its target's files must not show through it.
    EXPECT_THAT(ListFolder(temporary.Path("linked"), false), IsEmpty());
    EXPECT_FALSE(ReadProtectedFile(folder + "\\link.cer"));
    EXPECT_FALSE(ReplaceProtectedFile(folder + "\\link.cer", kNew, nullptr));
    EXPECT_FALSE(OwnerOf(temporary.Path("linked")));
    EXPECT_FALSE(CreateProtectedFolder(temporary.Path("linked"), nullptr));
    EXPECT_FALSE(FolderLock(temporary.Path("linked")).Held());
    EXPECT_TRUE(RemovePath(folder + "\\link.cer"));
    EXPECT_TRUE(RemovePath(folder + "\\inner"));
    EXPECT_EQ(ReadProtectedFile(outside), kOld);
    // The folder link "linked" still exists at this point but is left out of the listing, and
    // "outside" is a file.
    EXPECT_THAT(ListFolder(temporary.Path(""), true), ElementsAre("user"));
}

// The second lock must wait until the first is given up; were it not exclusive, it would be taken at once.
TEST(WindowsProtectedFiles, AFolderLockWaitsForTheOneThatIsHeld) {
    const TemporaryFolder temporary;
    const std::string folder = temporary.Path("user");
    ASSERT_TRUE(CreateProtectedFolder(folder, nullptr));
    EXPECT_FALSE(FolderLock(temporary.Path("missing")).Held());

    std::atomic<bool> released{false};
    std::atomic<bool> releasedBeforeTaken{false};
    // Held in an optional, so that reset() can give the lock up at a chosen moment while the other
    // thread waits.
    std::optional<FolderLock> first(std::in_place, folder);
    ASSERT_TRUE(first->Held());
    std::thread second([&] {
        const FolderLock lock(folder);
        releasedBeforeTaken = lock.Held() && released;
    });
    Sleep(200);
    // The flag is set before the lock is given up. The other way round, the second thread could
    // take the lock and still read false.
    released = true;
    first.reset();
    second.join();
    EXPECT_TRUE(releasedBeforeTaken);
}

}  // namespace
}  // namespace platform
