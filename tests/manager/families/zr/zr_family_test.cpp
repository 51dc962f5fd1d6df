/*
 * Drives the manager against a simulated Java card and checks that its tree, its messages and the
 * card's contents agree. Commands go through the manager that the bench has logged in, while Count
 * and Behind open tokens of their own, so a test can inspect or change the card without the
 * manager taking part. Tests that change the card in this way, or want to see what it really
 * holds, call Reopen before they look at the tree. Injected faults, scarce memory and a full
 * directory make writes fail midway, and the checks after them look for lost objects and for
 * leftovers.
 */
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "manager/certificates/requests/generation.h"
#include "sim/java/java_card.h"
#include "sim/java/vendor_applet.h"
#include "tests/manager/families/zr/zr_bench.h"
#include "tests/support/card_faults.h"
#include "tests/support/command.h"
#include "tests/support/openssl.h"
#include "tests/support/pkcs12_file.h"

namespace manager {
namespace {

using test::kRegistrationOffer;
using test::kReplacementQuestion;
using test::Messages;
using test::OpenSslKey;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::StartsWith;
using Type = tul::ProfileObjectType;

constexpr char kDemo[] = "Container: Demo key";

struct ZrFamily : test::ZrBench {
    // Counts directory entries on the card itself, not rows of the manager's tree. It verifies no
    // PIN, and Type::Free gives the number of unused entries.
    size_t Count(Type type) { return test::OpenToken<tul::zrProfile>()->FindEntries(type).size(); }
};

TEST_F(ZrFamily, ShowsTheCardAndOffersChangesOnlyDuringALogin) {
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys", kDemo, EndsWith("Demo key"),
                                               "  RSA public key", "  RSA private key"));
    EXPECT_EQ(manager.Params().at("Label"), "Demo card");
    EXPECT_EQ(manager.Params().at("Profile"), "corporate profile");
    EXPECT_EQ(manager.Params().at("Minimum PIN Length"), "4");
    EXPECT_GT(std::stoi(manager.Params().at("Free Card Memory (in Bytes)")), 1000);

    const auto key = OpenSslKey::FromCertificate(ValueOf({kDemo, ""}));
    manager.Select("RSA public key");
    EXPECT_EQ(manager.Params().at("Modulo"), tul::blob2hex(key.SignedNumber("n")));
    manager.Select("RSA private key");
    EXPECT_EQ(manager.Params().at("Key usage"), "Sign and Decrypt");
    EXPECT_EQ(manager.Params().at("Key size"), "2048 bits");
    manager.Select("Data");
    EXPECT_TRUE(manager.IsEnabled(Command::EnrollTemplate));

    manager.Run(Command::Logout);
    // The private key was the last row during the login; without one it is hidden and the public
    // key ends the outline.
    EXPECT_EQ(manager.Outline().back(), "  RSA public key");
    manager.Select("Data");
    EXPECT_FALSE(manager.IsEnabled(Command::EnrollTemplate));
    manager.Select(kDemo);
    for (const Command command :
         {Command::Delete, Command::SetDefaultContainer, Command::ChangeContainerLabel, Command::GenerateKeyPair,
          Command::ImportPKCS12, Command::ImportCertificate, Command::CreateData, Command::StoreSecretKey}) {
        EXPECT_FALSE(manager.IsEnabled(command)) << static_cast<int>(command);
    }
}

TEST_F(ZrFamily, KeepsAllElseWhileObjectsComeGrowAndGo) {
    // Outline, demo certificate and number of free entries are the measure for the end of the
    // test: once all that is added here has been deleted, the card has to match them again.
    const Messages before = manager.Outline();
    const Blob demoCertificate = ValueOf({kDemo, ""});
    const size_t freeEntries = Count(Type::Free);

    const std::string generated = Generate("RSA", "1024");
    // The wizard runs inside the command and gets the key of the selected pair, so the certificate
    // is signed by the card.
    manager.user.selfSignWizard = [](tul::IKey& key) { return test::SelfSignedCertificate(key, "Generated"); };
    manager.Select({generated, "RSA public key"});
    EXPECT_THAT(manager.RunFromContextMenu(Command::CreateSelfSignedCertificate), IsEmpty());
    const OpenSslKey own = OpenSslKey::Rsa(1024);
    EXPECT_THAT(ImportPair(own, "Imported"), ElementsAre(StartsWith(kRegistrationOffer)));
    const std::string imported = manager.FirstReader().children.back()->text;
    // The signatures can be compared byte for byte because this RSA signature contains nothing
    // random. Equal bytes show that the card holds the imported key itself.
    EXPECT_EQ(Sign({imported, "RSA private key"}), own.Sign("SHA1", Blob("text")));
    EXPECT_THAT(ImportCertificate(OpenSslKey::Rsa(1024).Certificate("Authority")), IsEmpty());

    // The second object grows into the entry that the first has left, and a third takes its old one.
    CreateData("first", Blob("1"));
    CreateData("second", Blob("2"));
    EXPECT_THAT(Delete({"Data", "first"}), IsEmpty());
    EXPECT_THAT(Update("second", Blob(std::string(300, 'x'))), IsEmpty());
    CreateData("third", Blob("3"));
    // Shrinking from 300 bytes to 5 must leave none of the old bytes behind the new value; the
    // comparison after Reopen would show them.
    EXPECT_THAT(Update("second", Blob("short")), IsEmpty());

    const Messages shown = manager.Outline();
    Reopen();
    // Reading the card anew may list objects in another order than the one in which the manager
    // added them, so only the set of rows has to agree.
    EXPECT_THAT(manager.Outline(), testing::UnorderedElementsAreArray(shown));
    EXPECT_EQ(ValueOf({"Data", "second"}), Blob("short"));
    EXPECT_EQ(ValueOf({"Data", "third"}), Blob("3"));
    const auto certified = OpenSslKey::FromCertificate(ValueOf({generated, ""}));
    // ValueOf has left the certificate selected, and Params describes the selected object.
    EXPECT_EQ(manager.Params().at("Label"), "Self signed Certificate");
    EXPECT_TRUE(certified.Verifies("SHA1", Blob("text"), Sign({generated, "RSA private key"})));

    // Each container takes its keys and its certificate with it. What remains is the Authority
    // certificate, which belongs to no key here, and the data objects second and third, hence Data
    // twice in the loop.
    EXPECT_THAT(Delete({generated}), IsEmpty());
    EXPECT_THAT(Delete({imported}), IsEmpty());
    for (const auto folder : {"Certificates", "Data", "Data"}) EXPECT_THAT(Delete({folder, ""}), IsEmpty());
    Reopen();
    EXPECT_EQ(manager.Outline(), before);
    // An equal outline would not reveal entries that are still taken but belong to nothing shown.
    EXPECT_EQ(Count(Type::Free), freeEntries);
    EXPECT_EQ(ValueOf({kDemo, ""}), demoCertificate);
    Sign({kDemo, "RSA private key"});
}

TEST_F(ZrFamily, GeneratesAnEcKeyAndFindsItForItsCertificate) {
    // The bench's card gives way to a blank one of a chip with EC keys. The manager notices
    // removal and insertion in its own time, so each is waited for: without the first wait it
    // could miss the exchange. The applet must be installed before Reopen can log in to it.
    reader->Remove();
    manager.WaitUntil([&] { return manager.Outline() == Messages{"Token not present."}; });
    reader->Insert(sim::java::MakeBlankCard({.historicalBytes = sim::Hex(sim::java::chip::kJcop41)}));
    test::InstallJavaZr();
    manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
    Reopen();

    const std::string container = Generate("ECC", "192");
    Sign({container, "ECC private key"});
    manager.Select("ECC public key");
    EXPECT_TRUE(manager.Params().contains("Curve Name"));

    Blob certificate;
    // The key is at hand only while the wizard runs, so the request and the certificate are both
    // made here. The certificate is kept outside for the import below.
    manager.user.requestWizard = [&](tul::IKey& key) {
        tulGUI::Applicant applicant;
        applicant.subject = "cn=Curve";
        tulGUI::WriteRequest(applicant, key, sandbox.Path("request.der"), false);
        certificate = tulGUI::MakeSelfSignedCertificate(applicant, key, tul::Date(), tul::Date());
    };
    EXPECT_THAT(manager.RunFromContextMenu(Command::RequestCertificate), IsEmpty());
    EXPECT_THAT(test::OutputOf("openssl req -verify -noout -inform der -in " + sandbox.Path("request.der")),
                HasSubstr("verify OK"));
    // A certificate is a sequence of the signed part, the algorithm and the signature. The
    // signature is a bit string whose first byte counts unused bits, so slice(1) skips it.
    const tul::BERCoder signedParts = tul::BERCoder::Decode(certificate);
    EXPECT_TRUE(OpenSslKey::FromCertificate(certificate)
                    .Verifies("SHA1", signedParts[0].Export(), signedParts[2].getValue().slice(1)));
    // The import is given nothing but the certificate. That it turns up under the container
    // afterwards shows that it was matched to the key there.
    EXPECT_THAT(ImportCertificate(certificate), ElementsAre(StartsWith(kRegistrationOffer)));
    Reopen();
    EXPECT_EQ(ValueOf({container, ""}), certificate);
    // The certificate carries the identifier of its key.
    const std::map<std::string, std::string> rows = manager.Params();
    EXPECT_EQ(rows.at("Label"), "user certificate");
    // The rows were copied while the certificate was selected; from here on Params describes the
    // private key.
    manager.Select({container, "ECC private key"});
    EXPECT_EQ(rows.at("ID"), manager.Params().at("ID"));
}

TEST_F(ZrFamily, OffersTheKeySizesOfItsTypeOfCard) {
    // The cards differ only in their historical bytes, so these alone must decide which sizes are
    // offered.
    const struct {
        std::string_view historicalBytes;
        Messages rsa;
        Messages ecc;  ///< Empty where the card has no EC keys.
    } cards[] = {
        {"0031c06477e91000019000", {"1024"}, {"128", "160", "192"}},                                    // Cosmo V5.4
        {"0031c064b0fc1000019000", {"1024", "1280", "1536", "1984", "2048"}, {"128", "160", "192"}},    // Cosmo V7.0
        {"80f9a00000030800001000", {"1024", "1280", "1536", "1984", "2048"}, {"128", "160", "192"}},    // CosmopolIC
        {"494465616c", {"512", "768", "1024", "1280", "1536", "1984", "2048"}, {"128", "160", "192"}},  // Morpho
        {"80318066409093060f1583019000", {"512", "768", "1024"}, {"128", "160", "192"}},                // JCX36
        {"534653452d43583332322d56180308", {"512", "768", "1024"}, {"128", "160", "192"}},              // Sm@rtCafe 2.0
        {"80621151", {"512", "768", "1024"}, {"128", "160", "192"}},                                    // SetCard
        {sim::java::chip::kJcop41, {"512", "768", "1024", "1280", "1536", "1984", "2048"}, {"128", "160", "192"}},
        {sim::java::chip::kTarn, {"512", "768", "1024", "1280", "1536", "1984", "2048"}, {}},
        {"0073c84000009000", {"512", "768", "1024", "1280", "1536", "1984", "2048"}, {}},  // DRVT
    };
    for (const auto& card : cards) {
        SCOPED_TRACE(std::string(card.historicalBytes));
        reader->Remove();
        manager.WaitUntil([&] { return manager.Outline() == Messages{"Token not present."}; });
        reader->Insert(sim::java::MakeBlankCard({.historicalBytes = sim::Hex(card.historicalBytes)}));
        test::InstallJavaZr();
        manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
        Reopen();

        // No choice is prepared, as only the table that the command offers matters here.
        manager.user.keyChoices = {};
        manager.Run(Command::GenerateKeyPair);
        std::map<std::string, Messages> offered;
        for (const KeyAlgorithmChoice& choice : manager.user.keyTable) offered[choice.name] = choice.parameters;
        // For a name that was not offered, operator[] yields an empty list, which is just what the
        // rows of cards without EC keys expect.
        EXPECT_EQ(offered["RSA"], card.rsa);
        EXPECT_EQ(offered["ECC"], card.ecc);
    }
}

TEST_F(ZrFamily, OffersTripleDESKeysOfThreePartsOnlyOnAGemaltoCard) {
    const struct {
        sim::java::Profile profile;
        Messages des3;
        Messages stored;  ///< What storing a TripleDES key of three parts says.
    } cards[] = {
        {sim::java::Profile::Gemalto(), {"128", "192"}, {}},
        {{.historicalBytes = sim::Hex(sim::java::chip::kJcop41)}, {"128"}, {"Error: Invalid keysize."}},
    };
    for (const auto& card : cards) {
        SCOPED_TRACE(card.des3.size());
        reader->Remove();
        manager.WaitUntil([&] { return manager.Outline() == Messages{"Token not present."}; });
        reader->Insert(sim::java::MakeBlankCard(card.profile));
        test::InstallJavaZr();
        manager.WaitUntil([&] { return manager.Params().contains("ATR"); });
        Reopen();

        manager.Select("Secret Keys");
        manager.user.keyChoices = {};
        manager.RunFromContextMenu(Command::GenerateSecretKey);
        std::map<std::string, Messages> offered;
        for (const KeyAlgorithmChoice& choice : manager.user.keyTable) offered[choice.name] = choice.parameters;
        EXPECT_EQ(offered, (std::map<std::string, Messages>{{"DES", {"64"}}, {"TripleDES", card.des3}}));
        // The key has 24 bytes, three parts of 8, or 192 bits. Where the table offers only 128
        // bits, storing it must be refused; on the other card it passes without a message.
        manager.user.secretKeys = {{"TripleDES", Blob(std::string(24, 'k'))}};
        EXPECT_EQ(manager.RunFromContextMenu(Command::StoreSecretKey), card.stored);
    }
}

TEST_F(ZrFamily, GivesACertificateToTheSecondPairOfAContainer) {
    const OpenSslKey second = OpenSslKey::Rsa(1024);
    ImportPair(second, "Old");
    // Moves the imported pair into the demo container as its second pair: reserved1 takes the
    // index of its key and reserved2 that of its certificate. Both are read before the pair's own
    // container record is deleted, which leaves the key and the certificate on the card.
    Behind([](tul::zrProfile& profile) {
        const std::vector<size_t> containers = profile.FindEntries(Type::Container);
        tul::ContainerInfoRecord info = profile.ReadContainerInfo(containers[0]);
        info.reserved1 = profile.ReadContainerInfo(containers[1]).keyIndex;
        info.reserved2 = profile.ReadContainerInfo(containers[1]).certificateIndex;
        profile.UpdateContainerInfo(containers[0], info);
        profile.DeleteObj(containers[1]);
    });
    Reopen();

    // Answers the question whether the certificate Old, which the second pair already has, may be
    // replaced.
    manager.user.confirmations = {true};
    EXPECT_THAT(ImportCertificate(second.Certificate("New")),
                ElementsAre(StartsWith(kReplacementQuestion), StartsWith(kRegistrationOffer)));
    manager.Select(test::SimulatedReader::kName);
    manager.Run(Command::OpenToken);
    EXPECT_THAT(manager.Login(test::kUserPin),
                ElementsAre(StartsWith(kRegistrationOffer), AllOf(StartsWith(kRegistrationOffer), EndsWith("New"))))
        << "each pair of the container";
    manager.Run(Command::Logout);
    // Logout hides the private keys, so each of the two pairs shows its certificate and its public
    // key.
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys", kDemo, EndsWith("Demo key"),
                                               "  RSA public key", EndsWith("New"), "  RSA public key"));
}

TEST_F(ZrFamily, WritesNoCertificateIntoAPairThatHasOneAlready) {
    manager.Select(kDemo);
    auto& container = dynamic_cast<ContainerNode&>(*manager.Tree().GetSelectedObject());
    KeyPair& pair = container.GetPairs()[0];
    ASSERT_TRUE(pair.privateKey && pair.certificate);
    const size_t certificates = Count(Type::Certificate);
    // Count opens a token of its own and therefore runs before the first snapshot and after the
    // second. Only the refused call lies between the two, so equal snapshots show that it wrote
    // nothing at all.
    const sim::Bytes state = card->Snapshot();
    EXPECT_FALSE(
        container.WriteCertificate(pair, OpenSslKey::Rsa(1024).Certificate("Other"), CertificateOrigin::Imported));
    EXPECT_TRUE(card->Snapshot() == state);
    EXPECT_EQ(Count(Type::Certificate), certificates);
}

TEST_F(ZrFamily, SaysSoWhenTheLibraryCannotUseAKey) {
    constexpr uint32_t kUnknownKeyType = 0x1f;
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    Behind([&](tul::zrProfile& profile) {
        tul::PrivateKeyInfoRecord privateKey;
        privateKey.keyType = kUnknownKeyType;
        tul::ContainerInfoRecord container;
        container.name = "Unknown";
        // The key is a sound RSA key; only the type in its record is unknown. It is imported first
        // because the container's record needs the index that the import returns.
        container.keyIndex = static_cast<uint32_t>(profile.ImportRSAKeyPairCRT(
            privateKey, {}, key.Number("rsa-factor1"), key.Number("rsa-factor2"), key.Number("d"), key.Number("e")));
        profile.WriteContainer(container);
    });
    Reopen();

    manager.Select({"Container: Unknown", "private key"});
    // The text names no algorithm, unlike "RSA private key", which shows that the type was not
    // recognised. The commands below would prove nothing on another row.
    ASSERT_EQ(manager.SelectedText(), "private key");
    for (const Command command :
         {Command::CheckPrivateKey, Command::RequestCertificate, Command::CreateSelfSignedCertificate}) {
        EXPECT_THAT(manager.RunFromContextMenu(command), ElementsAre(HasSubstr("The key was not found on the token.")))
            << static_cast<int>(command);
    }
}

TEST_F(ZrFamily, RenamesContainersAndKeepsOneTheDefault) {
    const std::string other = Generate("RSA", "512");
    // The order matters: the demo container comes last and so is the default for the rest of the
    // test. Each change moves the selection to the reader, so every round has to select its
    // container again.
    for (const std::string& container : {other, std::string(kDemo)}) {
        manager.Select(container);
        EXPECT_THAT(manager.RunFromContextMenu(Command::SetDefaultContainer), IsEmpty());
        EXPECT_THAT(manager.SelectedText(), StartsWith(test::SimulatedReader::kName));
    }
    manager.Select(kDemo);
    EXPECT_FALSE(manager.IsEnabled(Command::SetDefaultContainer));
    // The card refuses the change: the default stays, and the user learns why.
    card->InjectOn("00d6", sim::fault::Status(0x6581));
    manager.Select(other);
    EXPECT_THAT(manager.RunFromContextMenu(Command::SetDefaultContainer), ElementsAre(StartsWith("Error: ")));
    EXPECT_THAT(manager.SelectedText(), StartsWith(test::SimulatedReader::kName));
    EXPECT_THAT(manager.Outline(), testing::Contains(std::string(kDemo) + "*"));
    manager.Select(kDemo);
    // The umlaut has to survive the way to the card and back, and the star that marks the default
    // must stay with the renamed container.
    manager.user.texts = {"Büro"};
    EXPECT_THAT(manager.RunFromContextMenu(Command::ChangeContainerLabel), IsEmpty());

    const Messages shown = manager.Outline();
    EXPECT_THAT(shown, testing::IsSupersetOf({std::string("Container: Büro*"), other}));
    Reopen();
    EXPECT_EQ(manager.Outline(), shown);
}

TEST_F(ZrFamily, HidesAPrivateValueAtLogout) {
    CreateData("secret", Blob("hush"), true);
    EXPECT_THAT(Update("secret", Blob("hush, hush")), IsEmpty());
    EXPECT_EQ(manager.Params().at("Value (ASCII)"), "hush, hush");

    manager.Run(Command::Logout);
    EXPECT_THAT(ValueOf({"Data", "secret"}), IsEmpty());
    // Exactly these two rows may remain: the label and the application stay readable without a
    // login, but no form of the value does.
    EXPECT_THAT(manager.Params(), ElementsAre(testing::Pair("Application", "tests"), testing::Pair("Label", "secret")));
    EXPECT_FALSE(manager.IsEnabled(Command::ExportDataValue));
}

TEST_F(ZrFamily, KeepsTheSelectedOneOfTwoObjectsOfOneLabelWhenTheCardFailsAWrite) {
    CreateData("twin", Blob("first"));
    CreateData("twin", Blob("second"));
    manager.Select("Data");
    // Both objects have the label twin, so selecting by text could not tell them apart. The second
    // is taken by its place in the folder, and later only its value identifies it.
    TreeItem& second = *manager.Tree().GetSelection().children.at(1);
    ASSERT_EQ(second.text, "twin");
    manager.Tree().OnSelChanged(second);
    // With 0 the very next command to the card fails.
    card->InjectAfter(0, test::kCardError.Fault());
    manager.user.dataValues = {{Blob("changed")}};
    EXPECT_THAT(manager.RunFromContextMenu(Command::UpdateData), ElementsAre(StartsWith("Error: ")));
    // The tree is shown anew from the card, and the user goes on with the object chosen, not its namesake.
    ASSERT_NE(manager.Tree().GetSelectedObject(), nullptr);
    EXPECT_EQ(manager.Tree().GetSelectedObject()->GetValue(), Blob("second"));
}

TEST_F(ZrFamily, TestsTheSecretKeyThatIsSelected) {
    manager.Select("Secret Keys");
    // Each StoreSecretKey takes the next key from this list. The DES key is stored, while the
    // TripleDES key of 24 bytes is too long for this card.
    manager.user.secretKeys = {{"DES", tul::hex2blob("0123456789abcdef")}, {"TripleDES", Blob(std::string(24, 'k'))}};
    EXPECT_THAT(manager.RunFromContextMenu(Command::StoreSecretKey), IsEmpty());
    EXPECT_THAT(manager.RunFromContextMenu(Command::StoreSecretKey), ElementsAre("Error: Invalid keysize."));
    manager.user.keyChoices = {{"TripleDES", "128"}};
    EXPECT_THAT(manager.RunFromContextMenu(Command::GenerateSecretKey), IsEmpty());
    EXPECT_THAT(manager.user.keyTable[0].parameters, ElementsAre("128"));

    Reopen();
    RoundTrip trip;
    manager.user.secretKeyTest = [&](tul::IKey& key) {
        // The text fills one block of 8 bytes, so the padding adds a whole second block. The
        // published value covers just the first, which is why only the start of the ciphertext is
        // compared.
        trip = EncryptDecrypt(key, {Blob("Now is t"), "ECB", "PKCS5"});
    };
    manager.Select("DES key");
    EXPECT_THAT(manager.RunFromContextMenu(Command::CheckSecretKey), IsEmpty());
    // FIPS 81, table B1.
    EXPECT_THAT(tul::blob2hex(trip.ciphertext), StartsWith("3fa40e8a984d4815")) << trip.error.value_or("");

    EXPECT_THAT(Delete({"DES key"}), IsEmpty());
    Reopen();
    // Two secret keys were on the card. The 128 bits identify the one left as the generated
    // TripleDES key, so the deletion took the selected DES key.
    manager.Select({"Secret Keys", ""});
    EXPECT_EQ(manager.Params().at("Key size"), "128 bits");
}

TEST_F(ZrFamily, ReportsAFullCardAndLosesNothing) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    ImportPair(key, "Small");
    const std::string container = manager.FirstReader().children.back()->text;
    const Blob certificate = ValueOf({container, ""});
    CreateData("note", Blob("kept"));
    manager.Select(test::SimulatedReader::kName);
    const size_t room = std::stoul(manager.Params().at("Free Card Memory (in Bytes)"));
    // At most 350 bytes stay free, since the filler needs room for its own record as well. The
    // 2000 bytes of the update cannot fit.
    ASSERT_THAT(CreateData("filler", Blob(std::string(room - 350, 'f'))), IsEmpty());
    const Messages shown = manager.Outline();

    EXPECT_THAT(Update("note", Blob(std::string(2000, 'x'))), ElementsAre(StartsWith("Error: Invalid data object.\n")));
    // The signature of a 3072-bit issuer alone takes 384 bytes, more than the room left, so the
    // renewed certificate cannot be stored beside the old one.
    const OpenSslKey issuer = OpenSslKey::Rsa(3072);
    manager.user.confirmations = {true};
    EXPECT_THAT(ImportCertificate(key.Certificate(std::string(60, 'L'), &issuer)),
                ElementsAre(StartsWith(kReplacementQuestion), StartsWith("Error: ")));

    Reopen();
    EXPECT_THAT(manager.Outline(), testing::UnorderedElementsAreArray(shown));
    EXPECT_EQ(ValueOf({"Data", "note"}), Blob("kept"));
    EXPECT_EQ(ValueOf({container, ""}), certificate);
}

TEST_F(ZrFamily, LeavesNothingOfAnImportForWhichTheCardHasNoRoom) {
    // The applet is reached directly, because its memory can be set and its keys counted only
    // there.
    auto& applet = static_cast<sim::java::JavaCard&>(*card).InstalledApplet(sim::java::VendorApplet::kAid);
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    const size_t freeEntries = Count(Type::Free);
    // With more and more room, the import fails at the key, at the certificate and at the container.
    for (size_t room = 0; !HasFailure(); room += 150) {
        // Ends the test if the import fails however much room there is; normally the first success
        // leaves the loop.
        ASSERT_LT(room, 5000u);
        applet.Files().SetFreeMemory(room);
        if (!ImportPair(key, "Large").at(0).starts_with("Error: ")) break;
        EXPECT_EQ(Count(Type::Free), freeEntries) << room;
        // The one key is that of the demo container. Together with the free entries and the
        // unchanged free memory it shows that every part already written was taken back.
        EXPECT_EQ(applet.Keys().size(), 1u) << room;
        EXPECT_EQ(applet.Files().FreeMemory(), room);
    }
    ExpectTreeTrueToCard();
}

TEST_F(ZrFamily, StartsNoKeyPairForWhoseContainerTheDirectoryHasNoRoom) {
    Behind([](tul::zrProfile& profile) {
        while (profile.FindEntries(Type::Free).size() > 2) profile.WriteData({}, Blob("x"));
    });
    Reopen();
    manager.user.keyChoices = {{"RSA", "512"}};
    EXPECT_THAT(manager.Run(Command::GenerateKeyPair), ElementsAre("Error: no free record."));
    EXPECT_THAT(ImportPair(OpenSslKey::Rsa(1024), "Late"), ElementsAre("Error: no free record."));
    // Both entries are still free, so neither attempt wrote a part before it found out that the
    // rest had no place.
    EXPECT_EQ(Count(Type::Free), 2u);
}

TEST_F(ZrFamily, DeletesNoForeignObjectWithAContainerWhoseCertificateIsGone) {
    Behind([](tul::zrProfile& profile) { profile.DeleteObj(profile.FindEntries(Type::Certificate).front()); });
    Reopen();
    // The container's record still names the entry of the certificate deleted above, and the new
    // object can move into that entry. A deletion that followed the old index would then remove
    // this object too.
    CreateData("heir", Blob("of the entry"));
    EXPECT_THAT(Delete({kDemo}), IsEmpty());
    Reopen();
    EXPECT_EQ(ValueOf({"Data", "heir"}), Blob("of the entry"));
}

TEST_F(ZrFamily, KeepsNoClaimOnWhatAnInterruptedDeletionHasFreed) {
    // The certificate goes, and then the card refuses to delete the key.
    card->InjectOn("80a0", sim::fault::Status(0x6581));
    EXPECT_THAT(Delete({kDemo}), ElementsAre(StartsWith("Error: ")));
    // This certificate can take the entry that the deleted one has freed. If the container still
    // claimed that entry, Authority would show under it and not among the certificates.
    ImportCertificate(OpenSslKey::Rsa(1024).Certificate("Authority"));
    Reopen();
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", EndsWith("Authority"), "Data", "Secret Keys", kDemo,
                                               "  RSA public key", "  RSA private key"));
}

TEST_F(ZrFamily, ReplacesACertificateWhollyOrSaysWhyNotWhicheverCommandTheCardRefuses) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    ImportPair(key, "Old");
    const std::string container = manager.FirstReader().children.back()->text;
    const Blob renewed = key.Certificate("New");
    // Replaces the certificate and returns whether an error was shown, so true stands for a
    // failure that the user was told of.
    const auto replace = [&] {
        manager.user.confirmations = {true};
        const Messages shown = ImportCertificate(renewed);
        return std::ranges::any_of(shown, [](const std::string& message) { return message.starts_with("Error: "); });
    };
    const sim::Bytes before = card->Snapshot();
    // Empties the record of commands, so that it holds only those of the one replacement that
    // follows without a fault.
    card->ForgetCommands();
    ASSERT_FALSE(replace());
    const std::vector<std::string> commands = card->Commands();
    // The rewrite of the container's record, which names the new certificate, is the last command that changes the
    // card: the card holds the whole replacement once it has taken it.
    const auto linked = std::ranges::find_if(commands.rbegin(), commands.rend(),
                                             [](const std::string& command) { return command.starts_with("00d6"); });
    ASSERT_NE(linked, commands.rend());
    // The number of commands up to and including that rewrite. If it is the seventh of ten, rend()
    // - linked is 7: a fault at index 0 to 6 may be told as a failure, one at 7 to 9 may not.
    const auto whole = static_cast<size_t>(commands.rend() - linked);
    for (size_t command = 0; command < commands.size(); ++command) {
        SCOPED_TRACE(command);
        card->Restore(before);
        Reopen();
        // Set only after Reopen, because the count starts here: the given number of commands pass
        // and the next one fails.
        card->InjectAfter(command, sim::fault::Status(0x6581));
        const bool told = replace();
        // The fault may still be pending if the replacement sent fewer commands this time, and it
        // would then strike one of the checks below.
        card->ClearFaults();
        EXPECT_FALSE(told && command >= whole) << "a failure told over a whole replacement";
        if (told) continue;
        // Looks first at the tree as the replacement left it, then, after Reopen, at what the card
        // holds; the rows must be the same both times.
        EXPECT_EQ(ValueOf({container, "cn=New"}), renewed);
        const std::map<std::string, std::string> rows = manager.Params();
        Reopen();
        EXPECT_EQ(ValueOf({container, ""}), renewed);
        EXPECT_EQ(manager.Params(), rows);
        const Messages outline = manager.Outline();
        ASSERT_GE(outline.size(), 2u);
        // The two folders stand next to each other only if no certificate is listed between them,
        // as the old one would be had it lost its container but stayed on the card.
        EXPECT_EQ(outline[0] + " " + outline[1], "Certificates Data") << "the old certificate is gone";
    }
}

TEST_F(ZrFamily, WritesNothingOnceTheCachedPinIsRefused) {
    // The manager still holds the old PIN and learns of the change only when the card refuses it.
    Behind([](tul::zrProfile& profile) { profile.ChangeUserPin(Blob(test::kUserPin), Blob("654321")); });
    const int32_t tries = test::OpenAnyToken()->GetUserPinRetries();
    manager.user.keyChoices = {{"RSA", "512"}};
    EXPECT_THAT(manager.Run(Command::GenerateKeyPair), ElementsAre(StartsWith("Error: ")));
    EXPECT_THAT(Delete({kDemo}), ElementsAre(StartsWith("Error: ")));
    // Two commands failed but only one try is spent: the refused PIN must not be presented again,
    // or a few more commands would block the card.
    EXPECT_EQ(test::OpenAnyToken()->GetUserPinRetries(), tries - 1);
    EXPECT_EQ(Count(Type::PrivateKey), 1u);
    EXPECT_EQ(Count(Type::Certificate), 1u);
}

TEST_F(ZrFamily, DeletesEverything) {
    CreateData("note", Blob("gone"));
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::DeleteAll), ElementsAre(HasSubstr("Delete all")));
    Reopen();
    // The three folders belong to the tree and not to the card, so they remain when it is empty.
    EXPECT_THAT(manager.Outline(), ElementsAre("Certificates", "Data", "Secret Keys"));
}

// The deletion stops at the key that the card refuses to delete: the tree shows at once what the card kept, and the
// user stays logged in.
TEST_F(ZrFamily, ShowsAtOnceWhatARefusedDeletionOfEveryObjectLeavesOnTheCard) {
    CreateData("note", Blob("kept"));
    card->InjectOn("80a0", sim::fault::Status(0x6581));
    manager.user.confirmations = {true};
    EXPECT_THAT(manager.Run(Command::DeleteAll), ElementsAre(HasSubstr("Delete all"), StartsWith("Error: ")));
    // The checks that follow read the card and must not meet a fault. No Reopen comes before them,
    // since the tree has to be right at once.
    card->ClearFaults();
    EXPECT_THAT(manager.Outline(), testing::Contains("  note"));
    // Creating data is offered only during a login, so this shows that the user is still logged
    // in.
    EXPECT_TRUE(manager.IsEnabled(Command::CreateData));
    ExpectTreeTrueToCard();
}

}  // namespace
}  // namespace manager
