#pragma once

#include <functional>
#include <map>

#include "sim/core/apdu.h"

namespace sim {

/// Something on a card that answers commands: a table from class and instruction byte to a handler. It joins the links
/// of an ISO 7816-4 command chain before it calls the handler, and refuses what is not in the table. A class that is in
/// the table with its chaining bit set is a class of its own.
class CommandSet {
public:
    using Handler = std::function<Answer(const Command&)>;

    CommandSet() = default;
    CommandSet(const CommandSet&) = delete;
    CommandSet& operator=(const CommandSet&) = delete;
    virtual ~CommandSet() = default;

    /// Throws `Refusal`.
    Answer Process(const Command& command);
    bool Knows(const Command& command) {
        return handlers_.contains(command.cla) && handlers_[command.cla].contains(command.ins);
    }

    /// Adds a command, or replaces its handler.
    void On(uint8_t cla, uint8_t ins, Handler handler) { handlers_[cla][ins] = std::move(handler); }
    /// Takes a command away.
    void Without(uint8_t cla, uint8_t ins) { handlers_[cla].erase(ins); }
    /// Takes all commands of a class away.
    void Without(uint8_t cla) { handlers_.erase(cla); }

    /// Forgets all that a card forgets without power. An override calls its base.
    virtual void EndSession() { chain_.reset(); }

protected:
    template <class Derived>
    void On(uint8_t cla, uint8_t ins, Answer (Derived::*handler)(const Command&)) {
        On(cla, ins,
           [this, handler](const Command& command) { return (static_cast<Derived*>(this)->*handler)(command); });
    }

private:
    std::map<uint8_t, std::map<uint8_t, Handler>> handlers_;
    std::optional<Command> chain_;
};

}  // namespace sim
