#pragma once

#include <optional>

#include "platform/linux/descriptor.h"
#include "sim/core/bytes.h"

namespace sim {

/// The card's end of the connection to vpcd, the virtual reader driver of pcscd. While it is connected, the reader
/// holds a card. Each message is a 16-bit length and that many bytes.
class VpcdLink {
public:
    static constexpr uint16_t kDefaultPort = 35963;

    /// Waits until the driver listens on this machine.
    explicit VpcdLink(uint16_t port);

    /// Nothing once the daemon is gone.
    std::optional<Bytes> Receive();
    /// A failure shows at the next `Receive`.
    void Send(const Bytes& message);

private:
    std::optional<Bytes> Read(size_t count);

    platform::Descriptor socket_;
};

}  // namespace sim
