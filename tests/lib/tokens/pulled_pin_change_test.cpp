// Cards whose layout takes no objects of ours, but whose user PIN can be changed or unblocked, or whose unblocking PIN
// can be changed: pulled, or failing one command, at every command of that write, each opens again with the PIN's old
// value or its new one, and nothing else of it has changed, its tries included.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <tuple>

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/core/exceptions.h"
#include "lib/tables/library.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace tul {
namespace {

using test::ErrorOf;

using Held = std::set<std::string>;

/// The unblocking PIN of every card that has one.
constexpr std::string_view kPuk = "12345678";

struct Row {
    std::string_view kind;
    /// What the card holds, where its snapshot is not the same after the same commands: its PINs. Else the snapshot.
    Held (*held)(sim::Card& card) = nullptr;
    /// Whether the token unblocks its user PIN with kPuk, and whether it changes kPuk. One that does not refuses, and
    /// leaves the card as it was.
    bool unblocks = false;
    bool changesPuk = false;
    /// Whether the user PIN's change gives the new value to several PINs in turn, in the order in which `held` sorts
    /// them: a pull between two leaves those before it new and the rest old, the user PIN, which comes first, new.
    bool changesPinsInTurn = false;
    std::string_view pin = "123456";
    std::string_view newPin = "654321";
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.kind;
}

bool Includes(const Held& set, const Held& subset) {
    return std::ranges::includes(set, subset);
}

Held Joined(const Held& one, const Held& other) {
    Held joined = one;
    joined.insert(other.begin(), other.end());
    return joined;
}

Held Without(Held set, const Held& others) {
    for (const std::string& other : others) set.erase(other);
    return set;
}

/// Whether `held` is `opened` with the first PINs of `made`, but not all, given their new values: entries of one PIN
/// begin with the same word.
bool SplitInTurn(const Held& opened, const Held& made, const Held& held) {
    const auto pinOf = [](const std::string& entry) { return entry.substr(0, entry.find(' ')); };
    Held split = opened;
    for (auto next = made.begin(); std::next(next) != made.end(); ++next) {
        std::erase_if(split, [&](const std::string& entry) { return pinOf(entry) == pinOf(*next); });
        split.insert(*next);
        if (split == held) return true;
    }
    return false;
}

class PulledPinChange : public testing::TestWithParam<std::tuple<Row, test::Failure>> {
protected:
    const Row& Layout() const { return std::get<0>(GetParam()); }

    void SetUp() override {
        card = &reader.Insert(test::PrepareCard(test::FindCardKind(Layout().kind), sandbox.Path()));
        InitializeLibrary();
        if (const auto listed = UserCardsPath()) CardOSReg::ReadUserCardsINI(*listed);
    }

    Held HeldNow() { return Layout().held ? Layout().held(*card) : Held{sim::ToHex(card->Snapshot())}; }

    void Open() {
        token.reset();
        reader.Reinsert();
        token = test::OpenAnyToken();
        // Which selects the PIN's directory too, whose state a simulated ACOS card keeps from then on.
        token->GetUserPinRetries();
    }

    /// Runs `write` on the card as issued, and then fails the card at each of its commands. `write` is given the value
    /// of the PIN that `verify` presents which the user takes the card to hold; `unchanged` and `changed` are the
    /// values that the card then holds of it. After a failure that the write told, the user runs it once more with the
    /// value that the card holds: then the card holds what the write leaves on the card as issued, and the new value
    /// is taken and the old one refused.
    void FailAtEveryCommand(const std::function<void(const Blob& held)>& write, const Blob& unchanged,
                            const Blob& changed, const std::function<void(const Blob&)>& verify) {
        const sim::Bytes issued = card->Snapshot();
        Open();
        // What the card holds once a token has opened it; a simulated card may keep more for what it has been asked.
        const Held opened = HeldNow();
        write(unchanged);
        const Held healthy = HeldNow();
        const Held made = Without(healthy, opened);
        ASSERT_FALSE(made.empty());
        const Held either = Joined(opened, made);

        // The card as the last failure left it, and the value that it holds of the PIN, if one value opens it.
        sim::Bytes left;
        std::optional<Blob> held;
        // A sweep that runs nothing again judges nothing of it.
        size_t ranAgain = 0;
        test::FailAtEveryCommand(
            *card, std::get<1>(GetParam()),
            [&] {
                card->Restore(issued);
                Open();
            },
            [&] { write(unchanged); },
            [&](bool succeeded, const std::string& /*lastDone*/) {
                left = card->Snapshot();
                // The card holds what it held before, or that with the new PIN: each command is all or nothing.
                const Held torn = HeldNow();
                // A pull between two PINs of a change in turn leaves the user PIN, the first, new.
                const bool split = Layout().changesPinsInTurn && std::get<1>(GetParam()).pulls && !succeeded &&
                                   SplitInTurn(opened, made, torn);
                const bool isChanged = Includes(torn, made) || split;
                EXPECT_TRUE(Includes(either, torn));
                EXPECT_TRUE(isChanged || torn == opened) << testing::PrintToString(torn);
                if (succeeded) {
                    EXPECT_TRUE(Includes(torn, made));
                }
                // The PINs of a split that kept the old value take neither value (see "What can be lost").
                held = split ? std::nullopt : std::optional<Blob>(isChanged ? changed : unchanged);
                ASSERT_EQ(ErrorOf<std::exception>([&] { Open(); }), "no error");
                ASSERT_NE(token, nullptr);
                EXPECT_EQ(ErrorOf([&] { verify(isChanged ? changed : unchanged); }), "no error");
            },
            {},
            [&] {
                if (!held) return test::RunAgain();
                card->Restore(left);
                Open();
                return test::RunAgain{[&] {
                                          ++ranAgain;
                                          write(*held);
                                      },
                                      [&] {
                                          EXPECT_EQ(HeldNow(), healthy);
                                          ASSERT_EQ(ErrorOf<std::exception>([&] { Open(); }), "no error");
                                          EXPECT_EQ(ErrorOf([&] { verify(changed); }), "no error");
                                          EXPECT_THROW(verify(unchanged), InvalidPinException);
                                      }};
            });
        EXPECT_GT(ranAgain, 0u) << "no told failure was run again";
    }

    /// Expects `write` to be refused, and to leave the card as it was.
    void ExpectRefused(const std::function<void()>& write) {
        Open();
        const Held opened = HeldNow();
        EXPECT_NE(ErrorOf(write), "no error");
        EXPECT_EQ(HeldNow(), opened);
    }

    const Blob pin{Layout().pin};
    const Blob newPin{Layout().newPin};

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card* card = nullptr;
    std::unique_ptr<IToken> token;
};

TEST_P(PulledPinChange, LeavesTheOldPinOrTheNewOneAndAllElseAsItWas) {
    FailAtEveryCommand([&](const Blob& held) { token->ChangeUserPin(held, newPin); }, pin, newPin,
                       [&](const Blob& value) { token->VerifyUserPin(value); });
}

TEST_P(PulledPinChange, AnUnblockLeavesTheOldPinOrTheNewOneAndAllElseAsItWas) {
    const auto unblock = [&] { token->UnlockUserPin(Blob(kPuk), newPin); };
    if (!Layout().unblocks) return ExpectRefused(unblock);
    // Which asks for no value of the user PIN.
    FailAtEveryCommand([&](const Blob& /*held*/) { unblock(); }, pin, newPin,
                       [&](const Blob& value) { token->VerifyUserPin(value); });
}

TEST_P(PulledPinChange, AChangeOfTheUnblockingPinLeavesItsOldValueOrItsNewOneAndAllElseAsItWas) {
    const Blob puk(kPuk);
    const Blob newPuk("87654321");
    const auto change = [&](const Blob& held) { token->ChangeSOPin(held, newPuk); };
    if (!Layout().changesPuk) return ExpectRefused([&] { change(puk); });
    // Not every card lets its unblocking PIN be verified alone, but all unblock with it.
    FailAtEveryCommand(change, puk, newPuk, [&](const Blob& value) { token->UnlockUserPin(value, pin); });
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, PulledPinChange,
    testing::Combine(testing::Values(Row{"netkey-old"}, Row{"netkey-pks"}, Row{"netkey-2000"},
                                     Row{.kind = "netkey-e4", .held = test::TcosPins, .changesPinsInTurn = true},
                                     Row{.kind = "etrust", .held = test::TcosPins, .changesPinsInTurn = true},
                                     Row{"sigg"}, Row{"micardo-ec"}, Row{"raak"},
                                     Row{.kind = "java-minidriver", .unblocks = true, .changesPuk = true},
                                     Row{.kind = "cardos-minidriver", .unblocks = true, .changesPuk = true},
                                     Row{.kind = "cns-siemens", .unblocks = true, .changesPuk = true},
                                     Row{.kind = "acos-trustsign", .held = test::AcosPins, .unblocks = true},
                                     Row{"activ-identity"},
                                     Row{.kind = "piv-standard", .unblocks = true, .changesPuk = true}),
                     testing::ValuesIn(test::Failures())),
    [](const auto& info) {
        std::string name(std::get<0>(info.param).kind);
        std::erase(name, '-');
        return name + "_" + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace tul
