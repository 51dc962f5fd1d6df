// A blank card pulled, or failing one command, while an installer gives it its profile: it opens as the whole token or
// not as a token at all, and the installer, run again, personalises it.

#include "tests/lib/tokens/installer_rows.h"
#include "tests/lib/tokens/pulled_card.h"

namespace tul {
namespace {

using test::ErrorOf;

class PulledPersonalisation : public installers::InstallerTest {
protected:
    /// What the module does with a card that is to be personalised: it erases a profile that it finds, and installs.
    void PersonaliseAgain() {
        rig->reader.Reinsert();
        installers::EraseAsTheModuleDoes(Installer());
        Personalise();
    }
};

TEST_P(PulledPersonalisation, LeavesTheWholeTokenOrACardThatIsPersonalisedAgain) {
    const sim::Bytes blank = PersonaliseBlank();

    size_t commands = 0;
    // The card as the last failure left it.
    sim::Bytes left;
    test::FailAtEveryCommand(
        rig->card, Failure(),
        [&] {
            rig->card.Restore(blank);
            rig->reader.Reinsert();
            rig->card.ForgetCommands();
        },
        [&] {
            Personalise();
            commands = rig->card.CountCommands();
        },
        [&](bool succeeded, const std::string& /*lastDone*/) {
            left = rig->card.Snapshot();
            // A card that opens as the token and takes its user PIN is personalised whole. One that does not fails
            // cleanly: the installer has not reported success.
            const std::string opened = ErrorOf<std::exception>([&] { rig->Reopen(); });
            if (succeeded) {
                EXPECT_EQ(opened, "no error");
            }
            // A card that does not take its user PIN is no token at all, rather than one without its PINs.
            if (opened != "no error") {
                rig->reader.Reinsert();
                std::unique_ptr<IToken> token;
                static_cast<void>(ErrorOf<std::exception>([&] { token = test::OpenAnyToken(); }));
                EXPECT_EQ(token, nullptr) << "a token that takes no user PIN: " << opened;
            }
            // One that the installer did not report made may be made up to the rest, where the row allows it.
            if (opened == "no error") ExpectPersonalised(/*orUpToTheRest=*/!succeeded);
            // A card made whole past a command that the installer passed over is personalised anew as any other.
            if (!succeeded) return;
            EXPECT_EQ(ErrorOf<std::exception>([&] { PersonaliseAgain(); }), "no error");
            ExpectPersonalised();
        },
        {},
        [&] {
            rig->card.Restore(left);
            return test::RunAgain{[&] { PersonaliseAgain(); }, [&] { ExpectPersonalised(); }};
        });
    RecordProperty("commands", std::to_string(commands));
}

INSTANTIATE_TEST_SUITE_P(Installers, PulledPersonalisation, installers::WithEachFailure(installers::Installers()),
                         installers::kCaseName);

}  // namespace
}  // namespace tul
