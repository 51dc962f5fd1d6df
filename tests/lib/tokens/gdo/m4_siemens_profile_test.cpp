#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "lib/cards/readers/pcsc_access.h"
#include "lib/cards/readers/pcsc_system.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/gdo_directory_file.h"
#include "lib/tables/library.h"
#include "lib/tokens/gdo/m4_siemens_profile.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/gdo.h"
#include "sim/cardos/images.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The GDO card as its issuer hands it out, opened anew after each change.

namespace tul {
namespace {

using test::ErrorOf;
namespace gdocard = sim::cardos::gdo;

const Blob kUserPin(gdocard::kUserPin);
const Blob kPuk(gdocard::kPuk);

std::unique_ptr<IKey> SoftwareKey(const test::OpenSslKey& key) {
    auto software = KeyReg::CreateKey("RSA");
    software->SetParam(KeyParam::Modulus, key.SignedNumber("n"));
    software->SetParam(KeyParam::PublicKey, key.SignedNumber("e"));
    software->SetParam(KeyParam::PrivateKey, key.SignedNumber("d"));
    return software;
}

/// One line for each object of the directory, by its place, and each key and certificate of the token.
std::vector<std::string> Listing(M4SiemensProfile& token) {
    std::vector<std::string> lines;
    const CardOSM4_GDO& directory = token.GetGDO();
    for (size_t s = 0; s < directory.GetCount(); ++s) {
        const GDOObjectSequence& sequence = directory.GetSequence(s);
        for (size_t o = 0; o < sequence.GetCount(); ++o) {
            lines.push_back(std::to_string(sequence.Type()) + "/" + std::to_string(o) + " " +
                            blob2hex(sequence.GetGDOObject(o).Export()));
        }
    }
    for (size_t i = 0; i < token.GetCertificateCount(); ++i) lines.push_back(blob2hex(token.GetCertificate(i).value));
    return lines;
}

/// The type of the first pair of the object's nested attributes: a key's label comes first, a certificate's ID.
Blob FirstNestedType(const GDOBaseObject& object) {
    return BERCoder::Decode(object.GetAttribute(gdo::kAttributes))[0][0].getValue();
}

class GdoToken : public testing::Test {
protected:
    GdoToken()
        : card(static_cast<sim::cardos::CardOsCard&>(reader.Insert(sim::cardos::MakeBlankCard(sim::cardos::kM401)))) {
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
        sim::cardos::WriteStandInImages(sandbox.Path("images"));
        InitializeLibrary();
        gdocard::Issue(card);
        Reopen();
    }

    M4SiemensProfile& Reopen() {
        token.reset();
        reader.Reinsert();
        token = test::OpenToken<M4SiemensProfile>();
        return *token;
    }

    M4SiemensKey& KeyAt(size_t index) { return dynamic_cast<M4SiemensKey&>(token->GetTokenKey(index)); }

    /// Expects the write to fail with `error` before it sends anything that changes the card.
    void ExpectRefusedUnchanged(const std::function<void()>& write, const std::string& error) {
        const sim::Bytes before = card.Snapshot();
        EXPECT_EQ(ErrorOf(write), error);
        EXPECT_EQ(card.Snapshot(), before);
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::cardos::CardOsCard& card;
    std::unique_ptr<M4SiemensProfile> token;
};

TEST_F(GdoToken, OpensTheIssuedCardWithItsPinsKeyAndCertificate) {
    EXPECT_EQ(token->GetProfileName(), "CardOS M4.01 GDO profile");
    EXPECT_EQ(token->GetTokenState(), TokenState::HasKeys);
    EXPECT_EQ(token->GetUserPinLengths(), (SizeRange{4, 8}));
    EXPECT_EQ(token->GetSOPinLengths(), (SizeRange{8, 8}));
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(KeyAt(0).GetKeyReference(), Blob("20261228120000"));

    EXPECT_EQ(ErrorOf([&] { token->VerifyPIN2(Blob("000000")); }), "wrong PIN entered");
    token->VerifyPIN2(kUserPin);
    const test::OpenSslKey certified = test::OpenSslKey::FromCertificate(token->GetCertificate(0).value);
    // The key reads its public key as the next record twice, the modulus and then the exponent.
    card.ForgetCommands();
    // Under a card transaction, so that no other program moves the current record between the reads.
    std::vector<size_t> depths;
    card.InjectOn(
        "00b2",
        [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            depths.push_back(reader.TransactionDepthInCommand());
            return execute();
        },
        sim::Card::kForever);
    ASSERT_NE(KeyAt(0).GetPublicKey(), nullptr);
    card.ClearFaults();
    EXPECT_THAT(depths, testing::ElementsAre(testing::Gt(0u), testing::Gt(0u)));
    std::vector<std::string> reads;
    std::copy_if(card.Commands().begin(), card.Commands().end(), std::back_inserter(reads),
                 [](const std::string& command) { return command.starts_with("00b2"); });
    EXPECT_THAT(reads, testing::ElementsAre("00b2000200", "00b2000200"));
    EXPECT_EQ(test::PublicHalfOf(KeyAt(0)).PublicKeyInfo(), certified.PublicKeyInfo());
    EXPECT_EQ(KeyAt(0).GetCertificate(), token->GetCertificate(0).value);
    test::ExpectSignsAndDecrypts(KeyAt(0), certified);
}

TEST_F(GdoToken, GeneratesIntoTheFreeObjectThenIntoANewOne) {
    const auto before = Listing(*token);
    for (const uint8_t number : {0x02, 0x03}) {
        SCOPED_TRACE(number);
        auto blank = token->NewKey(KeyKind::Private);
        blank->SetParam(KeyParam::Pin, kUserPin);
        blank->Generate(nullptr);
        M4SiemensKey& generated = KeyAt(token->GetTokenKeyCount() - 1);
        EXPECT_EQ(generated.GetObject()->GetAttribute(gdo::kId), Blob{number});
        EXPECT_EQ(generated.GetObject()->GetAttributeHex(gdo::kLabelType),
                  Blob("RSA key " + std::to_string(token->GetTokenKeyCount() - 1)));
        EXPECT_EQ(generated.GetKeyReference().size(), 14u);
        test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
    }
    Reopen();
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    const auto after = Listing(*token);
    // The demo key, its certificate and the PINs are as they were.
    for (const std::string& line : before) {
        if (line.rfind("18/1 ", 0) == 0 || line.rfind("17/", 0) == 0) continue;
        EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
    }
    token->VerifyPIN2(kUserPin);
    test::ExpectSignsAndDecrypts(KeyAt(2), test::PublicHalfOf(KeyAt(2)));
}

TEST_F(GdoToken, ImportsAKeyAndItsCertificateAndRefusesWhatDoesNotFit) {
    token->VerifyPIN2(kUserPin);
    const test::OpenSslKey& small = test::SmallKey();
    const test::OpenSslKey big = test::OpenSslKey::Rsa(2048);
    ExpectRefusedUnchanged([&] { token->WriteKey(*SoftwareKey(big)); }, "key size > 1024 bit not supported");

    const auto imported = token->WriteKey(*SoftwareKey(small));
    ExpectRefusedUnchanged([&] { token->WriteCertificate(test::SmallKey(1).Certificate("other"), imported.get()); },
                           "wrong key or certificate.");
    token->WriteCertificate(small.Certificate("imported"), imported.get());

    Reopen();
    token->VerifyPIN2(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    M4SiemensKey& key = KeyAt(1);
    EXPECT_EQ(key.GetCertificate(), token->GetCertificate(1).value);
    test::ExpectSignsAndDecrypts(key, small);
    // The certificate took the key's identifier, and its object is the second of the card.
    const GDOBaseObject& certificate = token->FindSequence(gdo::kCertificates)->GetGDOObject(1);
    EXPECT_EQ(certificate.GetAttributeHex(gdo::kIdType), key.GetKeyReference());
    EXPECT_EQ(certificate.GetAttributeHex(gdo::kLabelType), Blob("certificate 1"));
    EXPECT_EQ(FirstNestedType(certificate), hex2blob(gdo::kIdType));
    EXPECT_EQ(FirstNestedType(*key.GetObject()), hex2blob(gdo::kLabelType));
}

// A write that the card failed after it had made the certificate's file leaves that file in the free object that the
// next write takes.
TEST_F(GdoToken, WritesACertificateWholeOverTheFileThatAFailedWriteLeft) {
    const Blob shorter = test::SmallKey(2).Certificate("short");
    const Blob longer = test::SmallKey(2).Certificate("a good deal longer than the other");
    const auto failWriting = [&](const Blob& certificate) {
        card.InjectOn("00d6", sim::fault::Status(0x6F00));
        EXPECT_NE(ErrorOf([&] { token->WriteCertificate(certificate, nullptr); }), "no error");
    };
    const struct {
        const char* name;
        std::function<void()> leave;
        const Blob& certificate;
    } rows[] = {
        {"shorter", [&] { failWriting(shorter); }, longer},
        {"longer", [&] { failWriting(longer); }, shorter},
        {"as long", [&] { failWriting(shorter); }, shorter},
        {"of records",
         [&] {
             GDOBaseObject& free = token->getFreeCertSequence();
             token->SelectPlace(free);
             dynamic_cast<CardOS_M4&>(token->GetCardOS()).CreateRecordEF(free.GetAttribute(gdo::kId), 300);
         },
         shorter},
    };
    const sim::Bytes issued = card.Snapshot();
    const Blob issuedCertificate = token->GetCertificate(0).value;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        card.Restore(issued);
        Reopen();
        token->VerifyPIN2(kUserPin);
        row.leave();
        token->WriteCertificate(row.certificate, nullptr);
        Reopen();
        ASSERT_EQ(token->GetCertificateCount(), 2u);
        EXPECT_EQ(token->GetCertificate(0).value, issuedCertificate);
        EXPECT_EQ(token->GetCertificate(1).value, row.certificate);
    }
}

TEST_F(GdoToken, TellsTheCardsRefusalToMakeACertificatesFile) {
    token->VerifyPIN2(kUserPin);
    for (const auto& [status, error] :
         {std::pair{0x6A84, "not enough memory."}, std::pair{0x6982, "error create EF. Perhaps not enough memory"}}) {
        SCOPED_TRACE(error);
        card.InjectOn("00e0", sim::fault::Status(static_cast<uint16_t>(status)));
        ExpectRefusedUnchanged([&] { token->WriteCertificate(test::SmallKey(2).Certificate("refused"), nullptr); },
                               error);
        EXPECT_EQ(dynamic_cast<CardOS_M4&>(token->GetCardOS()).CheckPhase(), CardOSLifeCycle::Operational);
        EXPECT_EQ(token->GetCertificateCount(), 1u);
    }
}

TEST_F(GdoToken, SetsTheSecurityEnvironmentOfTheKeysNumber) {
    token->VerifyPIN2(kUserPin);
    token->WriteKey(*SoftwareKey(test::SmallKey()));
    M4SiemensKey& second = KeyAt(1);
    card.ForgetCommands();
    second.ManageSecurityEnvironment(key_usage::Sign);
    EXPECT_EQ(card.CountCommands("0022f34000"), 1u);
    EXPECT_EQ(card.Commands().back(), "0022f1b80383010200");

    const struct {
        const char* refused;
        std::string error;
    } cases[] = {
        {"0022f340", "MSE failure (Mode SET), M4SiemensKey::ManageSecurityEnvironment, 0"},
        {"0022f1b8", "MSE failure (Mode RESTORE), M4SiemensKey::ManageSecurityEnvironment, 6a88"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        card.InjectOn(c.refused, sim::fault::Status(0x6A88));
        EXPECT_EQ(test::CardErrorOf([&] { second.ManageSecurityEnvironment(key_usage::Decrypt); }), c.error);
        card.ClearFaults();
    }
    // A card that fails either command is told as one that failed, and nothing is signed.
    for (const char* failing : {"0022f340", "0022f1b8"}) {
        for (const uint16_t failure : {uint16_t{0x6F00}, sw::MemoryFailure}) {
            SCOPED_TRACE(std::string(failing) + " " + std::to_string(failure));
            card.InjectOn(failing, sim::fault::Status(failure));
            EXPECT_EQ(test::DeviceFailureOf([&] { second.ManageSecurityEnvironment(key_usage::Sign); }),
                      "device failure");
            card.ClearFaults();
        }
    }
}

TEST_F(GdoToken, RelabelsOnlyTheLabel) {
    token->VerifyPIN2(kUserPin);
    GDOBaseObject& object = *KeyAt(0).GetObject();
    object.SetAttributeByte(gdo::kUsage, 0x01);
    object.SetAttributeByte(gdo::kState, gdo::kPrivateOnly);
    token->WriteGDO();
    token->RelabelKeyObject(object, Blob("renamed"), KeyAt(0).GetKeyReference());
    Reopen();
    const GDOBaseObject& relabelled = *KeyAt(0).GetObject();
    EXPECT_EQ(relabelled.GetAttributeHex(gdo::kLabelType), Blob("renamed"));
    EXPECT_EQ(relabelled.GetAttributeHex(gdo::kIdType), Blob("20261228120000"));
    EXPECT_EQ(relabelled.GetAttribute(gdo::kUsage), Blob{0x01});
    EXPECT_EQ(relabelled.GetAttribute(gdo::kState), Blob{gdo::kPrivateOnly});
}

TEST_F(GdoToken, DeletesAKeyAndACertificateAndReusesTheirObjects) {
    token->VerifyPIN2(kUserPin);
    const auto before = Listing(*token);
    token->DeleteKey(KeyAt(0));
    token->DeleteObjectFile(token->FindSequence(gdo::kCertificates)->GetGDOObject(0));
    // The token lists no certificate that the card no longer holds, before it is read anew as after.
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    EXPECT_EQ(token->GetTokenState(), TokenState::NoKeys);
    Reopen();
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    EXPECT_EQ(token->GetTokenState(), TokenState::NoKeys);
    // Both objects are free, and the key's keeps neither label nor ID.
    const GDOBaseObject& freedKey = token->FindSequence(gdo::kRsaKeys)->GetGDOObject(0);
    EXPECT_EQ(freedKey.GetAttribute(gdo::kState), Blob{gdo::kFreed});
    EXPECT_EQ(token->FindSequence(gdo::kCertificates)->GetGDOObject(0).GetAttribute(gdo::kState), Blob{gdo::kFreed});
    EXPECT_FALSE(freedKey.GetAttribute(gdo::kAttributes).empty());
    EXPECT_EQ(freedKey.GetAttributeHex(gdo::kLabelType), Blob());
    EXPECT_EQ(freedKey.GetAttributeHex(gdo::kIdType), Blob());

    token->VerifyPIN2(kUserPin);
    const auto imported = token->WriteKey(*SoftwareKey(test::SmallKey()));
    EXPECT_EQ(dynamic_cast<M4SiemensKey&>(*imported).GetObject()->GetAttribute(gdo::kId), Blob{0x01});
    token->WriteCertificate(test::SmallKey().Certificate("again"), imported.get());
    Reopen();
    token->VerifyPIN2(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    test::ExpectSignsAndDecrypts(KeyAt(0), test::SmallKey());
    EXPECT_EQ(KeyAt(0).GetCertificate(),
              test::SmallKey().Certificate("again").size() ? token->GetCertificate(0).value : Blob());
}

// The certificate goes from the token's list when its file goes from the card, whichever step of the deletion the card
// refuses, and the token then lists what it shows when it is read anew.
TEST_F(GdoToken, ListsACertificateUntilTheCardHasDeletedItsFile) {
    token->VerifyPIN2(kUserPin);
    const sim::Bytes issued = card.Snapshot();
    const struct {
        const char* refused;
        size_t certificates;
    } cases[] = {{"00e4", 1}, {"00d6", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        card.Restore(issued);
        Reopen();
        token->VerifyPIN2(kUserPin);
        card.InjectOn(c.refused, sim::fault::Status(0x6F00));
        EXPECT_NE(ErrorOf([&] { token->DeleteObjectFile(token->FindSequence(gdo::kCertificates)->GetGDOObject(0)); }),
                  "no error");
        card.ClearFaults();
        EXPECT_EQ(token->GetCertificateCount(), c.certificates);
        const auto shown = Listing(*token);
        Reopen();
        EXPECT_EQ(Listing(*token), shown);
    }
}

// The card fails the directory's write after the certificate's file has gone: the directory still names the object, and
// deleting everything, or the certificate once more, finishes its deletion.
TEST_F(GdoToken, FinishesTheDeletionOfACertificateWhoseFileHasGone) {
    token->VerifyPIN2(kUserPin);
    const sim::Bytes issued = card.Snapshot();
    const std::function<void()> deletions[] = {
        [&] { token->DeleteAll(); },
        [&] { token->DeleteObjectFile(token->FindSequence(gdo::kCertificates)->GetGDOObject(0)); }};
    for (const auto& deleteAgain : deletions) {
        card.Restore(issued);
        Reopen().VerifyPIN2(kUserPin);
        card.InjectOn("00d6", sim::fault::Status(0x6F00));
        EXPECT_NE(ErrorOf([&] { token->DeleteObjectFile(token->FindSequence(gdo::kCertificates)->GetGDOObject(0)); }),
                  "no error");
        card.ClearFaults();
        Reopen().VerifyPIN2(kUserPin);
        EXPECT_EQ(ErrorOf(deleteAgain), "no error");
        Reopen();
        EXPECT_EQ(token->GetCertificateCount(), 0u);
        EXPECT_EQ(token->FindSequence(gdo::kCertificates)->GetGDOObject(0).GetAttribute(gdo::kState),
                  Blob{gdo::kFreed});
    }
}

TEST_F(GdoToken, ReturnsToTheWorkingPhaseWhenTheCardRefusesAKeyPart) {
    token->VerifyPIN2(kUserPin);
    card.InjectAfter(3, sim::fault::Status(0x6A84));
    EXPECT_NE(ErrorOf([&] { token->WriteKey(*SoftwareKey(test::SmallKey())); }), "no error");
    card.ClearFaults();
    EXPECT_EQ(token->GetM4().CheckPhase(), CardOSLifeCycle::Operational);
}

// The free object that the import took keeps the modulus record that the card had taken before it failed; the import
// run again takes the object empty.
TEST_F(GdoToken, ImportsAgainAfterTheCardFailedTheExponentsRecord) {
    const sim::Bytes issued = card.Snapshot();
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        card.Restore(issued);
        Reopen().VerifyPIN2(kUserPin);
        const size_t appended = card.CountCommands("00e2");
        card.InjectOn("00e2", test::AtSecond(fault), 2);
        EXPECT_NE(ErrorOf([&] { token->WriteKey(*SoftwareKey(test::SmallKey())); }), "no error");
        card.ClearFaults();
        ASSERT_EQ(card.CountCommands("00e2"), appended + 2);
        if (std::string_view(name) == test::kPull.name) Reopen().VerifyPIN2(kUserPin);

        token->WriteKey(*SoftwareKey(test::SmallKey()));
        Reopen().VerifyPIN2(kUserPin);
        ASSERT_EQ(token->GetTokenKeyCount(), 2u);
        EXPECT_EQ(ErrorOf([&] {
                      EXPECT_EQ(test::PublicHalfOf(KeyAt(1)).PublicKeyInfo(), test::SmallKey().PublicKeyInfo());
                      test::ExpectSignsAndDecrypts(KeyAt(1), test::SmallKey());
                  }),
                  "no error");
    }
}

TEST_F(GdoToken, OpensWithEveryObjectWhenPulledWhileItRewritesItsDirectory) {
    // The directory is longer than one command, and the change moves all that follows the key's label.
    ASSERT_GT(token->GetGDO().Export().size(), 255u);
    token->VerifyPIN2(kUserPin);
    const sim::Bytes before = card.Snapshot();
    const size_t keys = token->GetTokenKeyCount();
    const size_t certificates = token->GetCertificateCount();
    std::set<std::string> outcomes;
    for (size_t command = 0;; ++command) {
        card.Restore(before);

        Reopen().VerifyPIN2(kUserPin);
        bool pulled = false;
        card.InjectAfter(command, [&](const auto& execute) {
            pulled = true;
            return sim::fault::Pull()(execute);
        });
        static_cast<void>(ErrorOf(
            [&] { token->RelabelKeyObject(*KeyAt(0).GetObject(), Blob("renamed"), KeyAt(0).GetKeyReference()); }));
        card.ClearFaults();
        if (!pulled) break;
        token.reset();
        reader.Reinsert();
        token = test::OpenToken<M4SiemensProfile>();
        EXPECT_EQ(token->GetTokenKeyCount(), keys) << command;
        EXPECT_EQ(token->GetCertificateCount(), certificates) << command;
        outcomes.insert(std::string(AsText(KeyAt(0).GetObject()->GetAttributeHex(gdo::kLabelType))));
        // The next change writes a whole directory on a card whose start the pull cut short.
        token->VerifyPIN2(kUserPin);
        token->RelabelKeyObject(*KeyAt(0).GetObject(), Blob("again"), KeyAt(0).GetKeyReference());
        Reopen();
        EXPECT_EQ(AsText(KeyAt(0).GetObject()->GetAttributeHex(gdo::kLabelType)), "again") << command;
        // And the start of the file is whole again: what a reader of the first element alone takes is that directory.
        CardOS_M4& m4 = token->GetM4();
        m4.SelectApp(hex2blob(gdocard::kApplicationId));
        Blob start;
        EXPECT_EQ(ErrorOf([&] { start = CardOSM4_GDO(m4.ReadBinary(gdocard::kDirectory)).Export(); }), "no error")
            << command;
        EXPECT_EQ(start, token->GetGDO().Export()) << command;
    }
    // The key has the old label or the new one; no pull loses the directory.
    EXPECT_EQ(outcomes, (std::set<std::string>{"Demo key", "renamed"}));
}

TEST_F(GdoToken, TakesNoEarlierCopyForTheDirectoryWhereThereIsNoRoomForANewOne) {
    // Three directories, each longer than the one before; the file holds the second and, after it, a copy of the first.
    token->VerifyPIN2(kUserPin);
    std::vector<Blob> directories{token->GetGDO().Export()};
    for (const char* label : {"Demo key, renamed", "Demo key, renamed again"}) {
        token->RelabelKeyObject(*KeyAt(0).GetObject(), Blob(label), KeyAt(0).GetKeyReference());
        directories.push_back(token->GetGDO().Export());
    }
    Blob file = directories[1] + directories[0];
    constexpr size_t kPiece = 0x7F;
    const std::vector<gdo::DirectoryFile::Piece> writes = gdo::DirectoryFile(file).WritesOf(directories[2], kPiece);
    // Each command of the writes, and what a pull after it leaves: the second directory, the third, or none.
    for (const gdo::DirectoryFile::Piece& write : writes) {
        for (size_t done = 0; done < write.bytes.size(); done += kPiece) {
            const size_t size = std::min(kPiece, write.bytes.size() - done);
            std::copy_n(write.bytes.begin() + static_cast<std::ptrdiff_t>(done), size,
                        file.begin() + static_cast<std::ptrdiff_t>(write.offset + done));
            try {
                const Blob read = gdo::DirectoryFile(file).directory->Export();
                EXPECT_TRUE(read == directories[1] || read == directories[2]) << write.offset + done;
            } catch (const SmartcardException&) {
                // "no GDO file": the window that a file without room for a copy leaves.
            }
        }
    }
    EXPECT_EQ(gdo::DirectoryFile(file).directory->Export(), directories[2]);
}

// The erasure presents the card PIN of this layout as it is given, and that of ours padded: a card that fails the
// question which layout it holds may hold either, and is told before any PIN is presented.
TEST_F(GdoToken, ErasesOnlyOnceTheCardHasToldItsLayout) {
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        token.reset();
        reader.Reinsert();
        const auto os = test::OpenCardOS<CardOS_M4>();
        card.InjectOn("00a4040c04" + std::string(kCardOSGDOApplication), fault);
        card.ForgetCommands();
        EXPECT_EQ(test::DeviceFailureOf([&] { os->Erase_Profile(kPuk); }), "device failure");
        EXPECT_EQ(card.CountCommands("0020"), 0u);
        EXPECT_EQ(Reopen().GetTokenKeyCount(), 1u);
    }
}

TEST(GdoDetection, TakesOnlyACardOSM4ItselfWithTheApplication) {
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sandbox.Set("CARD_TABLES", "full");
    InitializeLibrary();
    reader.Insert(sim::cardos::MakeBlankCard(sim::cardos::kM401));
    EXPECT_FALSE(DetectM4SiemensProfile(*test::OpenCardOS<CardOS_M4>()));

    // An M4 of the EC kind is not taken, though the token would open on it.
    gdocard::Issue(
        static_cast<sim::cardos::CardOsCard&>(reader.Insert(sim::cardos::MakeBlankCard(sim::cardos::kM401))));
    const Ref<PCSCSystem> system = PCSCSystem::Create(/*noMonitor=*/true);
    system->Refresh();
    CardOS_M4_ECC ec(tulnew<PCSCAccess>(dynamic_cast<PCSCSlot&>(*system->GetSlot(0))));
    EXPECT_FALSE(DetectM4SiemensProfile(ec));
    EXPECT_EQ(M4SiemensProfile(ec).GetTokenKeyCount(), 1u);
}

}  // namespace
}  // namespace tul
