/*
 * Checks on real files that the protected-file functions set exact permission bits, leave an
 * existing folder's bits alone, refuse to act through symbolic links and lock a folder against
 * another process. Each test has its own TempFolder, so nothing passes between them. Modes come
 * from lstat and links from std::filesystem, which keeps the checks independent of the functions
 * under test.
 */
#include "platform/protected_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>

#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link would report its own mode and not its target's. The mask keeps the nine
// permission bits.
mode_t ModeOf(const std::string& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 0777;
}

const std::vector<uint8_t> kContent = {'s', 'e', 'c', 'r', 'e', 't'};

TEST(ProtectedFiles, BelongToTheirAccountAloneAndKeepAnExistingFoldersRights) {
    const test::TempFolder folder;
    const std::string user = folder.Path("user");
    ASSERT_TRUE(platform::CreateProtectedFolder(user, nullptr));
    EXPECT_EQ(ModeOf(user), 0700u);
    ASSERT_TRUE(platform::ReplaceProtectedFile(user + "/file", kContent, nullptr));
    EXPECT_EQ(ModeOf(user + "/file"), 0600u);
    EXPECT_EQ(platform::ReadProtectedFile(user + "/file"), kContent);
    EXPECT_EQ(platform::OwnerOf(user), platform::Accounts::Get().Current()->sid);

    // 0750 differs from the 0700 of a new folder, so a second call that set the mode again would
    // show.
    chmod(user.c_str(), 0750);
    EXPECT_TRUE(platform::CreateProtectedFolder(user, nullptr));
    EXPECT_EQ(ModeOf(user), 0750u);
    ASSERT_TRUE(platform::CreateProtectedFolder(folder.Path("shared"), nullptr, true));
    EXPECT_EQ(ModeOf(folder.Path("shared")), 0755u);
    const platform::Account unknown{.sid = "S-1-5-18"};
    EXPECT_FALSE(platform::CreateProtectedFolder(folder.Path("other"), &unknown)) << "an owner that is no account here";
}

TEST(ProtectedFiles, FollowNoLinks) {
    const test::TempFolder folder;
    const std::string outside = folder.Write("outside", "untouched");
    ASSERT_TRUE(platform::CreateProtectedFolder(folder.Path("user"), nullptr));
    fs::create_symlink(outside, folder.Path("user/link.cer"));
    fs::create_symlink(folder.Path(""), folder.Path("user/folder"));
    fs::create_symlink(folder.Path("user"), folder.Path("linked"));

    EXPECT_THAT(platform::ListFolder(folder.Path("user"), false), testing::IsEmpty());
    EXPECT_THAT(platform::ListFolder(folder.Path("user"), true), testing::IsEmpty());
    EXPECT_FALSE(platform::ReadProtectedFile(folder.Path("user/link.cer")));
    EXPECT_FALSE(platform::ReplaceProtectedFile(folder.Path("user/link.cer"), kContent, nullptr));
    EXPECT_FALSE(platform::OwnerOf(folder.Path("linked")));
    EXPECT_FALSE(platform::CreateProtectedFolder(folder.Path("linked"), nullptr));
    // Acts on the link itself: its target must still hold its text afterwards.
    EXPECT_TRUE(platform::RemovePath(folder.Path("user/link.cer")));
    EXPECT_EQ(folder.Read("outside"), "untouched");
}

TEST(ProtectedFiles, AFolderLockKeepsOutOtherProcesses) {
    const test::TempFolder folder;
    const std::optional<platform::FolderLock> lock(std::in_place, folder.Path());
    ASSERT_TRUE(lock->Held());
    const pid_t child = fork();
    if (child == 0) {
        // Opens the folder anew, because a descriptor inherited through fork would share the
        // parent's flock. Without LOCK_NB the child would wait for the parent, which waits for the
        // child. _exit skips the parent's copied destructors.
        const int fd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY);
        _exit(flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the other process got the lock";
}

}  // namespace
