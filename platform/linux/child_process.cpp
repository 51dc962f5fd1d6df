#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include "platform/linux/descriptor.h"

namespace platform {
namespace {

/// Not the standard output, on which any library of the child may print.
constexpr int kPipeInChild = 3;

/// The child gets none of the caller's descriptors but its standard error and `pipe`, and no blocked signals.
std::optional<pid_t> Spawn(const std::string& program, const std::vector<std::string>& arguments, int pipe = -1) {
    if (!program.starts_with('/')) return std::nullopt;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (pipe >= 0) posix_spawn_file_actions_adddup2(&files, pipe, kPipeInChild);
    posix_spawn_file_actions_addclosefrom_np(&files, pipe >= 0 ? kPipeInChild + 1 : kPipeInChild);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t child = 0;
    const int error = posix_spawn(&child, program.c_str(), &files, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return error == 0 ? std::optional(child) : std::nullopt;
}

bool EndsWell(pid_t child) {
    int status = 0;
    return TEMP_FAILURE_RETRY(waitpid(child, &status, 0)) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// A socket pair, which unlike a FIFO keeps texts apart and can be written without the risk of a SIGPIPE in the host.
/// Each packet begins with one spare byte, because an empty packet would read as the end.
class SocketPipe : public Pipe {
public:
    SocketPipe(Descriptor socket, std::optional<pid_t> child) : socket_(std::move(socket)), child_(child) {}

    ~SocketPipe() override {
        if (getpid() != owner_) return;  // A forked copy leaves the connection to the process that made it.
        shutdown(socket_.get(), SHUT_RDWR);
        if (child_) EndsWell(*child_);
    }

    bool Send(std::string_view text) override {
        char spare = 0;
        iovec pieces[] = {{&spare, 1}, {const_cast<char*>(text.data()), std::min(text.size(), Secret::kCapacity)}};
        const msghdr packet{.msg_iov = pieces, .msg_iovlen = 2};
        return TEMP_FAILURE_RETRY(sendmsg(socket_.get(), &packet, MSG_NOSIGNAL)) > 0;
    }

private:
    std::optional<size_t> ReceiveInto(char* buffer, size_t capacity) override {
        char spare = 0;
        iovec pieces[] = {{&spare, 1}, {buffer, capacity}};
        msghdr packet{.msg_iov = pieces, .msg_iovlen = 2};
        const ssize_t size = TEMP_FAILURE_RETRY(recvmsg(socket_.get(), &packet, 0));
        return size > 0 ? std::optional<size_t>(size - 1) : std::nullopt;
    }

    Descriptor socket_;
    std::optional<pid_t> child_;
    pid_t owner_ = getpid();
};

class Polkit : public Elevation {
public:
    bool Run(const std::string& program, const std::vector<std::string>& arguments) override {
        if (!program.starts_with('/')) return false;
        std::vector<std::string> command{"--disable-internal-agent", program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const std::optional<pid_t> child = Spawn("/usr/bin/pkexec", command);
        return child && EndsWell(*child);
    }
};

}  // namespace

std::unique_ptr<Pipe> Pipe::ToChild(const std::string& program, const std::vector<std::string>& arguments) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    Descriptor ours(ends[0]);
    const Descriptor theirs(ends[1]);
    const std::optional<pid_t> child = Spawn(program, arguments, theirs.get());
    return child ? std::make_unique<SocketPipe>(std::move(ours), child) : nullptr;
}

std::unique_ptr<Pipe> Pipe::ToParent() {
    fcntl(kPipeInChild, F_SETFD, FD_CLOEXEC);
    return std::make_unique<SocketPipe>(Descriptor(kPipeInChild), std::nullopt);
}

Elevation& Elevation::Native() {
    static Elevation& elevation = *new Polkit;
    return elevation;
}

}  // namespace platform
