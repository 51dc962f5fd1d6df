/*
 * Carries short requests and replies between processes of one user, over Unix sockets in a private
 * runtime folder. A server locks a file for its name, replaces the old socket, listens and answers
 * on its own thread. A client connects, sends one request and waits for one reply. Both ends check
 * the user id of the other before they exchange anything.
 */
#include "platform/local_channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <thread>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/linux/descriptor.h"

namespace platform {
namespace {

/// None unless it belongs to the user and nobody else can enter it.
Descriptor OpenPrivateFolder() {
    const std::string path = RuntimeFolder();
    if (!CreateFolders(path, ReadableBy::Owner)) return Descriptor();
    // Sockets and locks are reached through this descriptor, so the folder that was checked is the
    // one used, even if its path comes to name another.
    Descriptor folder(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    // A failed open ends here too, as fstat refuses -1. Mode 0750 is turned down because 0750 &
    // 077 leaves 050.
    if (fstat(folder.get(), &status) != 0 || status.st_uid != geteuid() || (status.st_mode & 077)) return Descriptor();
    return folder;
}

/// Calls bind or connect. The address goes by way of the open folder, whose own path may be too long for it.
bool Attach(int (*attach)(int, const sockaddr*, socklen_t), const Descriptor& socket, const Descriptor& folder,
            const std::string& name) {
    sockaddr_un address{.sun_family = AF_UNIX};
    const std::string path = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + name;
    // The path has to be shorter than the array, whose zeros then end the string. Descriptor 7 and
    // x.socket give /proc/self/fd/7/x.socket, however long the real path is.
    if (!folder || name.find('/') != std::string::npos || path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    return attach(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Descriptor NewSocket() {
    // SOCK_SEQPACKET keeps the borders of messages, so one recv takes one whole message.
    return Descriptor(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
}

bool IsSameUser(const Descriptor& connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

bool Send(const Descriptor& connection, const LocalMessage& message) {
    // Without MSG_NOSIGNAL, a peer that has hung up would raise SIGPIPE and could end the process.
    return TEMP_FAILURE_RETRY(send(connection.get(), message.data(), message.size(), MSG_NOSIGNAL)) > 0;
}

std::optional<LocalMessage> Receive(const Descriptor& connection, time_t secondsAtMost) {
    const timeval limit{.tv_sec = secondsAtMost};
    setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    LocalMessage message{};
    // Zero means that the peer closed the connection; running out of time gives -1. Both count as
    // no message.
    if (TEMP_FAILURE_RETRY(recv(connection.get(), message.data(), message.size(), 0)) <= 0) return std::nullopt;
    return message;
}

class SocketServer : public LocalServer {
public:
    SocketServer(Descriptor lock, Descriptor listener, Handler handler)
        : lock_(std::move(lock)), listener_(std::move(listener)), handler_(std::move(handler)) {}

    ~SocketServer() override { shutdown(listener_.get(), SHUT_RDWR); }  // This ends the thread's accept.

private:
    void Serve() const {
        while (const Descriptor client{
            int(TEMP_FAILURE_RETRY(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC)))}) {
            if (!IsSameUser(client)) continue;
            // Clients are served in turn, so the limit of one second keeps a silent one from
            // blocking the rest.
            if (const std::optional<LocalMessage> request = Receive(client, 1)) Send(client, handler_(*request));
        }
    }

    Descriptor lock_;
    Descriptor listener_;
    Handler handler_;
    // Declared last: the thread starts when the other members are ready, and is joined before they
    // go. The lock is released last of all.
    std::jthread thread_{[this] { Serve(); }};
};

}  // namespace

std::optional<LocalMessage> CallLocalServer(const std::string& name, const LocalMessage& request) {
    constexpr time_t kPatienceSeconds = 10;  // A server that has been suspended still accepts connections.
    const Descriptor connection = NewSocket();
    // The temporary folder descriptor lives until the whole condition is evaluated, so the path
    // through it holds during connect.
    if (!Attach(connect, connection, OpenPrivateFolder(), name + ".socket") || !IsSameUser(connection) ||
        !Send(connection, request)) {
        return std::nullopt;
    }
    return Receive(connection, kPatienceSeconds);
}

std::unique_ptr<LocalServer> LocalServer::Start(const std::string& name, Handler handler) {
    const Descriptor folder = OpenPrivateFolder();
    if (!folder || name.find('/') != std::string::npos) return nullptr;

    // Whoever gets the lock may take the place of the socket that an earlier server left.
    Descriptor lock(openat(folder.get(), (name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // The kernel drops the lock when its holder ends, even by a crash, so a lock file left behind
    // blocks nobody.
    if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
    const std::string socketName = name + ".socket";
    // bind fails on a name that exists, even if nobody listens there any more.
    unlinkat(folder.get(), socketName.c_str(), 0);

    Descriptor listener = NewSocket();
    if (!Attach(bind, listener, folder, socketName) || listen(listener.get(), SOMAXCONN) != 0) return nullptr;
    return std::make_unique<SocketServer>(std::move(lock), std::move(listener), std::move(handler));
}

bool NamedEventExists(const std::string& name) {
    const Descriptor file(open((RuntimeFolder() + "/" + name + ".event").c_str(), O_RDONLY | O_CLOEXEC));
    // If the lock is granted, nobody held the event, and closing the file on return gives it up
    // again.
    return file && flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace platform
