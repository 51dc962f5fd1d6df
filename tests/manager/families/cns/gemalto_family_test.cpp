/*
 * Runs whole manager commands against simulated cards and then reads the card back through the
 * token library, so that a result is checked on both sides. CnsBench holds card, reader and
 * manager; its Recreate queues the user's answers and runs the command that erases and writes the
 * profile. The administration key kept on the host is a second state beside the card, read and set
 * with LoadCNSAdminKey and StoreCNSAdminKey. Where a test changes the card past the manager, the
 * reader is reset and the bench reopened before the manager is asked again.
 */
#include "lib/core/algorithm.h"
#include "lib/core/conversions.h"
#include "lib/os/java/gem_cns_os.h"
#include "lib/tables/library.h"
#include "lib/tokens/cns/cns_settings.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "tests/manager/families/token_bench.h"

// The CNS applet on Gemalto and Tarn cards in the manager: a profile erased and written with the administration key.

namespace manager {
namespace {

using test::Messages;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

constexpr char kAdminKey[] = "3b5e0a917cd2486f21a4c8e05d73b619";
constexpr char kNewKey[] = "00112233445566778899aabbccddeeff";
constexpr char kCannotErase[] = "Error: Cannot erase Profile.";

/// What a user types into the profile dialog.
std::function<void(ProfileEntries&)> Typed(const char* key = kNewKey) {
    return [=](ProfileEntries& entries) {
        const std::string so(test::kSoPin), user(test::kUserPin);
        entries.Set(ProfileField::Profile, kCnsProfile).Set(ProfileField::CardKey, key);
        entries.Set(ProfileField::SOPin, so).Set(ProfileField::SOPinConfirm, so);
        entries.Set(ProfileField::UserPin, user).Set(ProfileField::UserPinConfirm, user);
        entries.Set(ProfileField::SerialNumber, "0042").Set(ProfileField::Label, "Jo's CNS card");
    };
}

struct CnsBench : test::TokenBench {
    explicit CnsBench(std::string_view kind) : TokenBench(kind) { manager.Select(test::SimulatedReader::kName); }

    // The keys answer the question for the erasing key, in their order; an empty queue is a user
    // who gives none. Both queues are replaced on each call, so an answer that an earlier run left
    // unused does not reach this one.
    Messages Recreate(std::deque<std::string> keys) {
        manager.Select(test::SimulatedReader::kName);
        manager.user.texts = std::move(keys);
        manager.user.profiles = {Typed()};
        return manager.Run(Command::CreateTokenProfile);
    }
};

TEST(GemaltoCNS, WritesTheProfileOnABlankCardWithTheKeyTyped) {
    CnsBench bench("gemalto-cns-blank");
    // The dialog takes a serial number of up to 16 characters, an SO PIN of 6 to 8 and a User PIN of 4 to 8.
    const auto pins = [](std::string so, std::string user) {
        return [=](ProfileEntries& entries) {
            entries.Set(ProfileField::SOPin, so).Set(ProfileField::SOPinConfirm, so);
            entries.Set(ProfileField::UserPin, user).Set(ProfileField::UserPinConfirm, user);
        };
    };
    const auto serial = [](std::string number) {
        return [=](ProfileEntries& entries) { entries.Set(ProfileField::SerialNumber, number); };
    };
    // Each variant changes the entries and says whether the dialog should then accept them. The
    // values lie on both sides of a limit: a serial number of 16 digits passes and one of 17
    // fails, a User PIN of 4 passes and one of 3 fails.
    bench.manager.user.profileVariants = {{pins("123456", "1234"), true},       {pins("12345678", "12345678"), true},
                                          {pins("12345", "1234"), false},       {pins("123456789", "1234"), false},
                                          {pins("123456", "123"), false},       {pins("123456", "123456789"), false},
                                          {serial(std::string(16, '1')), true}, {serial(std::string(17, '1')), false}};
    // Drops what the opening sent, so that the count below covers the writing of the profile.
    bench.card->ForgetCommands();
    EXPECT_THAT(bench.Recreate({}), IsEmpty());
    EXPECT_THAT(bench.manager.user.textQuestion.caption, IsEmpty()) << "a blank card is not erased";
    // Each of its secret keys is the key typed: the card's administration key and the MF's two others,
    // and the secure-messaging and deciphering keys of the records.
    size_t keysWritten = 0;
    for (const std::string& command : bench.card->Commands()) {
        // Both ends must match: the PUT DATA header 00da in front, and at the end 8f10 with the
        // key, where hex 10 is the length of its 16 bytes, or 32 digits.
        if (command.starts_with("00da") && command.ends_with(std::string("8f10") + kNewKey)) ++keysWritten;
    }
    EXPECT_EQ(keysWritten, 6u);
    EXPECT_EQ(bench.manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), "Gemalto CNS Profile");
    EXPECT_EQ(bench.manager.Params().at("Profile"), "CNS profile");
    EXPECT_EQ(bench.manager.Params().at("Label"), "Jo's CNS card");
    EXPECT_EQ(bench.manager.Tree().GetSelectedObject()->GetToken()->GetSecretKeyFolder(), nullptr);
    EXPECT_TRUE(bench.manager.IsEnabled(Command::CreateTokenProfile));

    // The key of the dialog is the card's administration key, the User PIN its PIN.
    auto token = test::OpenToken<tul::GemCNSProfile>();
    token->VerifyUserPin(tul::Blob(test::kUserPin));
    // The typed key is proven by use: the card accepts an authentication made with it.
    EXPECT_NO_THROW(token->Commands().ExternalAuthenticate(tul::hex2blob(kNewKey), 3));
}

TEST(GemaltoCNS, OffersTheProfileAgainOnACardPulledBeforeItsTokenInformationWasWritten) {
    test::CardBench bench("gemalto-cns-blank");
    tul::InitializeLibrary();
    // Pulled at the selection of EF 0002, once DF 1400 holds everything else.
    bench.card->InjectOn("00a4000002000200", sim::fault::Pull());
    const tul::Blob key = tul::hex2blob(kAdminKey);
    // The exception shows that the pull cut the write short and did not come after it.
    EXPECT_THROW(
        test::OpenCardOS<tul::GemCNSOS>()->Write_CNSProfile(
            key, key, tul::Blob(test::kUserPin), tul::Blob(test::kSoPin), tul::Blob("pulled"), tul::Blob("0001")),
        tul::Exception);
    // Back in the reader before a manager exists, so that the manager judges the half-written card
    // from its first reading.
    bench.reader->Reinsert();

    test::HeadlessManager manager;
    manager.Select(test::SimulatedReader::kName);
    EXPECT_TRUE(manager.IsEnabled(Command::CreateTokenProfile));
    // The same key as in the broken write, which may have set it on the card already.
    manager.user.profiles = {Typed(kAdminKey)};
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
    EXPECT_THAT(manager.user.textQuestion.caption, IsEmpty()) << "no token, so nothing to erase";
    EXPECT_EQ(manager.Params().at("Label"), "Jo's CNS card");
}

TEST(GemaltoCNS, KeepsCardAndStoredKeyAfterAKeyThatTheCardRefuses) {
    CnsBench bench("gemalto-cns");
    ASSERT_TRUE(tul::StoreCNSAdminKey(tul::hex2blob(kAdminKey)));
    bench.Reopen();
    const auto outline = bench.manager.Outline();

    // Two kinds of wrong key. The first is no hexadecimal text and is refused for its form; the
    // second has the right form, 32 digits for 16 bytes, and fails at the erasure.
    EXPECT_THAT(bench.Recreate({"not hexadecimal"}), ElementsAre("Error: Wrong Triple DES key"));
    EXPECT_THAT(bench.Recreate({std::string(32, '1')}), ElementsAre(kCannotErase));
    EXPECT_EQ(bench.manager.user.textQuestion.message, "Input hexadecimal the 3DES EXT-AUTH Key (BSO_ROOT_KAUT)");
    EXPECT_TRUE(bench.manager.user.textQuestion.masked);
    // No rows were recorded, so the command ended before the profile dialog, although Recreate had
    // queued an answer for it.
    EXPECT_THAT(bench.manager.user.profileRows, IsEmpty());
    EXPECT_EQ(tul::LoadCNSAdminKey(), tul::hex2blob(kAdminKey));
    EXPECT_THAT(bench.Recreate({}), IsEmpty()) << "no key, no erasure";
    bench.Reopen();
    EXPECT_EQ(bench.manager.Outline(), outline);

    // The right key erases the card, and is what the module finds.
    ASSERT_TRUE(tul::StoreCNSAdminKey(tul::Blob(16, 0x22)));
    EXPECT_THAT(bench.Recreate({kAdminKey}), IsEmpty());
    // Another value was stored just before the erasure, so this one can have come only from the
    // user's accepted answer.
    EXPECT_EQ(tul::LoadCNSAdminKey(), tul::hex2blob(kAdminKey));
    EXPECT_EQ(bench.manager.Params().at("Label"), "Jo's CNS card");
    EXPECT_THAT(bench.manager.Outline(), Not(IsEmpty()));
}

TEST(GemaltoCNS, DeletingAllObjectsKeepsKeys3And5WhichStillWorkAfterReopening) {
    CnsBench bench("gemalto-cns");
    {
        auto token = test::OpenToken<tul::GemCNSProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        // The generation needs the administration key besides the User PIN, so both are given
        // first.
        token->SetAdminKey(tul::hex2blob(kAdminKey));
        token->GenerateKeyPair(tul::GemCNSProfile::kDecryptionKey);
    }
    // The pair was made past the manager, whose session still knows the card without it.
    bench.reader->ResetByAnotherHandle();
    bench.Reopen();
    bench.manager.user.confirmations = {true};
    EXPECT_THAT(bench.manager.Run(Command::DeleteAll), ElementsAre(testing::HasSubstr("Delete all")));
    // The tree shows at once the key pairs that the card keeps.
    bench.ExpectTreeTrueToCard();
    bench.Reopen();

    auto token = test::OpenToken<tul::GemCNSProfile>();
    ASSERT_TRUE(token->HasBSOSignKey());
    ASSERT_TRUE(token->HasBSODecryptKey());
    // Keys 3 and 5 are not in this count, so zero means that no pair of the token's own survived
    // the deletion.
    EXPECT_EQ(token->CountOtherKeys(), 0u);
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        tul::IKey& key = token->GetTokenKey(i);
        key.SetParam(tul::KeyParam::Pin, tul::Blob(test::kUserPin));
        const auto publicKey = test::OpenSslKey::FromRsaPublicKey(key.GetBlobParam(tul::KeyParam::Modulus),
                                                                  key.GetBlobParam(tul::KeyParam::PublicKey));
        const tul::Blob message("kept");
        // Each key is proven by what it is for: key 5 deciphers what OpenSSL encrypted for its
        // public half, and key 3 signs what OpenSSL then verifies.
        if (key.GetParam(tul::KeyParam::KeyNumber) == tul::GemCNSProfile::kDecryptionKey) {
            EXPECT_EQ(tul::Algorithm(key, tul::AlgorithmMode::Decrypt).Process(publicKey.Encrypt(message)), message);
        } else {
            // The hash is set on a clone, so the token's own key keeps its parameters.
            const auto signer = key.Clone();
            signer->SetParam(tul::KeyParam::Hash, "SHA256");
            EXPECT_TRUE(publicKey.Verifies("SHA256", message,
                                           tul::Algorithm(*signer, tul::AlgorithmMode::Sign).Process(message)));
        }
    }
}

TEST(GemaltoCNS, OffersTheKeyPairsThatTheCardHasRoomForByWhatEachIsForAndGeneratesEachInItsPlace) {
    // A new profile, which has neither of the card maker's pairs.
    CnsBench bench("gemalto-cns-blank");
    EXPECT_THAT(bench.Recreate({}), IsEmpty());
    // Without the administration key that an erasure keeps, the roles are offered, and their generation writes nothing.
    bench.Reopen();
    // Equal bytes after the failed command show that nothing was written before the error came.
    const sim::Bytes unkeyed = bench.card->Snapshot();
    bench.manager.user.keyChoices = {{"RSA BSO_Kpri Sign", "1024"}};
    EXPECT_THAT(bench.manager.Run(Command::GenerateKeyPair), ElementsAre("Error: no administration key"));
    EXPECT_EQ(bench.card->Snapshot(), unkeyed);
    ASSERT_TRUE(tul::StoreCNSAdminKey(tul::hex2blob(kNewKey)));
    bench.Reopen();
    // Turns the table last shown to the user into lines such as "RSA Sign 1: 1024 1536", a name
    // followed by its sizes.
    const auto offered = [&] {
        std::vector<std::string> rows;
        for (const KeyAlgorithmChoice& row : bench.manager.user.keyTable) {
            std::string text = row.name + ':';
            for (const std::string& size : row.parameters) text += ' ' + size;
            rows.push_back(text);
        }
        return rows;
    };
    // The offered rows are those shown while this pair is being asked for, so they reflect the
    // pairs made by the steps before it and not this one.
    struct Step {
        const char* role;
        const char* bits;
        std::vector<std::string> offered;
    };
    // The rows go from four to one. Once the first step has made the card maker's signing pair,
    // its row is missing from the second step's table; once "RSA Sign 2" is taken, the single
    // place left for the token's own pairs is called plain "RSA Sign".
    const Step steps[] = {
        {"RSA BSO_Kpri Sign",
         "1024",
         {"RSA Sign 1: 1024 1536", "RSA Sign 2: 1024 1536", "RSA BSO_Kpri Sign: 1024", "RSA BSO_Kpri Decrypt: 1024"}},
        {"RSA Sign 2", "1536", {"RSA Sign 1: 1024 1536", "RSA Sign 2: 1024 1536", "RSA BSO_Kpri Decrypt: 1024"}},
        {"RSA BSO_Kpri Decrypt", "1024", {"RSA Sign: 1024 1536", "RSA BSO_Kpri Decrypt: 1024"}},
        {"RSA Sign", "1024", {"RSA Sign: 1024 1536"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.role);
        bench.Generate(step.role, step.bits);
        EXPECT_EQ(offered(), step.offered);
    }
    EXPECT_FALSE(bench.manager.IsEnabled(Command::GenerateKeyPair)) << "no room for another pair";

    // Each pair is where its role puts it: the card maker's in keys 3 and 5, under the names by which the card keeps
    // their containers; the token's own sign alone.
    auto token = test::OpenToken<tul::GemCNSProfile>();
    EXPECT_TRUE(token->HasBSOSignKey());
    EXPECT_TRUE(token->HasBSODecryptKey());
    EXPECT_EQ(token->CountOtherKeys(), 2u);
    // A multiset, so that two containers with the same name would still count as two.
    std::multiset<std::string> containers;
    for (const size_t index : token->FindEntries(tul::ProfileObjectType::Container)) {
        const tul::ContainerInfoRecord container = token->ReadContainerInfo(index);
        const tul::PrivateKeyInfoRecord key = token->ReadPrivateKeyInfo(container.keyIndex);
        // The way to the key number: the container names its private key's directory entry, and
        // valueRecord of that entry holds the number on the card.
        const uint32_t number = token->GetDirectoryEntry(container.keyIndex).valueRecord;
        SCOPED_TRACE(container.name);
        containers.insert(container.name);
        if (number == tul::GemCNSProfile::kSignatureKey) {
            EXPECT_EQ(container.name, "Signature Key Pair");
            EXPECT_EQ(key.label, "RSA BSO_Kpri Sign");
        } else if (number == tul::GemCNSProfile::kDecryptionKey) {
            EXPECT_EQ(container.name, "Decryt Key Pair");
            EXPECT_EQ(key.label, "RSA BSO_Kpri Decrypt");
        } else {
            EXPECT_EQ(key.attributes.GetBoolAttribute(CKA_SIGN), true);
            EXPECT_EQ(key.attributes.GetBoolAttribute(CKA_DECRYPT), false);
        }
    }
    EXPECT_EQ(containers.size(), 4u);
    // With four containers in all, the other two must have names of their own.
    EXPECT_EQ(containers.count("Signature Key Pair") + containers.count("Decryt Key Pair"), 2u);
}

TEST(GemaltoCNS, KeepsTheCardMakersKeyThatTheTokenDoesNotListAndTellsWhyNoPairIsMadeThere) {
    CnsBench bench("gemalto-cns");
    ASSERT_TRUE(tul::StoreCNSAdminKey(tul::hex2blob(kAdminKey)));
    {
        // The directory without the entries of key 3, as another program may leave it.
        auto token = test::OpenToken<tul::GemCNSProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        for (const size_t index : token->FindEntries(tul::ProfileObjectType::PrivateKey)) {
            if (token->GetDirectoryEntry(index).valueRecord == tul::GemCNSProfile::kSignatureKey) {
                // GetPublicKeyRecNr starts from the private key's entry, so the public one is
                // cleared while that entry is still there. Just the listing goes; the key itself
                // stays on the card, which is what the refusal below rests on.
                token->SetDirectoryEntry(token->GetPublicKeyRecNr(index), {});
                token->SetDirectoryEntry(index, {});
            }
        }
    }
    bench.reader->ResetByAnotherHandle();
    bench.Reopen();
    // Taken after the reopening, so that the comparison covers the refused generation alone.
    const sim::Bytes held = bench.card->Snapshot();
    bench.manager.user.keyChoices = {{"RSA BSO_Kpri Sign", "1024"}};
    EXPECT_THAT(bench.manager.Run(Command::GenerateKeyPair),
                ElementsAre("Error: The card holds this key pair already."));
    EXPECT_EQ(bench.card->Snapshot(), held) << "the key is written over";
}

TEST(TarnCNS, IsErasedButNotWrittenAnew) {
    CnsBench bench("tarn-cns");
    EXPECT_THAT(bench.manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_EQ(bench.manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), "Gemalto CNS Profile");
    // The message comes from the writing, which follows the erasure; the erasure is not taken back
    // when it fails.
    EXPECT_THAT(bench.Recreate({kAdminKey}),
                ElementsAre("Error: Cannot create Profile\n(wrong token or token absent?)"));
    // Erased all the same.
    const auto cardOS = test::OpenAnyCardOS();
    tul::CNSAppletCommands commands(cardOS->GetCardAccess(), tul::cns_applet::Tarn);
    commands.SelectApplet();
    // The record file is looked for inside the applet, which is why the applet is selected first.
    // That the file can't be selected is the sign of the erasure.
    EXPECT_THROW(commands.SelectRecordFile(), tul::SmartcardException);
}

}  // namespace
}  // namespace manager
