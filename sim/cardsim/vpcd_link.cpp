#include "sim/cardsim/vpcd_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace sim {
namespace {

void SwitchOn(const platform::Descriptor& socket, int tcpOption) {
    const int on = 1;
    setsockopt(socket.get(), IPPROTO_TCP, tcpOption, &on, sizeof on);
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
        if (connect(socket_.get(), reinterpret_cast<const sockaddr*>(&driver), sizeof driver) == 0) break;
    }
    SwitchOn(socket_, TCP_NODELAY);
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
