/*
 * Checks that a named local server answers calls and excludes a second one of its name, that both
 * sides refuse a runtime folder open to others, and that a named event depends on a file lock.
 */
#include "platform/local_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <filesystem>

#include "platform/folders.h"
#include "platform/linux/descriptor.h"
#include "tests/support/sandbox.h"

namespace platform {
namespace {

LocalMessage Answer(const LocalMessage& request) {
    return request == LocalMessage{"rise"} ? LocalMessage{"raised"} : LocalMessage{};
}

TEST(LocalChannel, HasOneServerAtATime) {
    const test::Sandbox root;
    // The server is destroyed at the end of each pass, so the second pass shows that the name is
    // free again and that calls go unanswered.
    for (int life = 0; life < 2; ++life) {
        EXPECT_EQ(CallLocalServer("program", {"rise"}), std::nullopt);
        const auto server = LocalServer::Start("program", Answer);
        ASSERT_NE(server, nullptr);
        EXPECT_EQ(LocalServer::Start("program", Answer), nullptr);
        EXPECT_EQ(CallLocalServer("program", {"rise"}), LocalMessage{"raised"});
    }
}

TEST(LocalChannel, RefusesAFolderThatOthersCanEnter) {
    const test::Sandbox root;
    const auto server = LocalServer::Start("program", Answer);
    // The server is already running, so only the folder's mode can make the call fail.
    std::filesystem::permissions(RuntimeFolder(), std::filesystem::perms{0755});
    EXPECT_EQ(CallLocalServer("program", {"rise"}), std::nullopt);
    EXPECT_EQ(LocalServer::Start("other", Answer), nullptr);
}

TEST(NamedEvent, ExistsWhileItsFileIsLocked) {
    const test::Sandbox root;
    const Descriptor file(open(root.Write("user/run/busy.event", "").c_str(), O_RDONLY));
    EXPECT_FALSE(NamedEventExists("busy"));
    // The file alone was not enough above; a shared lock is.
    ASSERT_EQ(flock(file.get(), LOCK_SH), 0);
    EXPECT_TRUE(NamedEventExists("busy"));
}

}  // namespace
}  // namespace platform
