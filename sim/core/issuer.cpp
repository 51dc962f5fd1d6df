#include "sim/core/issuer.h"

#include <stdexcept>

namespace sim {

Bytes CommandIssuer::Send(std::string_view header, const Bytes& data) {
    Bytes apdu = Hex(header);
    if (!data.empty()) Append(apdu, Join({Bytes{static_cast<uint8_t>(data.size())}, data}));
    const auto answer = card_.Transmit(apdu);
    if (!answer || answer->size() < 2 || ToHex(ByteView(*answer).last(2)) != "9000") {
        throw std::runtime_error("the card refused " + ToHex(apdu));
    }
    return Bytes(answer->begin(), answer->end() - 2);
}

void CommandIssuer::Write(const Bytes& content, size_t part) {
    for (size_t offset = 0; offset < content.size(); offset += part) {
        const size_t size = std::min(part, content.size() - offset);
        Send("00d6" + ToHex(BigEndian16(offset)), Bytes(content.begin() + offset, content.begin() + offset + size));
    }
}

}  // namespace sim
