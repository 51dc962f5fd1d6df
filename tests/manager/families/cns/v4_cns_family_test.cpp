/*
 * Runs manager commands on simulated CardOS V4 cards and compares what the tree and menus show,
 * what the token objects say, and what a freshly opened library token reads from the card. Many
 * tests start from CnsCard, which has the manager write the profile on a blank chip; others use
 * prepared cards or the library's own writer. Answers of the user are queued in manager.user, and
 * card errors are injected, before the command that should meet them. A command acts on the
 * selected node, so the tests select again after steps that may rebuild the tree. Changes made
 * past the manager are seen after a Reopen, which also logs the user in.
 */
#include <fstream>

#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/tokens/cns/v4_cns_keys.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "manager/certificates/certificate.h"
#include "manager/families/cns/v4_cns.h"
#include "manager/families/cns/v4_cns_nodes.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/card_faults.h"
#include "tests/support/command.h"
#include "tests/support/pkcs12_file.h"

// The Italian CNS layout on CardOS V4 in the manager: the card's own authentication key with EF.C_Carta beside the zr
// records, as our writer makes the card, and the read-only Siemens layout.

namespace manager {
namespace {

using test::Messages;
using test::OpenSslKey;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Typed into the dialog when the profile is made. The same digits are needed later to close the
// profile and to erase the card, so the tests share this constant.
constexpr char kCardPin[] = "0123456789";

// Gives each test a card of its own with the profile on it. Tests of the state without login have
// to run Logout first, because the constructor ends with a login.
struct CnsCard : test::TokenBench {
    /// A blank CardOS V4 chip that the manager gives the CNS profile.
    CnsCard() : TokenBench("cardos-v4") {
        manager.Select(test::SimulatedReader::kName);
        manager.user.profiles = {[](ProfileEntries& entries) {
            const std::string so(test::kSoPin), user(test::kUserPin);
            entries.Set(ProfileField::Profile, kCnsProfile).Set(ProfileField::CardPin, kCardPin);
            entries.Set(ProfileField::SOPin, so).Set(ProfileField::SOPinConfirm, so);
            entries.Set(ProfileField::UserPin, user).Set(ProfileField::UserPinConfirm, user);
            entries.Set(ProfileField::SerialNumber, "0042").Set(ProfileField::Label, "Jo's CNS card");
        }};
        // EXPECT and not ASSERT, since GoogleTest's fatal assertions can't stand in a constructor.
        // A failed write is reported here and the test still runs on.
        EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
        Reopen();
    }

    // Goes through the selected node, so something that belongs to the card must be selected. The
    // cast to a reference throws std::bad_cast if the token is of another class, instead of
    // handing out null. The tests call this anew after a Reopen rather than keep the reference.
    V4CNSzrToken& Token() { return dynamic_cast<V4CNSzrToken&>(*manager.Tree().GetSelectedObject()->GetToken()); }
    KeyPair& SystemPair() { return Token().GetSystemContainer()->GetPairs().front(); }
    // The reader is selected first because SystemPair asks the selected node for its token.
    // ASSERT_NE leaves only this helper when it fails, so the calling test goes on with the reader
    // still selected.
    void SelectSystemKey() {
        manager.Select(test::SimulatedReader::kName);
        ASSERT_NE(SystemPair().privateKey, nullptr);
        manager.Tree().SelectItem(*SystemPair().privateKey);
    }
    /// The modulus of the public half in EF 3F01, read anew.
    static tul::Blob CardsModulus() {
        const tul::BERCoder key =
            tul::BERCoder::Decode(test::OpenToken<tul::V4CNSProfile>()->ReadAuthenticationPublicKey());
        // The decoded key holds the modulus first and the exponent second. Both pass through
        // OpenSSL, so that the result has the same form as Number("n") of the key it is compared
        // with.
        return OpenSslKey::FromRsaPublicKey(key[0].getValue(), key[1].getValue()).Number("n");
    }
    // Opens a token of its own on each call, so the bytes come from the card and not from what the
    // manager holds. The whole file is returned: a certificate shorter than the file has zeros
    // behind it, and comparisons must allow for them.
    tul::Blob CardCertificate() {
        return test::OpenToken<tul::V4CNSProfile>()->ReadFile(tul::FindCNSFile("EF.C_Carta"));
    }
    // Takes the user's way: select the key's node, choose a PKCS#12 file, run the command. The
    // result is the list of messages shown, which the tests compare in order. Other answers, such
    // as those to the registration offer, have to be queued by the caller.
    Messages ImportIntoAuthenticationKey(const OpenSslKey& key, const tul::Blob& certificate) {
        SelectSystemKey();
        manager.user.files = {test::WritePkcs12File(sandbox, key.PrivateKeyInfo(), certificate)};
        return manager.Run(Command::ImportAuthenticationKey);
    }
    /// A certificate of the key with a comment of that many bytes. Its serial number is fixed, so that the size of two
    /// of them differs by that of their comments alone.
    tul::Blob CertificateWithComment(const OpenSslKey& key, size_t comment) {
        // The stream is a temporary that is closed at the end of this statement, so the whole key
        // is on disk before openssl starts.
        std::ofstream(sandbox.Path("key.der"), std::ios::binary)
            .write(reinterpret_cast<const char*>(key.PrivateKeyInfo().data()),
                   static_cast<std::streamsize>(key.PrivateKeyInfo().size()));
        // The comment goes into the certificate as an extension, so its length steers the size of
        // the result. The files have fixed names in the sandbox and are written over by the next
        // call.
        test::OutputOf("cd " + sandbox.Path() + " && openssl req -new -x509 -keyform DER -key key.der -subj /CN=Long " +
                       "-set_serial 1 -addext nsComment=" + std::string(comment, 'a') + " -outform DER -out long.der");
        std::ifstream file(sandbox.Path("long.der"), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return tul::Blob(bytes);
    }
};

TEST(V4CNS, ShowsTheCardsOwnKeyBesideTheRecords) {
    CnsCard card;
    EXPECT_EQ(card.Token().GetProfileName(), "V4CNSProfile");
    card.manager.Select(test::SimulatedReader::kName);
    EXPECT_EQ(card.manager.Params().at("Profile"), "CNS profile");
    EXPECT_EQ(card.manager.Params().at("Maximum User PIN Length"), "8");
    EXPECT_EQ(card.manager.Params().at("Minimum User PIN Length"), "4");
    EXPECT_EQ(card.manager.Params().at("Maximum SO PIN Length"), "8");
    EXPECT_EQ(card.manager.Params().at("Minimum SO PIN Length"), "6");
    // A node for each file of the tree but EF.C_Carta, which is the key's; the manager gives this card no DF D000.
    size_t files = 0;
    // Data objects of the records are of other classes and are passed over; the cast picks the
    // nodes that stand for files of the card's tree.
    for (const auto& data : card.Token().GetDataObjects()) {
        if (!dynamic_cast<V4CNSzrSystemData*>(data.get())) continue;
        ++files;
        EXPECT_NE(data->GetLabel(), "EF.C_Carta");
    }
    EXPECT_EQ(files, 10u);
    EXPECT_THAT(card.manager.Outline(), testing::Contains("BSO_Kpri"));
    EXPECT_FALSE(card.Token().IsProfileClosed());

    std::vector<std::string> rows;
    for (const Param& param : card.Token().GetParams()) {
        // Rows without a value are left out, so the list below fixes what this card does tell, and
        // in which order it is shown.
        if (!param.value.empty()) rows.push_back(param.name);
    }
    EXPECT_THAT(rows,
                ElementsAre("Label", "Profile", "Serial Number", "Maximum User PIN Length", "Minimum User PIN Length",
                            "Maximum SO PIN Length", "Minimum SO PIN Length", "Free Card Memory (in Bytes)"));
}

TEST(V4CNS, TheTokenOffersNoneOfTheRecordsWholesaleCommands) {
    CnsCard card;
    card.manager.Select(test::SimulatedReader::kName);
    // Key pairs of the records come from PKCS#12 files or the card's authentication key; the card is emptied by a
    // new profile.
    for (const Command command : {Command::GenerateKeyPair, Command::DeleteAll}) {
        EXPECT_FALSE(card.manager.IsEnabled(command)) << static_cast<int>(command);
    }
    for (const Command command : {Command::ImportCertificate, Command::UpdateData, Command::CreateTokenProfile,
                                  Command::ChangeUserPin, Command::Manual}) {
        EXPECT_TRUE(card.manager.IsEnabled(command)) << static_cast<int>(command);
    }
    // The import of a certificate and the update of data are the logged-in user's.
    card.manager.Run(Command::Logout);
    card.manager.Select(test::SimulatedReader::kName);
    for (const Command command : {Command::ImportCertificate, Command::UpdateData}) {
        EXPECT_FALSE(card.manager.IsEnabled(command)) << static_cast<int>(command);
    }
    // A new profile needs no login: the erasure asks for the card PIN on its own.
    EXPECT_TRUE(card.manager.IsEnabled(Command::CreateTokenProfile));
}

TEST(V4CNS, NamesTheSystemContainerAndItsKeyAfterTheirOwnSettings) {
    CnsCard card;
    card.sandbox.Set("BSO_Kpri_CSP", "Carta container");
    card.sandbox.Set("BSO_Kpri", "Carta key");
    // The names are set before this, so that the nodes built by the new reading find them.
    card.Reopen();
    EXPECT_EQ(card.Token().GetSystemContainer()->GetLabel(), "Carta container");
    card.SelectSystemKey();
    EXPECT_EQ(card.SystemPair().privateKey->GetLabel(), "Carta key");
}

TEST(V4CNS, HandsOutNoKeyFromTheSystemNodeWhileTheCardHasNone) {
    CnsCard card;
    card.SelectSystemKey();
    ASSERT_FALSE(card.Token().HasAuthenticationKey());
    // The node stands in the tree even when the card has no key, so that a key can be generated or
    // imported from it. Code that wants the key itself must therefore expect null here.
    EXPECT_EQ(card.SystemPair().privateKey->GetTokenKey(), nullptr);

    const OpenSslKey own = OpenSslKey::Rsa(1024);
    {
        // Writes the key past the manager. The block ends the library's token before the manager
        // reads the card again.
        auto token = test::OpenToken<tul::V4CNSProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        token->UpdateAuthenticationKeyPair(own.Number("n"), own.Number("d"), own.Number("e"));
    }
    // The manager's token has read the card without the key; this reading lets it find the new
    // one.
    card.Reopen();
    card.SelectSystemKey();
    EXPECT_NE(card.SystemPair().privateKey->GetTokenKey(), nullptr);
}

TEST(V4CNS, GeneratesTheAuthenticationKeyWhichOpenSslVerifies) {
    CnsCard card;
    // A card that has its key does not offer the generation, so there would be nothing to test.
    if (card.Token().HasAuthenticationKey()) GTEST_SKIP() << "our writer gives the card a key";
    card.SelectSystemKey();
    EXPECT_TRUE(card.manager.IsEnabled(Command::GenerateAuthenticationKey));
    // A generation that the card refuses says so, and leaves the command to be run again.
    card.card->InjectOn("0046", sim::fault::Reply(sim::Hex("6581")));
    EXPECT_THAT(card.manager.Run(Command::GenerateAuthenticationKey), ElementsAre(testing::StartsWith("Error: ")));
    // Selected again before each look at the commands, since the run before may have replaced the
    // nodes.
    card.SelectSystemKey();
    EXPECT_TRUE(card.manager.IsEnabled(Command::GenerateAuthenticationKey));
    EXPECT_THAT(card.manager.Run(Command::GenerateAuthenticationKey),
                ElementsAre("Info: The Key Pair was successfully generated."));
    card.SelectSystemKey();
    EXPECT_FALSE(card.manager.IsEnabled(Command::GenerateAuthenticationKey)) << "the card has a key now";
    ASSERT_NE(card.SystemPair().publicKey, nullptr);
}

TEST(V4CNS, GeneratesNoKeyOverTheCardsOwnWhileTheCardFailsItsPresenceTest) {
    CnsCard card;
    ASSERT_FALSE(card.Token().HasAuthenticationKey()) << "our writer makes the card without the key";
    const OpenSslKey own = OpenSslKey::Rsa(1024);
    {
        auto token = test::OpenToken<tul::V4CNSProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        token->UpdateAuthenticationKeyPair(own.Number("n"), own.Number("d"), own.Number("e"));
    }
    // Another program has given the card its key since the token was read, and the card now fails the read of EF
    // 3F01: the token offers to generate the key, on what it read before.
    card.card->InjectOn("00b2010400", sim::fault::Status(0x6F00), sim::Card::kForever);
    // The manager has not been reopened since the key was written, so its token still believes
    // that the card has none.
    card.SelectSystemKey();
    ASSERT_TRUE(card.manager.IsEnabled(Command::GenerateAuthenticationKey));
    EXPECT_THAT(card.manager.Run(Command::GenerateAuthenticationKey), ElementsAre(testing::StartsWith("Error: ")));
    // Cleared before the comparison, as CardsModulus has to read the same EF 3F01 that fails until
    // now.
    card.card->ClearFaults();
    EXPECT_EQ(card.CardsModulus(), own.Number("n"));

    // A card that answers says that it has the key; what that takes is the presence test.
    card.card->ForgetCommands();
    // False means that no key was generated. The log was emptied just before, so the commands
    // counted next are those with which the card was asked for its key.
    EXPECT_FALSE(card.Token().GenerateAuthenticationKeyPair());
    const size_t presenceTest = card.card->Commands().size();
    // With fewer than two commands the loops below would hardly break the test at different
    // places.
    ASSERT_GE(presenceTest, 2u);
    for (const auto& [name, fault] : test::CardFaults()) {
        // Each fault is tried at each command of the presence test. Were there two commands, a
        // fault would strike first at number 0 and then at number 1, and neither may lead to a
        // generation over the existing key.
        for (size_t command = 0; command < presenceTest; ++command) {
            SCOPED_TRACE(std::string(name) + " at command " + std::to_string(command));
            card.Reopen();
            // Comes after the Reopen, because the commands are counted from here: number 0 is then
            // the first one of the presence test and not one of the opening.
            card.card->InjectAfter(command, fault);
            EXPECT_FALSE(card.Token().GenerateAuthenticationKeyPair());
            card.card->ClearFaults();
            // A fault may have taken the card out of the reader, so it goes back in before the
            // modulus is read.
            card.reader->Reinsert();
            EXPECT_EQ(card.CardsModulus(), own.Number("n"));
        }
    }
}

TEST(V4CNS, AWriteOfTheAuthenticationKeyThatTheCardRefusesLeavesTheTokenSayingWhatTheCardHolds) {
    // The card deletes EF 3F01 first: refused at its creation, an import leaves no key; a generation refused after
    // the card has made the key leaves the new one.
    struct Case {
        const char* name;
        bool keyBefore;
        std::string_view refused;
        Command command;
    };
    const OpenSslKey imported = OpenSslKey::Rsa(1024);
    // The import starts with a key and is refused at 00e0, the creation of the file. The
    // generation starts without one and is refused at a PUT DATA that follows the making of the
    // key. The two cases thus end the opposite way from how they began.
    for (const Case& row : {Case{"import", true, "00e0", Command::ImportAuthenticationKey},
                            Case{"generation", false, "00da016e", Command::GenerateAuthenticationKey}}) {
        SCOPED_TRACE(row.name);
        CnsCard card;
        if (row.keyBefore) {
            auto token = test::OpenToken<tul::V4CNSProfile>();
            token->VerifyUserPin(tul::Blob(test::kUserPin));
            token->UpdateAuthenticationKeyPair(imported.Number("n"), imported.Number("d"), imported.Number("e"));
        }
        // Needed for the import row, whose key was written past the manager; without it the
        // assertion below would see a token that knows no key.
        card.Reopen();
        ASSERT_EQ(card.Token().HasAuthenticationKey(), row.keyBefore);
        card.SelectSystemKey();
        if (row.command == Command::ImportAuthenticationKey) {
            card.manager.user.files = {
                test::WritePkcs12File(card.sandbox, imported.PrivateKeyInfo(), imported.Certificate("Imported"))};
        }
        card.card->InjectOn(row.refused, sim::fault::Status(0x6F00));
        // Contains, as an import may show other messages beside the error.
        EXPECT_THAT(card.manager.Run(row.command), testing::Contains(testing::StartsWith("Error: ")));
        // What the tree says about the key: whether its generation is offered, and whether there
        // is a node for the public half. It is taken once from the token as the failed command
        // left it and once after a new reading.
        const auto state = [&] {
            card.SelectSystemKey();
            return std::pair{card.manager.IsEnabled(Command::GenerateAuthenticationKey),
                             card.SystemPair().publicKey != nullptr};
        };
        const auto shown = state();
        // The second half of the pair is the public key node. For the import keyBefore is true,
        // the file is gone and the node must be missing; for the generation keyBefore is false,
        // the key was made and the node must be there.
        EXPECT_EQ(shown.second, !row.keyBefore) << "the public key node";
        card.Reopen();
        // This is the point of the test: a token that kept its old idea of the card would differ
        // from what the new reading shows.
        EXPECT_EQ(shown, state()) << "the token differs from the card read anew";
    }
}

TEST(V4CNS, GeneratesNoKeyOverOneThatTheCardFailsToShowAfterAFailedImport) {
    // Refused at the private modulus, an import leaves the new public half in EF 3F01 and the old private key beside
    // it. Asked again while the card fails the read of that file, the token takes it for no key and offers the
    // generation, which the card's own word must stop, whether it still fails or answers again.
    CnsCard card;
    const OpenSslKey own = OpenSslKey::Rsa(1024), imported = OpenSslKey::Rsa(1024);
    {
        auto token = test::OpenToken<tul::V4CNSProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        token->UpdateAuthenticationKeyPair(own.Number("n"), own.Number("d"), own.Number("e"));
    }
    // Lets the manager see the key that was written past it, before the import replaces half of
    // it.
    card.Reopen();
    card.SelectSystemKey();
    card.manager.user.files = {
        test::WritePkcs12File(card.sandbox, imported.PrivateKeyInfo(), imported.Certificate("Imported"))};
    // The two faults work together. This one acts once and stops the import at the private
    // modulus; the next one lasts until ClearFaults and keeps the token from seeing the public
    // half that the import has already written.
    card.card->InjectOn("00da016e", sim::fault::Status(0x6F00));
    card.card->InjectOn("00b2010400", sim::fault::Status(0x6F00), sim::Card::kForever);
    EXPECT_THAT(card.manager.Run(Command::ImportAuthenticationKey),
                testing::Contains("Error: PUT DATA_OCI:  BSO_KpriMod"));
    card.SelectSystemKey();
    ASSERT_TRUE(card.manager.IsEnabled(Command::GenerateAuthenticationKey));
    // Called on the token itself and twice, first while the read still fails and then with the
    // card answering again. Neither call may generate a key.
    EXPECT_FALSE(card.Token().GenerateAuthenticationKeyPair());
    card.card->ClearFaults();
    EXPECT_FALSE(card.Token().GenerateAuthenticationKeyPair());
    // The text belongs to the second call: the card answered, and the answer was that it has a
    // key.
    EXPECT_EQ(card.Token().GetErrorText(), "key exists already.");
    // The modulus is that of the imported key and not of the first one, since the public half went
    // in before the refusal.
    EXPECT_EQ(card.CardsModulus(), imported.Number("n"));
}

TEST(V4CNS, ImportsAPkcs12FileIntoTheAuthenticationKeyAndKeepsEFCCartaFromATooLongCertificate) {
    CnsCard card;
    const OpenSslKey key = OpenSslKey::Rsa(1024), second = OpenSslKey::Rsa(1024);
    // A file of two pairs: the first goes into the authentication key, the second nowhere.
    const auto readPfx = [&](const OpenSslKey& pair, const char* name) {
        const std::string path = test::WritePkcs12File(card.sandbox, pair.PrivateKeyInfo(), pair.Certificate(name),
                                                       "-passout pass: -keypbe NONE -certpbe NONE -nomac");
        std::ifstream file(path, std::ios::binary);
        return tul::BERCoder::Decode(tul::Blob(std::string(std::istreambuf_iterator<char>(file), {})));
    };
    tul::BERCoder both = readPfx(key, "Authentication");
    // The path follows the PKCS#12 structure: element 1 of the file is its authSafe, element 1 of
    // that is the wrapped content, and element 0 inside is the octet string. Its value is itself
    // an encoded list, the one that holds the bags, so it is decoded once more.
    tul::BERCoder safes = tul::BERCoder::Decode(both[1][1][0].getValue());
    for (const tul::BERCoder& safe : tul::BERCoder::Decode(readPfx(second, "Second")[1][1][0].getValue())) {
        // Appended behind the parts of the first pair. The order matters, since the import takes
        // the first pair.
        safes.append(safe);
    }
    // The longer list replaces the value of the octet string; the lengths around it are made anew
    // when the whole file is exported.
    both[1][1][0].setValue(safes.Export());
    card.SelectSystemKey();
    card.manager.user.files = {card.sandbox.Write("both.p12", tul::AsText(both.Export()))};
    EXPECT_THAT(card.manager.Run(Command::ImportAuthenticationKey),
                ElementsAre(HasSubstr(test::kRegistrationOffer), "Info: The Key Pair was successfully imported."));
    // No private key among the records: the first pair went into the card's own key, which is kept
    // outside them, and the second was not stored as a record either.
    EXPECT_THAT(test::OpenToken<tul::V4CNSProfile>()->FindEntries(tul::ProfileObjectType::PrivateKey), IsEmpty());
    const tul::Blob stored = card.CardCertificate();
    EXPECT_EQ(stored.size(), 2048u) << "zero-filled to the file's size";
    EXPECT_EQ(OpenSslKey::FromCertificate(stored).Number("n"), key.Number("n"));

    // OpenSSL verifies what the card key signs.
    card.SelectSystemKey();
    ::manager::SignatureCheck check;
    // Runs in place of the key test's dialog. The result is kept in check, which is captured by
    // reference and must outlive the command.
    card.manager.user.privateKeyTest = [&](PrivateKeyTest& test) { check = test.SignVerify(tul::Blob("text"), 0); };
    EXPECT_THAT(card.manager.Run(Command::CheckPrivateKey), IsEmpty());
    // Verified with the key from which the file was made, so the card signs with the very private
    // half that was imported.
    EXPECT_TRUE(key.Verifies("SHA1", tul::Blob("text"), check.signature));

    // A certificate longer than the file, and a key of another size, change neither key nor file.
    const OpenSslKey other = OpenSslKey::Rsa(1024);
    // The comment alone is 2100 bytes, more than the 2048 of the file, whatever the rest of the
    // certificate needs. The size is judged before anything is written, or the new key would be
    // left without its certificate.
    EXPECT_THAT(card.ImportIntoAuthenticationKey(other, card.CertificateWithComment(other, 2100)),
                ElementsAre("Error: Can't write certificate, not enough memory in certificate file."));
    const OpenSslKey large = OpenSslKey::Rsa(2048);
    EXPECT_THAT(card.ImportIntoAuthenticationKey(large, large.Certificate("Large")),
                ElementsAre("Error: Invalid keysize. There're only 1024 bit size allowed."));
    const OpenSslKey ec = OpenSslKey::Ec();
    EXPECT_THAT(card.ImportIntoAuthenticationKey(ec, ec.Certificate("EC")), ElementsAre("Error: Unknown algorithmus!"));
    EXPECT_EQ(card.CardCertificate(), stored);

    // A certificate that the card refuses after the key.
    for (const char* update : {"00d6", "0cd6"}) card.card->InjectOn(update, sim::fault::Reply(sim::Hex("6581")));
    // Both forms of UPDATE BINARY now fail, the plain 00d6 and 0cd6 under secure messaging. The
    // key goes in by other commands, so the refusal meets the certificate, which is written after
    // it.
    const OpenSslKey refused = OpenSslKey::Rsa(1024);
    EXPECT_THAT(card.ImportIntoAuthenticationKey(refused, refused.Certificate("Refused")),
                ElementsAre("Error: Error occured while importing certificate."));
    ASSERT_NE(card.SystemPair().publicKey, nullptr);
    std::string shownModulus;
    // The import ended with an error, yet the key on the card has changed. The node is therefore
    // searched for its modulus row, to see that the tree followed the card.
    for (const Param& param : card.SystemPair().publicKey->GetParams()) {
        if (param.name == "Modulo") shownModulus = param.value;
    }
    // A substring is enough, since the card's number may begin with zeros that OpenSSL leaves out.
    EXPECT_THAT(shownModulus, HasSubstr(tul::blob2hex(refused.Number("n")))) << "the tree shows the new key";
    auto token = test::OpenToken<tul::V4CNSProfile>();
    const tul::BERCoder written = tul::BERCoder::Decode(token->ReadAuthenticationPublicKey());
    EXPECT_EQ(OpenSslKey::FromRsaPublicKey(written[0].getValue(), written[1].getValue()).Number("n"),
              refused.Number("n"))
        << "the key went in first";
    EXPECT_EQ(token->ReadAuthenticationPublicKey(),
              test::OpenToken<tul::V4CNSProfile>()->ReadAuthenticationPublicKey());
    // The file still holds the certificate of the first import, beside a key that is now another
    // one: a refused certificate does not bring the old key back.
    EXPECT_EQ(OpenSslKey::FromCertificate(card.CardCertificate()).Number("n"), key.Number("n"));
}

TEST(V4CNS, SaysSoWhenThePkcs12FileForTheAuthenticationKeyIsMissing) {
    CnsCard card;
    card.SelectSystemKey();
    // Path only makes the name, where Write would make the file, so the command is given a file
    // that is not there.
    card.manager.user.files = {card.sandbox.Path("missing.pfx")};
    EXPECT_THAT(card.manager.Run(Command::ImportAuthenticationKey), ElementsAre("Error: File doesn't exists."));
}

TEST(V4CNS, AsksTheCardForAMissingAuthenticationKeyOnEveryFourthCallOnly) {
    CnsCard card;
    ASSERT_FALSE(card.Token().HasAuthenticationKey()) << "our writer makes the card without the key";
    // Tells how many times the card was read for its key during that many calls. Usable just while
    // the card has no key, because each call is expected to say so.
    const auto asked = [&](int calls) {
        const size_t before = card.card->CountCommands("00b2010400");
        for (int call = 0; call < calls; ++call) EXPECT_FALSE(card.Token().HasAuthenticationKey());
        return card.card->CountCommands("00b2010400") - before;
    };
    // Wherever the count of all tokens stands.
    EXPECT_EQ(asked(4), 1u);
    // One call in four asks the card, so any eight in a row hold two that do, wherever the count
    // begins. The three between answer from what the token knows, which means that a key written
    // by another program may be noticed some calls late.
    EXPECT_EQ(asked(8), 2u);
    ASSERT_TRUE(card.Token().GenerateAuthenticationKeyPair());
    EXPECT_EQ(asked(0), 0u);
    // Counted by hand here, as the helper above expects the answer false and the token now has its
    // key.
    const size_t before = card.card->CountCommands("00b2010400");
    for (int call = 0; call < 8; ++call) EXPECT_TRUE(card.Token().HasAuthenticationKey());
    EXPECT_EQ(card.card->CountCommands("00b2010400"), before) << "a key once seen is not asked for again";
}

// The library's reading and the manager's token each ask the card whether it holds its authentication key: a card that
// fails that question may hold the key, and shows its error rather than a tree without the key's public half.
TEST(V4CNS, ShowsTheFailureOfACardAtItsPresenceTestWhileTheTokenIsReadAndTheKeyWhenOpenedAgain) {
    const test::CardBench bench("cardos-v4-cns");
    std::vector<std::string> whole;
    std::vector<std::string> sent;
    {
        // The first run meets no fault and sets the measure: the outline of a whole reading, and
        // the commands it took in their order.
        test::HeadlessManager manager;
        bench.card->ForgetCommands();
        ASSERT_THAT(manager.Expand(), IsEmpty());
        whole = manager.Outline();
        // Copied while the manager still lives, so that the list holds the commands of the reading
        // and not those of its end.
        sent = bench.card->Commands();
    }
    ASSERT_THAT(whole, testing::Contains("  BSO_Kpri")) << "the public half, shown before the login";
    for (const test::Failure& failure : test::Failures()) {
        for (size_t command = 0; command < sent.size(); ++command) {
            // The recorded list serves to find the places of the question, and a fault is tried at
            // those alone. This works as long as a new manager sends the same commands in the same
            // order.
            if (sent[command] != "00b2010400") continue;
            SCOPED_TRACE(std::string(failure.name) + " at command " + std::to_string(command));
            bench.ExpectWholeOrTheFailureShown(failure, command, whole);
        }
    }
}

TEST(V4CNS, PlacesTheCertificateOfTheAuthenticationKeyInEFCCartaUnlessTheProfileIsClosed) {
    CnsCard card;
    // The key that the card had before is shown, and then replaced.
    const OpenSslKey old = OpenSslKey::Rsa(1024);
    // The answer to the registration offer, which follows a successful import; it has nothing to
    // do with the write itself.
    card.manager.user.confirmations = {false};
    EXPECT_THAT(card.ImportIntoAuthenticationKey(old, old.Certificate("Old")), testing::Contains(HasSubstr("Info")));
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    card.manager.user.confirmations = {false};
    EXPECT_THAT(card.ImportIntoAuthenticationKey(key, key.Certificate("First")),
                ElementsAre(HasSubstr(test::kRegistrationOffer), "Info: The Key Pair was successfully imported."));
    // The whole file with its padding, so its length is also the room that the card has for a
    // certificate. The sizes below are derived from it.
    const tul::Blob first = card.CardCertificate();

    // The certificate file of the same key replaces the one in EF.C_Carta, after asking.
    const tul::Blob renewed = key.Certificate("Renewed");
    card.manager.Select("Certificates");
    // One answer is enough: when the replacement is declined, no offer to register the certificate
    // follows.
    card.manager.user.confirmations = {false};
    EXPECT_THAT(card.ImportCertificate(renewed), ElementsAre(HasSubstr(test::kReplacementQuestion)));
    EXPECT_EQ(card.CardCertificate(), first);
    // Two questions come now, in this order: yes to the replacement, no to the registration.
    card.manager.user.confirmations = {true, false};
    EXPECT_THAT(card.ImportCertificate(renewed),
                ElementsAre(HasSubstr(test::kReplacementQuestion), HasSubstr(test::kRegistrationOffer)));
    tul::Blob expected = renewed;
    // The card returns the file in its full size, so the expected bytes are filled with zeros to
    // the same length.
    expected.resize(first.size());
    EXPECT_EQ(card.CardCertificate(), expected);
    ASSERT_NE(card.SystemPair().certificate, nullptr);
    // The node shows what was read from the file, padding included, and not the bytes that the
    // user gave.
    EXPECT_EQ(card.SystemPair().certificate->GetValue(), expected);
    EXPECT_THAT(card.Token().GetCertificates(), IsEmpty()) << "no certificate of its own beside the key";

    // A key of another algorithm is not the card's.
    const sim::Bytes state = card.card->Snapshot();
    const OpenSslKey ec = OpenSslKey::Ec();
    EXPECT_THAT(card.ImportCertificate(ec.Certificate("EC")), ElementsAre("Error: Not supported algorithm"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both card images.
    EXPECT_TRUE(card.card->Snapshot() == state);

    // The file takes a certificate of its own size, and not one byte more.
    const auto ofSize = [&](size_t size) {
        const tul::Blob sample = card.CertificateWithComment(key, 1500);
        return card.CertificateWithComment(key, 1500 + size - sample.size());
    };
    const tul::Blob whole = ofSize(first.size());
    // Checks the helper itself, as the next two steps mean nothing unless the size is exact.
    ASSERT_EQ(whole.size(), first.size());
    card.manager.user.confirmations = {true, false};
    EXPECT_THAT(card.ImportCertificate(whole),
                ElementsAre(HasSubstr(test::kReplacementQuestion), HasSubstr(test::kRegistrationOffer)));
    EXPECT_EQ(card.CardCertificate(), whole);
    card.manager.user.confirmations = {true, false};
    // The size is judged after the question, so the replacement must be confirmed here too. The
    // second answer stays unused, because no registration is offered after the error.
    EXPECT_THAT(card.ImportCertificate(ofSize(first.size() + 1)),
                ElementsAre(HasSubstr(test::kReplacementQuestion),
                            "Error: Can't write certificate, not enough memory in certificate file."));
    EXPECT_EQ(card.CardCertificate(), whole);
    expected = whole;

    // A write that the card refuses leaves the file as it was, and the user hears of it.
    for (const char* update : {"00d6", "0cd6"}) card.card->InjectOn(update, sim::fault::Reply(sim::Hex("6581")));
    // Both forms of the file's update are set to fail. The first answer lets the replacement
    // begin, so that the refusal comes from the card and not from the user.
    card.manager.user.confirmations = {true, false};
    EXPECT_THAT(card.ImportCertificate(key.Certificate("Refused")),
                ElementsAre(HasSubstr(test::kReplacementQuestion), testing::StartsWith("Error: ")));
    // One of the two faults may not have been used and would otherwise strike at a later step.
    card.card->ClearFaults();
    EXPECT_EQ(card.CardCertificate(), expected);

    // Once the profile is closed the file stays as it is.
    test::OpenCardOS<tul::CardOS_V4>()->Close_CNSProfile(tul::Blob(kCardPin));
    // The profile was closed past the manager, which learns of it from this reading.
    card.Reopen();
    card.manager.Select("Certificates");
    // The message is the only one shown: on a closed profile the replacement is not even asked
    // about.
    EXPECT_THAT(card.ImportCertificate(key.Certificate("Late")),
                ElementsAre("Confirm: Can't import certificate to the authentication pair, \nbecause of token is "
                            "closed."));
    EXPECT_EQ(card.CardCertificate(), expected);
}

TEST(V4CNS, AClosedProfileOffersNeitherGenerationNorImportOfTheAuthenticationKey) {
    CnsCard card;
    card.SelectSystemKey();
    EXPECT_TRUE(card.manager.IsEnabled(Command::ImportAuthenticationKey));
    // The card PIN that made the profile is its administration PIN.
    test::OpenCardOS<tul::CardOS_V4>()->Close_CNSProfile(tul::Blob(kCardPin));
    card.Reopen();
    EXPECT_TRUE(card.Token().IsProfileClosed());
    card.SelectSystemKey();
    EXPECT_FALSE(card.manager.IsEnabled(Command::GenerateAuthenticationKey));
    EXPECT_FALSE(card.manager.IsEnabled(Command::ImportAuthenticationKey));
    // Closing takes away the writing commands and leaves the test of the key, which depends on
    // whether there is a key to test.
    EXPECT_TRUE(card.manager.IsEnabled(Command::CheckPrivateKey) == card.Token().HasAuthenticationKey());
}

TEST(V4CNS, ReadsTheNetworkKeyFilesOfAClosedProfileOnlyAfterLogin) {
    // Our library's writer gives the card the NETLINK tree in DF D000 and an empty admin PIN.
    test::TokenBench bench("cardos-v4");
    test::OpenCardOS<tul::CardOS_V4>()->Install_CNSProfile({}, {}, tul::Blob(test::kSoPin), tul::Blob(test::kUserPin),
                                                           {}, 1, 1, 0, 1, 3);
    // The card was written past the manager, so it is put in again before the manager reads it.
    bench.reader->Reinsert();
    bench.Reopen();
    bench.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(bench.manager.Run(Command::Logout), IsEmpty());
    // While the profile is open, anyone reads them.
    bench.manager.Select({"Data", "EF.NKPP"});
    // The row is present when the node could read its file and missing when it could not, so its
    // count serves as the answer throughout this test.
    EXPECT_EQ(bench.manager.Params().count("Value (Hexadecimal)"), 1u);

    // Closed with the same empty admin PIN with which the writer made the profile.
    test::OpenCardOS<tul::CardOS_V4>()->Close_CNSProfile({});
    bench.reader->Reinsert();
    bench.Reopen();
    auto& token = dynamic_cast<V4CNSzrToken&>(*bench.manager.Tree().GetSelectedObject()->GetToken());
    ASSERT_TRUE(token.IsProfileClosed());
    bench.manager.Select(test::SimulatedReader::kName);
    // The Reopen above has logged in, and the first pass of the loop is the one without login.
    EXPECT_THAT(bench.manager.Run(Command::Logout), IsEmpty());
    // Whether the node reads the file without login, and whether it offers an update before and after the login.
    struct Row {
        const char* file;
        bool readWithoutLogin;
        bool updateWithoutLogin;
        bool updateAfterLogin;
    };
    const Row rows[] = {
        {"EF.GDO", true, false, false},  {"EF_Root_InstFile", true, true, true},   {"EF_CardStatus", true, false, true},
        {"EF.DIR", true, false, false},  {"EF.NKCF", true, false, false},          {"EF.NKAF", true, false, true},
        {"EF.NKEF", true, false, true},  {"EF.NKAP", false, false, true},          {"EF.NKEP", false, false, true},
        {"EF.NKPP", false, false, true}, {"EF.Memoria_Residua", true, true, true},
    };
    // The pass without login must come first, since the Reopen at the start of the second one logs
    // in. Take EF.NKAP with false, false, true: before the login it shows no value and offers no
    // update, after it both are there.
    for (const bool loggedIn : {false, true}) {
        if (loggedIn) bench.Reopen();
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.file) + (loggedIn ? " after login" : ""));
            // Forgotten right before the selection, so that the log holds just what showing this
            // node sends to the card.
            bench.card->ForgetCommands();
            bench.manager.Select({"Data", row.file});
            // A file that waits for the login is not even asked for.
            const bool read = loggedIn || row.readWithoutLogin;
            EXPECT_EQ(bench.manager.Params().count("Value (Hexadecimal)"), read ? 1u : 0u);
            EXPECT_EQ(bench.card->Commands().empty(), !read);
            EXPECT_EQ(bench.manager.IsEnabled(Command::UpdateData),
                      loggedIn ? row.updateAfterLogin : row.updateWithoutLogin);
        }
    }
}

TEST(V4CNS, WritesTheFilesThatSecureMessagingGuardsWithoutLoginAndShowsWhatTheCardHolds) {
    CnsCard card;
    card.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(card.manager.Run(Command::Logout), IsEmpty());
    card.manager.Select({"Data", "EF.Memoria_Residua"});
    const std::string old = card.manager.Params().at("Value (Hexadecimal)");
    // Four digits are two bytes: one to be written over below and at least one behind it that must
    // stay.
    ASSERT_GE(old.size(), 4u);
    EXPECT_EQ(card.manager.Params().at("Application"), "Carta Regionale dei Servizi - CRS - CNS");

    EXPECT_THAT(card.Update("EF.Memoria_Residua", tul::Blob("A")), IsEmpty());
    // The file keeps its size, and the node shows all of it.
    EXPECT_EQ(card.manager.Params().at("Value (Hexadecimal)"), "41" + old.substr(2));

    // A write that the card refuses leaves the file as it was.
    card.card->InjectOn("0cd6", sim::fault::Reply(sim::Hex("6982")));
    EXPECT_THAT(card.Update("EF.Memoria_Residua", tul::Blob("C")), ElementsAre("Error: Invalid system data object."));
    // Read anew, so that the value comes from the card and not from what the node held. The login
    // that comes with it is what the next lines need, where a file is updated by the logged-in
    // user.
    card.Reopen();
    card.manager.Select({"Data", "EF.Memoria_Residua"});
    EXPECT_EQ(card.manager.Params().at("Value (Hexadecimal)"), "41" + old.substr(2));
    // Others need the login.
    card.manager.Select({"Data", "EF.Dati_Personali"});
    EXPECT_TRUE(card.manager.IsEnabled(Command::UpdateData));
    card.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(card.manager.Run(Command::Logout), IsEmpty());
    // Without login, the files that the card lets anyone write.
    const std::pair<const char*, bool> withoutLogin[] = {
        {"EF.GDO", false},
        {"EF_Root_InstFile", true},
        {"EF_CardStatus", false},
        {"EF.Dati_Processore", false},
        {"EF.ID_Carta", false},
        {"EF.Dati_Personali", false},
        {"EF.Dati_Personali_aggiuntivi", false},
        {"EF.Memoria_Residua", true},
        {"EF.Servizi Istallati", true},
        {"EF.INST FILE", true},
    };
    // Four of the ten files take an update without login. The Logout above has to stand before
    // this loop.
    for (const auto& [file, enabled] : withoutLogin) {
        card.manager.Select({"Data", file});
        EXPECT_EQ(card.manager.IsEnabled(Command::UpdateData), enabled) << file;
    }
}

TEST(V4CNS, WritesADataObjectWithItsLabelApplicationAndPrivateFlagAlone) {
    CnsCard card;
    EXPECT_THAT(card.CreateData("note", tul::Blob("text"), false), IsEmpty());
    auto token = test::OpenToken<tul::V4CNSProfile>();
    const std::vector<size_t> entries = token->FindEntries(tul::ProfileObjectType::Data);
    ASSERT_EQ(entries.size(), 1u);
    const tul::DataInfoRecord info = token->ReadDataInfo(entries.front());
    EXPECT_EQ(info.label, "note");
    // The flag is stored even when it is false, as one byte of zero, so a reader finds it in
    // either case.
    EXPECT_EQ(info.attributes.GetAttribute(CKA_PRIVATE), tul::Blob(1, 0));
    // No length is recorded beside the value, so the value read back must have the right size
    // without it.
    EXPECT_FALSE(info.attributes.Has(CKA_VALUE_LEN));
    EXPECT_EQ(token->ReadData(entries.front()), tul::Blob("text"));

    // Without login, a public value is exported and a private one is not.
    EXPECT_THAT(card.CreateData("secret", tul::Blob("hidden"), true), IsEmpty());
    card.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(card.manager.Run(Command::Logout), IsEmpty());
    for (const auto& [label, exported] : {std::pair{"note", true}, std::pair{"secret", false}}) {
        card.manager.Select({"Data", label});
        EXPECT_EQ(card.manager.IsEnabled(Command::ExportDataValue), exported) << label;
    }
}

TEST(V4CNS, ImportsAPairUnderOneFreshNameAndACertificateOfNoKeyUnderItsSubjectAndSerialNumber) {
    CnsCard card;
    // Returns the indexes of the free directory entries, read by a new token on each call.
    // Comparing whole lists also notices an entry that was taken while another was freed.
    const auto free = [] { return test::OpenToken<tul::V4CNSProfile>()->FindEntries(tul::ProfileObjectType::Free); };
    const std::vector<size_t> freeBefore = free();
    EXPECT_THAT(card.ImportPair(OpenSslKey::Ec(), "Curve"), ElementsAre(testing::StartsWith("Error: ")));
    EXPECT_EQ(free(), freeBefore) << "an EC key writes nothing";
    card.ImportPair(OpenSslKey::Rsa(1024), "Record");
    const tul::Blob loose = OpenSslKey::Rsa(1024).Certificate("Loose");
    card.ImportCertificate(loose);

    auto token = test::OpenToken<tul::V4CNSProfile>();
    const std::vector<size_t> containers = token->FindEntries(tul::ProfileObjectType::Container);
    const std::vector<size_t> publicKeys = token->FindEntries(tul::ProfileObjectType::PublicKey);
    const std::vector<size_t> certificates = token->FindEntries(tul::ProfileObjectType::Certificate);
    ASSERT_EQ(containers.size(), 1u);
    ASSERT_EQ(publicKeys.size(), 1u);
    // One belongs to the pair and one stands alone; which comes first is not taken for granted.
    ASSERT_EQ(certificates.size(), 2u);
    const tul::ContainerInfoRecord container = token->ReadContainerInfo(containers.front());
    const std::string name = container.name;
    // The name is made anew for each import, so the test can fix its length, that of a UUID, but
    // not its text.
    EXPECT_EQ(name.size(), tul::createUUID().size());
    // The private and the public record are both reduced to their common base, so that one loop
    // checks the label and the id they must share.
    for (const tul::KeyInfoRecord& info : {tul::KeyInfoRecord(token->ReadPrivateKeyInfo(container.keyIndex)),
                                           tul::KeyInfoRecord(token->ReadPublicKeyInfo(publicKeys.front()))}) {
        EXPECT_EQ(info.label, name);
        EXPECT_EQ(info.id, tul::Blob(name));
    }
    const tul::CertificateInfoRecord ofPair = token->ReadCertificateInfo(container.certificateIndex);
    // The container's name follows the words directly, without a space.
    EXPECT_EQ(ofPair.label, "user certificate" + name);
    EXPECT_EQ(ofPair.id, tul::Blob(name));

    // The container names the certificate of its pair, so the other one of the two is the loose
    // one.
    const size_t looseIndex =
        certificates.front() == container.certificateIndex ? certificates.back() : certificates.front();
    const tul::CertificateInfoRecord alone = token->ReadCertificateInfo(looseIndex);
    const zrCert decoded(loose);
    EXPECT_THAT(alone.label, HasSubstr("Loose"));
    EXPECT_EQ(alone.label, decoded.GetSubjectText());
    EXPECT_EQ(alone.id, tul::Blob(decoded.GetSerialNumberText(16)));

    // The key that the session holds signs and deciphers.
    tul::zrProfile& session = *card.Token().GetProfile();
    bool found = false;
    for (size_t at = 0; at < session.GetTokenKeyCount(); ++at) {
        tul::IKey& key = session.GetTokenKey(at);
        // The session's keys are not in the order of the directory, so the right one is found by
        // its directory index. The parameter is signed, hence the cast.
        if (key.GetParam(tul::KeyParam::DirectoryIndex) != static_cast<int32_t>(container.keyIndex)) continue;
        found = true;
        EXPECT_EQ(key.GetParam(tul::KeyParam::Usage), tul::key_usage::Sign | tul::key_usage::Decrypt);
    }
    EXPECT_TRUE(found);
}

TEST(V4CNS, ShowsAPairOfTheRecordsWithThePublicValuesItsEntryNamesAndTheUsageOnlyWithASize) {
    CnsCard card;
    const OpenSslKey pair = OpenSslKey::Rsa(1024);
    card.ImportPair(pair, "Record");
    // Read anew and not logged in, so that the token has not read the key's public half yet.
    card.manager.Select(test::SimulatedReader::kName);
    ASSERT_THAT(card.manager.Run(Command::OpenToken), IsEmpty());
    // A separate token finds the container and the manager's own session reads its record, which
    // names the entry of the private key. The two agree because both work on the same card.
    const size_t index =
        card.Token()
            .GetProfile()
            ->ReadContainerInfo(
                test::OpenToken<tul::V4CNSProfile>()->FindEntries(tul::ProfileObjectType::Container).front())
            .keyIndex;
    auto* key = dynamic_cast<tul::V4CNSKey*>(card.Token().FindCardKey(index));
    ASSERT_NE(key, nullptr);
    // Copies the rows into a map while the temporary node is still alive. operator[] on the result
    // gives an empty text for a missing row, and so the checks for absence use count.
    const auto rowsOf = [](Inspectable&& node) {
        std::map<std::string, std::string> rows;
        for (const Param& row : node.GetParams()) rows[row.name] = row.value;
        return rows;
    };

    // A card that fails the read of the public half tells no size, and the key shows the rows of its record alone.
    card.card->InjectOn("", sim::fault::Status(0x6F00), sim::Card::kForever);
    std::map<std::string, std::string> rows = rowsOf(V4CNSzrPrivateKey(card.Token(), index));
    card.card->ClearFaults();
    EXPECT_EQ(rows.size(), 3u);
    // The usage goes missing together with the size: neither is shown unless the public half could
    // be read.
    EXPECT_EQ(rows.count("Key usage") + rows.count("Key size"), 0u);
    EXPECT_EQ(rows["Key type"], "RSA");
    // A new node over the same token shows both rows again, so the failed read was not remembered
    // as an answer.
    rows = rowsOf(V4CNSzrPrivateKey(card.Token(), index));
    EXPECT_EQ(rows["Key usage"], "Sign and Decrypt");
    EXPECT_EQ(rows["Key size"], "1024 bits");

    // The values of the public key are those that the card stores, not what the token holds in its key.
    ASSERT_NE(key->GetPublicKey(), nullptr);
    key->GetPublicKey()->SetParam(tul::KeyParam::Modulus, OpenSslKey::Rsa(1024).SignedNumber("n"));
    rows = rowsOf(V4CNSzrPublicKey(card.Token(), index));
    // As the card encodes the numbers, which may begin with zeros.
    const auto number = [](std::string hex) {
        // Takes leading zeros off by whole bytes: the number of zero digits is rounded down to an
        // even one. In "0001ab" there are three, so two go and "01ab" is left. For a text of zeros
        // alone the search gives npos, which min brings down to the length.
        return hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size()) & ~size_t{1});
    };
    EXPECT_EQ(number(rows["Modulo"]), tul::blob2hex(pair.Number("n")));
    EXPECT_EQ(number(rows["Public exponent"]), tul::blob2hex(pair.Number("e")));
}

TEST(V4CNS, NamesAGivenSecretKeyAfterItsCipherAndAGeneratedOneAfterItsSizeAndAFreshName) {
    CnsCard card;
    card.manager.Select("Secret Keys");
    card.manager.user.secretKeys = {{"TripleDES", tul::Blob(std::string(24, 'k'))},
                                    {"DES", tul::hex2blob("0123456789abcdef")}};
    EXPECT_THAT(card.manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    EXPECT_THAT(card.manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    // The sizes are in bits here and in bytes in the records: 128 becomes 16 and 64 becomes 8. The
    // given keys above have 24 and 8 bytes.
    card.manager.user.keyChoices = {{"TripleDES", "128"}, {"DES", "64"}};
    EXPECT_THAT(card.manager.RunFromContextMenu(Command::GenerateSecretKey), IsEmpty());
    EXPECT_THAT(card.manager.RunFromContextMenu(Command::GenerateSecretKey), IsEmpty());

    auto token = test::OpenToken<tul::V4CNSProfile>();
    const std::vector<size_t> entries = token->FindEntries(tul::ProfileObjectType::SecretKey);
    ASSERT_EQ(entries.size(), 4u);
    struct Row {
        std::string label, cipher;
        uint32_t bytes;
    };
    const std::vector<Row> rows = {
        {"TripleDES", "TripleDES", 24}, {"DES", "DES", 8}, {"TripleDES key", "TripleDES", 16}, {"DES key", "DES", 8}};
    for (size_t at = 0; at < rows.size(); ++at) {
        const tul::BlockCipherKeyInfoRecord info = token->ReadBlockCipherKeyInfo(entries[at]);
        SCOPED_TRACE(rows[at].label);
        EXPECT_EQ(info.cipherName, rows[at].cipher);
        EXPECT_EQ(info.keyLength, rows[at].bytes);
        // Rows 0 and 1 are the stored keys, whose label is the cipher's name and no more. Rows 2
        // and 3 are the generated ones, where a fresh UUID follows the text, so just the beginning
        // and the length can be compared.
        if (at < 2) {
            EXPECT_EQ(info.label, rows[at].label);
        } else {
            // The fresh name follows at once.
            ASSERT_EQ(info.label.size(), rows[at].label.size() + tul::createUUID().size());
            EXPECT_EQ(info.label.substr(0, rows[at].label.size()), rows[at].label);
        }
    }
}

TEST(V4CNS, ChangesTheLocalPinWhenItIsChosenAndTheGlobalOneOtherwise) {
    CnsCard card;
    // The first is the signature PIN that the card has from the writing of the profile. It differs
    // from the user PIN, so the checks below can tell which of the two a change has reached.
    const tul::Blob signaturePin("75296048"), newPin("24681357");
    card.manager.Select(test::SimulatedReader::kName);
    card.manager.user.pinChanges = {{.oldPin = signaturePin, .newPin = newPin, .isLocalPinChosen = true}};
    EXPECT_THAT(card.manager.Run(Command::ChangeUserPin),
                ElementsAre("Info: The local PIN has been changed successfully."));
    // The dialog must have been told that there are two PINs, or the user could not have chosen
    // the local one.
    EXPECT_EQ(card.manager.user.pinChangeRequest.choice, PinChoice::GlobalOrLocal);
    auto token = test::OpenToken<tul::V4CNSProfile>();
    EXPECT_NO_THROW(token->VerifySignaturePin(newPin));
    // Checked beside the new local PIN: a change that reached both would be missed by the first
    // check alone.
    EXPECT_NO_THROW(token->VerifyUserPin(tul::Blob(test::kUserPin))) << "the global PIN is as it was";

    // isLocalPinChosen is left out, and so the global PIN is the one to change.
    card.manager.user.pinChanges = {{.oldPin = tul::Blob(test::kUserPin), .newPin = newPin}};
    EXPECT_THAT(card.manager.Run(Command::ChangeUserPin), ElementsAre("Info: The PIN has been changed successfully."));
    token = test::OpenToken<tul::V4CNSProfile>();
    EXPECT_NO_THROW(token->VerifyUserPin(newPin));

    // The local SO PIN is the one that unblocks the local PIN.
    const tul::Blob signaturePuk("4967025836"), newPuk("9753108642"), unblocked("13572468");
    card.manager.user.pinChanges = {{.oldPin = signaturePuk, .newPin = newPuk, .isLocalPinChosen = true}};
    EXPECT_THAT(card.manager.Run(Command::ChangeSOPin),
                ElementsAre("Info: The local PIN has been changed successfully."));
    EXPECT_NO_THROW(test::OpenToken<tul::V4CNSProfile>()->VerifySecondPin(newPuk));
    // For unlocking, oldPin is the unblocking PIN and newPin the value that the local PIN gets. It
    // uses the value set just before, so this also shows that the change took effect.
    card.manager.user.pinChanges = {{.oldPin = newPuk, .newPin = unblocked, .isLocalPinChosen = true}};
    EXPECT_THAT(card.manager.Run(Command::UnlockUserPin),
                ElementsAre("Info: The local PIN has been unlocked successfully."));
    EXPECT_NO_THROW(test::OpenToken<tul::V4CNSProfile>()->VerifySignaturePin(unblocked));
}

// Compares the commands of a menu in their order and in full, and looks at nothing else in its
// entries. With the empty description gMock makes the failure text from the matcher's own name.
MATCHER_P(EntriesAre, commands, "") {
    std::vector<Command> shown;
    shown.reserve(arg.size());
    for (const MenuEntry& entry : arg) shown.push_back(entry.command);
    return shown == commands;
}

TEST(V4CNS, ShowsTheRecordsUnderTheirNamesWithTheMenusOfTheCNSNodes) {
    CnsCard card;
    const auto node = [&] { return card.manager.Tree().GetSelectedObject(); };
    // Looks up the tree's item for a node and calls the handler that a click would reach. Nodes
    // under fresh names can be reached this way without knowing their text.
    const auto select = [&](const tzObject& shown) {
        card.manager.Tree().OnSelChanged(*card.manager.Tree().FindItem(shown));
    };
    card.ImportPair(OpenSslKey::Rsa(1024), "Record");
    // The container has a fresh name, so its text is taken from the tree, where it stands last
    // under the reader.
    const std::string container = card.manager.FirstReader().children.back()->text;
    card.manager.Select(container);
    auto* shown = dynamic_cast<ContainerNode*>(node());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(container, tul::AsText(shown->GetName())) << "the name alone";
    EXPECT_THAT(node()->GetPopupMenu(), EntriesAre(std::vector{Command::SetDefaultContainer, Command::Delete}));
    EXPECT_EQ(node()->GetPopupMenu(), node()->GetTokenMenu());

    const KeyPair& pair = shown->GetPairs().front();
    ASSERT_NE(pair.privateKey, nullptr);
    ASSERT_NE(pair.publicKey, nullptr);
    select(*pair.publicKey);
    EXPECT_EQ(card.manager.SelectedText(), card.manager.Params().at("Label"));
    EXPECT_THAT(node()->GetPopupMenu(), IsEmpty());
    EXPECT_THAT(node()->GetTokenMenu(), IsEmpty());
    select(*pair.privateKey);
    EXPECT_EQ(card.manager.SelectedText(), card.manager.Params().at("Label"));
    EXPECT_THAT(node()->GetPopupMenu(),
                EntriesAre(std::vector{Command::RequestCertificate, Command::CreateSelfSignedCertificate,
                                       Command::CheckPrivateKey}));

    card.manager.Select("Secret Keys");
    card.manager.user.secretKeys = {{"TripleDES", tul::Blob(std::string(24, 'k'))}};
    EXPECT_THAT(card.manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    select(*card.Token().GetSecretKeys().back());
    EXPECT_EQ(card.manager.SelectedText(), card.manager.Params().at("Label"));
    EXPECT_THAT(node()->GetPopupMenu(), EntriesAre(std::vector{Command::Delete, Command::CheckSecretKey}));
    EXPECT_EQ(card.manager.Params().at("Algorithm"), "TripleDES");
    // The stored key has 24 bytes, and 24 times 8 is 192.
    EXPECT_EQ(card.manager.Params().at("Key size"), "192 bits");

    // The certificate of a container is registered, not deleted; one of no key is deleted from either menu.
    card.ImportCertificate(OpenSslKey::Rsa(1024).Certificate("Loose"));
    const auto commands = [](const Menu& menu) {
        std::vector<Command> shown;
        for (const MenuEntry& entry : menu) shown.push_back(entry.command);
        return shown;
    };
    // This and the next two helpers look the node up on each call, because the commands in between
    // may rebuild the nodes and leave a kept pointer dangling.
    const auto inContainer = [&] { return card.Token().GetContainers().back()->GetPairs().front().certificate.get(); };
    const auto loose = [&] { return card.Token().GetCertificates().back().get(); };
    select(*inContainer());
    // The certificate of a pair carries the container's name as its ID, which ties the two
    // together.
    EXPECT_EQ(card.manager.Params().at("ID"), container);
    EXPECT_THAT(commands(node()->GetPopupMenu()), testing::AllOf(testing::Contains(Command::RegisterCertificate),
                                                                 testing::Not(testing::Contains(Command::Delete))));
    EXPECT_THAT(node()->GetTokenMenu(), IsEmpty());
    select(*loose());
    EXPECT_THAT(commands(node()->GetPopupMenu()),
                testing::AllOf(testing::Contains(Command::Delete),
                               testing::Not(testing::Contains(Command::RegisterCertificate))));
    EXPECT_THAT(node()->GetTokenMenu(), EntriesAre(std::vector{Command::Delete}));
    // A container becomes the default one once.
    const auto record = [&] { return card.Token().GetContainers().back().get(); };
    // Written as a relation, since the import may or may not have made this container the default
    // one.
    EXPECT_EQ(record()->IsCommandEnabled(Command::SetDefaultContainer), !record()->IsDefault());
    card.manager.Select(container);
    card.manager.Run(Command::SetDefaultContainer);
    EXPECT_TRUE(record()->IsDefault());
    EXPECT_FALSE(record()->IsCommandEnabled(Command::SetDefaultContainer));
    // The pass with the login goes first, as the second one logs out and nothing here logs in
    // again.
    for (const bool loggedIn : {true, false}) {
        SCOPED_TRACE(loggedIn);
        if (!loggedIn) {
            EXPECT_THAT(card.manager.Run(Command::Logout), IsEmpty());
        }
        EXPECT_EQ(record()->IsCommandEnabled(Command::Delete), loggedIn);
        EXPECT_EQ(inContainer()->IsCommandEnabled(Command::RegisterCertificate), loggedIn);
        EXPECT_FALSE(loose()->IsCommandEnabled(Command::RegisterCertificate));
        EXPECT_EQ(loose()->IsCommandEnabled(Command::Delete), loggedIn);
    }
}

TEST(V4CNS, ChangesPinsOnAnyPinPadOfTheReaderWhateverTheSettings) {
    using enum PinEntryMode;
    using Pad = sim::PinPad::Mode;
    // Without a pad the PIN is typed on the screen; with either kind of pad it is entered there.
    const struct {
        std::optional<Pad> pad;
        PinEntryMode change;
    } cases[] = {{std::nullopt, Numeric}, {Pad::Direct, PinPad}, {Pad::StartFinish, PinPad}};
    const test::Sandbox sandbox;
    const std::shared_ptr<sim::Card> card = test::PrepareCard(test::FindCardKind("cardos-v4-cns"), sandbox.Path());
    // The settings stay the same for the three readers. USE_PINPAD is 0 and two rows still expect
    // the pad, so it is the reader that decides.
    sandbox.Set("PIN_TYPE", "1");
    sandbox.Set("USE_PINPAD", "0");
    for (const auto& row : cases) {
        // Each case gets its own reader, while the one card goes from reader to reader. The
        // manager is declared after the reader and is therefore gone before it.
        const auto reader =
            row.pad ? std::make_unique<test::SimulatedReader>(*row.pad) : std::make_unique<test::SimulatedReader>();
        reader->Insert(test::SimulatedReader::kName, card);
        test::HeadlessManager manager;
        manager.Expand();
        for (const Command command : {Command::ChangeSOPin, Command::ChangeUserPin, Command::UnlockUserPin}) {
            // No PINs are queued and the messages are not looked at: the test is about the way of
            // entry that the dialog was asked for.
            manager.Run(command);
            EXPECT_EQ(manager.user.pinChangeRequest.mode, row.change) << &row - cases << " " << int(command);
        }
    }
}

TEST(V4CNS, AKeyOfTheRecordsSignsWithTheLocalPinAndAWrongOneCostsOnlyItsTry) {
    CnsCard card;
    card.ImportPair(OpenSslKey::Rsa(1024), "Record");
    // Goes through the reader's node first, since Token needs a selection that belongs to the
    // card, and then takes the private key of the last container, which is the imported pair.
    const auto selectKey = [&] {
        card.manager.Select(test::SimulatedReader::kName);
        card.manager.Tree().SelectItem(*card.Token().GetContainers().back()->GetPairs().front().privateKey);
    };
    card.manager.user.pins = {"75296048"};
    ::manager::SignatureCheck check;
    card.manager.user.privateKeyTest = [&](PrivateKeyTest& test) { check = test.SignVerify(tul::Blob("text"), 0); };
    selectKey();
    EXPECT_THAT(card.manager.Run(Command::CheckPrivateKey), IsEmpty());
    EXPECT_TRUE(check.verified);
    EXPECT_EQ(card.manager.user.pinRequest.limits.minimum, 4u) << "the user PIN's limits";
    EXPECT_EQ(card.manager.user.pinRequest.limits.maximum, 8u);
    card.manager.user.privateKeyTest = nullptr;
    // The queue of PINs is empty by now, as the check above took the single one. The next run
    // therefore shows that the PIN is asked for again and was not kept.
    selectKey();
    EXPECT_THAT(card.manager.Run(Command::CheckPrivateKey), ElementsAre("Error: PIN required"));

    selectKey();
    card.manager.user.pins = {"11111111"};
    // The last byte of the VERIFY header says which PIN is meant: 81 is the signature PIN and 10
    // the user PIN. The counts are taken first, so the differences belong to the one run below.
    const size_t signaturePins = card.card->CountCommands("00200081");
    const size_t userPins = card.card->CountCommands("00200010");
    EXPECT_THAT(card.manager.Run(Command::CheckPrivateKey), ElementsAre(HasSubstr("wrong PIN")));
    EXPECT_EQ(card.card->CountCommands("00200081"), signaturePins + 1);
    // A wrong signature PIN tried as the user PIN as well would use up one of that PIN's tries.
    EXPECT_EQ(card.card->CountCommands("00200010"), userPins) << "the user PIN is not tried";
}

TEST(V4CNS, ASecretKeyOfTheRecordsIsCheckedWithTheLoginsPinAlone) {
    CnsCard card;
    card.manager.Select("Secret Keys");
    card.manager.user.secretKeys = {{"TripleDES", tul::Blob(std::string(24, 'k'))}};
    ASSERT_THAT(card.manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    card.manager.Tree().SelectItem(*card.Token().GetSecretKeys().back());
    bool tested = false;
    card.manager.user.secretKeyTest = [&](tul::IKey& /*key*/) { tested = true; };
    // No PIN is queued either, so a question for the local one would end the check with an error,
    // as it does for a private key.
    const size_t signaturePins = card.card->CountCommands("00200081");
    EXPECT_THAT(card.manager.Run(Command::CheckSecretKey), IsEmpty()) << "no local PIN is asked for";
    EXPECT_TRUE(tested);
    EXPECT_EQ(card.card->CountCommands("00200081"), signaturePins);
}

TEST(V4CNS, SetsTheCardsOwnKeysOfSecureMessagingToAValueOfTheirSize) {
    CnsCard card;
    // Each of the card's own keys of secure messaging and authentication.
    for (const char* key : {"BSO_SM_Root_Kc", "BSO_Kia", "BSO_Kic"}) {
        card.manager.Select({"Secret Keys", key});
        EXPECT_TRUE(card.manager.IsEnabled(Command::SetSecretKey)) << key;
    }
    card.manager.Select({"Secret Keys", "BSO_SM_Root_Ka"});
    EXPECT_TRUE(card.manager.IsEnabled(Command::SetSecretKey));
    const std::string size = card.manager.Params().at("Key size");
    // stoul reads the number in front and stops at the unit. With "128 bits" this gives 16 bytes,
    // so the first value tried below has 8 and is refused for its size, and the second has 16.
    const size_t bytes = std::stoul(size) / 8;
    card.manager.user.secretKeys = {{"TripleDES", tul::Blob(bytes / 2, 0x11)}};
    EXPECT_THAT(card.manager.RunFromContextMenu(Command::SetSecretKey), ElementsAre("Error: Invalid keysize."));
    card.manager.user.secretKeys = {{"TripleDES", tul::Blob(bytes, 0x11)}};
    EXPECT_THAT(card.manager.RunFromContextMenu(Command::SetSecretKey), IsEmpty());
    // Secure messaging goes on, with the fresh keys that each write sets first.
    EXPECT_THAT(card.Update("EF.Memoria_Residua", tul::Blob("B")), IsEmpty());

    card.manager.Select("Secret Keys");
    card.manager.user.secretKeys = {{"TripleDES", tul::Blob(std::string(24, 'k'))}};
    ASSERT_THAT(card.manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    card.manager.Tree().SelectItem(*card.Token().GetSecretKeys().back());
    // The same menu command depends on the kind of key: those of the card itself take a new value,
    // one stored as a record does not.
    EXPECT_FALSE(card.manager.IsEnabled(Command::SetSecretKey)) << "a key of the records keeps its value";
}

TEST(V4CNS, OffersToSetOnlyTheKeysOfSecureMessagingAndNotThePlainKeysOfTheNetworkFiles) {
    // Our library's writer gives the card the NETLINK tree in DF D000, with its plain keys.
    test::TokenBench bench("cardos-v4");
    test::OpenCardOS<tul::CardOS_V4>()->Install_CNSProfile({}, {}, tul::Blob(test::kSoPin), tul::Blob(test::kUserPin),
                                                           {}, 1, 1, 0, 1, 3);
    bench.reader->Reinsert();
    bench.Reopen();
    // Two keys that guard secure messaging and three plain ones of the network files; all are
    // listed as secret keys, so the command must tell them apart.
    const std::pair<const char*, bool> rows[] = {
        {"BSO_SM_Root_Ka", true},  {"BSO_Kic", true},         {"BSO_NKAF_KEY_W", false},
        {"BSO_NKAP_KEY_R", false}, {"BSO_NKPP_KEY_W", false},
    };
    for (const auto& [key, settable] : rows) {
        bench.manager.Select({"Secret Keys", key});
        EXPECT_EQ(bench.manager.IsEnabled(Command::SetSecretKey), settable) << key;
    }
}

TEST(V4CNS, ErasingBringsTheCardBackToManufacturing) {
    CnsCard card;
    card.manager.Select(test::SimulatedReader::kName);
    // The answer to the question that guards the erasure: the card PIN with which the profile was
    // made.
    card.manager.user.texts = {kCardPin};
    card.manager.user.profiles = {};  // The dialog is cancelled: the card stays blank.
    EXPECT_THAT(card.manager.Run(Command::CreateTokenProfile), IsEmpty());
    // Asked through plain CardOS, which needs no profile on the card. The phase shows that the
    // erasure went through although no new profile followed.
    EXPECT_EQ(test::OpenCardOS<tul::CardOS>()->CheckPhase(), tul::CardOSLifeCycle::Manufacturing);
}

// The token is made from the token information of the records: without them the opening says why it makes none.
TEST(V4CNS, TheCardWhoseVendorApplicationHoldsNoRecordFilesOpensNoTokenWithAMessage) {
    test::TokenBench bench("cardos-v4-cns-norecords");
    bench.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(bench.manager.Run(Command::OpenToken), ElementsAre("Error: no token info."));
    const auto* selected = bench.manager.Tree().GetSelectedObject();
    // Having nothing selected and having a node without a token both mean that no token was
    // opened.
    EXPECT_TRUE(selected == nullptr || selected->GetToken() == nullptr);
    EXPECT_THAT(bench.manager.Outline(), ElementsAre("Token not present."));
}

TEST(V4CNS, TheSiemensCardListsAndRefusesEveryWriteWithAMessage) {
    test::TokenBench bench("cns-siemens");
    bench.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(bench.manager.Run(Command::OpenToken), IsEmpty());
    EXPECT_EQ(bench.manager.Tree().GetSelectedObject()->GetToken()->GetProfileName(), "V4CNSProfile");
    EXPECT_FALSE(bench.manager.IsEnabled(Command::CreateTokenProfile));
    EXPECT_THAT(bench.manager.Outline(), testing::Contains(HasSubstr("BSO_Kpri")));
    // The login may offer to register certificates, and Each accepts nothing but such offers. It
    // also accepts an empty list, so a login without messages passes.
    EXPECT_THAT(bench.manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));

    // Taken after the login, so that the last comparison covers the refused writes alone.
    const sim::Bytes state = bench.card->Snapshot();
    EXPECT_THAT(bench.CreateData("note", tul::Blob("text")), ElementsAre(HasSubstr("function not supported")));
    EXPECT_THAT(bench.ImportPair(OpenSslKey::Rsa(1024), "Other"), ElementsAre(HasSubstr("function not supported")));
    auto& token = dynamic_cast<V4CNSzrToken&>(*bench.manager.Tree().GetSelectedObject()->GetToken());
    bench.manager.Select(test::SimulatedReader::kName);
    bench.manager.Tree().SelectItem(*token.GetSystemContainer()->GetPairs().front().privateKey);
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    bench.manager.user.files = {test::WritePkcs12File(bench.sandbox, key.PrivateKeyInfo(), key.Certificate("x"))};
    // That there is a message is enough here; its text is not fixed, and the comparison below
    // shows that the card did not change.
    EXPECT_THAT(bench.manager.Run(Command::ImportAuthenticationKey), testing::Not(IsEmpty()));
    EXPECT_TRUE(bench.card->Snapshot() == state);
}

TEST(V4CNS, TheSiemensCardTakesTheWritesOfItsFilesToTheCardWhichRulesOnEach) {
    test::TokenBench bench("cns-siemens");
    bench.manager.Select(test::SimulatedReader::kName);
    EXPECT_THAT(bench.manager.Run(Command::OpenToken), IsEmpty());
    // The card keeps its keys of secure messaging to itself: it refuses the fresh ones.
    for (const char* file : {"EF_Root_InstFile", "EF.Memoria_Residua"}) {
        SCOPED_TRACE(file);
        bench.card->ForgetCommands();
        EXPECT_THAT(bench.Update(file, tul::Blob("A")), ElementsAre("Error: Invalid system data object."));
        // One PUT DATA for each attempt: the first fresh key is refused and the update ends there,
        // without sending another.
        EXPECT_EQ(bench.card->CountCommands(tul::kPutDataOci), 1u);
    }
    EXPECT_THAT(bench.manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    // This file is guarded by the login and not by secure messaging, so its update needs none of
    // the keys that the card refuses to replace.
    EXPECT_THAT(bench.Update("EF_CardStatus", tul::Blob("A")), IsEmpty());
    // Makes the next value come from the card and not from the node that was just updated.
    bench.Reopen();
    bench.manager.Select({"Data", "EF_CardStatus"});
    EXPECT_THAT(bench.manager.Params().at("Value (Hexadecimal)"), testing::StartsWith("41"));
}

}  // namespace
}  // namespace manager
