#include "sim/cardsim/vpcd_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace sim {
namespace {

void Set(const platform::Descriptor& socket, int level, int option, int value) {
    setsockopt(socket.get(), level, option, &value, sizeof value);
}

void SwitchOn(const platform::Descriptor& socket, int tcpOption) {
    Set(socket, IPPROTO_TCP, tcpOption, 1);
}

/// Bounds how long `connect` waits for the driver to answer; zero lifts the bound.
void LimitConnect(const platform::Descriptor& socket, std::chrono::microseconds limit) {
    const timeval bound{.tv_sec = 0, .tv_usec = static_cast<suseconds_t>(limit.count())};
    setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
}

sockaddr_in Loopback(uint16_t port, uint32_t host = INADDR_LOOPBACK) {
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(host)}};
}

}  // namespace

VpcdLink::VpcdLink(uint16_t port) {
    const sockaddr_in driver = Loopback(port);
    // A socket that leaves from the driver's address can be given the driver's port, and then connects to itself.
    const sockaddr_in own = Loopback(0, INADDR_LOOPBACK + 1);
    for (;; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        socket_ = platform::Descriptor(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!socket_ || bind(socket_.get(), reinterpret_cast<const sockaddr*>(&own), sizeof own) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot open a socket");
        }
        // The driver listens with no backlog. While a connection waits there to be taken, the system drops any other
        // attempt unanswered, and a blocking connect would wait for its retries: a second later, two more, four more...
        LimitConnect(socket_, std::chrono::milliseconds(100));
        if (connect(socket_.get(), reinterpret_cast<const sockaddr*>(&driver), sizeof driver) == 0) break;
    }
    LimitConnect(socket_, {});
    SwitchOn(socket_, TCP_NODELAY);
    // The system can also complete the handshake for the driver, and then drop the connection without a word when the
    // driver has no room for it. Such a link only ever waits, while the driver waits for a card; probing the link
    // makes the system answer with a reset, and the card connects again.
    Set(socket_, SOL_SOCKET, SO_KEEPALIVE, 1);
    Set(socket_, IPPROTO_TCP, TCP_KEEPIDLE, 1);
    Set(socket_, IPPROTO_TCP, TCP_KEEPINTVL, 1);
    Set(socket_, IPPROTO_TCP, TCP_KEEPCNT, 2);
}

std::optional<Bytes> VpcdLink::Receive() {
    const auto length = Read(2);
    return length ? Read(Cursor(*length).U16()) : std::nullopt;
}

std::optional<Bytes> VpcdLink::Read(size_t count) {
    Bytes bytes(count);
    for (size_t done = 0; done < count;) {
        // The driver writes length and message apart, and sends the second only when the first is acknowledged. The
        // system drops this option at will; without it each command waits some 40 ms.
        SwitchOn(socket_, TCP_QUICKACK);
        const ssize_t received = recv(socket_.get(), bytes.data() + done, count - done, 0);
        if (received <= 0) return std::nullopt;
        done += static_cast<size_t>(received);
    }
    return bytes;
}

void VpcdLink::Send(const Bytes& message) {
    const Bytes framed = Join({BigEndian16(message.size()), message});
    send(socket_.get(), framed.data(), framed.size(), MSG_NOSIGNAL);
}

}  // namespace sim
