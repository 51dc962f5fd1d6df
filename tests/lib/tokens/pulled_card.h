#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sim/core/card.h"
#include "sim/core/fault.h"
#include "tests/support/errors.h"

namespace test {

/// Runs `write` once for each of its commands, with the card pulled at that command: the command and all after it meet
/// no card. `begin` puts the card back as it was before the write, and readies whatever the write needs. After each
/// pull, `check` is told whether the write has reported success and which command was the last that the card carried
/// out ("" if none). It is spared a card that it has seen already after a write that failed. The run that meets no pull
/// leaves the card written, and must succeed.
inline void PullAtEveryCommand(sim::Card& card, const std::function<void()>& begin, const std::function<void()>& write,
                               const std::function<void(bool succeeded, const std::string& lastDone)>& check) {
    std::unordered_set<size_t> seen;
    for (size_t command = 0; !testing::Test::HasFailure(); ++command) {
        SCOPED_TRACE("pulled at command " + std::to_string(command));
        begin();
        bool pulled = false;
        std::string lastDone;
        const size_t before = card.Commands().size();
        card.InjectAfter(command, [&](const auto& execute) {
            pulled = true;
            // The pulled command is the last one recorded; those of `begin` are not the write's.
            const auto& commands = card.Commands();
            if (commands.size() > before + 1) lastDone = commands[commands.size() - 2];
            return sim::fault::Pull()(execute);
        });
        const std::string error = ErrorOf<std::exception>(write);
        card.ClearFaults();
        if (!pulled) {
            EXPECT_EQ(error, "no error");
            return;
        }
        const sim::Bytes torn = card.Snapshot();
        const size_t tornHash =
            std::hash<std::string_view>()({reinterpret_cast<const char*>(torn.data()), torn.size()});
        const bool succeeded = error == "no error";
        if (!seen.insert(tornHash).second && !succeeded) continue;
        check(succeeded, lastDone);
    }
}

}  // namespace test
