/*
 * Runs the manager's object tree and its commands without a window, against simulated readers and
 * cards. HeadlessManager stands for the user: a test queues answers in its user member, runs a
 * command, and compares the messages that Run or Expand returns. Small families defined here
 * replace the token or item data classes, to show which of them the tree picks and what becomes of
 * their errors. Reader changes come from a monitor and take effect through ApplyEvents or
 * WaitUntil, so tests that change readers behind a running manager go through one of these.
 * Several tests repeat an operation with a fault at each card command in turn.
 */
#include <optional>

#include <gmock/gmock.h>

#include "lib/os/java/java_card_os.h"
#include "lib/tokens/zr/zr_profile.h"
#include "manager/families/generic/token.h"
#include "manager/shell/commands/profile_creation.h"
#include "sim/models.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/card_faults.h"
#include "tests/support/held_looks.h"
#include "tests/support/iso_token.h"
#include "tests/support/personalisation.h"

namespace manager {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Reads the names from the tree anew on each call, in the order of the root's children, so it can
// serve as the condition of a wait.
std::vector<std::string> Readers(test::HeadlessManager& manager) {
    std::vector<std::string> names;
    for (const auto& item : manager.Tree().GetRootItem().children) names.push_back(item->text);
    return names;
}

TEST(ObjectTree, SaysThatTheReaderServiceIsNotRunningUntilItIs) {
    const test::Sandbox sandbox;
    test::SimulatedReader service;
    // The service is stopped before the manager exists, so the manager meets the failure as it
    // starts.
    service.StopService();
    test::HeadlessManager manager;
    EXPECT_THAT(manager.Notice(), testing::HasSubstr("not running"));
    EXPECT_THAT(Readers(manager), IsEmpty());
    EXPECT_TRUE(manager.IsEnabled(Command::Exit));
    EXPECT_FALSE(manager.IsEnabled(Command::OpenToken));
    // Applying events while the service is still down must neither clear the notice nor add a
    // reader.
    manager.Tree().ApplyEvents();
    EXPECT_THAT(manager.Notice(), testing::HasSubstr("not running"));

    service.StartService();
    // One call is enough to find the service and list its reader. The reader plugged in next is
    // reported by the monitor, so that one has to be waited for.
    manager.Tree().ApplyEvents();
    EXPECT_EQ(manager.Notice(), "");
    EXPECT_THAT(Readers(manager), ElementsAre(test::SimulatedReader::kName));
    service.Plug("Another reader");
    manager.WaitUntil([&] { return Readers(manager).size() == 2; });
}

TEST(ObjectTree, FollowsReadersThatComeAndGo) {
    const test::Sandbox sandbox;
    test::SimulatedReader service;
    test::HeadlessManager manager;
    EXPECT_EQ(manager.Notice(), "");

    // The long name begins with the whole name of the first reader, so a comparison by prefix
    // would take one for the other when the first is unplugged.
    const std::string longName = test::SimulatedReader::kName + std::string(70, 'x');
    service.Plug(longName);
    manager.WaitUntil([&] { return Readers(manager).size() == 2; });
    service.Unplug(test::SimulatedReader::kName);
    manager.WaitUntil([&] { return Readers(manager).size() == 1; });
    EXPECT_THAT(Readers(manager), ElementsAre(longName));

    // Without a card there is nothing to open and nothing to say.
    EXPECT_THAT(manager.Expand(), IsEmpty());
    EXPECT_THAT(manager.Outline(), IsEmpty());
    EXPECT_THAT(manager.user.progress, IsEmpty());
    EXPECT_EQ(manager.FirstReader().image, Image::SlotWithoutToken);

    service.Insert(longName, sim::MakeModel("iso"));
    // The image changes as soon as the card is seen. The token is not opened by that, so the
    // outline holds a placeholder until the reader is expanded.
    manager.WaitUntil([&] { return manager.FirstReader().image == Image::Slot; });
    EXPECT_THAT(manager.Outline(), ElementsAre("Token not present."));
}

// A token that the user opened on a card that was put back and pulled again before the reader's monitor looked is
// closed all the same.
TEST(ObjectTree, ClosesATokenWhoseCardCameAndWentBetweenTwoLooks) {
    const test::CardBench bench("pkcs15");
    bench.reader->Remove();
    // Created before the manager, so that its monitor is held from the first look on.
    test::HeldLooks looks;
    test::HeadlessManager manager;
    // The first look has found the reader empty. The card put in next stays unseen by the monitor,
    // while Expand opens its token straight from the reader.
    looks.AwaitMonitor(1);
    bench.reader->Reinsert();
    EXPECT_THAT(manager.Expand(), IsEmpty());
    ASSERT_TRUE(manager.FirstReader().object->GetToken());

    bench.reader->Remove();
    // The second look finds no card either, so the monitor sees the same state twice. The token
    // must be closed although no change of the card's presence was ever seen.
    looks.LetLook();
    looks.AwaitMonitor(2);
    manager.Tree().ApplyEvents();
    EXPECT_FALSE(manager.FirstReader().object->GetToken());
    EXPECT_THAT(manager.Outline(), ElementsAre("Token not present."));
}

// A card that fails, or is pulled, while the manager reads its token may hold that token whole: the user is told, the
// reader shows no part of the token, and the next opening reads the card again.
TEST(ObjectTree, ShowsTheFailureOfACardWhileItsTokenIsReadAndReadsItWholeWhenOpenedAgain) {
    const test::CardBench bench("java-aet-records");
    std::vector<std::string> whole;
    size_t commands = 0;
    {
        test::HeadlessManager manager;
        bench.card->ForgetCommands();
        ASSERT_THAT(manager.Expand(), IsEmpty());
        whole = manager.Outline();
        commands = bench.card->Commands().size();
    }
    // An outline with too few lines could not tell a token shown in part from one shown whole.
    ASSERT_GE(whole.size(), 3u);
    for (const test::Failure& failure : test::Failures()) {
        // With n commands the fault strikes at 0 to n - 1, so each step of the opening fails once
        // for each kind of failure. The loop ends at the first failed expectation, which keeps one
        // defect from being reported for all later commands.
        for (size_t command = 0; command < commands && !testing::Test::HasFailure(); ++command) {
            SCOPED_TRACE(std::string(failure.name) + " at command " + std::to_string(command));
            bench.ExpectWholeOrTheFailureShown(failure, command, whole);
        }
    }
}

TEST(ObjectTree, ChoosesATokenByTheExactClassOfTheLibrarysToken) {
    struct Refusing : GenericToken {
        // The constructor asks for a class that the library's token does not have. The refusal
        // thrown there becomes the error text of Expand, which shows that this row was chosen.
        explicit Refusing(std::unique_ptr<tul::IToken> token) : GenericToken(std::move(token)) {
            GetCardTokenAs<test::IsoToken>();
        }
    };
    const test::CardBench bench("pkcs15");
    const auto token = test::OpenAnyToken();
    // Through this reference typeid gives the class of the object itself, not the interface it is
    // declared with. The token has to live as long as the reference is used.
    const tul::IToken& exact = *token;

    // A row for the base class must not catch a token of a derived one. The lookup falls through
    // to GenericToken, and the opening succeeds without an error.
    const TokenRow baseClass[] = {{typeid(tul::PKCS15Token), &CreateToken<Refusing>}};
    const Families byBaseClass{baseClass, &CreateToken<GenericToken>};
    EXPECT_THAT(test::HeadlessManager(byBaseClass).Expand(), IsEmpty());

    const TokenRow ownClass[] = {{typeid(exact), &CreateToken<Refusing>}};
    const Families byOwnClass{ownClass, &CreateToken<GenericToken>};
    EXPECT_THAT(test::HeadlessManager(byOwnClass).Expand(),
                ElementsAre("Error: Unsupported function for this token profile."));

    // The library's own refusal is shown as it stands.
    struct Unreadable : GenericToken {
        explicit Unreadable(std::unique_ptr<tul::IToken> token) : GenericToken(std::move(token)) {
            throw tul::SmartcardException("The card does not answer.", "Unreadable");
        }
    };
    const TokenRow unreadable[] = {{typeid(exact), &CreateToken<Unreadable>}};
    // Both temporaries last until the whole expectation has been evaluated, and the families are
    // destroyed after the manager that uses them.
    EXPECT_THAT(test::HeadlessManager(Families{unreadable, &CreateToken<GenericToken>}).Expand(),
                ElementsAre("Error: The card does not answer."));
}

/// Exports a certificate only for its own node, and leaves the command to another without a word.
struct OwnNodeItemData : tzTreeItemData {
    using tzTreeItemData::tzTreeItemData;
    // For the reader's node the left operand is false, so Fail is not called and no error text is
    // set. That silence lets the command go on to the selected node, where Fail names the node
    // that was asked.
    bool Dispatch(Command command) override {
        if (command != Command::ExportCertificate) return tzTreeItemData::Dispatch(command);
        return GetNode().GetTypeName() != TypeName::Slot && Fail("Not exported: " + GetNode().GetLabel());
    }
};

constexpr ProfileNameRow kOwnNodeProfiles[] = {{GenericToken::kProfileName, &CreateItemData<OwnNodeItemData>}};

TEST(ObjectTree, OffersAMenuCommandToTheSelectedNodeOnceItsReaderHasLeftItWithoutAWord) {
    const test::CardBench bench("pkcs15");
    // The tree keeps the families by reference.
    const Families families{.otherTokens = &CreateToken<GenericToken>, .profiles = kOwnNodeProfiles};
    test::HeadlessManager manager(families);
    manager.Expand();
    manager.Select({"Container 1", ""});
    // The error carries the text of the selected node, so the reader was asked first and passed
    // the command on.
    EXPECT_THAT(manager.Run(Command::ExportCertificate), ElementsAre("Error: Not exported: " + manager.SelectedText()));
}

/// Erases with the PIN "secret", and installs PKCS#15.
struct JavaItemData : tzTreeItemData {
    using tzTreeItemData::tzTreeItemData;

    // Supplies the steps that ProfileCreation::Run puts in order. A card with a profile is erased
    // with the secret first, a blank one goes straight to the parameters, and the installation
    // comes last.
    struct Creation : ProfileCreation {
        explicit Creation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}
        bool HasProfile() override {
            return CreateCardOS<tul::ISCardOS>()->GetTokenProfileType() == tul::TokenProfileType::PKCS15;
        }
        void Erase(const Blob& secret) override {
            // Thrown before the card is touched, so a wrong secret leaves the profile as it was.
            // The user sees this as "Cannot erase Profile."
            if (secret != Blob("secret")) throw tul::InvalidPinException("wrong", "Erase");
            CreateCardOS<tul::ISCardOS>()->Erase_Profile({});
        }
        // A refusal is a cancellation and not an error: the creation ends without a further
        // message and nothing is installed.
        Step AskParameters() override { return GetPrompts().Confirm("Install?") ? Step::GoOn : Step::Cancelled; }
        void Install() override { test::InstallJavaPKCS15(); }
    };
    // The creation lives for this one run, so no state is carried over from a failed attempt to
    // the next.
    bool CreateTokenProfile() override { return Creation(*this).Run(); }
};

struct ErasableToken : GenericToken {
    explicit ErasableToken(std::unique_ptr<tul::IToken> token) : GenericToken(std::move(token)) {
        // Keeps the command enabled while a token is open and without a login, so the tests can
        // start it on a card that already has a profile.
        Enable({Command::CreateTokenProfile}, When::Always);
    }
};

// The item data is found through the card's operating system, so it also serves a blank card,
// which has no token to choose by.
constexpr CardOSRow kJavaCards[] = {{&tul::CreateJavaCardOS, &CreateItemData<JavaItemData>}};
const Families kJavaFamily{.otherTokens = &CreateToken<ErasableToken>, .cardSystems = kJavaCards};

TEST(ProfileCreation, PersonalisesABlankCardThroughTheItemDataOfItsCardOS) {
    const test::CardBench bench("blank-java");
    test::HeadlessManager manager(kJavaFamily);
    EXPECT_THAT(manager.Expand(), IsEmpty());
    EXPECT_THAT(manager.Outline(), IsEmpty());
    // Four attempts, with a pause after each.
    EXPECT_EQ(bench.clock.Slept().count(), 4 * 700);

    // Both command headers get the fault, so the installation fails whichever of the two is sent.
    bench.card->InjectOn("80e6", sim::fault::Status(0x6581), 100);
    bench.card->InjectOn("84e6", sim::fault::Status(0x6581), 100);
    // One confirmation for each of the two runs below, the failed one and the one that succeeds.
    manager.user.confirmations = {true, true};
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile),
                ElementsAre("Confirm: Install?", "Error: Cannot create Profile\n(wrong token or token absent?)"));

    // The faults have to go before the second run. It shows that a failed installation leaves a
    // card that can still be personalised, and that the new token is opened at once.
    bench.card->ClearFaults();
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), ElementsAre("Confirm: Install?"));
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Secret Keys"));
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());
}

/// Opens its token anew, which gives the reader new item data, and then goes on with itself.
struct ReopeningItemData : tzTreeItemData {
    using tzTreeItemData::tzTreeItemData;
    // OpenToken replaces the item data of this very node, yet GetNode is called afterwards. The
    // object must therefore be kept alive by whoever runs the command, not by the item alone.
    bool CreateTokenProfile() override { return OpenToken() && Fail(GetNode().GetLabel()); }
};

constexpr CardOSRow kReopeningCards[] = {{&tul::CreateJavaCardOS, &CreateItemData<ReopeningItemData>}};

TEST(ObjectTree, KeepsTheItemDataOfACommandUntilItEndsAlsoWhenItsItemIsRenewed) {
    const test::CardBench bench("blank-java");
    // The tree keeps the families by reference.
    const Families families{.otherTokens = &CreateToken<ErasableToken>, .cardSystems = kReopeningCards};
    test::HeadlessManager manager(families);
    manager.Expand();
    // A weak pointer, so that the test does not keep the old item data alive itself. That it has
    // expired at the end shows both that the item was renewed and that nothing holds the old data
    // after the command.
    const std::weak_ptr<tzTreeItemData> before = manager.FirstReader().data;
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), ElementsAre("Error: " + manager.FirstReader().text));
    EXPECT_TRUE(before.expired());
}

TEST(ProfileCreation, ErasesOnlyWithTheSecretAndThenClosesTheToken) {
    const test::CardBench bench("pkcs15");
    test::HeadlessManager manager(kJavaFamily);
    manager.Expand();
    manager.Select("Container 1");
    const std::vector<std::string> outline = manager.Outline();

    // No text is queued, so the question for the secret is cancelled and the command ends without
    // a message.
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
    // One text for each of the next two runs: the first is refused, the second erases the profile.
    manager.user.texts = {"guess", "secret"};
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), ElementsAre("Error: Cannot erase Profile."));
    EXPECT_TRUE(manager.user.textQuestion.masked);
    // After the cancellation and the wrong secret the token is still open and shows the same
    // nodes.
    EXPECT_EQ(manager.Outline(), outline);

    // No confirmation is queued, so the installation is declined, but the erasure before it
    // stands. The tree closes the token, and the card has none left to open.
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), ElementsAre("Confirm: Install?"));
    EXPECT_THAT(manager.Outline(), ElementsAre("Token not present."));
    EXPECT_FALSE(test::OpenAnyToken());
}

// Whether a card is blank is asked of the card itself. One that fails or is pulled while it is asked may hold keys that
// a new profile would erase: it is offered none, and the open's error is what the user has seen.
TEST(ProfileCreation, IsOfferedOnlyOnACardThatAnswersAsBlank) {
    // Two card systems, each with a profile and without one, so neither answer can come from the
    // card system alone.
    const struct {
        const char* kind;
        bool blank;
    } kCards[] = {{"pkcs15", false}, {"blank-java", true}, {"starcos3", false}, {"starcos3-blank", true}};
    for (const auto& row : kCards) {
        SCOPED_TRACE(row.kind);
        const test::CardBench bench(row.kind);
        test::HeadlessManager manager;
        manager.Select(test::SimulatedReader::kName);
        // Selecting the reader does not open its token, so the answers below cannot come from one
        // that is already loaded.
        ASSERT_FALSE(manager.FirstReader().object->GetToken()) << "the reader itself is asked";
        bench.reader->Reinsert();
        // The counter starts at zero after the reinsertion, so the number read below is that of
        // the card commands behind a single question.
        bench.card->ForgetCommands();
        EXPECT_EQ(manager.IsEnabled(Command::CreateTokenProfile), row.blank);
        const size_t commands = bench.card->Commands().size();
        // With no commands the loops below would pass without having tested a single fault.
        ASSERT_GT(commands, 0u);
        for (const test::Failure& failure : test::Failures()) {
            for (size_t command = 0; command < commands; ++command) {
                // Each round starts with a reinserted card, as the counted one did, so a command's
                // index means the same command. It also puts back a card that the fault before has
                // pulled.
                bench.reader->Reinsert();
                bench.card->InjectAfter(command, failure.Fault());
                EXPECT_FALSE(manager.IsEnabled(Command::CreateTokenProfile))
                    << failure.name << " at command " << command << " of " << commands;
                // A fault that has not struck in this round would otherwise be left for a later
                // one.
                bench.card->ClearFaults();
            }
        }
        bench.reader->Reinsert();
        EXPECT_EQ(manager.IsEnabled(Command::CreateTokenProfile), row.blank) << "once the card answers again";
    }
}

TEST(ProfileCreation, IsLeftToTheFamiliesThatHaveOne) {
    const test::CardBench bench("pkcs15");
    test::HeadlessManager manager;
    manager.Expand();
    // Plain item data for the selected slot, with no family behind it, meets the refusal of the
    // base class. The card keeps its token, as the last line shows.
    tzTreeItemData plain(*manager.Tree().GetSelectedSlot(), manager.Tree());
    EXPECT_FALSE(plain.OnCommand(Command::CreateTokenProfile));
    EXPECT_EQ(plain.GetErrorText(), "Unsupported function for this token.");
    EXPECT_TRUE(test::OpenAnyToken());
}

struct PadToken : GenericToken {
    // The limits of the SO PIN differ from those of the user PIN. The maximum of 10 expected after
    // an unlock can then come from the user PIN alone, since this one ends at 8.
    explicit PadToken(std::unique_ptr<tul::IToken> token) : GenericToken(std::move(token)) { soPinLimits_ = {6, 8}; }
    tul::SCardToken* GetProfile() const override { return &GetCardTokenAs<tul::SCardToken>(); }
};

TEST(PinPad, IsUsedAsTheReaderAndTheSettingsSay) {
    using enum PinEntryMode;
    using Pad = sim::PinPad::Mode;
    // Without a pad the setting has no effect. With Direct the setting decides both modes, while
    // StartFinish uses the pad for a change even when the setting is "0". The rules value "257"
    // would pass for 1 if it were cut to one byte, as 257 - 256 = 1, and must not switch the rules
    // on.
    const struct {
        std::optional<Pad> pad;
        const char* usePinpad;
        PinEntryMode login, change;
        const char* usePinRules;  ///< Only 1 switches the rules on.
        bool hasPinRules;
    } cases[] = {
        {std::nullopt, "1", Numeric, Numeric, "1", true},
        {Pad::Direct, "0", Numeric, Numeric, "2", false},
        {Pad::Direct, "1", PinPad, PinPad, "257", false},
        {Pad::StartFinish, "0", Numeric, PinPad, "0", false},
        {Pad::StartFinish, "1", PinPad, PinPad, "1", true},
        // The last feature that the reader lists decides, not the strongest.
        {Pad::DirectFirst, "0", Numeric, PinPad, "1", true},
        {Pad::DirectLast, "0", Numeric, Numeric, "1", true},
    };
    const test::Sandbox sandbox;
    // The card is prepared once and put into a new reader for each row, because the kind of pad is
    // fixed when the reader is created.
    const std::shared_ptr<sim::Card> card = test::PrepareCard(test::FindCardKind("pkcs15"), sandbox.Path());
    const Families families{.otherTokens = &CreateToken<PadToken>};
    sandbox.Set("PIN_TYPE", "1");
    for (const auto& row : cases) {
        // Both settings are written before the row's manager is built.
        sandbox.Set("USE_PINPAD", row.usePinpad);
        sandbox.Set("USE_PIN_RULES", row.usePinRules);
        const auto reader =
            row.pad ? std::make_unique<test::SimulatedReader>(*row.pad) : std::make_unique<test::SimulatedReader>();
        reader->Insert(test::SimulatedReader::kName, card);
        test::HeadlessManager manager(families);
        manager.Expand();
        if (row.login == PinPad) {
            // The reader takes the PIN, and the dialog gives none.
            reader->Pad().Type(std::string(test::kUserPin));
            manager.user.pins = {""};
        }
        manager.Run(Command::Login);
        // Rows with a numeric login queue no PIN, so that login is cancelled and Logout stays
        // disabled. With the pad the typed PIN reaches the card. The streamed value is the row's
        // index in the table.
        EXPECT_EQ(manager.IsEnabled(Command::Logout), row.login == PinPad) << &row - cases;
        manager.Run(Command::ChangeUserPin);
        EXPECT_EQ(manager.user.pinRequest.mode, row.login) << &row - cases;
        EXPECT_EQ(manager.user.pinChangeRequest.mode, row.change) << &row - cases;
        EXPECT_EQ(manager.user.pinChangeRequest.usePinRules, row.hasPinRules) << &row - cases;
        // An unlock sets the user PIN, and is checked against its lengths.
        manager.Run(Command::UnlockUserPin);
        EXPECT_EQ(manager.user.pinChangeRequest.mode, row.change) << &row - cases;
        EXPECT_EQ(manager.user.pinChangeRequest.limits.maximum, 10u) << &row - cases;
    }
}

TEST(PinChange, RecordsOnTheCardThatItsFirstPinsAreChanged) {
    const test::CardBench bench("zr");
    test::HeadlessManager manager;
    manager.Expand();
    // Opens the token anew at each call, so the flags are read from the card and not from what the
    // manager remembers.
    const auto profile = [] { return test::OpenToken<tul::zrProfile>(); };
    ASSERT_TRUE(profile()->MustChangeUserPin());
    ASSERT_TRUE(profile()->MustChangeSOPin());

    // One pair of old and new PIN for each change below. The first is for the user PIN, and the
    // other three form a chain, in which each new SO PIN is the old one of the next change.
    manager.user.pinChanges = {{Blob(test::kUserPin), Blob("2468")},
                               {Blob(test::kSoPin), Blob("13579135")},
                               {Blob("13579135"), Blob("24681357")},
                               {Blob("24681357"), Blob("97531975")}};
    // Drops the messages from opening the token, so the one looked for below must come from the
    // change.
    manager.user.progress.clear();
    EXPECT_THAT(manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    EXPECT_FALSE(profile()->MustChangeUserPin());
    // The note rewrites the token information, during which the user is told not to pull the card.
    EXPECT_THAT(manager.user.progress, testing::Contains("token operation in progress"));

    // No text is queued, so the question for the user PIN goes unanswered. The SO PIN is changed
    // all the same, and its flag on the card stays set.
    EXPECT_THAT(manager.Run(Command::ChangeSOPin), ElementsAre("Info: The SO PIN has been changed successfully."));
    // Without the user PIN the note stays.
    EXPECT_EQ(manager.user.textQuestion.message, "In order to change SO PIN status");
    EXPECT_TRUE(manager.user.textQuestion.masked);
    EXPECT_TRUE(profile()->MustChangeSOPin());
    // Nor with a wrong one, though the card still knows the user PIN of the change before.
    manager.user.texts = {"1357"};
    EXPECT_THAT(manager.Run(Command::ChangeSOPin),
                ElementsAre("Info: The SO PIN has been changed successfully.", "Error: wrong PIN entered"));
    EXPECT_TRUE(profile()->MustChangeSOPin());
    // The right answer is the user PIN set by the first change of this test, no longer the one the
    // card came with.
    manager.user.texts = {"2468"};
    EXPECT_THAT(manager.Run(Command::ChangeSOPin), ElementsAre("Info: The SO PIN has been changed successfully."));
    EXPECT_FALSE(profile()->MustChangeSOPin());
}

TEST(PinChange, TellsOfAFailedNoteAfterTheChange) {
    const test::CardBench bench("zr");
    test::HeadlessManager manager;
    manager.Expand();
    const auto token = [] { return test::OpenToken<tul::zrProfile>(); };
    // Read before the change, so that the one try spent on the wrong user PIN can be told from the
    // number the card starts with.
    const int32_t tries = token()->GetUserPinRetries();

    // The user PIN that the note asks for is wrong: the change stands, and the try that it cost is told.
    manager.user.pinChanges = {{Blob(test::kSoPin), Blob("13579135")}};
    manager.user.texts = {"1111"};
    EXPECT_THAT(manager.Run(Command::ChangeSOPin),
                ElementsAre("Info: The SO PIN has been changed successfully.", "Error: wrong PIN entered"));
    // One wrong user PIN costs exactly one try, so the note is attempted once and not repeated.
    // The flag stays set, since the note was never written.
    EXPECT_EQ(token()->GetUserPinRetries(), tries - 1);
    EXPECT_TRUE(token()->MustChangeSOPin());
}

}  // namespace
}  // namespace manager
