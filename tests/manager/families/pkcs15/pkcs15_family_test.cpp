/*
 * Drives the manager against simulated cards with a PKCS#15 layout and checks that its tree, its
 * messages and the card agree after writes, refusals, logouts and pulled cards. The parameterised
 * tests run on a list of card layouts; the others need one particular card or fault. Bench reopens
 * the manager with the user logged in, and Card opens a second token on the same card, with which
 * a test looks past the manager or changes something behind its back. After such a change the test
 * reopens the manager, which otherwise goes on with the nodes it has. Answers to prompts are
 * scripted in manager.user before a command; a prompt without one counts as cancelled or declined.
 */
#include "lib/core/conversions.h"
#include "lib/pkcs15/key_description.h"
#include "lib/x509/pfx.h"
#include "manager/certificates/certificate.h"
#include "manager/certificates/requests/generation.h"
#include "manager/families/pkcs15/item_data.h"
#include "manager/families/pkcs15/jcop.h"
#include "manager/shell/fallible.h"
#include "platform/certificate_store.h"
#include "sim/java/java_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/card_faults.h"
#include "tests/support/command.h"
#include "tests/support/pkcs12_file.h"

namespace manager {
namespace {

using test::kRegistrationOffer;
using test::kReplacementQuestion;
using test::Messages;
using test::OpenSslKey;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;

/// The first container, and its first child: the demo key and its certificate.
constexpr char kDemo[] = "Container";
// Matches a list with exactly one message, so a question before the error or a second error fails
// the test.
const auto kOneError = ElementsAre(StartsWith("Error: "));

// Item data built directly on the general base class, with a table of a single algorithm and size,
// to show that the shared commands need nothing more from a family.
struct NativeItemData : PKCS15GenItemData {
    NativeItemData(tzObject& node, ObjectTree& tree) : PKCS15GenItemData(node, tree) {}
    KeyAlgorithmTable GetKeyPairAlgorithms() override { return {{"RSA", {"1024"}}}; }
};

// Ties the item data above to the profile name of the token that kOtherBase creates; the two have
// to name the same token class.
constexpr ProfileNameRow kNative[] = {{PKCS15JCOPtzToken::kProfileName, &CreateItemData<NativeItemData>}};
const Families kOtherBase{.otherTokens = &CreateToken<PKCS15JCOPtzToken>, .profiles = kNative};

// One card layout to test. The members are filled by position, so a variant that sets the last one
// must also spell out its families.
struct Variant {
    // Becomes the end of the test's name, which GoogleTest restricts to letters, digits and
    // underscores. It is empty where a bench is made outside the parameterised tests.
    const char* name;
    const char* kind;
    const Families* families = &KnownFamilies();
    /// The AET layout on Java cards gives an imported key no public-key object.
    bool importsPublicKey = true;
};

// The suites name their tests with PrintToStringParamName, which goes through this function;
// without it the name would be a dump of the structure's bytes.
void PrintTo(const Variant& variant, std::ostream* out) {
    *out << variant.name;
}

// A bench that is ready for writing: the reopening in the constructor leaves the user logged in,
// and tests create, import and delete without a login of their own.
struct Bench : test::TokenBench {
    explicit Bench(const Variant& variant) : TokenBench(variant.kind, *variant.families) { Reopen(); }

    // Opens a new token at each call, independent of the manager's, and logs it in, so that it
    // sees private objects too. The caller owns it.
    std::unique_ptr<tul::PKCS15Token> Card() const {
        auto token = test::OpenToken<tul::PKCS15Token>();
        token->VerifyUserPin(Blob(userPin));
        return token;
    }
    // Asks the card through a new token, so the count is not one that the manager remembers.
    static int32_t TriesLeft() { return test::OpenAnyToken()->GetUserPinRetries(); }

    const OpenSslKey authority = OpenSslKey::Rsa(1024);
};

// GetParam is already valid in the constructor of a parameterised fixture, so the bench can be
// built there.
struct PKCS15Family : testing::TestWithParam<Variant>, Bench {
    PKCS15Family() : Bench(GetParam()) {}
};

/// The card of the default tables.
struct PKCS15JavaCard : testing::Test, Bench {
    PKCS15JavaCard() : Bench({"", "pkcs15"}) {}
};

TEST_P(PKCS15Family, TakesAKeyFromItsGenerationToItsDeletion) {
    const Messages before = manager.Outline();
    // Counted on the card: a public key object left behind by the deletion would show here even if
    // the tree did not list it.
    const size_t publicKeys = Card()->GetPKCS15PuKeyObjCount();
    const std::string container = Generate("RSA", "1024");
    Messages messages;
    const std::optional<OpenSslKey> key = Request({container, "public"}, messages);
    // Ends the test here, since the key is dereferenced from now on.
    ASSERT_TRUE(key) << testing::PrintToString(messages);

    // Issued for the generated key, so that the import must find its container and offer the
    // registration.
    const Blob certificate = key->Certificate("Issued", &authority);
    EXPECT_THAT(ImportCertificate(certificate), ElementsAre(StartsWith(kRegistrationOffer)));
    ExpectTreeTrueToCard();
    EXPECT_EQ(ValueOf({container, ""}), certificate);
    // The card signs and OpenSSL verifies with the key from the request, which shows that the
    // private and the public object belong together.
    EXPECT_TRUE(key->Verifies("SHA1", Blob("text"), Sign({container, "private"})));

    // Signs with the card's key, so the private key is used once more before its certificate is
    // replaced.
    manager.user.selfSignWizard = [](tul::IKey& cardKey) {
        return tulGUI::MakeSelfSignedCertificate({.subject = "cn=Own"}, cardKey, tul::Date(), tul::Date());
    };
    manager.user.confirmations = {true};
    // Nothing is selected here: the command runs on the node of the container that the signature
    // above has left selected.
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate),
                ElementsAre(StartsWith(kReplacementQuestion)));
    EXPECT_FALSE(manager.user.alternativeNameAsked);
    // The replacement adds the new certificate's node after its siblings, so it is the last line
    // of the tree.
    EXPECT_THAT(manager.Outline().back(), EndsWith("Own"));
    ExpectTreeTrueToCard();

    EXPECT_THAT(Delete({container}), IsEmpty());
    // Compared with the order included, as the container went in at the end and must leave no
    // trace.
    EXPECT_EQ(manager.Outline(), before);
    ExpectTreeTrueToCard();
    EXPECT_EQ(Card()->GetPKCS15PuKeyObjCount(), publicKeys);
}

TEST_P(PKCS15Family, ImportsAndRenamesAPair) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    EXPECT_THAT(ImportPair(key, "Mine"), ElementsAre(StartsWith(kRegistrationOffer)));
    // An imported container is added at the end of the tree, and its text is not known beforehand,
    // as it depends on the layout.
    const std::string container = manager.FirstReader().children.back()->text;
    // Its printable iD names it only beside a public key; else the hash of its certificate does.
    if (!GetParam().importsPublicKey) {
        EXPECT_EQ(container,
                  "Container: " + std::string(tul::AsText(tul::PKCS15Token::HashToHexID(ValueOf({container, ""})))));
    }
    // The two signatures can be compared byte by byte because this way of signing with RSA adds
    // nothing random. Equal bytes mean that the imported key is the original.
    EXPECT_EQ(Sign({container, "private"}), key.Sign("SHA1", Blob("text")));
    ExpectTreeTrueToCard();

    manager.Select(container);
    // Letters outside ASCII test the encoding on the way to the card and back: in UTF-8 these five
    // characters take seven bytes.
    manager.user.texts = {"Grüße"};
    EXPECT_THAT(manager.RunFromContextMenu(Command::ChangeContainerLabel), IsEmpty());
    EXPECT_EQ(manager.SelectedText(), "Container: Grüße");
    // The key below the container must carry the new label too, before the card is read anew.
    manager.Select("private Grüße");
    Reopen();
    if (!GetParam().importsPublicKey) return;
    manager.Select({container, "public Grüße"});
    EXPECT_EQ(manager.Params().at("Modulo"), tul::blob2hex(key.SignedNumber("n")));
}

TEST_P(PKCS15Family, ShowsPrivateDataOnlyDuringALogin) {
    // A zero byte and a line feed make this a value that text alone cannot show; the hexadecimal
    // parameter must give back all three bytes.
    EXPECT_THAT(CreateData("open", Blob{0x00, 0x0a, 0x41}), IsEmpty());
    // The last argument makes the object private, so that it can be read during a login alone.
    EXPECT_THAT(CreateData("closed", Blob("first value"), true), IsEmpty());
    EXPECT_THAT(Update("closed", Blob("second")), IsEmpty());
    Reopen();
    // Another program has ended the card's login.
    test::OpenAnyToken()->ResetSecurityState();
    // The manager must still get at the private value, although it has not been told that the
    // card's login is gone.
    EXPECT_EQ(ValueOf({"closed"}), Blob("second"));

    manager.Run(Command::Logout);
    manager.Select("closed");
    // Exactly these two: the private object keeps its node, but no parameter gives away its value.
    EXPECT_THAT(manager.Params(), ElementsAre(testing::Pair("Application", "tests"), testing::Pair("Label", "closed")));
    EXPECT_FALSE(manager.IsEnabled(Command::ExportDataValue));
    manager.Select("open");
    EXPECT_EQ(manager.Params().at("Value (Hexadecimal)"), "000a41");
    // A public value stays readable after the logout, while changes to it are shut off.
    EXPECT_FALSE(manager.IsEnabled(Command::Delete));

    manager.Login(userPin);
    EXPECT_THAT(Delete({"open"}), IsEmpty());
    ExpectTreeTrueToCard();
}

TEST_P(PKCS15Family, ReportsAFullCardAndLosesNothing) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    // Goes in while there is room, as the replacement of a certificate further down needs a
    // container with one.
    ImportPair(key, "Mine");
    const Blob old = ValueOf({manager.FirstReader().children.back()->text, ""});
    // Fills the card from coarse to fine: each size is repeated until the card refuses it, then
    // halved. An empty list of messages means success, so the loop ends at the first error.
    for (size_t size = 16384; size >= 64; size /= 2) {
        while (CreateData("filler", Blob(size, 0x55)).empty()) continue;
    }
    // A new object stops where its directory can't move, which leaves the room of that directory's copy: a value that
    // grows takes it, so that the card is full to the byte.
    Blob grown = ValueOf({"filler"});
    // Grows the value by halving steps down to one byte, and grown follows after a success alone,
    // so it stays equal to the card's value. With five bytes free, the step of 4 fits once, that
    // of 2 no longer, and that of 1 once more.
    for (size_t step = 4096; step >= 1; step /= 2) {
        while (Update("filler", grown + Blob(step, 0x55)).empty()) grown = grown + Blob(step, 0x55);
    }
    const Messages before = manager.Outline();

    // A signature by this key takes 256 bytes where one by a key of 1024 bits takes 128, so the
    // certificate it issues needs more room.
    const OpenSslKey large = OpenSslKey::Rsa(2048);
    // The user agrees to the replacement, so the old certificate is at risk: the new one does not
    // fit, and the old must not be gone by then.
    manager.user.confirmations = {true};
    EXPECT_THAT(ImportCertificate(key.Certificate("Larger", &large)),
                ElementsAre(StartsWith(kReplacementQuestion), StartsWith("Error: ")));
    // This one matches no key on the card and is refused for want of room without any question.
    EXPECT_THAT(ImportCertificate(large.Certificate("Alone")), kOneError);
    EXPECT_THAT(ImportPair(OpenSslKey::Rsa(1024), "Another"), kOneError);
    EXPECT_THAT(manager.Outline(), testing::UnorderedElementsAreArray(before));
    ExpectTreeTrueToCard();
    // The replacement that failed must have left the former certificate, to the byte.
    EXPECT_EQ(ValueOf({manager.FirstReader().children.back()->text, ""}), old);
}

INSTANTIATE_TEST_SUITE_P(Variants, PKCS15Family,
                         testing::Values(Variant{"JavaCard", "pkcs15"}, Variant{"IAS", "ias"},
                                         Variant{"OtherItemDataBase", "pkcs15", &kOtherBase},
                                         Variant{"StarCOS30", "starcos3"}, Variant{"StarCOS20AET", "starcos2-aet"},
                                         Variant{"JavaAET", "java-aet", &KnownFamilies(), false},
                                         Variant{"JavaAETRecords", "java-aet-records", &KnownFamilies(), false}),
                         testing::PrintToStringParamName());

// A second suite for the same tests. The prefix tells the two apart in the tests' names and lets a
// filter pick one of them.
INSTANTIATE_TEST_SUITE_P(NativeCards, PKCS15Family,
                         testing::Values(Variant{"ABACOS", "abacos"}, Variant{"TimeCOS", "timecos-pkcs15"},
                                         Variant{"Feitian", "feitian-pkcs15"}),
                         testing::PrintToStringParamName());

TEST_F(PKCS15JavaCard, ShowsTheCardAndOffersChangesOnlyDuringALogin) {
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys", StartsWith("Container: "),
                                               EndsWith("Demo key"), "  public Demo key", "  private Demo key"));
    EXPECT_EQ(manager.Params().at("Profile"), "PKCS15 profile");
    EXPECT_EQ(manager.user.pinRequest.limits.maximum, std::stoul(manager.Params().at("Maximum User PIN Length")));
    const int freeMemory = std::stoi(manager.Params().at("Free Card Memory (in Bytes)"));
    CreateData("some", Blob(1000, 0x01));
    // The free memory stands among the reader's parameters, so the selection has to go back there
    // from the new object.
    manager.Select(test::SimulatedReader::kName);
    // At most, not exactly: the directory entry and the layout's own needs may take more than the
    // 1000 bytes of the value.
    EXPECT_LE(std::stoi(manager.Params().at("Free Card Memory (in Bytes)")), freeMemory - 1000);

    manager.Select("private");
    EXPECT_EQ(manager.Params().at("Key type"), "RSA");
    EXPECT_EQ(manager.Params().at("Key usage"), "Sign and Decrypt");
    EXPECT_EQ(manager.Params().at("Key size"), "2048 bits");

    manager.Run(Command::Logout);
    // The private key has left the tree, which makes the public key the last line.
    EXPECT_EQ(manager.Outline().back(), "  public Demo key");
    // Goes through the certificate and the public key, the nodes of the container that are left
    // after the logout.
    for (const char* child : {"", "public"}) {
        manager.Select({kDemo, child});
        for (const Command command : {Command::Delete, Command::RegisterCertificate, Command::RequestCertificate,
                                      Command::GenerateKeyPair, Command::ImportPKCS12, Command::ImportCertificate,
                                      Command::CreateData, Command::StoreSecretKey, Command::CreateTokenProfile}) {
            EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
        }
    }
}

TEST(PKCS15OnAChipWithCurves, GeneratesEcKeysAndChecksThemWithSha1) {
    // The tables that know the chip.
    test::TokenBench bench("zr");
    test::HeadlessManager& manager = bench.manager;
    bench.reader->Remove();
    // The manager notices the removal in its own time. The next card goes in once the tree says
    // so, so that the two are not taken for one.
    manager.WaitUntil([&] { return manager.Outline() == Messages{"Token not present."}; });
    // The historical bytes are what tells the manager which chip it has, so the blank card must
    // carry those of this chip.
    bench.reader->Insert(sim::java::MakeBlankCard({.historicalBytes = sim::Hex(sim::java::chip::kJcop41)}));
    // Works on the card in the reader, hence after the insertion; the reopening below then finds a
    // finished layout.
    test::InstallJavaPKCS15();
    manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
    bench.Reopen();

    const std::string ec = bench.Generate("ECC", "192");
    manager.Select({ec, "private"});
    EXPECT_EQ(manager.Params().at("Key type"), "ECC");
    EXPECT_EQ(manager.Params().at("Key size"), "192 bits");
    // Filled inside the dialog and checked after it. One element of value 1 means that the dialog
    // opened once and offered a single hash.
    std::vector<size_t> hashes;
    manager.user.privateKeyTest = [&](PrivateKeyTest& test) {
        hashes.push_back(test.GetOptions().hashes.size());
        // The second argument is the index of the hash among those offered.
        EXPECT_TRUE(test.SignVerify(Blob("text"), 0).verified);
    };
    EXPECT_THAT(manager.Run(Command::CheckPrivateKey), IsEmpty());
    EXPECT_THAT(hashes, ElementsAre(1u));
}

TEST_F(PKCS15JavaCard, DeletesEveryObjectOnlyAfterAsking) {
    CreateData("some", Blob("value"));
    const Messages before = manager.Outline();
    manager.user.confirmations = {false};
    EXPECT_THAT(manager.Run(Command::DeleteAll), ElementsAre(StartsWith("Confirm: Delete all keys")));
    EXPECT_EQ(manager.Outline(), before);

    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::DeleteAll), ElementsAre(StartsWith("Confirm: Delete all keys")));
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys"));
    // The tree can look right while the token still holds nodes of deleted objects, so the token's
    // own lists are checked too.
    const tzToken& token = *manager.FirstReader().object->GetToken();
    EXPECT_TRUE(token.GetContainers().empty() && token.GetDataObjects().empty());
    ExpectTreeTrueToCard();
}

// The user is told not to pull the card while the progress window shows: it shows during every write, once its
// questions are answered (the scripted prompts refuse a question under it).
TEST_F(PKCS15JavaCard, ShowsTheProgressWindowDuringEachWrite) {
    // Clears the record first, so that a progress window of an earlier write cannot count for this
    // one, and requires that the write gives no message.
    const auto shown = [&](const std::function<Messages()>& write) {
        manager.user.progress.clear();
        EXPECT_THAT(write(), IsEmpty());
        return manager.user.progress;
    };
    const testing::Matcher<std::vector<std::string>> shows = testing::Contains("token operation in progress");
    EXPECT_THAT(shown([&] { return CreateData("some", Blob("value")); }), shows) << "a new data object";
    EXPECT_THAT(shown([&] { return Update("some", Blob("other")); }), shows) << "a changed data object";
    // The key of this certificate is not on the card, so no registration is offered and the list
    // of messages stays empty.
    EXPECT_THAT(shown([&] { return ImportCertificate(OpenSslKey::Rsa(1024).Certificate("Lone")); }), shows)
        << "a certificate";
    EXPECT_THAT(shown([&] { return Delete({"Data", "some"}); }), shows) << "a deletion";
    manager.user.confirmations = {true};
    EXPECT_THAT(shown([&] {
                    Messages messages = manager.Run(Command::DeleteAll);
                    // The first message is the question about the deletion, which shown would
                    // otherwise take for a complaint.
                    messages.erase(messages.begin());
                    return messages;
                }),
                shows)
        << "everything deleted";
}

// Its directories are record files, which the deletion of everything clears one record after the other.
TEST(PKCS15StarCOS30, ShowsWhatTheCardHoldsAfterADeletionOfEveryObjectThatFailsBetweenTwoRecords) {
    for (const auto& [name, fault] : test::CardFaults()) {
        // Compares the characters and not the pointers.
        if (std::string_view(name) == "pulled") continue;  // The token is closed with the card.
        // The records of the certificate and of each data object, one after the other.
        for (size_t failing = 2; failing <= 4; ++failing) {
            SCOPED_TRACE(std::string(name) + " at record update " + std::to_string(failing));
            // A new card for each case, since the failed deletion leaves the one before partly
            // cleared.
            Bench bench({"StarCOS30", "starcos3"});
            // With the demo key's certificate these make four records. A failure at the second,
            // third or fourth comes when at least one has been cleared and at least one is left.
            for (const char* label : {"a", "b", "c"}) bench.CreateData(label, Blob("value"));
            // The fault strikes at the command with this beginning whose turn is given by failing,
            // counted from the start of the deletion.
            EXPECT_THAT(bench.DeleteAllFailingAt("00dc", failing, fault),
                        ElementsAre(StartsWith("Confirm: Delete all keys"), StartsWith("Error: ")));
            bench.ExpectTreeTrueToCard();
        }
    }
}

// The layout goes on past a file that the card refuses to delete, and the user hears of the refusal at the end.
TEST_F(PKCS15JavaCard, ShowsTheRefusalOfADeletionOfEveryObjectAndListsWhatStays) {
    CreateData("some", Blob("value"));
    // Refuses a deletion with a status of the card, so the card itself stays in the reader and can
    // be asked what it kept.
    card->InjectOn("00e4", sim::fault::Status(0x6982));
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::DeleteAll),
                ElementsAre(StartsWith("Confirm: Delete all keys"), StartsWith("Error: ")));
    // Lifted before the card is read anew, so that what is listed below shows the effect of the
    // refusal alone.
    card->ClearFaults();
    // At once the tree shows what the card kept, and the token holds no node of what has gone.
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "  cn=Demo key", "Data", "Secret Keys"));
    const tzToken& token = *manager.FirstReader().object->GetToken();
    // The folder of certificates still shows one, but neither a container nor a data object may
    // remain in the token.
    EXPECT_EQ(token.GetContainers().size() + token.GetDataObjects().size(), 0u);
    EXPECT_TRUE(manager.IsEnabled(Command::CreateData)) << "still logged in";
    Reopen();
    // The certificate's file, deleted first, stays with its entry; the data and the key pair have gone.
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "  cn=Demo key", "Data", "Secret Keys"));
    ExpectTreeTrueToCard();
}

TEST_F(PKCS15JavaCard, OffersANewProfileOnlyOnceTheSoPinIsBlocked) {
    // The count is read once, and each round spends one try with a wrong SO PIN. With three tries
    // left, the command is checked as disabled at 3, 2 and 1.
    for (int32_t tries = test::OpenAnyToken()->GetSOPinRetries(); tries > 0; --tries) {
        EXPECT_FALSE(manager.IsEnabled(Command::CreateTokenProfile));
        manager.user.pinChanges = {{Blob("00000000"), Blob("11111111")}};
        EXPECT_THAT(manager.Run(Command::ChangeSOPin), kOneError);
    }
    // A counter that the card does not tell, failing or giving no count, is no blocked PIN.
    for (const uint16_t answer : {0x6F00, 0x6A88}) {
        // By now the PIN really is blocked. The answer is kept up for as long as the state of the
        // command is asked for, and it must hide the offer all the same.
        card->InjectOn("002c00", sim::fault::Status(answer), sim::Card::kForever);
        EXPECT_FALSE(manager.IsEnabled(Command::CreateTokenProfile)) << std::hex << answer;
        card->ClearFaults();
    }
    // Each PIN is entered twice, as the form has a field for its confirmation.
    manager.user.profiles = {[](ProfileEntries& entries) {
        entries.Set(ProfileField::SOPin, "Officer1").Set(ProfileField::SOPinConfirm, "Officer1");
        entries.Set(ProfileField::UserPin, "Holder22").Set(ProfileField::UserPinConfirm, "Holder22");
        entries.Set(ProfileField::UserName, "Anew");
    }};
    EXPECT_THAT(manager.Run(Command::CreateTokenProfile), IsEmpty());
    // The new profile starts empty: the demo key of the card as issued has gone as well.
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys"));
    // Logs in with the PIN from the form, which shows that the card took it and not a default.
    EXPECT_THAT(manager.Login("Holder22"), IsEmpty());
}

TEST_F(PKCS15JavaCard, SortsTheCertificatesOfABundleAndRegistersThemUnderTheirContainersNames) {
    // An iD with a capital letter does not serve as a name.
    tul::AttributeList named;
    named.SetAttribute(CKA_ID, Blob("Key"));
    named.SetAttribute(CKA_LABEL, Blob("second"));
    // Generated through a second token, because the manager's dialogs give no way to choose the
    // iD. The manager learns of the pair from the reopening.
    Card()->GenerateKeyPair(named, named, 1024);
    Reopen();
    Messages messages;
    // The request supplies the public key of the new pair, from which the authority issues its
    // certificate.
    const Blob forFreeKey = Request({"Container: second", "private"}, messages).value().Certificate("Free", &authority);
    const Blob demo = ValueOf({kDemo, ""});
    sandbox.Write("1.der", tul::AsText(authority.Certificate("Authority")));
    sandbox.Write("2.der", tul::AsText(forFreeKey));
    // A second certificate for the demo key, whose container has one already.
    sandbox.Write("3.der", tul::AsText(OpenSslKey::FromCertificate(demo).Certificate("Occupied", &authority)));
    // Packs the three certificates into one PKCS#7 file and prints the SHA-1 hash of the second,
    // whose hexadecimal form has 40 characters. The steps are joined so that a failed one stops
    // the rest.
    const std::string hash = test::OutputOf(
        "cd " + sandbox.Path() + " && for n in 1 2 3; do openssl x509 -inform der -in $n.der; done > all.pem && " +
        "openssl crl2pkcs7 -nocrl -certfile all.pem -outform der -out all.p7b && sha1sum 2.der | head -c 40");

    manager.user.files = {sandbox.Path("all.p7b")};
    // No answers are scripted. The free key takes its certificate and the registration is offered,
    // the occupied one brings up the question, and the authority's goes in without a word.
    EXPECT_THAT(manager.Run(Command::ImportCertificate),
                ElementsAre(StartsWith(kRegistrationOffer), StartsWith(kReplacementQuestion)));
    Reopen();
    // The question was declined, so the container keeps the certificate it had.
    EXPECT_EQ(ValueOf({kDemo, ""}), demo);
    // The container's iD could not serve as its name, so it now goes by the hash of its
    // certificate.
    EXPECT_EQ(ValueOf({"Container: " + hash, ""}), forFreeKey);
    EXPECT_THAT(manager.RunFromContextMenu(Command::RegisterCertificate), ElementsAre(HasSubstr("successfully")));
    const auto stored = platform::CertificateStore::Get().Find(platform::Scope::User, forFreeKey);
    // The entry is dereferenced below, so the test must end here if there is none.
    ASSERT_TRUE(stored);
    // The entry names the container without the prefix that the tree puts before it.
    EXPECT_EQ(stored->containerName, hash);
    EXPECT_NE(stored->providerName, "");

    manager.Select({"Certificates", ""});
    EXPECT_THAT(manager.SelectedText(), EndsWith("Authority"));
    // There is no private key to go with it, so there is no container to register it under.
    EXPECT_FALSE(manager.IsEnabled(Command::RegisterCertificate));
    EXPECT_THAT(Delete({"Certificates", ""}), IsEmpty());
    ExpectTreeTrueToCard();
}

// The default card, with a generated pair and an imported one with its certificate beside its own pair and certificate,
// is pulled at each command of a key generation, of an import of a PKCS#12 file and of a certificate, and of the
// deletion of the generated pair. Read anew, it lists each other pair whole: its certificate as it was, and its private
// key signs what its public key verifies.
TEST_F(PKCS15JavaCard, KeepsEveryOtherPairWhereverAWriteIsPulled) {
    const std::string demo = manager.FirstReader().children.back()->text;
    ASSERT_THAT(demo, StartsWith("Container: "));
    tul::AttributeList named;
    // This pair has an iD that serves as a name and gets no certificate, so it stands for the
    // pairs that have keys alone.
    named.SetAttribute(CKA_ID, Blob("second"));
    named.SetAttribute(CKA_LABEL, Blob("second"));
    Card()->GenerateKeyPair(named, named, 1024);
    Reopen();
    EXPECT_THAT(ImportPair(OpenSslKey::Rsa(1024), "Third"), ElementsAre(StartsWith(kRegistrationOffer)));
    const std::string third = manager.FirstReader().children.back()->text;
    const std::string second = "Container: second";
    Reopen();
    // The second pair is missing here because it has no certificate; the check below skips the
    // comparison for it.
    const std::map<std::string, Blob> certificates = {{demo, ValueOf({demo, ""})}, {third, ValueOf({third, ""})}};
    // Each attempt starts from this content, so a write that was cut short cannot affect the next
    // one.
    const sim::Bytes filled = card->Snapshot();

    // The writes return nothing, so an error message is turned into an exception. Questions among
    // the messages pass.
    const auto failing = [](const Messages& messages) {
        for (const std::string& message : messages) {
            if (message.starts_with("Error: ")) throw std::runtime_error(message);
        }
    };
    // Made once and outside the writes, so that repeated attempts write the same content.
    const OpenSslKey fourth = OpenSslKey::Rsa(1024);
    const Blob lone = OpenSslKey::Rsa(1024).Certificate("Lone");
    struct Write {
        const char* name;
        std::function<void()> run;
        /// The container that the write deletes, which need not stay.
        std::string deletes;
    };
    const Write writes[] = {
        {"generation",
         [&] {
             // Set anew inside the write, since each attempt uses up its scripted choice.
             manager.user.keyChoices = {{"RSA", "1024"}};
             failing(manager.Run(Command::GenerateKeyPair));
         }},
        {"PKCS#12 import", [&] { failing(ImportPair(fourth, "Fourth")); }},
        {"certificate import", [&] { failing(ImportCertificate(lone)); }},
        {"deletion", [&] { failing(Delete({second})); }, second},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        test::PullAtEveryCommand(
            *card,
            [&] {
                // The content goes back first, and the manager reads it after the card has been
                // put in again.
                card->Restore(filled);
                reader->Reinsert();
                Reopen();
            },
            write.run,
            [&](bool /*succeeded*/, const std::string& /*lastDone*/) {
                // The card is in the reader again only after the manager has seen it go; otherwise
                // it might go on with the nodes from before the pull.
                manager.WaitUntil([&] { return manager.Outline() == Messages{kTokenNotPresent}; });
                reader->Reinsert();
                Reopen();
                for (const std::string& container : {demo, second, third}) {
                    // The pair being deleted may be whole, partly gone or gone when the card is
                    // pulled, so nothing is asked of it.
                    if (container == write.deletes) continue;
                    SCOPED_TRACE(container);
                    Sign({container, "private"});
                    if (certificates.contains(container)) {
                        EXPECT_EQ(ValueOf({container, ""}), certificates.at(container));
                    }
                }
            });
    }
}

TEST_F(PKCS15JavaCard, DeletesOnlyOneOfTwoPairsWithTheSameID) {
    tul::AttributeList named;
    // Both pairs get this iD, and the label alone is changed between them. A deletion that looked
    // objects up by iD could hit the wrong pair.
    named.SetAttribute(CKA_ID, Blob{0x07});
    for (const char* label : {"first", "second"}) {
        named.SetAttribute(CKA_LABEL, Blob(label));
        Card()->GenerateKeyPair(named, named, 512);
    }
    Reopen();
    EXPECT_THAT(manager.Outline(), testing::Contains("  public second"));
    EXPECT_THAT(Delete({"Container: second"}), IsEmpty());
    ExpectTreeTrueToCard();
    // Both halves of the first pair must be left, not just the tree's agreement with the card.
    EXPECT_THAT(manager.Outline(), testing::IsSupersetOf({"  public first", "  private first"}));
}

TEST_F(PKCS15JavaCard, ShowsDataWithoutALengthAndKeepsASecretKeyThatItCannotDelete) {
    CreateData("note", Blob("value"));
    manager.Select("Secret Keys");
    manager.user.keyChoices = {{"DES", "64"}};
    manager.RunFromContextMenu(Command::GenerateSecretKey);

    const auto token = Card();
    // Writes a length of two bytes and the entry over the start of the directory, so that it reads
    // as holding this entry alone. The file is named by the last two bytes of its path, which is
    // why the application that holds it is selected first.
    const auto makeOnlyEntry = [&](const Blob& directory, const Blob& der) {
        token->SelectPKCS15Application();
        token->GetCardOS().UpdateBinary(directory.slice(directory.size() - 2),
                                        tul::short2blob(static_cast<uint16_t>(der.size())) + der, 0);
    };
    // A value is cut to the length that its path records, and read whole where the path records none.
    tul::PKCS15DataObject data = *token->GetPKCS15DataObj(0);
    // Three of the five bytes of "value" are within the recorded length, so "val" is shown.
    data.path() = {.efidOrPath = data.valuePath(), .length = {0x03}};
    makeOnlyEntry(token->GetODFentryPath(tul::DirectoryKind::DODF), data.Export());
    Reopen();
    EXPECT_EQ(ValueOf({"note"}), Blob("val"));
    // Assigning a new path drops the length recorded before.
    data.path() = {.efidOrPath = data.valuePath()};
    makeOnlyEntry(token->GetODFentryPath(tul::DirectoryKind::DODF), data.Export());
    tul::PKCS15SecretKeyObject key = *token->GetPKCS15SecretKeyObj(0);
    // Without its reference the entry no longer tells which key on the card it means, so the
    // deletion has to fail and leave the node.
    key.keyReference.clear();
    makeOnlyEntry(token->GetODFentryPath(tul::DirectoryKind::SKDF), key.Export());

    Reopen();
    EXPECT_EQ(ValueOf({"note"}), Blob("value"));
    EXPECT_THAT(Delete({"Secret Keys", ""}), kOneError);
    ExpectTreeTrueToCard();
}

TEST_F(PKCS15JavaCard, KeepsSecretKeys) {
    manager.Select("Secret Keys");
    // A choice of algorithm and size in bits, as for key pairs; the node's text and its size below
    // follow from it.
    manager.user.keyChoices = {{"TripleDES", "128"}};
    EXPECT_THAT(manager.RunFromContextMenu(Command::GenerateSecretKey), IsEmpty());
    manager.user.secretKeys = {{"DES", tul::hex2blob("0123456789abcdef")}};
    EXPECT_THAT(manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    ExpectTreeTrueToCard();
    manager.Select("TripleDES key");
    EXPECT_EQ(manager.Params().at("Key size"), "128 bits");
    EXPECT_THAT(Delete({"TripleDES key"}), IsEmpty());
    ExpectTreeTrueToCard();

    // The example of FIPS 81.
    RoundTrip trip;
    // Copies the result out of the dialog, as the key is at hand during the test alone.
    manager.user.secretKeyTest = [&](tul::IKey& key) {
        trip = EncryptDecrypt(key, {Blob("Now is t"), "ECB", "PKCS5"});
    };
    manager.Select("DES key");
    EXPECT_THAT(manager.RunFromContextMenu(Command::CheckSecretKey), IsEmpty());
    // The eight bytes of text fill one block, and PKCS5 padding adds a whole second one. The
    // published example gives the first block, so the start alone is compared.
    EXPECT_THAT(tul::blob2hex(trip.ciphertext), StartsWith("3fa40e8a984d4815")) << trip.error.value_or("");

    // A logout takes the keys out of the tree, and leaves their folder.
    EXPECT_THAT(manager.Run(Command::Logout), IsEmpty());
    EXPECT_THAT(manager.Outline(), testing::Contains("Secret Keys"));
    EXPECT_THAT(manager.Outline(), testing::Not(testing::Contains(testing::HasSubstr("DES key"))));
    // The next login shows the key again, once.
    EXPECT_THAT(manager.Login(test::kUserPin), testing::Each(StartsWith(kRegistrationOffer)));
    EXPECT_EQ(std::ranges::count(manager.Outline(), "  DES key"), 1);
    // One key is left, since the TripleDES key was deleted above. The token must not have kept its
    // old node beside the one that the login added.
    EXPECT_EQ(manager.FirstReader().object->GetToken()->GetSecretKeys().size(), 1u);
}

TEST_F(PKCS15JavaCard, ChangesNothingAfterCancelOrAWrongFile) {
    const sim::Bytes before = card->Snapshot();
    // The private key is selected so that commands that act on a container have one to work on.
    manager.Select({kDemo, "private"});
    for (const Command command : {Command::GenerateKeyPair, Command::ImportPKCS12, Command::ImportCertificate,
                                  Command::CreateData, Command::GenerateSecretKey, Command::StoreSecretKey,
                                  Command::ChangeUserPin, Command::ChangeSOPin, Command::UnlockUserPin}) {
        // No answers are scripted, so each prompt counts as cancelled, and a cancelled command
        // must end without a message.
        EXPECT_THAT(manager.Run(command), IsEmpty()) << static_cast<int>(command);
    }
    EXPECT_THAT(manager.Run(Command::CreateSelfSignedCertificate), ElementsAre(StartsWith(kReplacementQuestion)));
    manager.Select(kDemo);
    EXPECT_THAT(manager.Run(Command::ChangeContainerLabel), IsEmpty());
    EXPECT_THAT(manager.Run(Command::Delete), ElementsAre(StartsWith("Confirm: Delete a key container!")));

    // A certificate file of no format at all gets the library's own words.
    std::string certificateText;
    // Provokes the error directly to learn its text, so the test holds whatever the library's
    // wording is.
    try {
        zrCert{Blob("no certificate")};
    } catch (const tul::Exception& error) {
        certificateText = error.what();
    }
    EXPECT_THAT(ImportCertificate(Blob("no certificate")), ElementsAre("Error: " + certificateText));
    // A pair on a curve is refused with an error before anything reaches the card, as the snapshot
    // below confirms.
    EXPECT_THAT(ImportPair(OpenSslKey::Ec(), "no RSA key"), kOneError);
    // A PKCS#12 file of no format at all gets the library's own words after its password.
    std::string decoderText;
    try {
        tul::Pfx(Blob("no PKCS#12 file"), "password");
    } catch (const tul::Exception& error) {
        decoderText = error.what();
    }
    manager.user.files = {sandbox.Write("text.p12", "no PKCS#12 file")};
    manager.user.texts = {"password"};
    EXPECT_THAT(manager.Run(Command::ImportPKCS12), ElementsAre("Error: " + decoderText));
    // The password has been used up, so the manager asked for it before it found the file
    // unreadable.
    EXPECT_THAT(manager.user.texts, IsEmpty());
    EXPECT_EQ(card->Snapshot(), before);
    ExpectTreeTrueToCard();
}

TEST_F(PKCS15JavaCard, SpendsOneTryAtMostOnAPinThatAnotherProgramHasChanged) {
    // The manager still holds the former PIN, and with the card's login ended it will need to
    // present one again.
    test::OpenAnyToken()->ChangeUserPin(Blob(test::kUserPin), Blob("654321"));
    test::OpenAnyToken()->ResetSecurityState();
    // Read after the change of the PIN, so that the difference below counts the manager's attempts
    // alone.
    const int32_t tries = TriesLeft();
    manager.user.privateKeyTest = [](PrivateKeyTest& test) { EXPECT_TRUE(test.SignVerify(Blob("text"), 0).error); };
    manager.Select({kDemo, "private"});
    EXPECT_THAT(manager.Run(Command::CheckPrivateKey), kOneError);
    // A second signature would spend another try if the manager presented the refused PIN again.
    // Its messages do not matter here; the counter at the end tells.
    manager.Run(Command::CheckPrivateKey);
    EXPECT_THAT(CreateData("label", Blob("value")), kOneError);
    // Three commands needed the login and one try is gone: the refused PIN was given up after the
    // first attempt.
    EXPECT_EQ(TriesLeft(), tries - 1);
}

// The card takes a certificate, and then either fails to give it back or answers that it holds no such file: the one
// still holds what it took, the other is taken at its word.
TEST_F(PKCS15JavaCard, ShowsACertificateThatTheCardTookAndFailedToGiveBackButNotOneItSaysItLacks) {
    constexpr char kNewCertificateFile[] = "00a40200024302";  // The file that the layout gives the next certificate.
    const struct {
        uint16_t answer;
        const char* shown;
        bool held;
    } cases[] = {{0x6F00, "cn=Lone", true}, {0x6A82, "", false}};
    const auto issued = card->Snapshot();
    for (const auto& [answer, shown, held] : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << answer);
        card->Restore(issued);
        Reopen();
        // The fault below counts the writes since this point, so those of the reopening or of the
        // case before must not be among them.
        card->ForgetCommands();
        const Blob lone = authority.Certificate("Lone");
        // Lets the file be selected as usual until its content has been written, then answers with
        // the status of the case. It lasts until it is cleared, so that a repeated attempt to read
        // the file fails too.
        card->InjectOn(
            kNewCertificateFile,
            [&, refusal = sim::fault::Status(answer)](const auto& execute) {
                // Only once the card holds the certificate's content.
                return card->CountCommands("00d6") == 0 ? execute() : refusal(execute);
            },
            sim::Card::kForever);
        // The card has taken the certificate in both cases, so the import counts as done and gives
        // no error.
        EXPECT_THAT(ImportCertificate(lone), IsEmpty());
        card->ClearFaults();
        EXPECT_EQ(ValueOf({"Certificates", shown}), held ? lone : Blob())
            << "shown: " << testing::PrintToString(manager.Outline());
    }
}

TEST_F(PKCS15JavaCard, ReportsACardThatIsPulledDuringAPrompt) {
    const Messages before = manager.Outline();
    // A certificate for the demo's own key, so that its import brings up the question during which
    // the card is pulled.
    const Blob renewed = OpenSslKey::FromCertificate(ValueOf({kDemo, ""})).Certificate("Renewed", &authority);
    const std::function<Messages()> commands[] = {
        [&] {
            // The comma sets the answer and then returns the messages of the command, which keeps
            // each entry to one expression.
            return manager.user.keyChoices = {{"RSA", "1024"}}, manager.Run(Command::GenerateKeyPair);
        },
        [&] { return manager.user.confirmations = {true}, ImportCertificate(renewed); },
        [&] { return ImportPair(authority, "Mine"); },
        [&] { return CreateData("label", Blob("value")); },
        [&] { return Delete({kDemo}); },
    };
    for (const auto& command : commands) {
        bool isPulled = false;
        manager.user.whileOpen = [&] {
            // A command may open several prompts, but the card can be pulled just once: exchange
            // gives the old value and sets the flag in one step.
            if (!std::exchange(isPulled, true)) reader->Remove();
        };
        // Questions may stand beside the error, so it is looked for among the messages.
        EXPECT_THAT(command(), testing::Contains(StartsWith("Error: ")));
        // The hook refers to a flag that lives for this round, and the login of the reopening must
        // not pull the card.
        manager.user.whileOpen = nullptr;
        manager.WaitUntil([&] { return manager.Outline() == Messages{"Token not present."}; });
        reader->Reinsert();
        manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
        Reopen();
        // None of the interrupted commands may have written anything, and the next round starts
        // from the same content.
        EXPECT_EQ(manager.Outline(), before);
    }
}

TEST(PKCS15IAS, OffersItsOwnKeySizesAndHashes) {
    Bench bench({"", "ias"});
    // Runs without a scripted choice: the dialog is cancelled, but the table it was given stays on
    // record.
    bench.manager.Run(Command::GenerateKeyPair);
    EXPECT_THAT(bench.manager.user.keyTable.at(0).parameters, ElementsAre("1024", "1536", "2048"));

    // Taken from the demo's certificate, so that OpenSSL can judge the card's signatures without
    // help from the manager.
    const OpenSslKey key = OpenSslKey::FromCertificate(bench.ValueOf({kDemo, ""}));
    Blob signature, unhashed;
    bench.manager.user.privateKeyTest = [&](PrivateKeyTest& test) {
        EXPECT_EQ(test.EncryptDecrypt(Blob("text")).decrypted, Blob("text"));
        // The index picks from the hashes that this card offers: 1 is SHA-256 and 2 is the entry
        // without a hash, as the checks below the dialog show.
        const SignatureCheck noHash = test.SignVerify(Blob("text"), 2);
        EXPECT_TRUE(noHash.verified);
        unhashed = noHash.signature;
        signature = test.SignVerify(Blob("text"), 1).signature;
    };
    bench.manager.Select("private");
    EXPECT_THAT(bench.manager.Run(Command::CheckPrivateKey), IsEmpty());
    // The manager's own verdict is not enough here: had it used the same wrong hash for signing
    // and verifying, it would still report success.
    EXPECT_TRUE(key.Verifies("SHA256", Blob("text"), signature));
    // "no hash" signs the text itself.
    EXPECT_TRUE(key.Verifies(nullptr, Blob("text"), unhashed));
}

}  // namespace
}  // namespace manager
