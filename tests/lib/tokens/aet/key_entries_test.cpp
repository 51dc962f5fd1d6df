// The AET layouts with StarCOS key records, on cards that delete no key: a key keeps its number while its entry in
// EF 4601 holds it, also when a torn directory has lost its object.

#include "lib/cards/status_words.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "sim/core/fault.h"
#include "tests/lib/tokens/aet/shared_files.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;

struct TornCase {
    const char* family;
    /// Leaves a private key that no public object names, in a PrKDF longer than one command.
    std::function<void(test::PKCS15Card&)> fill;
    const char* relabelled;
};

class TornPrKDF : public testing::TestWithParam<TornCase> {};

// A relabel writes a longer entry for the key, first beyond the others and then over the old one's tag, so a pull
// leaves every other entry whole: the keys keep their entries and their numbers.
TEST_P(TornPrKDF, LeavesEveryKeyItsNumber) {
    test::PKCS15Card card(test::AetFamily(GetParam().family));
    GetParam().fill(card);
    const sim::Bytes filled = card.card.Snapshot();
    const std::set<std::string> held = card.HeldKeys();
    const size_t listed = card.Reopen().GetPKCS15PrKeyObjCount();
    size_t torn = 0;
    for (size_t command = 0;; ++command) {
        SCOPED_TRACE("pulled at command " + std::to_string(command));
        card.card.Restore(filled);
        PKCS15Token& token = card.Reopen();
        card.card.InjectAfter(command, sim::fault::Pull());
        const bool done = ErrorOf([&] {
                              token.ChangePrivKeyLabel(Blob(GetParam().relabelled), Blob(std::string(30, 'L')));
                          }) == "no error";
        card.card.ClearFaults();
        if (done) break;
        torn += card.Reopen().GetPKCS15PrKeyObjCount() < listed;
        card.WriteKey(9);
        EXPECT_THAT(test::LostKeys(held, card), testing::IsEmpty());
    }
    EXPECT_EQ(torn, 0u);
}

INSTANTIATE_TEST_SUITE_P(Aet, TornPrKDF,
                         testing::Values(
                             // The public object of the last key goes.
                             TornCase{"StarCOS2AET",
                                      [](test::PKCS15Card& card) {
                                          for (size_t number = 1; number <= 4; ++number) card.WriteKey(number);
                                          card.token->DeletePuKey(Blob("4"));
                                      },
                                      "Demo key"},
                             // An imported key has no public object there.
                             TornCase{"JavaAETRecords",
                                      [](test::PKCS15Card& card) {
                                          card.Fill();
                                          card.WriteKey(1);
                                      },
                                      "k"}),
                         [](const testing::TestParamInfo<TornCase>& info) { return std::string(info.param.family); });

/// The key reference of the key with that iD.
Blob ReferenceOf(const PKCS15Token& token, const Blob& iD) {
    for (size_t i = 0; i < token.GetPKCS15PrKeyObjCount(); ++i) {
        if (token.GetPKCS15PrKeyObj(i)->iD == iD) return token.GetPKCS15PrKeyObj(i)->keyReference;
    }
    return {};
}

class KeyDeletion : public testing::TestWithParam<const char*> {};

// A key's entry loses its key only after its object has gone. A deletion that reports success has freed the key's
// number too: else the number stays taken while nothing lists the key.
TEST_P(KeyDeletion, SucceedsOnlyOnceTheNumberIsFree) {
    test::PKCS15Card card(test::AetFamily(GetParam()));
    card.WriteKey(1);
    const sim::Bytes written = card.card.Snapshot();
    const std::pair<const char*, std::function<void(PKCS15Token&)>> deletions[] = {
        {"one", [](PKCS15Token& token) { token.DeleteKeyPair(Blob("1")); }},
        {"all", [](PKCS15Token& token) { token.DeleteAll(); }},
    };
    for (const auto& [name, deletion] : deletions) {
        card.card.Restore(written);
        PKCS15Token& opened = card.Reopen();
        card.card.ForgetCommands();
        deletion(opened);
        const std::set<std::string> commands(card.card.Commands().begin(), card.card.Commands().end());
        card.WriteKey(2);
        const Blob freed = ReferenceOf(*card.token, Blob("2"));
        size_t reported = 0;
        // Each command in turn is refused every time it is sent.
        for (const std::string& command : commands) {
            SCOPED_TRACE(std::string(name) + ", refused " + command);
            card.card.Restore(written);
            PKCS15Token& token = card.Reopen();
            card.card.InjectOn(command, sim::fault::Status(sw::MemoryFailure), SIZE_MAX);
            const bool done = ErrorOf([&, &deletion = deletion] { deletion(token); }) == "no error";
            card.card.ClearFaults();
            if (!done) {
                ++reported;
                continue;
            }
            card.WriteKey(2);
            EXPECT_EQ(ReferenceOf(*card.token, Blob("2")), freed);
        }
        EXPECT_GT(reported, 0u) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Aet, KeyDeletion, testing::Values("StarCOS2AET", "JavaAETRecords"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace tul
