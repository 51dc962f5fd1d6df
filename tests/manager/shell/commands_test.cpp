// The commands that all families share, on a family that keeps its objects in memory.

#include <gmock/gmock.h>

#include "lib/x509/pfx.h"
#include "manager/certificates/certificate.h"
#include "manager/shell/commands/item_data.h"
#include "platform/certificate_store.h"
#include "tests/manager/headless_manager.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/pkcs12_file.h"

namespace manager {
namespace {

using test::OpenSslKey;
using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;
using testing::StartsWith;

/// How many more changes the card takes before it refuses.
int changesLeft;
/// Whether the card lets its secret keys be read after a login.
bool secretKeysReadable;

// Every simulated write or deletion calls this before it touches its own state, so a refusal
// leaves that object as it was. With changesLeft at 1 the first call passes and the second throws.
void Change() {
    if (changesLeft-- <= 0) throw tul::SmartcardException("card error", "Change");
}

struct Certificate : CertificateNode {
    Certificate(tzToken& token, const Blob& der) : CertificateNode(token, der) {}
    void DeleteObject() override { Change(); }
};

struct PrivateKey : KeyNode {
    PrivateKey(tzToken& token, const Blob& pkcs8) : KeyNode(token, TypeName::PrivateKey, "key") { key.Import(pkcs8); }
    tul::IKey* GetTokenKey() override { return key.get(); }
    void DeleteObject() override { Change(); }
    tul::Key key;
};

// The base is initialised before the member, so privateKeys.size() is read while the vector is
// still full, and only then is it moved into keys.
struct Container : ContainerNode {
    Container(tzToken& token, std::string name, std::vector<Blob> privateKeys)
        : ContainerNode(token, std::move(name), privateKeys.size()), keys(std::move(privateKeys)) {}
    // Pairs and keys share their index: the node for keys[i] goes into pair i, which is what the
    // tests rely on when they ask for Pair(1).
    void CreatePrivateKeyNodes() override {
        for (size_t i = 0; i < keys.size(); ++i)
            TryToCreate<PrivateKey>(GetPairs()[i].privateKey, *GetToken(), keys[i]);
    }
    bool WriteCertificate(KeyPair& pair, const Blob& der, CertificateOrigin) override {
        // Spent before the pair is touched: if it throws, pair.certificate keeps what the caller
        // left there.
        Change();
        pair.certificate = std::make_unique<Certificate>(*GetToken(), der);
        return true;
    }
    // The container costs no change of its own; its certificates and keys cost one each. One with
    // two keys and a certificate therefore needs three.
    void DeleteObject() override { DeleteChildObjects(); }
    std::vector<Blob> keys;
};

struct Data : DataNode {
    Data(tzToken& token, const Blob& label, const Blob& value)
        : DataNode(token, std::string(tul::AsText(label))), stored(value) {}
    bool IsPrivate() override { return true; }
    Blob ReadValue() override { return stored; }
    // The comma runs Change first, so a refused update keeps the old value.
    void WriteValue(const Blob& value) override { Change(), stored = value; }
    Blob stored;
};

// Made once per process, because the token and the tests must mean the same key: a certificate
// issued in a test has to match the private key that ReadContainers puts on the card.
const OpenSslKey& RsaKey() {
    static const OpenSslKey key = OpenSslKey::Rsa(1024);
    return key;
}

const OpenSslKey& SecondKey() {
    static const OpenSslKey key = OpenSslKey::Rsa(1024);
    return key;
}

struct Token : tzToken {
    explicit Token(std::unique_ptr<tul::IToken> token) : tzToken(std::move(token)) {
        using enum Command;
        Enable({RegisterCertificate, RequestCertificate, CreateSelfSignedCertificate, Delete, ImportPKCS12,
                Command::ImportCertificate, CreateData},
               When::LoggedIn);
    }
    std::string GetProfileName() const override { return "memory"; }
    bool ReadContainers() override {
        // The order fixes the indices used throughout: pair 0 holds RsaKey() and pair 1 holds
        // SecondKey().
        return Add<Container>(*this, "Pairs", std::vector{RsaKey().PrivateKeyInfo(), SecondKey().PrivateKeyInfo()});
    }
    bool ReadCertificates() override {
        certificateFolder_ = std::make_unique<FolderNode>(*this, TypeName::CertificateFolder, "Certificates");
        dataFolder_ = std::make_unique<FolderNode>(*this, TypeName::DataFolder, "Data");
        return true;
    }
    bool ReadSecretKeys() override { return secretKeysReadable || Fail("no secret keys"); }
    CertificateNode* AddCertificate(const Blob& der) override { return Add<Certificate>(*this, der); }
    DataNode* CreateDataObject(const Blob& label, const Blob&, const Blob& value, bool) override {
        return Add<Data>(*this, label, value);
    }
    ContainerNode* ImportKeyAndCertificate(const KeyAndCertificate& pair) override {
        // One change pays for key and certificate together, and it comes before Add, so a refused
        // import leaves no container behind.
        Change();
        Container* container = Add<Container>(*this, "Imported", std::vector{pair.privateKey});
        // The import happens after the login, so the key nodes are created here by hand; the
        // certificate then joins the only pair.
        container->CreatePrivateKeyNodes();
        container->GetPairs()[0].certificate = std::make_unique<Certificate>(*this, pair.certificate);
        return container;
    }
};

struct ItemData : tzTreeItemData {
    ItemData(tzObject& node, ObjectTree& tree) : tzTreeItemData(node, tree) {
        // Lets the key commands go ahead at once, since a key in memory needs no preparation.
        UseKeyCommands().options.prepareKey = [](tul::IKey&, Command) { return true; };
    }
};

// The name is the one that Token::GetProfileName returns; change both together.
constexpr ProfileNameRow kProfiles[] = {{"memory", &CreateItemData<ItemData>}};
const Families kInMemory{.otherTokens = &CreateToken<Token>, .profiles = kProfiles};

constexpr char kReplace[] = "Confirm: The private key has already one certificate.\nDo you wish to replace it?";
constexpr char kOffer[] = "Confirm: Do you wish to register the certificate? \n";
constexpr char kRegistered[] = "Info: The selected Certificate\nwas successfully registered.";

struct Commands : testing::Test, test::CardBench {
    Commands() : CardBench("pkcs15") {
        // Both variables are globals that outlive a fixture, so each test sets them anew, and
        // before the login, which reads the secret keys.
        changesLeft = 100;
        secretKeysReadable = true;
        manager.Expand();
        manager.Login(test::kUserPin);
    }

    test::Messages Import(const Blob& file) {
        // Assigning replaces the queue, so one file is waiting for the one question that the
        // command asks.
        manager.user.files = {sandbox.Write("import.cer", tul::AsText(file))};
        return manager.Run(Command::ImportCertificate);
    }

    // The first container is "Pairs". The reference lasts no longer than that container, so fetch
    // it again after anything that may delete or reread it.
    KeyPair& Pair(size_t index) {
        return manager.FirstReader().object->GetToken()->GetContainers().at(0)->GetPairs()[index];
    }

    test::HeadlessManager manager{kInMemory};
};

TEST_F(Commands, ImportPutsACertificateWithItsKeyOrIntoTheFolder) {
    const Blob second = SecondKey().Certificate("Second");
    // No confirmation is queued, so the offer is declined: the question appears, and nothing about
    // a registration follows it.
    EXPECT_THAT(Import(second), ElementsAre(StartsWith(kOffer)));
    EXPECT_FALSE(Pair(0).certificate);
    EXPECT_EQ(Pair(1).certificate->GetValue(), second);

    // The token holds no EC key, so the certificate goes into the folder, and without a key no
    // registration is offered.
    EXPECT_THAT(Import(OpenSslKey::Ec().Certificate("Stranger", &RsaKey())), IsEmpty());
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", EndsWith("Stranger"), "Data", "Pairs", "  key", "  key",
                                               EndsWith("Second")));
    // The second key's modulus with another exponent is no key of the card.
    const OpenSslKey twin = OpenSslKey::FromRsaPublicKey(SecondKey().Number("n"), Blob{3});
    EXPECT_THAT(Import(twin.Certificate("Twin", &RsaKey())), IsEmpty());
    EXPECT_EQ(Pair(1).certificate->GetValue(), second);
    EXPECT_THAT(manager.Outline(), testing::Contains(EndsWith("Twin")));

    // A file that is no certificate gets the library's own words for what is wrong with it.
    std::string decoderMessage;
    // The expected words come from running the decoder on the same bytes, so the test does not
    // depend on their wording. The assertion below makes sure that it did throw.
    try {
        zrCert{Blob("no certificate")};
    } catch (const tul::Exception& error) {
        decoderMessage = error.what();
    }
    ASSERT_FALSE(decoderMessage.empty());
    EXPECT_THAT(Import(Blob("no certificate")), ElementsAre("Error: " + decoderMessage));
    manager.user.files = {sandbox.Path("missing.cer")};
    EXPECT_THAT(manager.Run(Command::ImportCertificate), ElementsAre("Error: File not found"));
    // The queue of files is empty by now, so the file dialog is cancelled, which is no error.
    EXPECT_THAT(manager.Run(Command::ImportCertificate), IsEmpty());
}

TEST_F(Commands, ReplacingACertificateLeavesTheTreeTrueToTheCard) {
    Import(RsaKey().Certificate("Old"));
    const Blob renewed = RsaKey().Certificate("New");
    // Declined for want of an answer, so the old certificate stays.
    EXPECT_THAT(Import(renewed), ElementsAre(kReplace));
    EXPECT_THAT(manager.Outline().back(), EndsWith("Old"));

    // One answer for each of the two imports below.
    manager.user.confirmations = {true, true};
    // With no change left, deleting the old certificate already fails, and the tree still shows
    // it.
    changesLeft = 0;
    EXPECT_THAT(Import(renewed), ElementsAre(kReplace, "Error: card error"));
    EXPECT_THAT(manager.Outline().back(), EndsWith("Old"));

    // The single change goes on deleting the old certificate and writing the new one is refused.
    // The card then has neither, and the last line of the outline is a bare key.
    changesLeft = 1;
    EXPECT_THAT(Import(renewed), ElementsAre(kReplace, "Error: card error"));
    EXPECT_EQ(manager.Outline().back(), "  key");
}

TEST_F(Commands, WizardsGetTheKeyOfTheSelectedPair) {
    // Comparing the modulus tells the two RSA keys apart, so a wizard that was handed the key of
    // pair 0 would fail here.
    const auto expectSecondKey = [](tul::IKey& key) {
        EXPECT_EQ(key.GetBlobParam(tul::KeyParam::Modulus), SecondKey().SignedNumber("n"));
    };
    manager.Tree().SelectItem(*Pair(1).privateKey);
    manager.user.requestWizard = expectSecondKey;
    EXPECT_THAT(manager.Run(Command::RequestCertificate), IsEmpty());
    EXPECT_TRUE(manager.user.surnameRequired);

    manager.user.selfSignWizard = [&](tul::IKey& key) { return expectSecondKey(key), SecondKey().Certificate("Self"); };
    // The wizard has already returned a certificate when the write is refused, so the error speaks
    // of writing. With one change left, the same command succeeds.
    changesLeft = 0;
    EXPECT_THAT(manager.Run(Command::CreateSelfSignedCertificate),
                ElementsAre("Error: Error writing the certificate\ncard error"));
    changesLeft = 1;
    EXPECT_THAT(manager.Run(Command::CreateSelfSignedCertificate), IsEmpty());
    EXPECT_TRUE(Pair(1).certificate);
    EXPECT_THAT(manager.Outline().back(), EndsWith("Self"));
}

TEST_F(Commands, OffersACertificateWithoutAValueAtLoginAndThenSaysThatItCannotBeRegistered) {
    // Set directly in the pair, past WriteCertificate, to get a certificate node with an empty
    // value.
    Pair(0).certificate = std::make_unique<Certificate>(*manager.FirstReader().object->GetToken(), Blob());
    manager.Run(Command::Logout);
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Login(test::kUserPin),
                ElementsAre(StartsWith(kOffer), "Error: The selected Certificate cannot be registered."));
}

TEST_F(Commands, EachLoginOffersACertificateUntilItIsRegistered) {
    const Blob certificate = RsaKey().Certificate("Mine");
    // The offer to register is declined here, so the next login has to make it again.
    Import(certificate);
    manager.Run(Command::Logout);
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Login(test::kUserPin), ElementsAre(StartsWith(kOffer), kRegistered));
    // The store entry names the container, which is how the certificate leads back to its key.
    EXPECT_EQ(platform::CertificateStore::Get().Find(platform::Scope::User, certificate)->containerName, "Pairs");
    manager.Run(Command::Logout);
    EXPECT_THAT(manager.Login(test::kUserPin), IsEmpty());

    // After the login no certificate is selected, so the command has nothing to work on until the
    // next line selects one.
    EXPECT_THAT(manager.Run(Command::RegisterCertificate), ElementsAre("Error: No certificate object."));
    manager.Tree().SelectItem(*Pair(0).certificate);
    EXPECT_THAT(manager.Run(Command::RegisterCertificate),
                ElementsAre("Confirm: The selected Certificate is already registered.\nDo you wish to replace it?"));
    // The registration so far was for the user; the machine scope is looked up separately.
    manager.Tree().OnContextCommand(Command::RegisterCertificateForMachine);
    EXPECT_TRUE(platform::CertificateStore::Get().Find(platform::Scope::Machine, certificate));
}

TEST_F(Commands, AsksToReplaceARegistrationBeforeItLooksForTheKey) {
    const Blob certificate = RsaKey().Certificate("Mine");
    Import(certificate);
    // Registered straight in the store, so that the certificate counts as registered although the
    // manager has not done it.
    ASSERT_TRUE(platform::CertificateStore::Get().Add(platform::Scope::User, certificate, {.containerName = "Pairs"}));
    // Logging out removes the private key nodes, so the later search for the key must fail.
    manager.Run(Command::Logout);
    manager.Tree().SelectItem(*Pair(0).certificate);

    constexpr char kAlready[] = "Confirm: The selected Certificate is already registered.\nDo you wish to replace it?";
    // The token enables this command after a login only, and the test has just logged out, so the
    // command goes to the tree directly. Declining yields the question alone; accepting yields the
    // question and then the missing key, which pins the order of the two checks.
    manager.Tree().OnMenuCommand(Command::RegisterCertificate);
    EXPECT_THAT(manager.user.TakeMessages(), ElementsAre(kAlready));
    manager.user.confirmations = {true};
    manager.Tree().OnMenuCommand(Command::RegisterCertificate);
    EXPECT_THAT(manager.user.TakeMessages(), ElementsAre(kAlready, "Error: The certificate has no private key."));
}

TEST_F(Commands, Pkcs12ImportAsksForAPasswordOnlyWhereThereIsOne) {
    const Blob certificate = RsaKey().Certificate("Mine");
    const auto import = [&](const std::string& options) {
        manager.user.files = {test::WritePkcs12File(sandbox, RsaKey().PrivateKeyInfo(), certificate, options)};
        return manager.Run(Command::ImportPKCS12);
    };
    // No text is queued, so the password prompt returns an empty text, which is reported as a
    // missing password.
    EXPECT_THAT(import("-passout pass:right"), ElementsAre("Error: Password required"));
    EXPECT_TRUE(manager.user.textQuestion.masked);
    // One password for each of the next two imports: the first fails with "wrong", the second
    // succeeds with "right".
    manager.user.texts = {"wrong", "right"};
    EXPECT_THAT(import("-passout pass:right"), ElementsAre("Error: Wrong password for PKCS#12 file"));
    EXPECT_THAT(import("-passout pass:right"), ElementsAre(StartsWith(kOffer)));
    EXPECT_THAT(manager.Outline(), testing::Contains("Imported"));

    // Again no text is queued. Had a password been asked for, the message would be "Password
    // required", so the complaint about the key shows that there was no question.
    EXPECT_THAT(import("-passout pass: -nokeys"), ElementsAre("Error: No private key"));
    // A file that is no PKCS#12 file at all is asked a password too, and then says what its decoder found.
    std::string decoderMessage;
    try {
        tul::Pfx(Blob("no PKCS#12 file"), "any");
    } catch (const tul::Exception& error) {
        decoderMessage = error.what();
    }
    ASSERT_FALSE(decoderMessage.empty());
    manager.user.files = {sandbox.Write("text.p12", "no PKCS#12 file")};
    EXPECT_THAT(manager.Run(Command::ImportPKCS12), ElementsAre("Error: Password required"));
    // The run before has taken the file from the queue, so it is queued again, this time with the
    // password that the decoder was given above.
    manager.user.files = {sandbox.Write("text.p12", "no PKCS#12 file")};
    manager.user.texts = {"any"};
    EXPECT_THAT(manager.Run(Command::ImportPKCS12), ElementsAre("Error: " + decoderMessage));

    EXPECT_THAT(import("-passout pass: -nocerts"), ElementsAre("Error: No certificate belonging to private key."));
    // File and password are fine now, so the refusal comes from the card.
    changesLeft = 0;
    EXPECT_THAT(import("-passout pass:"), ElementsAre("Error: card error"));
}

TEST_F(Commands, DeletingAContainerShowsWhatAFailureHasLeft) {
    Import(RsaKey().Certificate("Mine"));
    manager.Select("Pairs");
    EXPECT_THAT(manager.Run(Command::Delete), ElementsAre(StartsWith("Confirm: Delete a key container!")));

    // One answer for each of the two deletions below; the first attempt above was declined.
    manager.user.confirmations = {true, true};
    // The container has a certificate and two keys. Two changes remove the certificate and one
    // key, the third is refused, and the outline must show the key that is left.
    changesLeft = 2;
    EXPECT_EQ(manager.Run(Command::Delete).back(), "Error: card error");
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Pairs", "  key"));

    // From the context menu, the command deletes the item data that runs it.
    changesLeft = 1;
    // The one change left removes the last key, and the container then goes without a further one.
    manager.Tree().OnContextCommand(Command::Delete);
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data"));
    EXPECT_THAT(manager.FirstReader().object->GetToken()->GetContainers(), IsEmpty());
}

TEST_F(Commands, ShowsThePrivateKeysAfterALoginAlsoWhenTheSecretKeysCannotBeRead) {
    manager.Run(Command::Logout);
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Pairs"));
    // Set after the fixture's own login, which still reads the secret keys, so that just the login
    // below fails to.
    secretKeysReadable = false;
    EXPECT_THAT(manager.Login(test::kUserPin), ElementsAre("Error: no secret keys"));
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Pairs", "  key", "  key"));
}

TEST_F(Commands, APrivateValueCanBeUpdatedAndExportedUntilLogout) {
    manager.user.newData = {{.label = Blob("note"), .value = Blob("first")}};
    EXPECT_THAT(manager.Run(Command::CreateData), IsEmpty());
    manager.Select("note");

    // One entry for each of the three updates below. The first two are hexadecimal: "xy" is
    // refused as such, and "00ff" becomes the two bytes 0x00 and 0xff. The third is taken as text.
    manager.user.dataValues = {{Blob("xy"), true}, {Blob("00ff"), true}, {Blob("refused")}};
    EXPECT_THAT(manager.Run(Command::UpdateData), ElementsAre(std::string("Error: ") + kInvalidHexData));
    EXPECT_EQ(manager.user.dataUpdateRequest.value, Blob("first"));
    // Enough for the second update; the third then meets the refusal, so the value read back below
    // is still that of the second.
    changesLeft = 1;
    EXPECT_THAT(manager.Run(Command::UpdateData), IsEmpty());
    EXPECT_THAT(manager.Run(Command::UpdateData), ElementsAre("Error: card error"));
    EXPECT_EQ(manager.Params().at("Value (Hexadecimal)"), "00ff");
    manager.Run(Command::ExportDataValue);
    EXPECT_EQ(manager.user.value, Blob({0x00, 0xff}));

    // The node stays in the tree after logout, but as its value is private, neither its parameters
    // nor the export are available any more.
    manager.Run(Command::Logout);
    manager.Select("note");
    EXPECT_THAT(manager.Params(), IsEmpty());
    EXPECT_FALSE(manager.IsEnabled(Command::ExportDataValue));
}

}  // namespace
}  // namespace manager
