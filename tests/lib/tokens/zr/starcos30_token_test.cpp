// The zr profile on STARCOS 3.0, on a simulated card that our installer has personalised.

#include "lib/tokens/zr/starcos/starcos30_token.h"

#include "lib/cards/apdu_builder.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/os/starcos/starcos_aids.h"
#include "sim/core/native_card.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::StarcosRig;
using Type = ProfileObjectType;

constexpr auto kUserPin = "123456";
constexpr auto kSoPin = "12345678";

class StarCOS30zr : public testing::Test {
protected:
    StarCOS30zr() {
        rig.Reconnect<StarCOS30>()->Install_zrProfile(Blob("SER-3"), Blob("87654321"), Blob(kSoPin), Blob(kUserPin), "",
                                                      3);
        Reopen();
    }

    /// The token that the library's tables find on the card after a reset, with the user logged in.
    StarCOS30Token& Reopen() {
        token.reset();
        rig.card.Reset();
        rig.system = test::ListReaders();
        token = test::Downcast<StarCOS30Token>(rig.system->FindSlotByName(test::SimulatedReader::kName)->CreateToken());
        token->VerifyUserPin(Blob(kUserPin));
        return *token;
    }

    size_t Generate(const std::string& label, size_t bits = 1024) {
        return token->GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>(label),
                                         test::KeyNamed<PublicKeyInfoRecord>(label), bits);
    }

    size_t Import(const test::OpenSslKey& key, const std::string& label) {
        return token->ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>(label),
                                          test::KeyNamed<PublicKeyInfoRecord>(label), key.Number("rsa-factor1"),
                                          key.Number("rsa-factor2"), key.Number("d"), key.Number("e"));
    }

    IKey& KeyAt(size_t index) {
        for (size_t i = 0;; ++i) {
            IKey& key = token->GetTokenKey(i);
            if (key.GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(index)) return key;
        }
    }

    std::vector<Blob> KeyDescriptions() {
        return test::RecordsOf(token->GetCardOS(), starcos::kZrAid, starcos30::kKeyDescriptionFile);
    }

    StarcosRig rig{"starcos3-blank"};
    std::unique_ptr<StarCOS30Token> token;
};

TEST_F(StarCOS30zr, OpensWithTheInstallersLocalPinsAndLabel) {
    EXPECT_EQ(token->GetProfileName(), "STARCOS 3.0 corporate profile");
    EXPECT_EQ(dynamic_cast<SCardPIN&>(token->GetUserPin()).GetReference(), 0x85);
    EXPECT_EQ(dynamic_cast<SCardPIN&>(token->GetSOPin()).GetReference(), 0x86);
    EXPECT_FALSE(token->IsVersionE());
    // Version E says so in byte 13 of EF 0005 under the MF.
    auto& files = dynamic_cast<sim::NativeCard&>(rig.card).App().Files();
    sim::File& version = files.Add(files.Root(), sim::File::Transparent(0x0005, sim::Bytes(13, 'E')));
    EXPECT_FALSE(Reopen().IsVersionE());
    version.content.push_back('E');
    EXPECT_TRUE(Reopen().IsVersionE());
    // A card that fails to give the file has not said which version it is.
    for (const auto& [name, fault] : test::CardFaults()) {
        rig.card.InjectOn(iso7816::kReadBinary, fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { Reopen(); }), "device failure") << name;
        rig.card.ClearFaults();
        rig.reader.Reinsert();
    }
    EXPECT_TRUE(Reopen().IsVersionE());
    EXPECT_THROW(token->VerifySOPin(Blob("87654321")), Exception);
    token->VerifySOPin(Blob(kSoPin));
}

// A card of version E that fails, or is pulled, at any command of the token's opening, its question for the version
// among them, is told of or opens as version E: never as a card of another version. The next opening finds it.
TEST_F(StarCOS30zr, TellsACardOfVersionEThatFailsWhileItOpens) {
    auto& files = dynamic_cast<sim::NativeCard&>(rig.card).App().Files();
    files.Add(files.Root(), sim::File::Transparent(0x0005, sim::Bytes(14, 'E')));
    const auto open = [&] {
        token.reset();
        rig.card.Reset();
        rig.system = test::ListReaders();
        return test::DeviceFailureOf([&] {
            token =
                test::Downcast<StarCOS30Token>(rig.system->FindSlotByName(test::SimulatedReader::kName)->CreateToken());
            if (!token->IsVersionE()) throw LogicalException("opened as another version", "");
        });
    };
    rig.card.ForgetCommands();
    ASSERT_EQ(open(), "no error");
    const size_t commands = rig.card.Commands().size();
    for (const test::Failure& failure : test::Failures()) {
        for (size_t command = 0; command < commands; ++command) {
            SCOPED_TRACE(std::string(failure.name) + " at command " + std::to_string(command));
            rig.reader.Reinsert();
            rig.card.InjectAfter(command, failure.Fault());
            const std::string opened = open();
            rig.card.ClearFaults();
            EXPECT_THAT(opened, testing::AnyOf("no error", "device failure"));
            rig.reader.Reinsert();
            EXPECT_EQ(open(), "no error");
        }
    }
}

TEST_F(StarCOS30zr, RefusesPinsOutsideTheTokenInformationsLimitsBeforeAnyCommand) {
    // The installer records 6 to 8 bytes for the user PIN, and the profile holds its SO PIN to them too.
    rig.card.ForgetCommands();
    for (const char* pin : {"12345", "123456789"}) {
        EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob(pin)); }), "wrong PIN length") << pin;
        EXPECT_EQ(ErrorOf([&] { token->VerifySOPin(Blob(pin)); }), "wrong PIN length") << pin;
    }
    for (const std::string& command : rig.card.Commands()) EXPECT_FALSE(command.starts_with("0020")) << command;
}

TEST_F(StarCOS30zr, KeepsItsLocalPinsWhereAnotherProgramHasVerifiedThem) {
    // No reset: the user PIN stays verified, and tells no tries.
    const auto again =
        test::Downcast<StarCOS30Token>(rig.system->FindSlotByName(test::SimulatedReader::kName)->CreateToken());
    EXPECT_EQ(dynamic_cast<SCardPIN&>(again->GetUserPin()).GetReference(), 0x85);
    again->VerifyUserPin(Blob(kUserPin));
}

TEST_F(StarCOS30zr, GeneratesAndImportsKeysThatSignAsThemselvesAfterReopening) {
    const test::OpenSslKey peer = test::OpenSslKey::Rsa(2048);
    // A new file takes the number one above the highest low byte of the files that the entries name.
    const auto next = [&] {
        unsigned highest = 1;
        for (size_t index = 0; index < zrProfile::kEntryCount; ++index) {
            const ProfileDirectoryEntry entry = token->GetDirectoryEntry(index);
            if (entry.type == Type::Free) continue;
            highest = std::max({highest, entry.infoRecord & 0xFFu, entry.valueRecord & 0xFFu});
        }
        return highest + 1;
    };
    const unsigned k = next();
    rig.card.ForgetCommands();
    const size_t generated = Generate("generated");
    // The public key's entry comes first, and the private key's after it.
    const size_t generatedPublic = token->GetPublicKeyRecNr(generated);
    EXPECT_EQ(generatedPublic + 1, generated);
    EXPECT_EQ(token->GetDirectoryEntry(generatedPublic).infoRecord, 0x3000 + k);
    EXPECT_EQ(token->GetDirectoryEntry(generatedPublic).valueRecord, 0x0E00 + k + 1);
    EXPECT_EQ(token->GetDirectoryEntry(generated).infoRecord, 0x3000 + k + 2);
    EXPECT_EQ(token->GetDirectoryEntry(generated).valueRecord, 0x0F00 + k + 1);
    // The card makes the key into files whose public exponent is 65537.
    const auto sent = [&](std::string_view start) {
        return std::count_if(rig.card.Commands().begin(), rig.card.Commands().end(),
                             [&](const std::string& command) { return command.starts_with(start); });
    };
    EXPECT_EQ(sent("00e20000bd978103010001"), 1);
    // The public-key EF is written right after it is made: 254 zero bytes in one command.
    const auto afterCreation = [&](std::string_view creation) {
        const auto made = std::find_if(rig.card.Commands().begin(), rig.card.Commands().end(),
                                       [&](const std::string& command) { return command.starts_with(creation); });
        return made == rig.card.Commands().end() || std::next(made) == rig.card.Commands().end() ? std::string()
                                                                                                 : *std::next(made);
    };
    EXPECT_EQ(afterCreation("00e000001562138002010b"), "00d60000fe" + std::string(2 * 254, '0'));
    // Everyone may read the public-key EF (rule 03).
    char publicFile[5];
    std::snprintf(publicFile, sizeof publicFile, "0e%02x", k + 1);
    EXPECT_EQ(sent("00e000001562138002010b8201118302" + std::string(publicFile) + "8a0105a1038b0103"), 1);
    const unsigned dataFile = next();
    const size_t note = token->WriteData(test::DataNamed("note"), Blob("note"));
    EXPECT_EQ(token->GetDirectoryEntry(note).infoRecord, 0x3000 + dataFile);
    EXPECT_EQ(token->GetDirectoryEntry(note).valueRecord, 0x3000 + dataFile + 1);
    token->DeleteObj(note);
    // A modulus of 256 bytes gets a public-key EF of 1024 bytes.
    rig.card.ForgetCommands();
    const size_t imported = Import(peer, "imported");
    EXPECT_EQ(sent("00e000001562138002040082011183020e"), 1);
    // Its content follows in pieces of 254 bytes.
    EXPECT_THAT(afterCreation("00e000001562138002040082011183020e"), testing::StartsWith("00d60000fe818201"));
    for (const char* piece : {"00d600fefe", "00d601fcfe", "00d602fafe", "00d603f808"})
        EXPECT_EQ(sent(piece), 1) << piece;
    const size_t data = token->WriteData(test::DataNamed("closed", true), Blob(300, 0x42));

    // Each pair shares one number: 0Fnn and 0Enn, and an EF_KEYD record that names both.
    const auto keyFiles = [&](size_t index) {
        const uint16_t privateKey = token->GetDirectoryEntry(index).valueRecord;
        const uint16_t publicKey = token->GetDirectoryEntry(token->GetPublicKeyRecNr(index)).valueRecord;
        EXPECT_EQ(privateKey >> 8, 0x0F);
        EXPECT_EQ(publicKey, privateKey - 0x100);
        return privateKey & 0xFF;
    };
    const uint16_t first = keyFiles(generated), second = keyFiles(imported);
    const std::vector<Blob> descriptions = KeyDescriptions();
    ASSERT_EQ(descriptions.size(), 2u);
    EXPECT_EQ(descriptions[0][2], first);
    EXPECT_EQ(blob2hex(descriptions[0].slice(12, 9)),
              "008084009200"
              "8a0103");
    EXPECT_EQ(descriptions[1][2], second);
    EXPECT_EQ(blob2hex(descriptions[1].slice(12, 9)),
              "010084009200"
              "8a0105");

    Reopen();
    EXPECT_EQ(token->FindEntries(Type::PrivateKey), (std::vector<size_t>{generated, imported}));
    EXPECT_EQ(token->ReadPrivateKeyInfo(imported).label, "imported");
    EXPECT_EQ(token->ReadData(data).slice(0, 300), Blob(300, 0x42));
    test::ExpectSignsAndDecrypts(KeyAt(generated), test::PublicHalfOf(KeyAt(generated)));
    test::ExpectSignsAndDecrypts(KeyAt(imported), peer);
    EXPECT_EQ(test::PublicHalfOf(KeyAt(imported)).PublicKeyInfo(), peer.PublicKeyInfo());
}

// The card signs and deciphers with an imported key for the user, but reads its private part out to no one, the user
// neither. A card installed before that rule keeps its rules: its new key files take the user's, and still take a key.
TEST_F(StarCOS30zr, KeepsThePrivatePartOfAKeyInTheCardAndWritesKeysOnEarlierCardsToo) {
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "installed before the rule" : "installed now");
        if (earlier) {
            sim::File& rules = *static_cast<sim::NativeCard&>(rig.card).App().Files().At(sim::Hex("20000030"));
            ASSERT_EQ(rules.records.size(), 7u);
            rules.records.pop_back();
        }
        const size_t index = Import(key, earlier ? "earlier" : "now");
        Reopen();
        ISCardOS& os = token->GetCardOS();
        os.SelectApp(hex2blob(starcos::kZrAid));
        os.SelectFile(SelectType::EF, short2blob(token->GetDirectoryEntry(index).valueRecord));
        EXPECT_EQ(os.GetCardAccess().SendAPDU("00B2010400"), earlier ? sw::Ok : sw::SecurityNotSatisfied);
        test::ExpectSignsAndDecrypts(KeyAt(index), key);
    }
}

TEST_F(StarCOS30zr, ImportsAKeyWholeIntoTheShortPublicKeyFileOrNotAtAll) {
    // The short public-key EF holds 254 bytes: the modulus with its header of four, and the exponent with its own.
    const test::OpenSslKey fits = test::OpenSslKey::Rsa(1944);
    const size_t kept = Import(fits, "fits");
    for (const size_t bits : {1952, 1984}) {
        const test::OpenSslKey key = test::OpenSslKey::Rsa(bits);
        EXPECT_EQ(test::CardErrorOf([&] { Import(key, "long"); }),
                  "Append Record 1, StarCOS30Token::ImportRSAKeyPair, 6b00")
            << bits;
    }

    Reopen();
    EXPECT_EQ(token->FindEntries(Type::PrivateKey), (std::vector<size_t>{kept}));
    EXPECT_EQ(token->FindEntries(Type::PublicKey).size(), 1u);
    EXPECT_EQ(KeyDescriptions().size(), 1u);
    test::ExpectSignsAndDecrypts(KeyAt(kept), fits);
    EXPECT_EQ(test::PublicHalfOf(KeyAt(kept)).PublicKeyInfo(), fits.PublicKeyInfo());
}

TEST_F(StarCOS30zr, GeneratesThroughANewKey) {
    const auto key = token->NewKey(KeyKind::PrivateEC);
    key->SetParam(KeyParam::KeySize, 1024);
    key->Generate(nullptr);
    const std::vector<size_t> keys = token->FindEntries(Type::PrivateKey);
    ASSERT_EQ(keys.size(), 1u);
    Reopen();
    test::ExpectSignsAndDecrypts(KeyAt(keys[0]), test::PublicHalfOf(KeyAt(keys[0])));
}

TEST_F(StarCOS30zr, KeepsThePrivateKeyOfAHalfDeletedPairAndFreesItsNumberWithIt) {
    const test::OpenSslKey peer = test::OpenSslKey::Rsa(1024);
    const size_t kept = Import(peer, "kept");
    const size_t other = Generate("other");
    token->DeleteObj(token->GetPublicKeyRecNr(kept));
    token->DeleteObj(token->GetPublicKeyRecNr(other));
    token->DeleteObj(other);
    EXPECT_EQ(KeyDescriptions()[1].slice(4, 4), hex2blob("ffffffff"));

    Reopen();
    EXPECT_EQ(token->FindEntries(Type::PrivateKey), (std::vector<size_t>{kept}));
    EXPECT_TRUE(token->FindEntries(Type::PublicKey).empty());
    test::ExpectSignsAndDecrypts(KeyAt(kept), peer);

    // The freed record serves the next pair.
    const size_t again = Generate("again");
    EXPECT_EQ(KeyDescriptions()[1][2], token->GetDirectoryEntry(again).valueRecord & 0xFF);
    Reopen();
    test::ExpectSignsAndDecrypts(KeyAt(again), test::PublicHalfOf(KeyAt(again)));
}

// A card that fails as EF_KEYD is searched says nothing of the records after: neither the deletion that frees the
// key's record nor the generation that looks for a free one takes that for the end of the file.
TEST_F(StarCOS30zr, TellsACardThatFailsWhileItsKeyDescriptionsAreSearched) {
    const size_t kept = Generate("kept");
    const size_t deleted = Generate("deleted");
    const sim::Bytes before = rig.card.Snapshot();
    const std::vector<Blob> described = KeyDescriptions();
    ASSERT_EQ(described.size(), 2u);
    const struct {
        const char* write;
        std::function<void()> run;
        /// Whether it frees the second record, the deleted key's.
        bool frees;
    } writes[] = {
        {"deletion", [&] { token->DeleteObj(deleted); }, true},
        {"generation", [&] { Generate("new"); }, false},
    };
    for (const auto& write : writes) {
        for (const test::Failure& failure : test::Failures()) {
            SCOPED_TRACE(std::string(write.write) + ", " + failure.name);
            rig.card.Restore(before);
            rig.reader.Reinsert();
            Reopen();
            // At the first record, the kept key's.
            rig.card.InjectOn("00b2010400", failure.Fault());
            const std::string error = ErrorOf([&] { write.run(); });
            rig.card.ClearFaults();
            rig.reader.Reinsert();
            Reopen();
            if (error != "no error") {
                // The same write run again.
                write.run();
                Reopen();
            }
            // Each key that is still listed keeps its own record; the deleted key's is freed.
            const std::vector<Blob> after = KeyDescriptions();
            ASSERT_GE(after.size(), 2u);
            EXPECT_EQ(after[0], described[0]);
            EXPECT_EQ(after[1].slice(4, 4), write.frees ? hex2blob("ffffffff") : described[1].slice(4, 4));
            test::ExpectSignsAndDecrypts(KeyAt(kept), test::PublicHalfOf(KeyAt(kept)));
        }
    }
}

TEST_F(StarCOS30zr, DeletesAllButTheTokenInformation) {
    Generate("key");
    token->WriteData(test::DataNamed("note"), Blob("value"));
    token->WriteContainer({});
    rig.card.ForgetCommands();
    token->DeleteAll();
    // EF_KEYD is made anew with ten records of 49 bytes.
    EXPECT_EQ(rig.card.CountCommands("00e000001962178205144100310a83020013850201ea8a0105a1038b0101"), 1u);

    Reopen();
    EXPECT_EQ(token->FindEntries(Type::Free).size(), zrProfile::kEntryCount - 1);
    EXPECT_EQ(token->GetProfileName(), "STARCOS 3.0 corporate profile");
    EXPECT_TRUE(KeyDescriptions().empty());
    const size_t again = Generate("again");
    Reopen();
    test::ExpectSignsAndDecrypts(KeyAt(again), test::PublicHalfOf(KeyAt(again)));
}

TEST_F(StarCOS30zr, DescribesAnImportedKeyWhoseExponentIsThreeAsSuch) {
    const test::OpenSslKey peer = test::OpenSslKey::Rsa(1024, 3);
    const size_t imported = Import(peer, "three");
    const std::vector<Blob> descriptions = KeyDescriptions();
    ASSERT_EQ(descriptions.size(), 1u);
    EXPECT_EQ(blob2hex(descriptions[0].slice(12, 3)), "008083");
    Reopen();
    test::ExpectSignsAndDecrypts(KeyAt(imported), peer);
}

TEST_F(StarCOS30zr, RefusesWhatTheCardCanNotKeepBeforeAnyCommand) {
    for (const auto& [bits, error] : {std::pair<size_t, const char*>{760, "key size too small"},
                                      {2056, "key size too large"},
                                      {1028, "bad key size"}}) {
        EXPECT_EQ(ErrorOf([&, bits = bits] { Generate("bad", bits); }), error) << bits;
    }
    EXPECT_EQ(ErrorOf([&] { token->ImportSecretKey({}, Blob(8, 0x01)); }), "function not supported.");
    EXPECT_EQ(ErrorOf([&] { token->ImportRSAKeyPair({}, {}, Blob(128, 0xC1), Blob(128, 0x01), hex2blob("010001")); }),
              "function not supported.");
    EXPECT_EQ(ErrorOf([&] { token->GenerateECKeyPair({}, {}, 256); }), "function not supported");
    EXPECT_EQ(ErrorOf([&] { token->Decrypt(0x0F02, Blob(8, 0x01)); }), "function not supported.");
    Reopen();
    EXPECT_EQ(token->FindEntries(Type::Free).size(), zrProfile::kEntryCount - 1);
    EXPECT_TRUE(KeyDescriptions().empty());
}

}  // namespace
}  // namespace tul
