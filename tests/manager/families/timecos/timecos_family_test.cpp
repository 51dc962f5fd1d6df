/*
 * Drives the manager against simulated cards of two kinds and checks which commands it offers,
 * what they report and what they leave on the card. A parameterised fixture runs the shared key
 * test once per kind, while the plain tests build their own bench from a named card image. A test
 * scripts the user's answers in manager.user and writes the key setting where it matters before it
 * runs a command, then compares messages, outline, card bytes or the command log. Answers must be
 * queued before the run that uses them, and the log cleared just before the run that is counted.
 */
#include "lib/core/conversions.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "platform/settings.h"
#include "tests/manager/families/token_bench.h"

namespace manager {
namespace {

using test::Messages;
using testing::ElementsAre;
using testing::IsEmpty;

// The return type has to stay void, because ASSERT_TRUE returns without a value. That return
// leaves only this helper: the test is marked as failed but carries on.
void WriteSetting(std::string_view name, std::string_view value) {
    ASSERT_TRUE(platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey, name, value));
}

// The name ends up in the test's own name, so it may hold only letters, digits and underscores;
// the kind picks the card image for the bench.
struct Kind {
    const char* name;
    const char* kind;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Kind.
// PrintToStringParamName builds the test suffix from it, as in "/Feitian".
void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

/// A card that our installer has personalised, with the demo key, opened and logged in to.
struct TimeCOSFamily : testing::TestWithParam<Kind>, test::TokenBench {
    // GoogleTest sets the parameter before it constructs the fixture, so GetParam() is usable
    // here. A failed expectation in Reopen() counts against the test.
    TimeCOSFamily() : TokenBench(GetParam().kind) { Reopen(); }
};

TEST_P(TimeCOSFamily, StoresTripleDesAndAesKeysAndTestsKeysWithFiveHashes) {
    EXPECT_EQ(manager.Params().at("Free Card Memory (in Bytes)"), "?");
    EXPECT_FALSE(manager.IsEnabled(Command::GenerateSecretKey));

    // One entry is added per key test opened, so the single 5 below proves both that the test
    // opened once and that it offered five hashes.
    std::vector<size_t> hashes;
    manager.user.privateKeyTest = [&](PrivateKeyTest& test) { hashes.push_back(test.GetOptions().hashes.size()); };
    manager.Select({"Container", "private"});
    EXPECT_THAT(manager.Run(Command::CheckPrivateKey), IsEmpty());
    EXPECT_THAT(hashes, ElementsAre(5u));

    if (!manager.IsEnabled(Command::StoreSecretKey)) return;  // The TimeCOS token lists no secret keys.
    manager.Select("Secret Keys");
    // The 32 hex digits make a 16 byte key, which is one of the AES sizes checked below.
    manager.user.secretKeys = {{"AES", tul::hex2blob("009e604a6e419cd6a010ed980eea3d8a")}};
    EXPECT_THAT(manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    const SecretKeyRequest& request = manager.user.secretKeyRequest;
    // This has to be an ASSERT, since the next lines index both entries.
    ASSERT_EQ(request.ciphers.size(), 2u);
    EXPECT_EQ(request.ciphers[0].name, "TripleDES");
    EXPECT_EQ(request.ciphers[0].keySizes, (std::vector<size_t>{16, 24}));
    EXPECT_EQ(request.ciphers[1].name, "AES");
    EXPECT_EQ(request.ciphers[1].keySizes, (std::vector<size_t>{16, 24, 32}));
    // The token is opened anew here, so the key selected next comes from a tree read from the card
    // and not from what the import left on screen.
    ExpectTreeTrueToCard();
    // The card keeps a secret key for good.
    manager.Select("AES key");
    EXPECT_FALSE(manager.IsEnabled(Command::Delete));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TimeCOSFamily,
                         testing::Values(Kind{"TimeCOS", "timecos-pkcs15"}, Kind{"Feitian", "feitian-pkcs15"}),
                         testing::PrintToStringParamName());

// One card goes through successive states: refused, erased, erased again while blank, then given a
// profile. Every block starts from the state the one before it left, so their order matters.
TEST(TimeCOS, TouchesNoCardWithoutItsKeySetting) {
    test::TokenBench bench("timecos-pkcs15");
    bench.Reopen();
    const Messages outline = bench.manager.Outline();
    EXPECT_TRUE(bench.manager.IsEnabled(Command::CreateTokenProfile));
    EXPECT_FALSE(bench.manager.IsEnabled(Command::ChangeSOPin));
    // An empty entry writes nothing and tries the setting as it stands. The other has 18
    // characters, and its last two are not hex digits.
    for (const char* key : {"", "0123456789abcdefXX"}) {
        if (*key) WriteSetting("Watchdata_3DES", key);
        const sim::Bytes before = bench.card->Snapshot();
        bench.card->ForgetCommands();
        EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), ElementsAre("Error: Wrong Triple DES key")) << key;
        EXPECT_TRUE(bench.card->Snapshot() == before);
        EXPECT_EQ(bench.card->CountCommands("0084"), 0u);
        EXPECT_EQ(bench.manager.Outline(), outline);
    }

    // With the card's key it erases before it asks, and a cancelled dialog leaves the card blank.
    WriteSetting("Watchdata_3DES", tul::blob2hex(tul::TimeCOSUnblockKey()));
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_THAT(bench.manager.Outline(), ElementsAre(kTokenNotPresent));
    EXPECT_EQ(test::OpenAnyCardOS()->GetTokenProfileType(), tul::TokenProfileType::Empty);
    // A card without a profile is erased all the same.
    bench.card->ForgetCommands();
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_EQ(bench.card->CountCommands("800e000000"), 1u);

    // The SO PIN has six to eight characters.
    const auto soPin = [](std::string pin) {
        // PIN and confirmation are set alike, so that only the length can decide. The PIN is
        // captured by copy because the returned function outlives this call.
        return [=](ProfileEntries& e) { e.Set(ProfileField::SOPin, pin).Set(ProfileField::SOPinConfirm, pin); };
    };
    bench.manager.user.profiles = {[](ProfileEntries& e) {
        const std::string so(test::kSoPin), user(test::kUserPin);
        e.Set(ProfileField::Profile, kPkcs15Profile).Set(ProfileField::Label, "TimeCOS");
        e.Set(ProfileField::SOPin, so).Set(ProfileField::SOPinConfirm, so);
        e.Set(ProfileField::UserPin, user).Set(ProfileField::UserPinConfirm, user);
    }};
    // The lengths sit on both sides of each limit: 5 and 9 are to be refused, 6 and 8 accepted.
    bench.manager.user.profileVariants = {
        {soPin("12345"), false}, {soPin("123456"), true}, {soPin("12345678"), true}, {soPin("123456789"), false}};
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_EQ(test::OpenAnyCardOS()->GetTokenProfileType(), tul::TokenProfileType::PKCS15);
}

// An installation cut short, before the application's DF is made or after, leaves a card that the reader offers the
// profile on again, which erases the card first (docs/pulled-cards.md).
TEST(TimeCOS, OffersTheProfileAgainOnACardWhoseInstallationWasCutShort) {
    test::TokenBench bench("timecos-blank");
    WriteSetting("Watchdata_3DES", tul::blob2hex(tul::TimeCOSUnblockKey()));
    const auto typed = [](ProfileEntries& e) {
        const std::string so(test::kSoPin), user(test::kUserPin);
        e.Set(ProfileField::Profile, kPkcs15Profile).Set(ProfileField::Label, "TimeCOS");
        e.Set(ProfileField::SOPin, so).Set(ProfileField::SOPinConfirm, so);
        e.Set(ProfileField::UserPin, user).Set(ProfileField::UserPinConfirm, user);
    };
    const sim::Bytes blank = bench.card->Snapshot();
    // The loop has no upper bound of its own. It ends with the first round in which the
    // installation finishes before the fault is reached, so each command of the installation is
    // cut once.
    for (size_t command = 0;; ++command) {
        SCOPED_TRACE("pulled at command " + std::to_string(command));
        // Every round starts from the same blank bytes, so a round differs from the last only in
        // where the card is pulled.
        bench.card->Restore(blank);
        bench.reader->Reinsert();
        bench.manager.Select(test::SimulatedReader::kName);
        // The menu bar asks whether the card is blank before the command runs: its questions are not pulled.
        const size_t before = bench.card->Commands().size();
        ASSERT_TRUE(bench.manager.IsEnabledInMenuBar(Command::CreateTokenProfile));
        const size_t question = bench.card->Commands().size() - before;
        bench.manager.user.profiles = {typed};
        bool pulled = false;
        // The run is expected to ask the same question again first. If that took 3 commands, round
        // 2 sets the fault after 5.
        bench.card->InjectAfter(question + command, [&](const auto& execute) {
            pulled = true;
            return sim::fault::Pull()(execute);
        });
        static_cast<void>(bench.manager.Run(Command::CreateTokenProfile));
        // The fault holds a reference to this round's flag and must be gone before the round ends,
        // and before the recovery below talks to the card.
        bench.card->ClearFaults();
        if (!pulled) break;

        bench.reader->Reinsert();
        bench.manager.Select(test::SimulatedReader::kName);
        // A half-made card may open or not, so the messages are ignored; what counts is whether
        // the profile is offered afterwards.
        static_cast<void>(bench.manager.Run(Command::OpenToken));
        bench.manager.Select(test::SimulatedReader::kName);
        // The failure is recorded without ending the test, so that later pull points are still
        // tried.
        if (!bench.manager.IsEnabled(Command::CreateTokenProfile)) {
            ADD_FAILURE() << testing::PrintToString(bench.manager.Outline());
            continue;
        }
        bench.manager.user.profiles = {typed};
        EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
        EXPECT_EQ(test::OpenAnyCardOS()->GetTokenProfileType(), tul::TokenProfileType::PKCS15);
        // Logging in with the user PIN shows that the second installation is usable and not merely
        // recognised.
        bench.Reopen();
    }
}

// This key is well formed, 32 hex digits for 16 bytes, so the error is a different one from that
// for a malformed key. The empty rows show that the profile dialog was never filled.
TEST(TimeCOS, IsNotErasedWithAnotherKey) {
    test::TokenBench bench("timecos-pkcs15");
    bench.Reopen();
    const Messages outline = bench.manager.Outline();
    WriteSetting("Watchdata_3DES", "00112233445566778899aabbccddeeff");
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), ElementsAre("Error: Cannot erase Profile."));
    EXPECT_THAT(bench.manager.user.profileRows, IsEmpty());
    // The outline is compared after a fresh login, which proves that the profile and its user PIN
    // survived on the card itself.
    bench.Reopen();
    EXPECT_EQ(bench.manager.Outline(), outline);
}

TEST(Feitian, OffersANewProfileOnlyOnceTheSoPinIsBlocked) {
    test::TokenBench bench("feitian-pkcs15");
    bench.Reopen();
    int32_t tries = test::OpenAnyToken()->GetSOPinRetries();
    // With no tries left the loop would not run, and the test would say nothing about the time
    // before the PIN is blocked.
    ASSERT_GT(tries, 0);
    // With 3 tries the command is checked as disabled at 3, 2 and 1, each time before another
    // wrong PIN is presented. It may become available only after the last one.
    for (; tries > 0; --tries) {
        EXPECT_FALSE(bench.manager.IsEnabled(Command::CreateTokenProfile));
        bench.manager.user.pinChanges = {{Blob("00000000"), Blob("11111111")}};
        bench.manager.Run(Command::ChangeSOPin);
    }
    EXPECT_TRUE(bench.manager.IsEnabled(Command::CreateTokenProfile));
    EXPECT_FALSE(bench.manager.IsEnabled(Command::GenerateSecretKey));

    // The card PIN of the setting erases it without a question.
    bench.card->ForgetCommands();
    EXPECT_THAT(bench.manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_THAT(bench.manager.user.textQuestion.caption, IsEmpty());
    EXPECT_THAT(bench.manager.Outline(), ElementsAre(kTokenNotPresent));
    const std::vector<ProfileRow>& rows = bench.manager.user.profileRows;
    std::vector<ProfileField> fields;
    fields.reserve(rows.size());
    for (const ProfileRow& row : rows) fields.push_back(row.field);
    // The match covers order as well as content, and so also shows that no CardPin row is present.
    EXPECT_THAT(fields, ElementsAre(ProfileField::Profile, ProfileField::SOPin, ProfileField::SOPinConfirm,
                                    ProfileField::UserPin, ProfileField::UserPinConfirm, ProfileField::Label));
}

}  // namespace
}  // namespace manager
