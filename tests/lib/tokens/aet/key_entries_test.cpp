// The AET layouts with StarCOS key records, on cards that delete no key: a key keeps its number while its entry in
// EF 4601 holds it, also when a torn directory has lost its object.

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

// A relabel rewrites the PrKDF in place, so a pull can leave the entries from the tear on damaged or cut off.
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
    EXPECT_GT(torn, 0u);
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

}  // namespace
}  // namespace tul
