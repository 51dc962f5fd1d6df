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

    size_t commands = 0;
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
            // An erasure that reports success has erased the card whole.
            if (succeeded) {
                EXPECT_TRUE(rig->card.Snapshot() == erased);
            }
            if (ErrorOf<std::exception>([&] { rig->Reopen(); }) == "no error") ExpectPersonalised();
            rig->reader.Reinsert();
            EXPECT_EQ(ErrorOf<std::exception>([&] { installers::EraseAsTheModuleDoes(Installer()); }), "no error");
            EXPECT_EQ(ErrorOf<std::exception>([&] { Personalise(); }), "no error");
            EXPECT_EQ(ErrorOf<std::exception>([&] { ExpectPersonalised(); }), "no error");
        });
    RecordProperty("commands", std::to_string(commands));
}

INSTANTIATE_TEST_SUITE_P(Erasures, PulledErasure, installers::WithEachFailure(Erased()), installers::kCaseName);

}  // namespace
}  // namespace tul
