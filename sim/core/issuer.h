#pragma once

#include <string_view>

#include "sim/core/card.h"

namespace sim {

/// Writes onto a card with the card's own commands, as an issuer's software would. Every method throws
/// `std::runtime_error` when the card answers anything but 90 00.
class CommandIssuer {
public:
    explicit CommandIssuer(Card& card) : card_(card) {}

    /// One short command; the data, when there is any, gets its Lc. Gives the data of the answer.
    Bytes Send(std::string_view header, const Bytes& data = {});
    /// UPDATE BINARY of the current EF from offset 0, in parts of at most `part` bytes.
    void Write(const Bytes& content, size_t part = 240);

protected:
    Card& card_;
};

}  // namespace sim
