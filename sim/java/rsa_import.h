#pragma once

#include <functional>

#include "sim/core/apdu.h"
#include "sim/core/key.h"

namespace sim::java {

/// The key that a command asks one of the vendor's applets to generate or import.
struct KeyOrder {
    /// Reads the size and the number of the guarding PIN, which comes twice.
    static KeyOrder Take(uint8_t slot, Cursor& in);

    uint8_t slot = 0;
    size_t bits = 0;
    uint8_t pin = 0;
};

/// The import of an RSA key in nine commands: the order, seven numbers and the end. Any refusal abandons it.
class RsaImport {
public:
    struct Key {
        KeyOrder order;
        RsaKey key{};
    };

    /// `check` refuses an order that the applet cannot meet. The last step returns the key, if its numbers agree.
    std::optional<Key> Step(const Command& command, const std::function<void(const KeyOrder&)>& check);
    void Abandon() { pending_.reset(); }

private:
    std::optional<Key> pending_;
    uint8_t lastStep_ = 0;
};

}  // namespace sim::java
