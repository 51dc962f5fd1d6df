/*
 * Checks that a link under construction gets through soon after a full listening queue has room,
 * and that it then unwraps a framed message. Driver plays the listening end on a loopback port.
 * The test fills the queue with one connection, starts the link on another thread, takes the first
 * connection and times the arrival of the second.
 */
#include "sim/cardsim/vpcd_link.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <future>

namespace sim {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(uint16_t port) {
    return {.sin_family = AF_INET, .sin_port = htons(port), .sin_addr = {htonl(INADDR_LOOPBACK)}};
}

/// Listens as the driver does: with no backlog, so that one connection not yet taken fills it.
struct Driver {
    Driver() {
        const sockaddr_in any = Loopback(0);
        EXPECT_EQ(bind(listener.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
        EXPECT_EQ(listen(listener.get(), 0), 0);
        // Port 0 let bind pick a free port, so the real one is read back.
        sockaddr_in own{};
        socklen_t size = sizeof own;
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&own), &size);
        port = ntohs(own.sin_port);
    }

    /// The next connection, if one comes within the time.
    platform::Descriptor Take(std::chrono::milliseconds within) const {
        pollfd waiting{.fd = listener.get(), .events = POLLIN, .revents = 0};
        if (poll(&waiting, 1, static_cast<int>(within.count())) != 1) return platform::Descriptor();
        return platform::Descriptor(accept(listener.get(), nullptr, nullptr));
    }

    platform::Descriptor listener{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    uint16_t port = 0;
};

TEST(VpcdLink, ConnectsSoonAfterTheDriverHasRoomAgain) {
    const Driver driver;
    const platform::Descriptor earlier(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = Loopback(driver.port);
    ASSERT_EQ(connect(earlier.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // The constructor may block while the queue is full, hence the thread. link is declared after
    // driver, so an early exit waits for the thread before driver goes away.
    auto link = std::async(std::launch::async, [&] { return std::make_unique<VpcdLink>(driver.port); });
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(driver.Take(0ms));
    const auto roomAgain = Clock::now();
    const platform::Descriptor card = driver.Take(3s);
    ASSERT_TRUE(card);
    // Take waits up to 3 s, so a connection that comes late is caught by its time.
    EXPECT_LT(Clock::now() - roomAgain, 500ms);

    const Bytes getAtr{0x04};
    // The frame is a two-byte big-endian length and the payload, here 00 01 04; Receive must
    // return 04 alone.
    const Bytes framed = Join({BigEndian16(getAtr.size()), getAtr});
    ASSERT_EQ(send(card.get(), framed.data(), framed.size(), 0), static_cast<ssize_t>(framed.size()));
    EXPECT_EQ(link.get()->Receive(), getAtr);
}

}  // namespace
}  // namespace sim
