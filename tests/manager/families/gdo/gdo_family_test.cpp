#include <gmock/gmock.h>

#include <fstream>

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/core/text.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/tables/library.h"
#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "manager/families/gdo/item_data.h"
#include "manager/families/gdo/token.h"
#include "sim/cardos/images.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/manager/families/token_bench.h"
#include "tests/support/personalisation.h"
#include "tests/support/pkcs12_file.h"

namespace manager {
namespace {

using test::Messages;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

constexpr char kCardPin[] = "12345678";
/// GET DATA of the chip's version, which a blank chip answers too.
constexpr char kScript[] = "; the version\r\n[transmit]\r\ncla=080h\r\nins=0cah\r\np1=001h\r\np2=082h\r\nle=000h\r\n";

struct GdoBench : testing::Test, test::TokenBench {
    GdoBench() : TokenBench("gdo") {
        sandbox.Set("CARD_TABLES", "full");
        std::ofstream(sandbox.Path("init.csf"), std::ios::binary) << kScript;
        EXPECT_THAT(manager.Expand(), IsEmpty());
    }

    tul::TokenProfileType Profile() const {
        reader->Reinsert();
        return test::OpenCardOS<tul::CardOS_M4>()->GetTokenProfileType();
    }

    /// Runs command 700 with these answers to the PIN question.
    Messages CreateProfile(const std::string& pin) {
        manager.user.texts = {pin};
        manager.user.files = {sandbox.Path("init.csf")};
        card->ForgetCommands();
        return manager.Run(Command::CreateTokenProfile);
    }

    /// The label and ID of each object in use of the directory's sequence, as the card holds them when it is read anew.
    std::vector<std::string> Directory(uint8_t sequence) const {
        reader->Reinsert();
        const auto token = test::OpenToken<tul::M4SiemensProfile>();
        std::vector<std::string> objects;
        const tul::GDOObjectSequence* objectsOfType = token->FindSequence(sequence);
        for (size_t i = 0; objectsOfType && i < objectsOfType->GetCount(); ++i) {
            const tul::GDOBaseObject& object = objectsOfType->GetGDOObject(i);
            if (!object.IsInUse()) continue;
            objects.push_back(std::string(tul::AsText(object.GetAttributeHex(tul::gdo::kLabelType))) + " / " +
                              std::string(tul::AsText(object.GetAttributeHex(tul::gdo::kIdType))));
        }
        return objects;
    }

    /// A PKCS#12 file of the key with a certificate of this name, and the certificate's serial number in hexadecimal,
    /// the ID that its import lists the key under.
    std::pair<std::string, std::string> WritePkcs12File(const test::OpenSslKey& key, const std::string& name) {
        const tul::Blob certificate = key.Certificate(name);
        return {test::WritePkcs12File(sandbox, key.PrivateKeyInfo(), certificate),
                tul::blob2hex(tul::Certificate("X509", certificate).GetBlobParam(tul::CertParam::SerialNumber))};
    }

    M4SiemensToken& Token() { return dynamic_cast<M4SiemensToken&>(*manager.FirstReader().object->GetToken()); }

    bool RanTheScript() const {
        for (const std::string& command : card->Commands()) {
            if (command == "80ca018200") return true;
        }
        return false;
    }
};

TEST_F(GdoBench, ErasesTheProfileWithTheCardPinAndThenRunsTheScript) {
    EXPECT_THAT(manager.Outline(), Contains(testing::HasSubstr("Demo key")));
    EXPECT_THAT(manager.Outline(), Not(Contains(testing::HasSubstr("Secret Keys"))));
    EXPECT_THAT(CreateProfile(""), IsEmpty());
    EXPECT_FALSE(RanTheScript());
    EXPECT_EQ(manager.user.files.size(), 1u);
    EXPECT_EQ(Profile(), tul::TokenProfileType::GDO);

    EXPECT_THAT(CreateProfile("87654321"), ElementsAre("Error: Cannot erase Profile."));
    EXPECT_FALSE(RanTheScript());
    EXPECT_EQ(Profile(), tul::TokenProfileType::GDO);

    CreateProfile(kCardPin);
    EXPECT_TRUE(RanTheScript());
    EXPECT_THAT(manager.user.files, IsEmpty());
    EXPECT_EQ(Profile(), tul::TokenProfileType::Empty);
}

TEST_F(GdoBench, RunsNoScriptOverTheProfileWhileTheCardFailsItsSelection) {
    for (const uint16_t status : {0x6F00, 0x6581}) {
        SCOPED_TRACE(status);
        card->ForgetCommands();
        card->InjectOn("00a4040c0405040200", sim::fault::Status(status), sim::Card::kForever);
        EXPECT_THAT(CreateProfile(kCardPin), ElementsAre(testing::StartsWith("Error: ")));
        card->ClearFaults();
        // Stopped before the PIN question and the choice of the script.
        EXPECT_THAT(manager.user.texts, ElementsAre(kCardPin));
        EXPECT_EQ(manager.user.files.size(), 1u);
        manager.user.texts.clear();
        manager.user.files.clear();
        EXPECT_FALSE(RanTheScript());
        EXPECT_EQ(Profile(), tul::TokenProfileType::GDO);
    }
}

TEST_F(GdoBench, TellsTheFailedStatementOfTheScript) {
    std::ofstream(sandbox.Path("init.csf"), std::ios::binary)
        << "; no such file\n[transmit]\nins=0a4h\np2=00ch\ndata=012h 034h\n";
    EXPECT_THAT(CreateProfile(kCardPin), ElementsAre("Error: 00a4000c021234\n no such file"));
}

TEST_F(GdoBench, ShowsAContainerForEachLabelledKeyWithTheCertificateOfItsId) {
    const test::OpenSslKey unlabelled = test::OpenSslKey::Rsa(1024);
    const test::OpenSslKey labelled = test::OpenSslKey::Rsa(1024);
    {
        // As another program may write the directory.
        reader->Reinsert();
        const auto token = test::OpenToken<tul::M4SiemensProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        for (const auto& [key, label] : {std::pair{&unlabelled, ""}, std::pair{&labelled, "labelled"}}) {
            tul::RSAObject& object =
                token->ImportKeyObject(key->SignedNumber("n"), key->SignedNumber("d"), key->SignedNumber("e"));
            token->RelabelKeyObject(object, tul::Blob(label), tul::Blob(label[0] ? label : "unlabelled"));
        }
        token->StoreCertificate(unlabelled.Certificate("unlabelled"), tul::Blob("u"), tul::Blob("unlabelled"));
        token->StoreCertificate(labelled.Certificate("labelled"), tul::Blob("l"), tul::Blob("elsewhere"));
        token->StoreCertificate(test::OpenSslKey::Rsa(1024).Certificate("stranger"), tul::Blob("s"),
                                tul::Blob("labelled"));
        token->StoreCertificate(test::OpenSslKey::Rsa(1024).Certificate("second"), tul::Blob("2"),
                                tul::Blob("labelled"));
    }
    Reopen();
    // The key without a label has no container, and the certificates go by their IDs, not by their keys: a container
    // shows the first certificate of its ID, and the folder those of no container's ID.
    EXPECT_THAT(manager.Outline(),
                ElementsAre("Certificates", "  cn=unlabelled", "  cn=labelled", "Container: 20261228120000",
                            "  cn=Demo key", "  public Demo key", "  private Demo key", "Container: labelled",
                            "  cn=stranger", "  public labelled", "  private labelled"));
}

TEST_F(GdoBench, GeneratesAndImportsKeysOfTheCardsSizeAlone) {
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    const test::OpenSslKey small = test::OpenSslKey::Rsa(1024);
    // Without a dialog: the card has one kind of key.
    EXPECT_THAT(manager.Run(Command::GenerateKeyPair), IsEmpty());
    manager.user.confirmations = {false};
    EXPECT_THAT(ImportPair(small, "imported"), Contains(testing::StartsWith(test::kRegistrationOffer)));
    const std::vector<std::string> made = manager.Outline();

    const test::OpenSslKey big = test::OpenSslKey::Rsa(2048);
    const sim::Bytes before = card->Snapshot();
    EXPECT_THAT(ImportPair(big, "big"), ElementsAre("Error: Key's size outside the range"));
    const test::OpenSslKey curved = test::OpenSslKey::Ec();
    EXPECT_THAT(ImportPair(curved, "curved"), ElementsAre("Error: Not supported algorithm"));
    EXPECT_THAT(ImportCertificate(curved.Certificate("curved")), ElementsAre("Error: Not supported algorithm"));
    // Only "RSA" is known, whatever the size.
    EXPECT_EQ(Token().GenerateKeyPair("rsa", "1024"), nullptr);
    EXPECT_EQ(Token().GetErrorText(), "Unknown algorithmus!");
    EXPECT_EQ(card->Snapshot(), before);

    ExpectTreeTrueToCard();
    EXPECT_THAT(manager.Outline(), testing::UnorderedElementsAreArray(made));
    reader->Reinsert();
    const auto token = test::OpenToken<tul::M4SiemensProfile>();
    EXPECT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetCertificateCount(), 2u);
}

// The key is listed with its certificate's serial number in one write: a card that fails any command of the import
// keeps no key under another ID, and the tree shows what it keeps.
TEST_F(GdoBench, KeepsNoImportedKeyUnderAnotherIdThanItsCertificatesWhenTheCardFailsTheImport) {
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const auto [file, serial] = WritePkcs12File(key, "failed");
    const sim::Bytes issued = card->Snapshot();
    // What the tree shows of the card as issued, once logged in.
    std::vector<std::string> issuedTree;
    const std::vector<std::string> imported = {"Demo key / 20261228120000", "RSA key 1 / " + serial};
    const auto importOnce = [&] {
        const Messages messages = manager.Run(Command::ImportPKCS12);
        if (messages.empty() || !messages.back().starts_with(test::kRegistrationOffer)) {
            throw std::runtime_error(testing::PrintToString(messages));
        }
    };
    const auto ofTheCertificate = [&](const std::string& listed) { return listed.ends_with(" / " + serial); };
    // How many keys of the certificate's ID the failure left listed, and whether it left the certificate listed too.
    std::ptrdiff_t importedBefore = 0;
    bool certifiedBefore = false;
    test::FailAtEveryCommand(
        *card, test::kCardError,
        [&] {
            card->Restore(issued);
            Reopen();
            if (issuedTree.empty()) issuedTree = manager.Outline();
            manager.user.files = {file};
            manager.user.confirmations = {false};
        },
        importOnce,
        [&](bool succeeded, const std::string& lastDone) {
            SCOPED_TRACE("after " + lastDone);
            // The import that failed has not asked whether to register.
            manager.user.confirmations.clear();
            if (!succeeded && manager.Outline() == Messages{manager::kTokenNotPresent}) {
                // The card failed the reading of what the import wrote: the token closed, and the next selection
                // reads it whole, with all that the card held before.
                Reopen();
                EXPECT_THAT(manager.Outline(), testing::IsSupersetOf(issuedTree));
            }
            ExpectTreeTrueToCard();
            // One that tells of no failure has the key on the card.
            const std::vector<std::string> keys = Directory(tul::gdo::kRsaKeys);
            EXPECT_THAT(keys, succeeded ? testing::UnorderedElementsAreArray(imported) : testing::IsSubsetOf(imported));
            importedBefore = std::ranges::count_if(keys, ofTheCertificate);
            certifiedBefore = std::ranges::any_of(Directory(tul::gdo::kCertificates), ofTheCertificate);
        },
        [&](const std::string&) { return testing::PrintToString(manager.Outline()); },
        // Run again on the card as the failure left it, once on each: the key is listed under the certificate's ID,
        // whole; a key that the failure left listed without its certificate takes it, and one that it left whole keeps
        // a copy beside it.
        test::OncePerCard(*card, [&] {
            return test::RunAgain{
                [&] {
                    reader->Reinsert();
                    Reopen();
                    manager.user.files = {file};
                    manager.user.confirmations = {false};
                    importOnce();
                },
                [&] {
                    ExpectTreeTrueToCard();
                    std::vector<std::string> keys = Directory(tul::gdo::kRsaKeys);
                    EXPECT_EQ(std::ranges::count_if(keys, ofTheCertificate), certifiedBefore ? importedBefore + 1 : 1);
                    std::erase_if(keys, ofTheCertificate);
                    EXPECT_THAT(keys, ElementsAre(imported.front()));
                    reader->Reinsert();
                    const auto token = test::OpenToken<tul::M4SiemensProfile>();
                    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
                        const auto& listed = dynamic_cast<const tul::M4SiemensKey&>(token->GetTokenKey(i));
                        if (tul::AsText(listed.GetKeyReference()) != serial) continue;
                        EXPECT_EQ(test::OpenSslKey::FromRsaPublicKey(listed.GetBlobParam(tul::KeyParam::Modulus),
                                                                     listed.GetBlobParam(tul::KeyParam::PublicKey))
                                      .PublicKeyInfo(),
                                  key.PublicKeyInfo());
                    }
                }};
        }));
}

// A key listed under the certificate's ID without a certificate, as a failed import leaves it, takes the certificate
// of the import run again only where it is the imported key; a card that fails to give its public key has not said so.
TEST_F(GdoBench, GivesTheCertificateOnlyToTheKeyOfItsIdAndModulusThatAwaitsOne) {
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const auto [file, serial] = WritePkcs12File(key, "awaited");
    const sim::Bytes issued = card->Snapshot();
    const test::OpenSslKey other = test::OpenSslKey::Rsa(1024);
    const struct {
        const char* name;
        const test::OpenSslKey& listed;
        std::string id;
        bool fails;
        size_t keysAfter;
    } cases[] = {{"the imported key", key, serial, false, 1},
                 {"another key", other, serial, false, 2},
                 {"another ID", key, "elsewhere", false, 1},
                 {"6F00", key, serial, true, 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        card->Restore(issued);
        {
            reader->Reinsert();
            const auto token = test::OpenToken<tul::M4SiemensProfile>();
            token->VerifyUserPin(tul::Blob(test::kUserPin));
            tul::RSAObject& object = token->ImportKeyObject(row.listed.SignedNumber("n"), row.listed.SignedNumber("d"),
                                                            row.listed.SignedNumber("e"));
            token->RelabelKeyObject(object, tul::Blob("left"), tul::Blob(row.id));
        }
        Reopen();
        manager.user.files = {file};
        manager.user.confirmations = {false};
        if (row.fails) card->InjectOn("00b2", test::kCardError.Fault());
        const Messages messages = manager.Run(Command::ImportPKCS12);
        card->ClearFaults();
        // The import that failed has not asked whether to register.
        manager.user.confirmations.clear();
        EXPECT_EQ(messages.empty() || !messages.back().starts_with(test::kRegistrationOffer), row.fails)
            << testing::PrintToString(messages);
        ExpectTreeTrueToCard();
        const std::vector<std::string> keys = Directory(tul::gdo::kRsaKeys);
        EXPECT_EQ(
            std::ranges::count_if(keys, [&](const std::string& listed) { return listed.ends_with(" / " + serial); }),
            row.keysAfter);
        EXPECT_EQ(std::ranges::count_if(Directory(tul::gdo::kCertificates),
                                        [&](const std::string& listed) { return listed.ends_with(" / " + serial); }),
                  row.fails ? 0 : 1);
        reader->Reinsert();
        const auto token = test::OpenToken<tul::M4SiemensProfile>();
        std::vector<tul::Blob> listed;
        for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
            const tul::IKey& each = token->GetTokenKey(i);
            listed.push_back(test::OpenSslKey::FromRsaPublicKey(each.GetBlobParam(tul::KeyParam::Modulus),
                                                                each.GetBlobParam(tul::KeyParam::PublicKey))
                                 .PublicKeyInfo());
        }
        EXPECT_THAT(listed, Contains(row.listed.PublicKeyInfo()));
        if (!row.fails) {
            EXPECT_THAT(listed, Contains(key.PublicKeyInfo()));
        }
    }
}

// The card fails the import at its exponent's record, after the modulus record: the same import run again, on a card
// that fails no more, is whole.
TEST_F(GdoBench, ImportsAPairAgainOverAnImportThatTheCardFailed) {
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const sim::Bytes issued = card->Snapshot();
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        card->Restore(issued);
        Reopen();
        manager.user.confirmations = {false};
        card->InjectOn("00e2", test::AtSecond(fault), 2);
        EXPECT_THAT(ImportPair(key, "again"), Not(Contains(testing::StartsWith(test::kRegistrationOffer))));
        card->ClearFaults();
        if (std::string_view(name) == test::kPull.name) {
            reader->Reinsert();
            Reopen();
        }

        manager.user.confirmations = {false};
        EXPECT_THAT(ImportPair(key, "again"), ElementsAre(testing::StartsWith(test::kRegistrationOffer)));
        ExpectTreeTrueToCard();
        reader->Reinsert();
        const auto token = test::OpenToken<tul::M4SiemensProfile>();
        ASSERT_EQ(token->GetTokenKeyCount(), 2u);
        EXPECT_EQ(test::ErrorOf([&] {
                      const tul::IKey& imported = token->GetTokenKey(1);
                      EXPECT_EQ(test::OpenSslKey::FromRsaPublicKey(imported.GetBlobParam(tul::KeyParam::Modulus),
                                                                   imported.GetBlobParam(tul::KeyParam::PublicKey))
                                    .PublicKeyInfo(),
                                key.PublicKeyInfo());
                  }),
                  "no error");
    }
}

// A certificate that this session put in the folder, though a container has its ID, stays there alone after the import
// of another pair: the import shows its certificate under the containers of its own ID, and no other changes.
TEST_F(GdoBench, ShowsTheCertificateOfAnImportUnderNoContainerOfAnotherId) {
    const tul::Blob stranger = test::OpenSslKey::Rsa(1024).Certificate("stranger");
    const tul::Blob strangersId(
        tul::blob2hex(tul::Certificate("X509", stranger).GetBlobParam(tul::CertParam::SerialNumber)));
    {
        // Another program's key of that ID, without a certificate.
        reader->Reinsert();
        const auto token = test::OpenToken<tul::M4SiemensProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        const test::OpenSslKey other = test::OpenSslKey::Rsa(1024);
        tul::RSAObject& object =
            token->ImportKeyObject(other.SignedNumber("n"), other.SignedNumber("d"), other.SignedNumber("e"));
        token->RelabelKeyObject(object, tul::Blob("other"), strangersId);
    }
    Reopen();
    EXPECT_THAT(ImportCertificate(stranger), IsEmpty());
    const auto shown = [&] { return std::ranges::count(manager.Outline(), std::string("  cn=stranger")); };
    ASSERT_EQ(shown(), 1);

    manager.user.confirmations = {false};
    EXPECT_THAT(ImportPair(test::OpenSslKey::Rsa(1024), "paired"),
                ElementsAre(testing::StartsWith(test::kRegistrationOffer)));
    EXPECT_EQ(shown(), 1);
}

// Two keys made within one second share one ID: the node of each key, from a fresh reading of the card, signs with that
// key and deletes that key alone.
TEST_F(GdoBench, ActsOnTheKeyOfEachNodeWhereTwoKeysShareAnId) {
    const test::OpenSslKey first = test::OpenSslKey::Rsa(1024);
    const test::OpenSslKey second = test::OpenSslKey::Rsa(1024);
    {
        reader->Reinsert();
        const auto token = test::OpenToken<tul::M4SiemensProfile>();
        token->VerifyUserPin(tul::Blob(test::kUserPin));
        for (const auto& [key, label] : {std::pair{&first, "first"}, std::pair{&second, "second"}}) {
            tul::RSAObject& object =
                token->ImportKeyObject(key->SignedNumber("n"), key->SignedNumber("d"), key->SignedNumber("e"));
            token->RelabelKeyObject(object, tul::Blob(label), tul::Blob("shared"));
        }
    }
    const sim::Bytes listed = card->Snapshot();
    Reopen();
    EXPECT_EQ(test::OpenSslKey::FromCertificate(SelfSign({"private second"})).PublicKeyInfo(), second.PublicKeyInfo());
    EXPECT_TRUE(manager.user.alternativeNameAsked) << "the wizard has the page of the alternative name";

    card->Restore(listed);
    Reopen();
    // Both containers are named by the ID: the second is the one that holds the second key.
    for (const auto& container : manager.FirstReader().children) {
        if (std::ranges::none_of(container->children,
                                 [](const auto& child) { return child->text == "private second"; }))
            continue;
        manager.Tree().OnSelChanged(*container);
        manager.user.confirmations = {true};
        EXPECT_THAT(manager.RunFromContextMenu(Command::Delete),
                    ElementsAre(testing::StartsWith("Confirm: Delete a key container!")));
    }
    ExpectTreeTrueToCard();
    EXPECT_THAT(Directory(tul::gdo::kRsaKeys), ElementsAre("Demo key / 20261228120000", "first / shared"));
}

TEST_F(GdoBench, ReplacesTheCertificateOfAContainerAndDeletesItWithTheContainer) {
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    const test::OpenSslKey small = test::OpenSslKey::Rsa(1024);
    manager.user.confirmations = {false};
    ImportPair(small, "imported");
    const std::string container = manager.FirstReader().children.back()->text;

    // A new certificate for the key replaces the old one.
    const tul::Blob newer = small.Certificate("newer");
    manager.user.confirmations = {true, false};
    // The question after the import names no certificate, as that after a PKCS#12 import does.
    EXPECT_THAT(ImportCertificate(newer), ElementsAre(testing::StartsWith(test::kReplacementQuestion),
                                                      std::string(test::kRegistrationOffer) + " the certificate? \n"));
    ExpectTreeTrueToCard();
    EXPECT_EQ(ValueOf({container, "cn=newer"}), newer);

    EXPECT_THAT(Delete({container}), IsEmpty());
    ExpectTreeTrueToCard();
    reader->Reinsert();
    const auto token = test::OpenToken<tul::M4SiemensProfile>();
    EXPECT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_EQ(token->GetCertificateCount(), 1u);
}

MATCHER_P(EntriesAre, commands, "") {
    std::vector<Command> shown;
    shown.reserve(arg.size());
    for (const MenuEntry& entry : arg) shown.push_back(entry.command);
    return shown == commands;
}

TEST_F(GdoBench, ShowsTheDirectorysLabelsAndIdsWithTheMenusOfEachNode) {
    const auto node = [&] { return manager.Tree().GetSelectedObject(); };
    manager.Select({manager.FirstReader().text});
    // The lengths come from the PIN objects "PIN" and "PUK".
    for (const auto& [row, value] : std::map<std::string, std::string>{{"Label", "CardOS M4.01 GDO profile"},
                                                                       {"Maximum User PIN Length", "8"},
                                                                       {"Minimum User PIN Length", "4"},
                                                                       {"Maximum SO PIN Length", "8"},
                                                                       {"Minimum SO PIN Length", "8"}}) {
        EXPECT_EQ(manager.Params().at(row), value) << row;
    }
    EXPECT_FALSE(manager.Params().contains("Cardholder Name"));
    // What writes waits for a login; the profile, the PINs and the information do not.
    const std::vector<Command> writing{Command::ImportPKCS12, Command::GenerateKeyPair, Command::DeleteAll,
                                       Command::ImportCertificate};
    for (const Command command : writing) EXPECT_FALSE(Token().IsCommandEnabled(command)) << int(command);
    for (const Command command : {Command::CreateTokenProfile, Command::ChangeSOPin, Command::ChangeUserPin,
                                  Command::UnlockUserPin, Command::CspInfo, Command::Pkcs11Info, Command::Manual}) {
        EXPECT_TRUE(Token().IsCommandEnabled(command)) << int(command);
    }

    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    for (const Command command : writing) EXPECT_TRUE(Token().IsCommandEnabled(command)) << int(command);
    manager.user.confirmations = {false};
    ImportPair(key, "holder");
    // An imported key is named by its certificate's serial number.
    const std::string container = manager.FirstReader().children.back()->text;
    ASSERT_THAT(container, testing::StartsWith("Container: "));
    const std::string id = container.substr(std::string_view("Container: ").size());

    manager.Select({container});
    EXPECT_EQ(manager.Params(), (std::map<std::string, std::string>{{"Label", id}}));
    EXPECT_THAT(node()->GetPopupMenu(), EntriesAre(std::vector{Command::Delete}));
    EXPECT_EQ(node()->GetPopupMenu(), node()->GetTokenMenu());
    EXPECT_EQ(dynamic_cast<ContainerNode&>(*node()).GetName(), tul::Blob(id)) << "the name in the store";

    manager.Select({container, "cn=holder"});
    EXPECT_EQ(manager.Params(), (std::map<std::string, std::string>{{"Label", "user certificate"},
                                                                    {"ID", id},
                                                                    {"Issuer", "cn=holder"},
                                                                    {"Subject", "cn=holder"},
                                                                    {"Serial Number", id}}));
    EXPECT_THAT(node()->GetPopupMenu(), EntriesAre(std::vector{Command::ShowCertificate, Command::ExportCertificate,
                                                               Command::RegisterCertificate}));
    EXPECT_THAT(node()->GetTokenMenu(), IsEmpty());
    EXPECT_TRUE(manager.IsEnabled(Command::RegisterCertificate));

    const std::string keyLabel = manager.FirstReader().children.back()->children.back()->text;
    manager.Select({container, keyLabel});
    EXPECT_THAT(keyLabel, testing::StartsWith("private "));
    EXPECT_EQ(manager.Params().at("ID"), id);
    EXPECT_EQ(manager.Params().at("Key usage"), "Sign and Decrypt");
    EXPECT_EQ(manager.Params().at("Key size"), "1024 bits");
    EXPECT_THAT(node()->GetPopupMenu(),
                EntriesAre(std::vector{Command::RequestCertificate, Command::CreateSelfSignedCertificate}));
    EXPECT_EQ(node()->GetPopupMenu(), node()->GetTokenMenu());
    Messages messages;
    const std::optional<test::OpenSslKey> requested = Request({container, keyLabel}, messages);
    ASSERT_TRUE(requested) << "with no surname asked for";
    EXPECT_EQ(requested->Number("n"), key.Number("n"));
    EXPECT_THAT(messages, IsEmpty());

    // A self-signed certificate replaces the imported one after a question, under its own label.
    manager.user.selfSignWizard = [](tul::IKey& cardKey) { return test::SelfSignedCertificate(cardKey, "Myself"); };
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate),
                ElementsAre(testing::StartsWith(test::kReplacementQuestion)));
    manager.Select({container, "cn=Myself"});
    EXPECT_EQ(manager.Params().at("Label"), "Self signed Certificate");
    ExpectTreeTrueToCard();

    manager.Select({container, "public "});
    EXPECT_EQ(manager.Params().at("ID"), id);
    EXPECT_EQ(manager.Params().at("Modulo"), tul::blob2hex(key.SignedNumber("n")));
    EXPECT_THAT(node()->GetPopupMenu(), IsEmpty());

    // A certificate of no key goes to the folder, from which it may be deleted by itself.
    const tul::Blob stranger = test::OpenSslKey::Rsa(1024).Certificate("stranger");
    EXPECT_THAT(ImportCertificate(stranger), IsEmpty());
    manager.Select({"Certificates", "cn=stranger"});
    EXPECT_THAT(node()->GetPopupMenu(),
                EntriesAre(std::vector{Command::ShowCertificate, Command::ExportCertificate, Command::Delete}));
    EXPECT_THAT(node()->GetTokenMenu(), EntriesAre(std::vector{Command::Delete}));
    EXPECT_THAT(Delete({"Certificates", "cn=stranger"}), IsEmpty());
    ExpectTreeTrueToCard();
    reader->Reinsert();
    EXPECT_EQ(test::OpenToken<tul::M4SiemensProfile>()->GetCertificateCount(), 2u) << "the demo's and Myself";
}

TEST_F(GdoBench, LabelsTheCertificatesThatItWritesInTheUsersLanguage) {
    struct German {
        German() {
            UseCatalogue([](std::string_view english) {
                return std::string(english == "user certificate" ? "Benutzerzertifikat" : english);
            });
        }
        ~German() { UseCatalogue(nullptr); }
    } german;
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const tul::Blob paired = key.Certificate("paired");
    const tul::Blob stranger = test::OpenSslKey::Rsa(1024).Certificate("stranger");
    const auto serialOf = [](const tul::Blob& certificate) {
        return tul::blob2hex(tul::Certificate("X509", certificate).GetBlobParam(tul::CertParam::SerialNumber));
    };
    manager.user.files = {test::WritePkcs12File(sandbox, key.PrivateKeyInfo(), paired)};
    manager.user.confirmations = {false};
    manager.Run(Command::ImportPKCS12);
    // A certificate of no key is named by its subject and serial number.
    EXPECT_THAT(ImportCertificate(stranger), IsEmpty());
    EXPECT_THAT(Directory(tul::gdo::kCertificates),
                ElementsAre("Demo key / 20261228120000", "Benutzerzertifikat / " + serialOf(paired),
                            "cn=stranger / " + serialOf(stranger)));
}

TEST_F(GdoBench, AsksToRegisterAfterEveryImportOfAPair) {
    constexpr char kOffer[] = "Confirm: Do you wish to register the certificate? \n";
    constexpr char kRegistered[] = "Info: The selected Certificate\nwas successfully registered.";
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const tul::Blob certificate = key.Certificate("registered");
    manager.user.confirmations = {true};
    EXPECT_THAT(ImportPair(key, "registered"), ElementsAre(kOffer, kRegistered));
    // Without its label, whether or not the container has a certificate to register.
    manager.user.confirmations = {false};
    EXPECT_THAT(ImportPair(key, "registered"), ElementsAre(kOffer));
}

TEST_F(GdoBench, DeletesEverythingAndKeepsTheDirectory) {
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    EXPECT_THAT(manager.Run(Command::GenerateKeyPair), IsEmpty());
    EXPECT_THAT(ImportCertificate(test::OpenSslKey::Rsa(1024).Certificate("stranger")), IsEmpty());
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::DeleteAll), ElementsAre(testing::HasSubstr("Delete all")));
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates"));
    Reopen();
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates"));
    reader->Reinsert();
    const auto token = test::OpenToken<tul::M4SiemensProfile>();
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    EXPECT_EQ(token->GetUserPinLengths().max, 8u) << "its PINs stay";
}

// The deletion stops at the file that the card refuses to delete: the tree shows at once what the card kept, and the
// user stays logged in.
TEST_F(GdoBench, ShowsAtOnceWhatARefusedDeletionOfEveryObjectLeavesOnTheCard) {
    ASSERT_THAT(manager.Login(test::kUserPin), testing::Each(testing::StartsWith(test::kRegistrationOffer)));
    EXPECT_THAT(manager.Run(Command::GenerateKeyPair), IsEmpty());
    EXPECT_THAT(ImportCertificate(test::OpenSslKey::Rsa(1024).Certificate("stranger")), IsEmpty());
    card->InjectOn("00e4", sim::fault::Status(0x6982));
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::DeleteAll),
                ElementsAre(testing::HasSubstr("Delete all"), testing::StartsWith("Error: ")));
    card->ClearFaults();
    EXPECT_THAT(manager.Outline(), testing::Contains(testing::EndsWith("stranger")));
    EXPECT_TRUE(manager.IsEnabled(Command::ImportCertificate));
    ExpectTreeTrueToCard();
}

TEST(GdoOnAnEcChip, RefusesBeforeItErases) {
    test::CardBench bench("cardos-m4-ec");
    bench.sandbox.Set("CARD_TABLES", "full");
    bench.sandbox.Set("KLVR_HOME", bench.sandbox.Path());
    sim::cardos::WriteStandInImages(bench.sandbox.Path("images"));
    tul::InitializeLibrary();
    // Its answer to reset names the EC variant once a profile is installed.
    test::OpenCardOS<tul::CardOS_M4>()->Install_zrProfile({}, Blob("1234"), Blob(test::kSoPin), Blob(test::kUserPin),
                                                          {}, 3);
    bench.reader->Reinsert();
    test::HeadlessManager manager;
    manager.Expand();
    manager.Select({""});
    TreeItem& reader = manager.FirstReader();
    M4SiemensItemData itemData(*reader.object, manager.Tree());
    bench.card->ForgetCommands();
    manager.user.texts = {kCardPin};
    EXPECT_FALSE(itemData.OnCommand(Command::CreateTokenProfile));
    EXPECT_EQ(itemData.GetErrorText(), "Error getting OS.");
    EXPECT_EQ(manager.user.texts.size(), 1u);
    manager.user.texts.clear();
    bench.reader->Reinsert();
    EXPECT_NE(test::OpenCardOS<tul::CardOS_M4>()->GetTokenProfileType(), tul::TokenProfileType::Empty);
}

}  // namespace
}  // namespace manager
