#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "sim/core/card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/sweep.h"

namespace test {

/// How much of the last command done a failed run shows: its header and the start of its data.
inline constexpr size_t kShownOfACommand = 24;

/// What a user does after a write that told of a failure: the same write once more, on the card as the failure left
/// it, healthy again and opened anew as the user would open it. `write` must succeed; `check` then judges what the
/// card, read anew, holds. An empty `write`: nothing to run again, or, with `ranAlready`, nothing to run again here
/// because the write has been run again on this card already: on a card left as this one (see `OncePerCard`), or by
/// the sweep's check.
struct RunAgain {
    std::function<void()> write;
    std::function<void()> check;
    bool ranAlready = false;
};

/// Runs `write` once for each of its commands, with the card failing in the way given at that command. `begin` puts
/// the card back as it was before the write, and readies whatever the write needs. After each failure, `check` is told
/// whether the write has reported success and which command was the last that the card carried out before the one
/// that failed ("" if none). The run that meets no failure leaves the card written, and must succeed.
///
/// A failed run is spared `check` where all that `check` judges is as in one checked already: the card, the error
/// that the write gave, and what `view` tells of the caller's side, such as a token's or a tree's view of the card,
/// after that last command. A `check` that judges only the card and the error goes without `view`. It is read once the
/// card fails no more, and must leave `check` all that it would have found without it.
///
/// After each failure that the write told, and its `check`, `again` readies the card and gives the write to run once
/// more. A sweep given `again` in which the write told a failure and none was run again fails: its `again` judged
/// nothing. A sweep that rightly runs nothing again is given no `again`.
///
/// A run that fails its check ends only itself: the sweep goes on to the last command, and then fails the test with
/// the runs that failed (see `Sweep`). Whether every run passed.
inline bool FailAtEveryCommand(sim::Card& card, const Failure& failure, const std::function<void()>& begin,
                               const std::function<void()>& write,
                               const std::function<void(bool succeeded, const std::string& lastDone)>& check,
                               const std::function<std::string(const std::string& lastDone)>& view = {},
                               const std::function<RunAgain()>& again = {}) {
    std::unordered_set<size_t> seen;
    // The runs whose told failure was handed to `again`, and those of them that were run again.
    size_t told = 0;
    size_t ranAgain = 0;
    Sweep sweep;
    bool failed = true;
    for (size_t command = 0; failed; ++command) {
        std::string lastDone;
        const auto run = [&] {
            // Until the card fails: a run whose `begin` throws ends the sweep.
            failed = false;
            begin();
            const size_t before = card.Commands().size();
            sim::Fault strike = [&, fault = failure.Fault()](const auto& execute) {
                // The failed command is the last one recorded; those of `begin` are not the write's.
                const auto& commands = card.Commands();
                if (!std::exchange(failed, true) && commands.size() > before + 1) {
                    lastDone = commands[commands.size() - 2];
                }
                return fault(execute);
            };
            if (failure.keeps) {
                card.InjectOn("", After(command, std::move(strike)), sim::Card::kForever);
            } else {
                card.InjectAfter(command, std::move(strike));
            }
            const std::string error = ErrorOf<std::exception>(write);
            card.ClearFaults();
            if (!failed) {
                EXPECT_EQ(error, "no error");
                return;
            }
            const bool succeeded = error == "no error";
            if (!succeeded) {
                const sim::Bytes torn = card.Snapshot();
                std::string judged(reinterpret_cast<const char*>(torn.data()), torn.size());
                for (const std::string& part : {error, view ? view(lastDone) : std::string()}) judged += '\0' + part;
                if (!seen.insert(std::hash<std::string>()(judged)).second) return;
            }
            check(succeeded, lastDone);
            if (succeeded || !again || Sweep::HasFatalFailure()) return;
            ++told;
            const RunAgain next = again();
            if (next.write || next.ranAlready) ++ranAgain;
            if (!next.write) return;
            SCOPED_TRACE("run again");
            ASSERT_EQ(ErrorOf<std::exception>(next.write), "no error");
            next.check();
        };
        sweep.Run(
            [&] {
                return std::string(failed ? failure.name : "no fault") + " at command " + std::to_string(command) +
                       ", after " + (lastDone.empty() ? "none of the write's" : lastDone.substr(0, kShownOfACommand));
            },
            run);
        // Also where the run ended with an exception on the way.
        card.ClearFaults();
    }
    if (told > 0 && ranAgain == 0) {
        ADD_FAILURE() << "The sweep with " << failure.name << " ran none of the " << told
                      << " failures that the write told again: its `again` gave nothing to run";
        return false;
    }
    return sweep.Passed();
}

/// For `FailAtEveryCommand`'s `again`, where what the write does again follows from the card alone: `again` once on
/// each card that a failure leaves, nothing to run again on a card that it has been run on already. The copy made
/// serves each sweep that it is handed to.
inline std::function<RunAgain()> OncePerCard(sim::Card& card, std::function<RunAgain()> again) {
    return [&card, again = std::move(again), ranOn = std::make_shared<std::unordered_set<std::string>>()] {
        const sim::Bytes left = card.Snapshot();
        std::string key(left.begin(), left.end());
        if (ranOn->contains(key)) return RunAgain{{}, {}, true};
        RunAgain next = again();
        if (next.write) ranOn->insert(std::move(key));
        return next;
    };
}

/// `FailAtEveryCommand` with the card pulled.
inline bool PullAtEveryCommand(sim::Card& card, const std::function<void()>& begin, const std::function<void()>& write,
                               const std::function<void(bool succeeded, const std::string& lastDone)>& check) {
    return FailAtEveryCommand(card, kPull, begin, write, check);
}

}  // namespace test
