// The PKCS#15 and the zr profile of plusID devices, from our installers on.

#include <gtest/gtest.h>

#include "lib/tokens/plusid/pkcs15_plusid60_token.h"
#include "lib/tokens/zr/plusid/plusid60_profile.h"

#include <map>
#include "sim/core/fault.h"
#include "sim/plusid/plusid_card.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/lib/tokens/pulled_card.h"

namespace tul {
namespace {

using sim::plusid::Fingerprint;
using test::ErrorOf;

const Blob kAdminPin{std::string_view(sim::plusid::kAdministratorPinValue)};
const Blob kUserPin{std::string_view(sim::plusid::kUserPinValue)};

// Starts each test with a blank device. A test first calls Install to put a profile on it and then
// Reopen to get a logged-in token, as often as it wants to see what the device really stored.
class PlusIdDevice : public testing::Test {
protected:
    PlusIdDevice() : card(reader.Insert(sim::plusid::MakeBlankCard())) { sandbox.Set("CARD_TABLES", "full"); }

    // The cast is unchecked. It holds because the constructor inserted a card from the plusid
    // simulator, and reinserting keeps that card.
    sim::plusid::PlusId& Device() { return static_cast<sim::plusid::PlusIdCard&>(card).Os(); }

    /// Installs a profile as the administrator, in that factor mode.
    void Install(bool pkcs15, int factorMode) {
        // Works on the card OS alone, since a blank device has no profile for a token to open.
        // Profile and factor mode are both set between the administrator's login and logout.
        auto os = test::OpenCardOS<PlusID60OS>();
        os->LoginAdmin(kAdminPin);
        pkcs15 ? os->Install_PKCS15({}, {}, {}, {}, {}) : os->Install_zrProfile({}, {}, {}, {}, {});
        os->SetNativeFactorMode(factorMode);
        os->LogoutAdmin();
    }

    /// A new token of the device in the reader, whose user has logged in: by the PIN after a finger in three-factor
    /// mode, by the finger alone in two-factor mode.
    template <class Token>
    Token& Reopen() {
        // The old token goes before the card is reinserted. References and pointers from an
        // earlier Reopen are invalid from here on, which is why the tests assign their pointer
        // anew.
        token.reset();
        reader.Reinsert();
        auto opened = test::OpenToken<Token>();
        auto& os = dynamic_cast<PlusID60OS&>(opened->GetCardOS());
        // The match has to be scripted before GetBIOPIN asks for a finger.
        Device().ScriptFingers({Fingerprint::Match});
        const Blob session = os.GetBIOPIN();
        // In factor mode 2 the value that GetBIOPIN returned serves as the PIN; otherwise the
        // user's PIN is given, after the finger.
        opened->VerifyUserPin(os.GetNativeFactorMode() == 2 ? session : kUserPin);
        // Moving the unique_ptr hands over ownership but leaves the token where it is, so this
        // reference stays valid until the next Reopen.
        Token& result = *opened;
        token = std::move(opened);
        return result;
    }

    // Members are initialised in this order and destroyed in reverse: the reader must exist before
    // the card is inserted into it, and the token goes before the reader it was opened on.
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card& card;
    std::unique_ptr<SCardToken> token;
};

// Gives label and iD and no other attribute, so what else an object gets is up to the token.
AttributeList Named(std::string_view label, std::string_view iD) {
    AttributeList attributes;
    attributes.SetAttribute(CKA_LABEL, Blob(label));
    attributes.SetAttribute(CKA_ID, Blob(iD));
    return attributes;
}

// PKCS#15

TEST_F(PlusIdDevice, KeepsPkcs15ObjectsAndSignsWithTheirKeys) {
    Install(true, 3);
    auto* p15 = &Reopen<PKCS15PlusID60Token>();
    EXPECT_EQ(p15->GetProfileName(), "Privaris plusID PKCS15 profile");
    const auto imported = test::OpenSslKey::Rsa(1024);
    // The halves get different iDs here. The key is later looked up by "g", the iD of its private
    // half.
    p15->GenerateKeyPair(Named("generated", "g"), Named("other", "x"), 2048);
    p15->ImportRSAKeyPairCRT(Named("imported", "i"), Named("imported", "i"), imported.Number("rsa-factor1"),
                             imported.Number("rsa-factor2"), imported.Number("d"), imported.Number("e"));
    const Blob certificate = imported.Certificate("imported");
    p15->WriteCertificate(certificate, Blob("i"), {});
    p15->WriteData(Blob("open"), Blob("application"), Blob("for all"), false);
    p15->WriteData(Blob("closed"), {}, Blob(600, 0x77), true);
    // The paths share their first two bytes and end in a file number by kind: the first
    // certificate is at 0080, the first private key at C060 and its public key at C040.
    EXPECT_EQ(p15->GetPKCS15CertObj(0)->valuePath(), hex2blob("20010080"));
    EXPECT_EQ(p15->GetPKCS15PrKeyObj(0)->valuePath(), hex2blob("2001C060"));
    EXPECT_EQ(p15->GetPKCS15PuKeyObj(0)->valuePath(), hex2blob("2001C040"));

    p15 = &Reopen<PKCS15PlusID60Token>();
    ASSERT_EQ(p15->GetTokenKeyCount(), 2u);
    EXPECT_EQ(p15->GetCertificateCount(), 1u);
    EXPECT_EQ(p15->GetCertificate(0).value, certificate);
    // A certificate that the device refuses to give is none; once read, it is not read again.
    card.InjectOn("00b0", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(p15->FindTokenKey(Blob("i"))->GetCertificate(), Blob());
    // The refusal before was not remembered as an empty certificate: this call asks the device
    // again and gets the value. The next one must be answered without any command.
    EXPECT_EQ(p15->FindTokenKey(Blob("i"))->GetCertificate(), certificate);
    card.ForgetCommands();
    EXPECT_EQ(p15->FindTokenKey(Blob("i"))->GetCertificate(), certificate);
    EXPECT_EQ(card.CountCommands(), 0u);
    EXPECT_EQ(p15->ReadEF(p15->GetPKCS15DataObj(1)->valuePath()), Blob(600, 0x77));
    const PKCS15TokenKey& generated = *p15->FindTokenKey(Blob("g"));
    EXPECT_EQ(generated.GetKeySize(), 2048);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
    test::ExpectSignsAndDecrypts(*p15->FindTokenKey(Blob("i")), imported);

    // Without its public key, the private key still signs.
    p15->DeletePuKey(Blob("i"));
    test::ExpectSignsAndDecrypts(*p15->FindTokenKey(Blob("i")), imported);
    p15->DeleteAll();
    // The first pass looks at the token that deleted everything, the second at a fresh one. They
    // catch a stale list in memory and leftovers on the device respectively.
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "reopened" : "as it was");
        if (reopened) p15 = &Reopen<PKCS15PlusID60Token>();
        EXPECT_EQ(p15->GetTokenKeyCount(), 0u);
        EXPECT_EQ(p15->FindTokenKey(Blob("g")), nullptr);
        EXPECT_EQ(p15->GetPKCS15PrKeyObjCount() + p15->GetPKCS15PuKeyObjCount(), 0u);
        EXPECT_EQ(p15->GetPKCS15DataObjCount() + p15->GetCertificateCount(), 0u);
    }
    // Looks into the simulated file system itself, where a file that no directory names any more
    // would still be found.
    EXPECT_TRUE(Device().Files().Find({PlusID60OS::kPKCS15DF, PlusID60OS::kObjectDF})->children.empty());
}

// Reads the files with the simulator's decoders instead of the token, so a mistake shared by the
// token's writing and reading cannot hide.
TEST_F(PlusIdDevice, WritesPkcs15FilesOfISO7816_15) {
    using sim::pkcs15::Directory;
    Install(true, 3);
    auto& p15 = Reopen<PKCS15PlusID60Token>();
    const auto key = test::OpenSslKey::Rsa(1024);
    p15.GenerateKeyPair(Named("generated", "g"), Named("generated", "g"), 1024);
    p15.ImportRSAKeyPairCRT(Named("imported", "i"), Named("imported", "i"), key.Number("rsa-factor1"),
                            key.Number("rsa-factor2"), key.Number("d"), key.Number("e"));
    p15.WriteCertificate(key.Certificate("imported"), Blob("i"), Blob("certificate"));
    p15.WriteData(Blob("open"), Blob("application"), Blob("value"), false);
    // Reopen destroys the token that p15 refers to, so p15 must not be used after this line.
    test::ExpectGeneratedPairObjects(Reopen<PKCS15PlusID60Token>(), true);

    const auto directories = test::ReadDirectories(*Device().Files().Find({PlusID60OS::kPKCS15DF}), false);
    std::map<Directory, size_t> counts;
    for (const auto& [kind, entries] : directories) counts[kind] = entries.size();
    // The device's PINs are its own: the AODF stays empty.
    EXPECT_EQ(counts, (std::map<Directory, size_t>{{Directory::PrivateKeys, 2},
                                                   {Directory::PublicKeys, 2},
                                                   {Directory::Certificates, 1},
                                                   {Directory::Data, 1},
                                                   {Directory::Pins, 0}}));
}

TEST_F(PlusIdDevice, LetsTheUserChangeNoneOfTheFixedPkcs15Files) {
    Install(true, 3);
    auto& os = dynamic_cast<PlusID60OS&>(Reopen<PKCS15PlusID60Token>().GetCardOS());
    for (const uint16_t file : {uint16_t{0x5600}, uint16_t{0x5031}, uint16_t{0x5032}}) {
        // The path is selected from the top in each round, because the file calls of the round
        // before may have moved the selection.
        os.SelectMF();
        os.SelectDF(PlusID60OS::kPKCS15DF);
        // Writing back the bytes just read would change nothing even if it succeeded, so the
        // exception is about the right to write and not about the content.
        const Blob content = os.ReadBinary(file);
        EXPECT_THROW(os.UpdateBinary(file, content, 0), SmartcardException) << file;
    }
}

// Creating a file fails for lack of memory while a third object is written. The two earlier ones
// must still be listed and readable, and no half-written third may appear.
TEST_F(PlusIdDevice, LosesNoPkcs15ObjectWhenTheDeviceIsFull) {
    Install(true, 3);
    auto* p15 = &Reopen<PKCS15PlusID60Token>();
    p15->WriteData(Blob("first"), {}, Blob("value"), false);
    p15->WriteData(Blob("second"), {}, Blob("other"), false);
    card.InjectOn("00e00000", sim::fault::Status(sw::NotEnoughMemory), 2);
    EXPECT_NE(ErrorOf([&] { p15->WriteData(Blob("third"), {}, Blob("more"), false); }), "no error");
    p15 = &Reopen<PKCS15PlusID60Token>();
    ASSERT_EQ(p15->GetPKCS15DataObjCount(), 2u);
    EXPECT_EQ(p15->ReadEF(p15->GetPKCS15DataObj(1)->valuePath()), Blob("other"));
}

// Separates two answers to reading the directory: a memory failure stops the opening, while a
// refusal gives a token that opens with an incomplete listing. That token must then not write the
// directory.
TEST_F(PlusIdDevice, WritesNoPkcs15DirectoryThatItCouldNotRead) {
    Install(true, 3);
    Reopen<PKCS15PlusID60Token>().WriteData(Blob("first"), {}, Blob("value"), false);
    // The DODF of our installer is EF 4407. A card that fails is told at once; one that refuses the file opens
    // without what it holds.
    card.InjectOn("00a4000c024407", sim::fault::Status(sw::MemoryFailure));
    EXPECT_THROW(Reopen<PKCS15PlusID60Token>(), std::exception);
    // The command is a SELECT with two bytes of data, the file identifier 4407, so the fault hits
    // the DODF and leaves the selection of other files alone.
    card.InjectOn("00a4000c024407", sim::fault::Status(sw::SecurityNotSatisfied));
    auto* p15 = &Reopen<PKCS15PlusID60Token>();
    EXPECT_EQ(p15->GetPKCS15DataObjCount(), 0u);
    // The token believes that there are no data objects. If it wrote the DODF from that belief,
    // the new entry would replace the one of "first", whose value would then be lost to every
    // reader.
    EXPECT_NE(ErrorOf([&] { p15->WriteData(Blob("second"), {}, Blob("other"), false); }), "no error");
    p15 = &Reopen<PKCS15PlusID60Token>();
    ASSERT_EQ(p15->GetPKCS15DataObjCount(), 1u);
    EXPECT_EQ(p15->ReadEF(p15->GetPKCS15DataObj(0)->valuePath()), Blob("value"));

    // Deleting all empties the application at once, with what could not be seen.
    card.InjectOn("00a4000c024407", sim::fault::Status(sw::SecurityNotSatisfied));
    p15 = &Reopen<PKCS15PlusID60Token>();
    // This is allowed despite the unread directory, because nothing from it has to be carried
    // over.
    p15->DeleteAll();
    EXPECT_EQ(Reopen<PKCS15PlusID60Token>().GetPKCS15DataObjCount(), 0u);
    EXPECT_TRUE(Device().Files().Find({PlusID60OS::kPKCS15DF, PlusID60OS::kObjectDF})->children.empty());
}

// Repeats DeleteAll with the card pulled at one command after another. Whatever state that leaves,
// the device must accept a new key and must be fully emptied by another DeleteAll.
TEST_F(PlusIdDevice, DeletesAllAgainAndTakesKeysAfterAPulledDeletion) {
    Install(true, 3);
    auto* p15 = &Reopen<PKCS15PlusID60Token>();
    p15->GenerateKeyPair(Named("generated", "g"), Named("generated", "g"), 1024);
    p15->WriteCertificate(Blob("certificate"), Blob("g"), {});
    p15->WriteData(Blob("open"), {}, Blob("value"), false);
    // The filled device is saved once and restored for each run, which spares generating the key
    // again every time.
    const sim::Bytes filled = card.Snapshot();
    test::PullAtEveryCommand(
        card,
        [&] {
            // The contents are restored before the token is opened, since the token builds its
            // listing from them.
            card.Restore(filled);
            p15 = &Reopen<PKCS15PlusID60Token>();
        },
        [&] { p15->DeleteAll(); },
        [&](bool /*succeeded*/, const std::string& /*lastDone*/) {
            // Whether the interrupted call succeeded is ignored on purpose: the same result is
            // required after every point of interruption.
            p15 = &Reopen<PKCS15PlusID60Token>();
            // A key is generated before cleaning up as well as after it, so that leftovers of the
            // broken deletion cannot block the place of a new key.
            p15->GenerateKeyPair(Named("new", "n"), Named("new", "n"), 1024);
            p15->DeleteAll();
            EXPECT_TRUE(Device().Files().Find({PlusID60OS::kPKCS15DF, PlusID60OS::kObjectDF})->children.empty());
            p15->GenerateKeyPair(Named("new", "n"), Named("new", "n"), 1024);
            p15 = &Reopen<PKCS15PlusID60Token>();
            EXPECT_EQ(p15->GetTokenKeyCount(), 1u);
            EXPECT_EQ(p15->GetPKCS15DataObjCount() + p15->GetCertificateCount(), 0u);
        });
}

// In two-factor mode the user logs in by finger alone, so changing the user's PIN is refused,
// while the administrator's PIN can still be changed.
TEST_F(PlusIdDevice, ChangesPinsAsTheFactorModeAllows) {
    Install(true, 2);
    auto* p15 = &Reopen<PKCS15PlusID60Token>();
    EXPECT_EQ(ErrorOf([&] { p15->ChangeUserPin(kUserPin, Blob("654321")); }),
              "changing pin on a biometric token not possible");
    // With no PIN for the user to enter there are no tries to count, and -1 is returned instead of
    // a number.
    EXPECT_EQ(p15->GetUserPinRetries(), -1);
    // A wrong administrator PIN changes nothing and leaves no one logged in.
    EXPECT_NE(ErrorOf([&] { p15->ChangeSOPin(Blob("87654321"), Blob("11223344")); }), "no error");
    p15->ChangeSOPin(kAdminPin, Blob("11223344"));
    card.ForgetCommands();
    // Changes the PIN back, so that kAdminPin is valid again for the refused change below. The log
    // was cleared just before and covers this one change.
    p15->ChangeSOPin(Blob("11223344"), kAdminPin);
    EXPECT_EQ(card.CountCommands("80220100"), 1u);
    // Nor is the administrator left logged in after a change that the device refuses.
    card.ForgetCommands();
    // The fault hits the change itself and not the login before it. The expected count of 80220100
    // is the same 1 as after a successful change.
    card.InjectOn("00240100", sim::fault::Status(sw::MemoryFailure));
    EXPECT_NE(ErrorOf([&] { p15->ChangeSOPin(kAdminPin, Blob("11223344")); }), "no error");
    EXPECT_EQ(card.CountCommands("80220100"), 1u);
}

// zr

TEST_F(PlusIdDevice, KeepsZrKeysAndSignsWithThemByFinger) {
    Install(false, 2);
    auto* zr = &Reopen<PlusID60Profile>();
    EXPECT_EQ(zr->GetProfileName(), "Privaris plusID corporate profile");
    PrivateKeyInfoRecord privateInfo;
    privateInfo.label = "generated";
    privateInfo.id = Blob("g");
    PublicKeyInfoRecord publicInfo;
    publicInfo.label = "generated";
    publicInfo.id = Blob("g");
    // The result is an index into the profile's directory, not a file number; the entry at that
    // index holds the numbers of both records.
    const size_t index = zr->GenerateRSAKeyPair(privateInfo, publicInfo, 2048);
    EXPECT_EQ(zr->GetDirectoryEntry(index).valueRecord, 0xC060);
    EXPECT_EQ(zr->GetDirectoryEntry(index).infoRecord, 0x0C60);
    // The size is checked against the two supported values, and 1536 lies between them, so a mere
    // range check would let it through.
    EXPECT_EQ(ErrorOf([&] { zr->GenerateRSAKeyPair(privateInfo, publicInfo, 1536); }),
              "only 1024/2048 bit keys are supported");

    const auto imported = test::OpenSslKey::Rsa(1024);
    // Just the ids change; both records keep the label "generated", so the two keys differ by id
    // alone.
    privateInfo.id = publicInfo.id = Blob("i");
    const size_t second =
        zr->ImportRSAKeyPairCRT(privateInfo, publicInfo, imported.Number("rsa-factor1"), imported.Number("rsa-factor2"),
                                imported.Number("d"), imported.Number("e"));
    // The second key takes the next number, 0xC061 after 0xC060.
    EXPECT_EQ(zr->GetDirectoryEntry(second).valueRecord, 0xC061);

    zr = &Reopen<PlusID60Profile>();
    ASSERT_EQ(zr->GetTokenKeyCount(), 2u);
    const IKey& generated = zr->GetTokenKey(0);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
    test::ExpectSignsAndDecrypts(zr->GetTokenKey(1), imported);

    // The key logs in by finger when the device has forgotten the user.
    zr->ResetSecurityState();
    // The finger must be scripted before VerifyPIN, which gets no PIN here and leaves the login to
    // the device.
    Device().ScriptFingers({Fingerprint::Match});
    auto& key = dynamic_cast<PlusID60Key&>(zr->GetTokenKey(1));
    key.VerifyPIN({});
    test::ExpectSignsAndDecrypts(key, imported);

    zr->DeleteAll();
    EXPECT_EQ(zr->GetTokenKeyCount(), 0u);
    EXPECT_EQ(zr->GetDirectoryEntry(index).type, ProfileObjectType::Free);
    zr = &Reopen<PlusID60Profile>();
    EXPECT_EQ(zr->GetTokenKeyCount(), 0u);
    EXPECT_EQ(zr->ReadTokenInfo().label, "Privaris plusID corporate profile");
    // The first number is given out again after DeleteAll, so deleted keys do not use up the
    // limited range of key files.
    EXPECT_EQ(zr->GetDirectoryEntry(zr->GenerateRSAKeyPair(privateInfo, publicInfo, 1024)).valueRecord, 0xC060);
}

// Writes one object of each of three kinds and checks the numbers in the directory. Value and info
// record share their low byte: 0x0080 goes with 0x0C80, and 0x00A0 with 0x0CA0.
TEST_F(PlusIdDevice, NumbersTheRecordsOfZrObjectsByTheirKind) {
    Install(false, 2);
    auto& zr = Reopen<PlusID60Profile>();
    zr.WriteCertificate(test::SmallKey().Certificate("c"), Blob("c"), Blob("c"));
    DataInfoRecord data;
    data.label = "d";
    zr.WriteData(data, Blob("value"));
    ContainerInfoRecord container;
    container.name = "c";
    zr.WriteContainer(container);
    std::map<ProfileObjectType, ProfileDirectoryEntry> first;
    for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = zr.GetDirectoryEntry(index);
        // emplace does not overwrite an existing entry, so the map keeps the first directory entry
        // of each type.
        if (entry.type != ProfileObjectType::Free) first.emplace(entry.type, entry);
    }
    ASSERT_TRUE(first.contains(ProfileObjectType::Certificate));
    EXPECT_EQ(first.at(ProfileObjectType::Certificate).valueRecord, 0x0080);
    EXPECT_EQ(first.at(ProfileObjectType::Certificate).infoRecord, 0x0C80);
    ASSERT_TRUE(first.contains(ProfileObjectType::Data));
    EXPECT_EQ(first.at(ProfileObjectType::Data).valueRecord, 0x00A0);
    EXPECT_EQ(first.at(ProfileObjectType::Data).infoRecord, 0x0CA0);
    ASSERT_TRUE(first.contains(ProfileObjectType::Container));
    // A container consists of its info record alone, so its entry carries kNoRecord in place of a
    // value.
    EXPECT_EQ(first.at(ProfileObjectType::Container).valueRecord, kNoRecord);
    EXPECT_EQ(first.at(ProfileObjectType::Container).infoRecord, 0x0CC0);
    EXPECT_EQ(Reopen<PlusID60Profile>().GetCertificateCount(), 1u);
}

TEST_F(PlusIdDevice, RefusesAKeyPairWithoutAFreeKeyFileBeforeTheDeviceIsAsked) {
    Install(false, 2);
    auto& zr = Reopen<PlusID60Profile>();
    // Entries of any kind hold their numbers: here data objects of another program, under all 32 key files.
    zr.SelectRecordFile();
    // The offsets 0 to 31 take the value records 0xC060 to 0xC07F. The entries are of type Data,
    // so a search that looked just at key entries would wrongly find all those numbers free.
    for (uint16_t offset = 0; offset < 32; ++offset) {
        zr.SetDirectoryEntry(1 + offset, {.type = ProfileObjectType::Data,
                                          .infoRecord = static_cast<uint16_t>(0x0CA0 + offset),
                                          .valueRecord = static_cast<uint16_t>(0xC060 + offset)});
    }
    // The directory writes above are dropped from the log, so the check below sees just what the
    // refused generation sent.
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { zr.GenerateRSAKeyPair({}, {}, 1024); }), "no free file found");
    // Selecting files is harmless and allowed. Any other command would mean that the device was
    // asked to do something before the lack of a free file was noticed.
    for (const std::string& command : card.Commands()) EXPECT_TRUE(command.starts_with("00a4")) << command;
}

}  // namespace
}  // namespace tul
