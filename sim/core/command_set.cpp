#include "sim/core/command_set.h"

namespace sim {

Answer CommandSet::Process(const Command& command) {
    const std::optional<Command> earlier = std::exchange(chain_, std::nullopt);
    // A proprietary class whose chaining bit is set, and that has commands of its own, is that class unchained.
    const bool chained = (command.cla & cla::ChainingBit) && !handlers_.contains(command.cla);
    Command whole = command;
    if (chained) whole.cla &= static_cast<uint8_t>(~cla::ChainingBit);
    Require(handlers_.contains(whole.cla), sw::UnknownClass);
    Require(Knows(whole), sw::UnknownInstruction);

    if (earlier) {
        Require(earlier->Header() == whole.Header(), sw::LastCommandExpected);
        whole.data = Join({earlier->data, command.data});
    }
    if (chained) {
        chain_ = whole;
        return {};
    }
    return handlers_[whole.cla][whole.ins](whole);
}

}  // namespace sim
