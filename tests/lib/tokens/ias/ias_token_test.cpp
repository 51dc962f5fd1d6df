/*
 * Drives an IAS token against a simulated card and checks both what the token returns and which
 * command bytes it sends. The fixture's `token` talks to `card`, which records commands as hex
 * strings and lets a test replace the answer to those that begin with given digits. Such a fault
 * serves one command unless a count or kForever is given, so faults are set just before the step
 * that is meant to meet them. Reopen() reads the card afresh, which shows what was really written
 * and not what the token remembers.
 */
#include "lib/tokens/ias/ias_token.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/pkcs15/object_values.h"
#include "sim/java/profile.h"
#include "tests/lib/tokens/pkcs15_card.h"
#include "tests/support/card_faults.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::Named;
using test::OpenSslKey;

const Blob kMessage("to be signed");

class IAS : public testing::Test, public test::PKCS15Card {
protected:
    IAS() : PKCS15Card(test::IASFamily("IAS", {})) {}

    /// Returns the key's reference.
    std::string Generate(std::string_view iD, size_t bits) {
        // Callers look at card.Commands() afterwards, so the record must begin with this
        // generation.
        card.ForgetCommands();
        token->GenerateKeyPair(Named(iD, iD), {}, bits);
        // The new key's entry is the last of the list. In the tests below the reference is 80 plus
        // the number of the card's key object: object 1 gives 0081.
        return blob2hex(token->GetPKCS15PrKeyObj(token->GetPKCS15PrKeyObjCount() - 1)->keyReference);
    }
};

TEST_F(IAS, TakesItsSerialNumberFromItsOwnFile) {
    // EF D003 holds the application's number, which is not the card manager's.
    const sim::Bytes chipSerial = sim::java::Profile{}.chipSerial;
    // Four fixed bytes, then the chip's own serial number as the simulated profile has it.
    EXPECT_EQ(token->GetSerialNumber(), hex2blob("92500000") + Blob(chipSerial.begin(), chipSerial.end()));
}

TEST_F(IAS, TellsAFailureOfTheCardManagerThatItsSerialNumberFallsBackTo) {
    // SELECT by name with the eight bytes of the card manager's identifier.
    constexpr auto kSelectCardManager = "00a4040008a000000003000000";
    // The pull comes last: the card stays gone.
    for (const test::NamedFault& failure : test::CardFaults()) {
        SCOPED_TRACE(failure.name);
        // Without its own file, the application's number is the card manager's.
        card.InjectOn("00b0", sim::fault::Status(sw::FileNotFound));
        card.InjectOn(kSelectCardManager, failure.fault);
        // Caught by hand because the kind of the exception matters: the failure has to reach the
        // caller as one of the device, not as a missing serial number.
        try {
            token->GetSerialNumber();
            ADD_FAILURE() << "no failure told";
        } catch (const Exception& error) {
            EXPECT_TRUE(IsDeviceFailure(error)) << error.what();
        }
        // Drops a fault that the round has not used up, which the next round would otherwise meet
        // as well.
        card.ClearFaults();
    }
}

TEST_F(IAS, CreatesKeyObjectsOnceAndUsesThemAgainForTheirSize) {
    // Nothing can be used again yet, so the key takes object 1, which has to be created first.
    EXPECT_EQ(Generate("a", 1024), "0081");
    auto sent = card.Commands();
    // SELECT and READ BINARY serve the files around the key, and are left out so that the key
    // commands stand next to each other.
    std::erase_if(sent, [](const auto& command) { return command.starts_with("00a4") || command.starts_with("00b0"); });
    // The seventh is the generation itself, and what follows it is not compared. If fewer were
    // sent, resize would add empty strings and the comparison would fail.
    sent.resize(7);
    // GET DATA asks for each of the two halves, BFA001 and BF9001, before PUT DATA creates it.
    // Both creations carry the size as 80020080: 0080 is 128 bytes, or 1024 bits.
    EXPECT_THAT(
        sent, testing::ElementsAre(
                  "00cb3fff0a4d087006bfa00102a080", "00db3fff167014bfa00110a00e80020080a1088c06eb1717171700",
                  "00cb3fff0a4d087006bf900102a080", "00db3fff1a7018bf900114a0129e010080020080a1098c07fb171717171700",
                  "00db3fff0c700abf9001067f4803800100", "00db3fff0c700abfa001067f4903800100", "00470000057003bf9001"));
    // Frees object 1, which stays on the card with its size of 1024 bits. The key of 768 bits
    // therefore goes to a new object 2, and the next one of 1024 bits takes object 1 again.
    token->DeleteKeyPair(Blob("a"));
    EXPECT_EQ(Generate("b", 768), "0082");
    EXPECT_EQ(Generate("c", 1024), "0081");
    // Generate() forgets earlier commands, so this counts for "c" alone: no PUT DATA means that no
    // object was created.
    EXPECT_EQ(card.CountCommands("00db"), 0u);

    // One refused generation costs one number: 0083 is refused and 0084 taken. Refused without
    // end, the search has to stop at the highest number and say so.
    card.InjectOn("0047", sim::fault::Status(sw::ConditionsNotSatisfied));
    EXPECT_EQ(Generate("d", 768), "0084");
    card.InjectOn("0047", sim::fault::Status(sw::ConditionsNotSatisfied), sim::Card::kForever);
    EXPECT_EQ(ErrorOf([&] { Generate("e", 768); }), "Maximal key number reached");
}

TEST_F(IAS, TakesWhatTheCardSaysItHasAlready) {
    // The card acts, and says that it had the element before.
    const sim::Fault hadIt = [](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
        execute();
        return sim::Hex("6a81");
    };
    // The prefix fits both short PUT DATA commands of a new key, the one for BF9001 and the one
    // for BFA001, hence two faults.
    card.InjectOn("00db3fff0c700abf", hadIt, 2);
    EXPECT_EQ(Generate("a", 1024), "0081");
    // One generation, for object 1: the status 6A81 did not make the token give up this object and
    // try the next.
    EXPECT_EQ(card.CountCommands("00470000"), 1u);
}

TEST_F(IAS, SendsWholeObjectsInPiecesToACardThatWantsThem) {
    // Refuses the short form that creates an object from its size alone, which makes the token
    // send the objects with their whole content.
    card.InjectOn("00db3fff167014bfa0", sim::fault::Status(sw::WrongData));
    EXPECT_EQ(Generate("a", 2048), "0081");
    std::vector<std::string> pieces;
    for (const std::string& command : card.Commands()) {
        // Keeps the class byte and the length byte. Class 10 marks a piece that more will follow,
        // 00 the last or only one.
        if (command.substr(2, 2) == "db") pieces.push_back(command.substr(0, 2) + command.substr(8, 2));
    }
    // First the refused command of 22 bytes. Then come two chains: 2 * 127 + 52 = 306 bytes, and 5
    // * 127 + 64 = 699 bytes.
    EXPECT_THAT(pieces,
                testing::ElementsAre("0016", "107f", "107f", "0034", "107f", "107f", "107f", "107f", "107f", "0040"));
    // On this way the token does not ask for BF90 before it writes it, yet it still generates the
    // key in object 1.
    EXPECT_EQ(card.CountCommands("00cb3fff0a4d087006bf90"), 0u);
    EXPECT_EQ(card.CountCommands("00470000057003bf9001"), 1u);
}

TEST_F(IAS, TakesTheNextCommandAfterRefusingAPieceOfAKey) {
    // The card refuses the second piece of a chain, and keeps the chain of the first open.
    size_t pieces = 0;
    // The first piece is executed, which opens the chain in the simulated card; the second gets
    // 6F00 without reaching it. The function counts for itself, so it has to stay in place for
    // longer than one command.
    card.InjectOn(
        "10db3fff",
        [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            return ++pieces == 2 ? sim::Hex("6f00") : execute();
        },
        sim::Card::kForever);
    const OpenSslKey peer = OpenSslKey::Rsa(2048);
    const Blob certificate = peer.Certificate("held");
    // Written before the failure, so that there is a value to read back after it.
    WriteCertificate(certificate, "c", "held");
    EXPECT_EQ(ErrorOf([&] { ImportKeyPair(peer, Named("key", "k")); }), "Import key pair failed");
    // The read succeeds only if the chain left open does not swallow or spoil the commands that
    // follow.
    EXPECT_EQ(pkcs15::ReadValue(*token, *token->GetPKCS15CertObj(0)), certificate);
}

TEST_F(IAS, TellsOfTheRefusedPieceOfAKeyAlsoWhenTheCardIsPulledAfterIt) {
    bool refused = false;
    // Refuses the first piece and notes it, which arms the fault below.
    card.InjectOn("10db3fff", [&](const std::function<sim::Bytes()>&) -> std::optional<sim::Bytes> {
        refused = true;
        return sim::Hex("6f00");
    });
    // SELECT by name works until the piece has been refused. From then on it gets no answer, as
    // from a card that is gone.
    card.InjectOn(
        "00a404",
        [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            return refused ? std::nullopt : std::optional(execute());
        },
        sim::Card::kForever);
    // The error told is that of the import, not that of the pull which came while the token was
    // recovering from it.
    EXPECT_EQ(ErrorOf([&] { ImportKeyPair(OpenSslKey::Rsa(2048), Named("key", "k")); }), "Import key pair failed");
    // Without this the test could pass on an import that failed before it sent any piece.
    EXPECT_TRUE(refused);
}

// The same family on a card with other historical bytes. They alone make the difference that the
// test below shows.
class MorphoIAS : public testing::Test, public test::PKCS15Card {
protected:
    MorphoIAS()
        : PKCS15Card(test::IASFamily("IASMorpho", {.historicalBytes = sim::Hex("805759505349443033836f9000")})) {}
};

TEST_F(MorphoIAS, KeepsItsFirstKeyInObjectZero) {
    token->GenerateKeyPair(Named("a", "a"), {}, 1024);
    // Object 0 gives 80 + 0 = 0080, where the other fixture's first key has 0081.
    EXPECT_EQ(blob2hex(token->GetPKCS15PrKeyObj(token->GetPKCS15PrKeyObjCount() - 1)->keyReference), "0080");
}

TEST_F(IAS, SparesTheKeyOfADamagedObject) {
    constexpr uint8_t kUnknownKeyType = 0xA7;
    EXPECT_EQ(Generate("a", 768), "0081");
    // The raw write below goes past the token to the card OS, so the application has to be
    // selected first.
    token->SelectPKCS15Application();
    // Overwrites the tag of the first entry. The directory no longer lists a key, while the key
    // itself remains in object 1.
    token->GetCardOS().UpdateBinary(token->GetPrKDFPath(), Blob{kUnknownKeyType}, 0);
    // Shows that the damage took effect; with the key still listed, the result below would prove
    // nothing.
    ASSERT_EQ(Reopen().GetTokenKeyCount(), 0u);
    // Same size as the lost key, so object 1 would fit. Taking it would overwrite a key that is
    // still on the card.
    EXPECT_EQ(Generate("b", 768), "0082");
}

TEST_F(IAS, SignsByAuthenticationWhatTheCardCannotSign) {
    const OpenSslKey peer = OpenSslKey::Rsa(2048);
    ImportKeyPair(peer, Named("key", "k"));
    PKCS15TokenKey& key = *token->FindTokenKey(Blob("k"));
    // The number is how many INTERNAL AUTHENTICATE commands (0088) a signature needs: none where
    // the card signs by PSO, one for SHA512.
    for (const auto& [hash, authentications] : {std::pair("SHA1", 0u), {"SHA256", 0u}, {"SHA512", 1u}}) {
        key.SetParam(KeyParam::Hash, hash);
        EXPECT_EQ(token->GetUserPinRetries(), 3);  // It has to go to the MF.
        card.ForgetCommands();
        // The peer holds the same key pair in OpenSSL, so the signature is checked independently
        // of the library.
        EXPECT_TRUE(peer.Verifies(hash, kMessage, Algorithm(key, AlgorithmMode::Sign).Process(kMessage))) << hash;
        EXPECT_EQ(card.CountCommands("0088"), authentications);
    }

    // A leading zero byte belongs to the message and must survive the removal of the padding.
    const Blob beginsWithZero{0x00, 0x01};
    EXPECT_EQ(Algorithm(key, AlgorithmMode::Decrypt).Process(peer.Encrypt(beginsWithZero)), beginsWithZero);

    token->ResetSecurityState();
    EXPECT_EQ(ErrorOf([&] { Algorithm(key, AlgorithmMode::Sign).Process(kMessage); }), "Key usage not allowed");
    // A key that holds the PIN presents it first.
    const auto withPin = key.Clone();
    withPin->SetParam(KeyParam::Pin, Blob(test::kUserPin));
    EXPECT_TRUE(peer.Verifies("SHA512", kMessage, Algorithm(*withPin, AlgorithmMode::Sign).Process(kMessage)));
    // The signature above has logged in, so the state is reset again to make decryption present
    // the PIN by itself.
    token->ResetSecurityState();
    EXPECT_EQ(Algorithm(*withPin, AlgorithmMode::Decrypt).Process(peer.Encrypt(kMessage)), kMessage);

    // A message without a hash that fits one command goes to the card as a whole block, after a 00.
    const OpenSslKey small = OpenSslKey::Rsa(1024);
    ImportKeyPair(small, Named("small", "s"));
    PKCS15TokenKey& smallKey = *token->FindTokenKey(Blob("s"));
    // With 1024 bits the padded block has 128 bytes, the 80 after 002A9E9A below, and starts with
    // 00 01 FF. It fits one command, which the 256 bytes of the larger key would not.
    smallKey.SetParam(KeyParam::Hash, "DummyHash");
    card.ForgetCommands();
    Algorithm(smallKey, AlgorithmMode::Sign).Process(kMessage);
    EXPECT_EQ(card.CountCommands("002241b60680010084"), 1u);
    EXPECT_EQ(card.CountCommands("002a9e9a800001ff"), 1u);
    EXPECT_EQ(card.CountCommands("0088"), 0u);

    // The card's refusals, each with its own text and status.
    const std::pair<std::string, std::function<void()>> refusals[] = {
        {"002a9e9a", [&] { key.SignData(Blob(32, 0x01)); }},
        {"0088", [&] { Algorithm(key, AlgorithmMode::Sign).Process(kMessage); }},
        {"102a8086", [&] { Algorithm(key, AlgorithmMode::Decrypt).Process(peer.Encrypt(kMessage)); }},
        {"002a8086", [&] { Algorithm(key, AlgorithmMode::Decrypt).Process(peer.Encrypt(kMessage)); }},
    };
    // `key` still has SHA512 from the loop above, so its signature goes to 0088, while SignData on
    // 32 bytes goes to PSO. A cryptogram of 256 bytes takes a chain, so decryption can be refused
    // at a first piece (102A) or at the last command (002A), with different texts.
    std::vector<std::string> errors;
    for (const auto& [command, refused] : refusals) {
        card.InjectOn(command, sim::fault::Status(sw::WrongData));
        errors.push_back(test::CardErrorOf(refused));
    }
    EXPECT_THAT(errors, testing::ElementsAre("Error signing, IASTokenKey::ComputeDigitalSignature, 6a80",
                                             "Internal authenticate error, IASTokenKey::ComputeDigitalSignature, 6a80",
                                             "Sign error, IASTokenKey::DecryptData, 6a80",
                                             "Decrypt error, IASTokenKey::DecryptData, 6a80"));
}

// Only a card that refuses to sign the block by PSO signs it by internal authentication.
TEST_F(IAS, SignsByAuthenticationOnlyWhereTheCardRefusedThePso) {
    const OpenSslKey peer = OpenSslKey::Rsa(2048);
    ImportKeyPair(peer, Named("key", "k"));
    PKCS15TokenKey& key = *token->FindTokenKey(Blob("k"));
    // A hash that the card signs by PSO, as the test above shows, so the fault meets the first
    // attempt.
    key.SetParam(KeyParam::Hash, "SHA256");
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        card.InjectOn("002a9e9a", fault);
        card.ForgetCommands();
        EXPECT_EQ(test::DeviceFailureOf([&] { Algorithm(key, AlgorithmMode::Sign).Process(kMessage); }),
                  "device failure");
        // A second attempt by another command would hide that the card or the reader had failed.
        EXPECT_EQ(card.CountCommands("0088"), 0u);
    }
}

// A value's file that is not there, or that the card keeps to the holder of the PIN, holds nothing for the caller; one
// that the card fails to give is no empty value.
TEST_F(IAS, ReadsNoEmptyValueWhereTheCardFails) {
    Fill();
    Reopen();
    // The SELECT of the value's file; 02 is the length of its path. The fault thus meets this file
    // and not the directories.
    const std::string selection = "00a4020402" + blob2hex(DataPath());
    const std::pair<sim::Fault, std::string> cases[] = {
        {sim::fault::Status(sw::FileNotFound), ""},
        {sim::fault::Status(sw::SecurityNotSatisfied), ""},
        {sim::fault::Status(sw::MemoryFailure), "error"},
        {sim::fault::Pull(), "error"},
    };
    for (const auto& [fault, outcome] : cases) {
        SCOPED_TRACE(outcome);
        // Fetched before the fault is set, so that only the reading of the value can meet it.
        const auto object = token->GetPKCS15DataObj(0);
        card.InjectOn(selection, fault);
        Blob value;
        const std::string error = ErrorOf([&] { value = pkcs15::ReadValue(*token, *object); });
        // Folds both results into one string: the value in hex, which is empty for an empty value,
        // or "error" for whatever was thrown.
        EXPECT_EQ(error == "no error" ? blob2hex(value) : "error", outcome) << error;
        card.ClearFaults();
        // Starts the next round with a token that has not seen the failure.
        Reopen();
    }
    // The file does hold something, so the empty values above came from the statuses.
    EXPECT_FALSE(pkcs15::ReadValue(*token, *token->GetPKCS15DataObj(0)).empty());
}

TEST_F(IAS, LeavesNoOldEndBehindAShorterValue) {
    token->WriteData({}, {}, Blob("a long value"), false);
    // Five bytes over twelve: seven of the old value would remain if the file kept its size and
    // content.
    token->UpdateData(hex2blob("c001"), Blob("short"), nullptr, true);
    EXPECT_EQ(Reopen().ReadEF(hex2blob("c001")), Blob("short"));
}

/// The file of that id anywhere under `directory`.
sim::File* FindById(sim::File& directory, uint16_t id) {
    for (sim::File& child : directory.children) {
        if (child.id == id) return &child;
        // Goes depth first, so of several files with the same id the first one met is given.
        if (sim::File* found = FindById(child, id)) return found;
    }
    return nullptr;
}

// A value is all of its file here, whatever length its entry records: the list gives what every read gives.
TEST_F(IAS, ListsACertificateAsAllOfItsFileWhateverLengthItsEntryRecords) {
    const Blob certificate = test::SmallKey().Certificate("whole");
    WriteCertificate(certificate, "w", "whole");
    const size_t last = token->GetPKCS15CertObjCount() - 1;
    // A copy, which can be changed and exported without touching the token's own list.
    PKCS15CertificateObject object = *token->GetPKCS15CertObj(last);
    const Blob path = object.valuePath();
    const Blob cdfPath = token->GetCDFPath();
    // The last two bytes of the path are the file's id.
    sim::File* cdf = FindById(Application().Files().Root(), blob2short(cdfPath.slice(cdfPath.size() - 2, 2)));
    ASSERT_NE(cdf, nullptr);
    std::string content = blob2hex(Blob(cdf->content));
    const std::string written = blob2hex(object.Export());
    // The entry must be found in the directory as exported, or the replacement below would have no
    // position to work on.
    ASSERT_NE(content.find(written), std::string::npos) << content;
    // Ten bytes fewer than the file holds: a reader that went by the entry would cut the
    // certificate short.
    object.path().length = short2blob(static_cast<uint16_t>(certificate.size() - 10));
    const Blob shorter = hex2blob(content.replace(content.find(written), written.size(), blob2hex(object.Export())));
    // Changes the simulated file directly, without any command of the token.
    cdf->content.assign(shorter.begin(), shorter.end());

    Reopen();
    // Makes sure that the shorter length was really read from the card before the two ways of
    // reading are compared.
    ASSERT_EQ(token->GetPKCS15CertObj(last)->path().length, object.path().length);
    ASSERT_EQ(token->GetCertificateCount(), last + 1);
    EXPECT_EQ(token->ReadEF(path), certificate);
    EXPECT_EQ(token->GetCertificate(last).value, certificate);
}

TEST_F(IAS, CreatesEachFileWithItsAccessRuleAndTellsEachRefusal) {
    card.ForgetCommands();
    token->WriteData({}, {}, Blob("a long value"), false);
    token->WriteData({}, {}, Blob("a long value"), true);
    // Only a private value's rule names the user for reading.
    EXPECT_EQ(card.CountCommands("00e000001d621b8002000c8201018302c0018800a1098c077b17ff171717008a0105"), 1u);
    EXPECT_EQ(card.CountCommands("00e000001d621b8002000c8201018302c0028800a1098c077b17ff171717178a0105"), 1u);

    // Counted first, so that the two new entries are found whatever the card held before.
    const size_t first = token->GetPKCS15CertObjCount();
    WriteCertificate(Blob("first"), "a", "first");
    WriteCertificate(Blob("second"), "b", "second");
    EXPECT_EQ(token->GetPKCS15CertObj(first)->valuePath(), hex2blob("b001"));
    EXPECT_EQ(token->GetPKCS15CertObj(first + 1)->valuePath(), hex2blob("b002"));
    card.InjectOn("00e40000", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(ErrorOf([&] { token->DeleteCertificate(Blob("a")); }), "no premission to delete EF");

    ImportSecretKey(SecretCipher(), SecretValue(), "secret");
    const auto decipher = [&] {
        return ErrorOf(
            [&] { Algorithm(*token->FindSecretTokenKey(Blob("secret")), AlgorithmMode::Decrypt).Process(Blob(32)); });
    };
    // Each fault is used up by one attempt: the first stops at the choice of the key, the second
    // gets past it and stops at the decryption.
    card.InjectOn("002241b8", sim::fault::Status(sw::WrongData));
    EXPECT_EQ(decipher(), "MSE failure (Mode RESTORE)");
    card.InjectOn("002a8086", sim::fault::Status(sw::WrongData));
    EXPECT_EQ(decipher(), "decipher error");
}

TEST_F(IAS, GivesAnEmptyValueAByteWhereTheCardWantsOneAndEndsEachDirectoryWithAZeroByte) {
    // Neither form of the control parameters is taken for a file of no bytes.
    card.InjectOn("00e0", sim::fault::Status(sw::WrongData), 2);
    card.ForgetCommands();
    token->WriteData({}, {}, Blob(), false);
    // Two refused attempts with a size of zero, then a third that is taken.
    EXPECT_EQ(card.CountCommands("00e00000"), 3u);
    // The size in the third attempt is 0001.
    EXPECT_EQ(card.CountCommands("00e000001d621b8002000182"), 1u);

    EXPECT_EQ(Reopen().GetPKCS15DataObjCount(), 1u);

    // A directory that shrinks ends before what it held after its end.
    token->WriteData(Blob("second"), {}, Blob("value"), false);
    ASSERT_EQ(Reopen().GetPKCS15DataObjCount(), 2u);
    // The shorter directory leaves the bytes of the second entry behind its end; read on, they
    // would bring back the deleted object.
    token->DeleteData(token->GetPKCS15DataObj(1)->valuePath());
    EXPECT_EQ(Reopen().GetPKCS15DataObjCount(), 1u);
}

TEST_F(IAS, KeepsItsLabelIfALongerOneFindsNoRoom) {
    const std::string label(100, 'L');
    // With no free memory the file for the label cannot grow. The old label has to be still
    // readable afterwards, so it must not be lost before the new room is certain.
    Application().Files().SetFreeMemory(0);
    EXPECT_EQ(ErrorOf([&] { dynamic_cast<IASToken&>(*token).SetTokenLabel(label); }), "not enough memory.");
    EXPECT_EQ(Reopen().GetProfileName(), "Demo card");

    // Room enough for the label of 100 characters.
    Application().Files().SetFreeMemory(200);
    dynamic_cast<IASToken&>(*token).SetTokenLabel(label);
    EXPECT_EQ(Reopen().GetProfileName(), label);
}

TEST_F(IAS, PadsTheUserPinAlsoWhereItChangesInTwoSteps) {
    card.ForgetCommands();
    // Nine characters are more than the eight of a padded PIN. The length is checked before
    // anything is sent, so no try is lost.
    EXPECT_THROW(token->VerifyUserPin(Blob("123456789")), PinLenRangeException);
    EXPECT_EQ(card.CountCommands(), 0u);

    // Refuses the change in one command, after which the token verifies the old PIN and sends the
    // new one alone.
    card.InjectOn("002400", sim::fault::Status(sw::WrongData));
    token->ChangeUserPin(Blob(test::kUserPin), Blob("4321"));
    // Four digits, 34333231, filled up with FF to the eight bytes that the length byte 08
    // announces.
    EXPECT_THAT(card.Commands(), testing::Contains("002401010834333231ffffffff"));
    token->VerifyUserPin(Blob("4321"));
}

TEST_F(IAS, TellsWhyAPinCommandWasRefused) {
    const auto verify = [&] { token->VerifyUserPin(Blob(test::kUserPin)); };
    const auto change = [&] { token->ChangeUserPin(Blob(test::kUserPin), Blob("4321")); };
    const auto unlock = [&] { token->UnlockUserPin(Blob(test::kSoPin), Blob("4321")); };
    // The meaning of a status depends on the command: 6984 is a locked PIN for verifying and
    // changing but a plain failure for unlocking, and 6982 means an unknown PIN only there. The
    // text also names the function and the status.
    const struct {
        const char* command;
        uint16_t status;
        std::function<void()> action;
        const char* error;
    } cases[] = {
        {"00200001", 0x63C2, verify, "wrong PIN entered, SCardPIN::VerifyPin, 63c2"},
        {"00200001", 0x6983, verify, "PIN locked, SCardPIN::VerifyPin, 6983"},
        {"00200001", 0x6984, verify, "PIN locked, SCardPIN::VerifyPin, 6984"},
        {"00200001", 0x6A88, verify, "pin number not found, SCardPIN::VerifyPin, 6a88"},
        {"00200001", 0x6A80, verify, "verify pin failure, SCardPIN::VerifyPin, 6a80"},
        {"00240001", 0x63C1, change, "wrong PIN entered, IASToken::ChangeUserPin, 63c1"},
        {"00240001", 0x6984, change, "PIN locked, IASToken::ChangeUserPin, 6984"},
        {"002c0201", 0x63C1, unlock, "Security condition not satisfied, IASToken::UnlockUserPin, 63c1"},
        {"002c0201", 0x6983, unlock, "PIN locked, IASToken::UnlockUserPin, 6983"},
        {"002c0201", 0x6985, unlock, "User PIN is not locked, IASToken::UnlockUserPin, 6985"},
        {"002c0201", 0x6982, unlock, "pin number not found, IASToken::UnlockUserPin, 6982"},
        {"002c0201", 0x6984, unlock, "change pin failure, IASToken::UnlockUserPin, 6984"},
    };
    for (const auto& c : cases) {
        // A change refused with 63C1 or 6984 is told at once, unlike one refused with 6A80, which
        // is tried again in two steps.
        card.InjectOn(c.command, sim::fault::Status(c.status));
        EXPECT_EQ(test::CardErrorOf(c.action), c.error) << c.command << " " << std::hex << c.status;
        card.ClearFaults();
    }
}

TEST_F(IAS, TakesASecondPinForTheSecurityOfficersWhateverItsLabel) {
    token->SelectPKCS15Application();
    const Blob path = token->GetAODFPath();
    const Blob old = token->GetCardOS().ReadBinary(path);
    PKCS15AuthODF pins;
    // The file is longer than its entries, so the padding is taken off before they are parsed.
    pins.Import(StripBERPadding(old));
    ASSERT_EQ(pins.GetObjectCount(), 2u);
    pins.At(1)->label = Blob("Admin");
    Blob body = pins.Export();
    ASSERT_LE(body.size(), old.size());
    // Filled up to the old size, so that the write covers everything the file held. A longer body
    // would not fit, hence the check before.
    body.resize(old.size());
    token->GetCardOS().UpdateBinary(path, body, 0);

    PKCS15Token& reopened = Reopen();
    card.ForgetCommands();
    reopened.VerifyUserPin(Blob(test::kUserPin));
    reopened.VerifySOPin(Blob(test::kSoPin));
    // VERIFY with reference 01 for the user and 02 for the security officer, each with eight
    // bytes. The commands in between are left open.
    EXPECT_THAT(card.Commands(), testing::ElementsAre(testing::_, testing::StartsWith("0020000108"), testing::_,
                                                      testing::StartsWith("0020000208")));
}

TEST_F(IAS, PadsWhatThePinPadTakes) {
    test::SimulatedReader withPad(sim::PinPad::Mode::Direct);
    // A copy of the fixture's card, so the PINs are the same and the fixture's own card stays as
    // it is.
    withPad.Insert(test::IASFamily("IAS", {}).makeBlankCard()).Restore(card.Snapshot());
    const auto padded = test::OpenToken<IASToken>();
    sim::PinPad& pad = withPad.Pad();

    // Entries are queued before the call that takes them; an empty PIN sends the token to the pad.
    pad.Type(std::string(test::kUserPin));
    padded->VerifyUserPin({});
    // The old PIN is verified first, and the pad then asks for it again with the new one.
    for (const char* entry : {test::kUserPin.data(), test::kUserPin.data(), "4321", "4321"}) pad.Type(entry);
    padded->ChangeUserPin({}, {});
    // Now the library pads the PIN itself. It matches only if what the pad stored was padded in
    // the same way.
    padded->VerifyUserPin(Blob("4321"));
    // Unlocking takes the new PIN from the pad once, while the security officer's comes from the
    // caller.
    pad.Type("5678");
    padded->UnlockUserPin(Blob(test::kSoPin), {});
    padded->VerifyUserPin(Blob("5678"));
}

TEST_F(IAS, GivesUpOnACardThatNeverStopsAnswering) {
    // 61xx means that more bytes wait for GET RESPONSE, here one. Each GET RESPONSE then gives one
    // byte and announces another, so a loop that follows the status alone would not end.
    card.InjectOn("00cb", sim::fault::Status(0x6101));
    card.InjectOn("00c0", sim::fault::Reply(sim::Hex("006101")), sim::Card::kForever);
    EXPECT_THROW(token->GetUserPinRetries(), SmartcardException);
}

}  // namespace
}  // namespace tul
