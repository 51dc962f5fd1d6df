// A personalised card pulled, or failing one command, while the module erases it, as it does before it personalises a
// card anew: it opens as the whole token or not as a token at all, and erased again, it is as an erasure leaves it and
// takes the installer.

#include "tests/lib/tokens/installer_rows.h"
#include "tests/lib/tokens/pulled_card.h"

namespace tul {
namespace {

using test::ErrorOf;

/// The installers whose cards the module erases.
std::vector<installers::Row> Erased() {
    std::vector<installers::Row> rows;
    for (installers::Row& row : installers::Installers()) {
        if (row.erasure || row.eraseAsTheManager) rows.push_back(std::move(row));
    }
    return rows;
}

/// Runs the row's erasure on the card in the reader.
void Erase(const installers::Row& row) {
    if (row.eraseAsTheManager) return row.eraseAsTheManager();
    test::Downcast<ISCardOS>(row.openCardOS())->Erase_Profile(row.erasure());
}

using PulledErasure = installers::InstallerTest;

TEST_P(PulledErasure, LeavesTheWholeTokenOrACardThatIsErasedAgain) {
    PersonaliseBlank();
    const sim::Bytes personalised = rig->card.Snapshot();
    rig->reader.Reinsert();
    Erase(Installer());
    const sim::Bytes erased = rig->card.Snapshot();
    ASSERT_FALSE(erased == personalised);
    // Which the module's erasure leaves as it is, and the installer personalises.
    rig->reader.Reinsert();
    installers::EraseAsTheModuleDoes(Installer());
    Personalise();
    ExpectPersonalised();

    size_t commands = 0;
    // The card as the last failure left it.
    sim::Bytes left;
    test::FailAtEveryCommand(
        rig->card, Failure(),
        [&] {
            rig->card.Restore(personalised);
            rig->reader.Reinsert();
            rig->card.ForgetCommands();
        },
        [&] {
            Erase(Installer());
            commands = rig->card.CountCommands();
        },
        [&](bool succeeded, const std::string& /*lastDone*/) {
            left = rig->card.Snapshot();
            // An erasure that reports success has erased the card whole.
            if (succeeded) {
                EXPECT_TRUE(left == erased);
            }
            if (ErrorOf<std::exception>([&] { rig->Reopen(); }) == "no error") ExpectPersonalised();
        },
        {},
        [&] {
            // The module's erasure, which erases a card that holds a profile of the kind it erases; what a healthy one
            // leaves is no token, and takes the installer.
            rig->card.Restore(left);
            rig->reader.Reinsert();
            return test::RunAgain{[&] { installers::EraseAsTheModuleDoes(Installer()); },
                                  [&] {
                                      // No token, as a healthy erasure leaves, whatever more the failure left.
                                      EXPECT_NE(ErrorOf<std::exception>([&] { rig->Reopen(); }), "no error");
                                      rig->reader.Reinsert();
                                      ASSERT_EQ(ErrorOf<std::exception>([&] { Personalise(); }), "no error");
                                      ExpectPersonalised();
                                  }};
        });
    RecordProperty("commands", std::to_string(commands));
}

INSTANTIATE_TEST_SUITE_P(Erasures, PulledErasure, installers::WithEachFailure(Erased()), installers::kCaseName);

}  // namespace
}  // namespace tul
