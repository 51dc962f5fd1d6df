/*
 * Runs a FinEID token against a simulated card and compares what the token reports with the card's
 * files, PIN counters and command log. The fixture is a parameterized test and a FinEIDCard at
 * once, so the test bodies use `token`, `card` and `reader` directly. A test acts through the
 * token, edits the applet's files behind its back, or injects a status for a command prefix. Where
 * the result must come from the card, it calls `Reopen` before checking. Checks on the number of
 * commands call `ForgetCommands` first, so that only the step under test is counted.
 */
#include "lib/tokens/fineid/fineid_token.h"

#include "lib/cards/pin/default_pins.h"
#include "lib/os/fineid/fineid_os.h"
#include "lib/tokens/fineid/fineid_installation.h"
#include "sim/java/fineid_applet.h"
#include "tests/lib/tokens/fineid/fineid_card.h"
#include "tests/lib/tokens/outsider.h"
#include "tests/lib/tokens/pulled_card.h"

namespace tul {
namespace {

namespace file = sim::java::fineid_file;
using sim::java::FinEidApplet;
using test::ErrorOf;
using test::Named;
using test::OpenSslKey;

const Blob kMessage("to be signed");
// The iD of the second key, the one that PIN 2 guards. An installation gives that key this same
// iD.
const Blob kSignatureId{0x46};

/// A Tarn keeps its historical bytes, so its token runs on a plain JavaCardOS.
class FinEID : public testing::TestWithParam<test::CardFamily>, public test::FinEIDCard {
protected:
    FinEID() : FinEIDCard(GetParam()) {}

    // Reads the counter in the simulated applet itself, so asking neither sends a command nor
    // spends a try.
    int TriesOf(uint8_t pin) { return Application().PinStore().At(pin).triesLeft; }

    // The iD must be that of a listed key, since the key found is dereferenced without a check.
    OpenSslKey PublicKey(const Blob& iD) { return test::PublicHalfOf(*token->FindTokenKey(iD)); }
    Blob Run(AlgorithmMode mode, const Blob& iD, std::string_view pin, const Blob& input) {
        // The PIN goes to a clone and not to the key that the token lists, so each call has to
        // bring its own PIN.
        const auto key = token->FindTokenKey(iD)->Clone();
        key->SetParam(KeyParam::Pin, Blob(pin));
        return Algorithm(*key, mode).Process(input);
    }
    // A signature that does not verify gives false, while a refused PIN throws. The tests
    // therefore expect an exception, not false, for a wrong or locked PIN.
    bool Signs(const Blob& iD, std::string_view pin) {
        const Blob signature = Run(AlgorithmMode::Sign, iD, pin, kMessage);
        return PublicKey(iD).Verifies("SHA1", kMessage, signature);
    }

    // Kept as text because `Signs` and the PIN pad take characters; calls to the token wrap it in
    // a Blob.
    const std::string pin2 = blob2string(FinEIDInstallPin());
};

TEST_P(FinEID, UsesEachKeyWithItsOwnPin) {
    // The encryption is done in software with the public half, so only the decryption needs the
    // card and a PIN.
    const Blob cryptogram = PublicKey(Blob("k")).Encrypt(kMessage);
    // A PIN verified earlier could let the decryption through, and the PIN set on the key would go
    // untested.
    token->ResetSecurityState();
    EXPECT_EQ(Run(AlgorithmMode::Decrypt, Blob("k"), test::kUserPin, cryptogram), kMessage);
    EXPECT_TRUE(Signs(kSignatureId, pin2));
    EXPECT_TRUE(Signs(Blob("k"), test::kUserPin));

    EXPECT_THROW(Signs(kSignatureId, "000000"), InvalidPinException);
    // One wrong entry takes the signature PIN from 3 tries to 2. The signature that succeeds next
    // presents the right PIN.
    EXPECT_EQ(TriesOf(FinEidApplet::kSignaturePin), 2);

    // The second attempt at a signature must not present PIN 2 as PIN 1.
    card.InjectOn("002a9e9a", sim::fault::Status(sw::NoDiagnosis));
    EXPECT_TRUE(Signs(kSignatureId, pin2));
    // Had PIN 2 been presented as PIN 1, this counter would stand at 2.
    EXPECT_EQ(TriesOf(FinEidApplet::kUserPin), 3);
}

TEST_P(FinEID, ChangesAndUnblocksTheSignaturePin) {
    card.ForgetCommands();
    // Nine digits are too long. The count of zero commands shows that the length is checked before
    // anything is sent, so the mistake costs no try.
    EXPECT_THROW(Token().ChangeSignaturePin(Blob(pin2), Blob("123456789")), PinLenRangeException);
    EXPECT_EQ(card.CountCommands(), 0u);

    Token().ChangeSignaturePin(Blob(pin2), Blob("2222222"));
    EXPECT_TRUE(Signs(kSignatureId, "2222222"));
    // The replaced PIN serves as the wrong entry. Three of them use up the 3 tries, after which
    // even the right PIN, 2222222, is answered as locked.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(Token().VerifySignaturePin(Blob(pin2)), InvalidPinException);
    EXPECT_THROW(Signs(kSignatureId, "2222222"), PinLockedException);
    // The SO PIN gives the locked PIN a new value and makes it usable again, which the signature
    // below proves.
    Token().SetPinValue82(Blob(test::kSoPin), Blob(pin2));
    EXPECT_TRUE(Signs(kSignatureId, pin2));
    Reopen();
}

// Someone who watched a change of the SO PIN but does not know the old one sets no PIN with its commands, nor with
// a guess of the old one where the card takes the change only through a secure channel, whose replay it refuses.
TEST_P(FinEID, KeepsTheSOPinFromWhoeverDoesNotKnowIt) {
    // Taken before the change, so that the recorded commands can be replayed to a card that still
    // has the old SO PIN.
    const sim::Bytes installed = card.Snapshot();
    card.ForgetCommands();
    token->ChangeSOPin(Blob(test::kSoPin), Blob("87654321"));
    const std::vector<std::string> change = card.Commands();

    card.Restore(installed);
    const std::vector<std::string> answers = test::SetPinWithoutProof(card, change, test::kSoPin, "87654321");
    // With no answers the loop below would pass without checking anything.
    ASSERT_FALSE(answers.empty());
    // An answer is hex text that ends in the status word, so its last four digits tell whether the
    // command succeeded.
    for (const std::string& answer : answers) EXPECT_FALSE(test::Succeeded(answer.substr(answer.size() - 4))) << answer;
    Reopen();
    EXPECT_THROW(token->ChangeSOPin(Blob("12345679"), Blob("87654321")), InvalidPinException);
    EXPECT_THROW(token->VerifySOPin(Blob("87654321")), InvalidPinException);
    // The installed PIN comes last: it shows that the replay has not replaced it, and that the
    // failed attempts before it have not locked it.
    EXPECT_NO_THROW(token->VerifySOPin(Blob(test::kSoPin)));
}

TEST_P(FinEID, TakesEitherPinFromThePinPad) {
    token.reset();
    test::SimulatedReader withPad(sim::PinPad::Mode::Direct);
    // The content moves to the reader with the pad by restoring the snapshot into a blank card of
    // the same family.
    withPad.Insert(GetParam().makeBlankCard()).Restore(card.Snapshot());
    const auto padded = test::OpenToken<FinEIDToken>();
    sim::PinPad& pad = withPad.Pad();

    // An empty PIN in the call makes the token take the entry from the pad, so what is typed must
    // be queued before the call that consumes it.
    pad.Type("000000");
    EXPECT_THROW(padded->VerifySignaturePin({}), InvalidPinException);
    pad.Type(pin2);
    padded->VerifySignaturePin({});
    pad.Type(std::string(test::kUserPin));
    padded->VerifyUserPin({});

    // A change with both PINs empty takes three entries: the old PIN, the new one and the new one
    // repeated.
    for (const std::string& entry : {pin2, std::string("2222222"), std::string("2222222")}) pad.Type(entry);
    padded->ChangeSignaturePin({}, {});
    // The program now supplies the PIN itself, which proves what the pad has set. The same digits
    // fail as the user PIN, so the change reached PIN 2 alone.
    padded->VerifySignaturePin(Blob("2222222"));
    EXPECT_THROW(padded->VerifyUserPin(Blob("2222222")), InvalidPinException);

    // The sources can be mixed: the SO PIN comes from the program and the new user PIN from the
    // pad.
    pad.Type("4321");
    padded->UnlockUserPin(Blob(test::kSoPin), {});
    padded->VerifyUserPin(Blob("4321"));
}

TEST_P(FinEID, TellsItsPinsAndKeysApartAsItsDirectoriesSay) {
    EXPECT_EQ(token->FindTokenKey(Blob("k"))->GetParam(KeyParam::Usage), key_usage::Sign | key_usage::Decrypt);
    EXPECT_EQ(token->FindTokenKey(kSignatureId)->GetParam(KeyParam::Usage), key_usage::Sign);

    card.ForgetCommands();
    // One digit more than the longest PIN of 8. It stands in for the old PIN in the two changes
    // and for the new PIN in the unlocking, and no command may go out for any of them.
    const Blob tooLong("123456789");
    EXPECT_THROW(Token().ChangeUserPin(tooLong, Blob("1234")), PinLenRangeException);
    EXPECT_THROW(Token().ChangeSignaturePin(tooLong, Blob("1234")), PinLenRangeException);
    EXPECT_THROW(Token().UnlockUserPin(Blob(test::kSoPin), tooLong), PinLenRangeException);
    EXPECT_EQ(card.CountCommands(), 0u);

    // The directory is decoded from the applet's file, edited and written back without a command.
    // Entry 0 is the user PIN's and entry 2 the security officer's.
    sim::Bytes& file = Application().Files().Find({file::kAodf})->content;
    PKCS15Directory<PKCS15AuthenticationObject> aodf;
    aodf.Import(Blob(file.begin(), file.end()));
    // The entry now claims 12 while the stored length stays 8, and the range expected below still
    // ends at 8.
    aodf.At(0)->GetPinAttributes()->maxLength = {12};
    aodf.At(2)->label = Blob("SO PIN");
    const Blob rewritten = aodf.Export();
    // `assign` also resizes the file to the new encoding, so no bytes of the old directory remain
    // behind it.
    file.assign(rewritten.begin(), rewritten.end());
    // The user PIN is as long as it is stored, and a security officer's PIN has exactly that label.
    EXPECT_EQ(Reopen().GetUserPinLengths(), (SizeRange{4, 8}));
    EXPECT_EQ(ErrorOf([&] { token->GetSOPin(); }), "so pin not found");
}

TEST_P(FinEID, ReplacesKeysWithoutListingThemTwice) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    // The result is dropped on purpose. The call makes the token read the old public key, and a
    // copy kept beyond the import would make `Signs` fail below.
    PublicKey(kSignatureId);
    // An import keeps the iD of the entry it replaces: the key is still found under kSignatureId
    // and not under "new". A generated key, further down, does take the iD it is given.
    ImportKeyPair(key, Named("my signature key", "new"));
    EXPECT_TRUE(key.Verifies("SHA1", kMessage, Run(AlgorithmMode::Sign, kSignatureId, pin2, kMessage)));
    EXPECT_TRUE(Signs(kSignatureId, pin2));
    EXPECT_EQ(ErrorOf([&] { ImportKeyPair(OpenSslKey::Rsa(768), {}); }), "Import key pair failed: bad key size");
    // Without "signature" in its label, an import goes to the first key, though that one is there already.
    const OpenSslKey login = OpenSslKey::Rsa(1024);
    // The search for "signature" heeds case: "Signature login" has a capital S, so it goes to the
    // first key.
    ImportKeyPair(login, Named("Signature login", "l"));
    EXPECT_TRUE(login.Verifies("SHA1", kMessage, Run(AlgorithmMode::Sign, Blob("k"), test::kUserPin, kMessage)));

    // A card without room for the new entry keeps the old key.
    Application().Files().SetFreeMemory(0);
    // Free memory stays at 0 from here on, and generating "third" still succeeds, so it is the
    // label of 300 characters that needs the room. The error has to come before the old key is
    // overwritten.
    EXPECT_EQ(ErrorOf([&] { token->GenerateKeyPair(Named(std::string(300, 'L'), "g"), {}, 1024); }),
              "not enough memory.");
    EXPECT_TRUE(key.Verifies("SHA1", kMessage, Run(AlgorithmMode::Sign, kSignatureId, pin2, kMessage)));

    card.ForgetCommands();
    token->GenerateKeyPair(Named("third", "g"), {}, 1024);
    // One generation is sent, and the 0400 after the length byte 05 is the 1024 bits asked for.
    EXPECT_EQ(card.CountCommands("80a10001050400020203"), 1u);
    EXPECT_TRUE(Signs(Blob("g"), pin2));
    // The count stays at 2, in the token as it is and after reopening: the new key took the place
    // of the old signature key.
    EXPECT_EQ(token->GetTokenKeyCount(), 2u);
    EXPECT_EQ(Reopen().GetPKCS15PrKeyObjCount(), 2u);

    // A closed profile refuses to generate a key, and the entry "g" must survive the failed
    // attempt.
    Token().CloseProfile(Blob(test::kUserPin));
    EXPECT_EQ(ErrorOf([&] { token->GenerateKeyPair(Named("fourth", "h"), {}, 1024); }), "Generate key pair failed");
    EXPECT_TRUE(Reopen().FindTokenKey(Blob("g")));
}

TEST_P(FinEID, DescribesEachKeyWithItsPinAndUse) {
    using Flags = PKCS15CommonKeyAttributes;
    // Holds what differs between the two entries. What the loop compares with a literal is the
    // same for both keys.
    struct Key {
        const char* path;
        uint8_t pin;
        const char* usage;
        Blob userConsent;
        bool alwaysSensitive;
    };
    // A usage is a bit string whose first byte counts the unused bits at its end. 0264 leaves 2
    // unused and sets bits 1, 2 and 5: decrypt, sign and unwrap. 060040 leaves 6 unused and sets
    // only bit 9, non-repudiation.
    const Key keys[] = {{"3f004b01", 1, "0264", {}, false}, {"3f0050164b02", 2, "060040", {0x01}, true}};
    Reopen();
    ASSERT_EQ(token->GetPKCS15PrKeyObjCount(), 2u);
    for (size_t index = 0; index < 2; ++index) {
        const Key& key = keys[index];
        const auto object = token->GetPKCS15PrKeyObj(index);
        SCOPED_TRACE(key.path);
        EXPECT_EQ(object->path().efidOrPath, hex2blob(key.path));
        EXPECT_EQ(object->flags, hex2blob("06c0"));
        EXPECT_EQ(object->authId, Blob{key.pin});
        EXPECT_EQ(object->userConsent, key.userConsent);
        ASSERT_EQ(object->accessControlRules.size(), 1u);
        // Five unused bits and bit 2 set, which is execute: using the key takes the PIN named in
        // the same rule.
        EXPECT_EQ(object->accessControlRules[0].accessMode, hex2blob("0520"));
        EXPECT_EQ(object->accessControlRules[0].securityCondition.authId, Blob{key.pin});
        EXPECT_EQ(object->usage, hex2blob(key.usage));
        EXPECT_TRUE(object->HasAccessFlag(Flags::kSensitive | Flags::kNeverExtractable));
        EXPECT_EQ(object->HasAccessFlag(Flags::kAlwaysSensitive), key.alwaysSensitive);
        EXPECT_EQ(object->keyReference, Blob{0x00});
        // 0x0400 is 1024, the size of the key in bits.
        EXPECT_EQ(object->modulusLength, hex2blob("0400"));
        EXPECT_EQ(object->keyInfoReference, Blob{0x01});
    }

    // A key whose entry is gone gets a new one at the end, and the caller learns where.
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    sim::Bytes& prKdf = Application().Files().Find({file::kPrKdf})->content;
    // The file is cut down to its first entry. The signature key's own file is untouched, but no
    // entry names it any more.
    const Blob authenticationKey = token->GetPKCS15PrKeyObj(0)->Export();
    prKdf.assign(authenticationKey.begin(), authenticationKey.end());
    Reopen();
    const auto import = [&](std::string_view label) {
        return Token().ImportRSAKeyPair(Named(label, "s"), {}, key.Number("rsa-factor1"), key.Number("rsa-factor2"),
                                        key.Number("d"));
    };
    // One entry is left at index 0, so the new one lands at 1. The login key still has its entry,
    // so its import returns 0 and adds none.
    EXPECT_EQ(import("signature key"), 1u);
    EXPECT_EQ(import("login"), 0u);

    card.InjectOn("80ae0000", sim::fault::Status(sw::NotEnoughMemory));
    // The error text joins the message, the method and the status word in hex. Status 6a84 has a
    // message of its own; 6a80 gets the vaguer one.
    EXPECT_EQ(test::CardErrorOf([&] { Token().CreateEF(); }), "not enough memory., FinEIDToken::CreateEF, 6a84");
    card.InjectOn("80ae0000", sim::fault::Status(sw::WrongData));
    EXPECT_EQ(test::CardErrorOf([&] { Token().CreateEF(); }),
              "error create EF. Perhaps not enough memory, FinEIDToken::CreateEF, 6a80");
    card.InjectOn("80af", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(test::CardErrorOf([&] { Token().CloseProfile(Blob(test::kUserPin)); }),
              "close profile failed, FinEIDToken::CloseProfile, 6982");
    card.ForgetCommands();
    // The refusal injected above was used up by one command, so this call goes through and sends
    // exactly one.
    Token().CloseProfile(Blob(test::kUserPin));
    EXPECT_EQ(card.CountCommands("80af000000"), 1u);
}

TEST_P(FinEID, PutsEachCertificateIntoItsFile) {
    const Blob root = OpenSslKey::Rsa(1024).Certificate("root");
    // Makes the token list its certificates before the writes, so the count of 4 shows that the
    // writes also update a list already loaded.
    token->GetCertificateCount();
    WriteCertificate(Blob("short"), "k", "first");
    // The second certificate for "k" replaces the content of the same file, but the entry keeps
    // its label "first", as the list below shows.
    WriteCertificate(Blob("a longer one"), "k", "ignored");
    WriteCertificate(Blob("second"), AsText(kSignatureId), "second");
    // No key has the iD "a" or "r", so these two go to the trusted certificates. The self-issued
    // one gets the file 4334, the other 4333.
    WriteCertificate(Blob("authority"), "a", "issuing");
    WriteCertificate(root, "r", "self-issued");
    EXPECT_EQ(token->GetCertificateCount(), 4u);
    EXPECT_EQ(token->GetCertificate(3).kind, 20);

    Reopen();
    std::vector<std::string> found;
    for (const auto& object : {token->GetPKCS15CertObj(0), token->GetPKCS15CertObj(1),
                               token->GetPKCS15TrustedCertObj(0), token->GetPKCS15TrustedCertObj(1)}) {
        found.push_back(blob2hex(object->valuePath()) + " " + blob2string(object->label + Blob(" ")) +
                        blob2hex(token->ReadEF(object->valuePath())));
    }
    EXPECT_THAT(found, testing::ElementsAre("3f004331 first " + blob2hex(Blob("a longer one")),
                                            "3f0050164332 second " + blob2hex(Blob("second")),
                                            "3f004333 issuing " + blob2hex(Blob("authority")),
                                            "3f004334 self-issued " + blob2hex(root)));
    // The file keeps its 2000 bytes whatever is written, while ReadEF above returned only the 12
    // bytes of "a longer one".
    EXPECT_EQ(Application().Files().Find({fineid::kAuthenticationCertificate})->content.size(), 2000u);
}

TEST_P(FinEID, DescribesUserAndAuthorityCertificatesEachInItsOwnWay) {
    // A directory that is missing is made twice as large as its first object and 22 bytes.
    sim::FileSystem& files = Application().Files();
    // `Remove` is given a bare identifier, so the root is made the current directory first.
    files.Select(files.Root());
    files.Remove(file::kTrustedCdf);
    WriteCertificate(Blob("mine"), "k", "mine");
    // Checked before any reopening, so the write itself must have told the listed key where its
    // certificate lies.
    EXPECT_EQ(dynamic_cast<PKCS15TokenKey&>(*token->FindTokenKey(Blob("k"))).GetCertificatePath(),
              hex2blob("3f004331"));
    // Unparsable, so only the label can make it a root's.
    WriteCertificate(Blob("authority"), "a", "Root of trust");
    const size_t trustedFileSize = files.Find({file::kTrustedCdf})->content.size();

    Reopen();
    const auto user = token->GetPKCS15CertObj(0);
    EXPECT_EQ(user->flags, hex2blob("0640"));
    ASSERT_EQ(user->accessControlRules.size(), 2u);
    // Access modes are bit strings too. 0780 sets bit 0, read, which is open to anyone; 0640 sets
    // bit 1, update, which needs the PIN with authId 1.
    EXPECT_EQ(user->accessControlRules[0].accessMode, hex2blob("0780"));
    EXPECT_EQ(user->accessControlRules[0].securityCondition.kind, PKCS15SecurityCondition::Kind::None);
    EXPECT_EQ(user->accessControlRules[1].accessMode, hex2blob("0640"));
    EXPECT_EQ(user->accessControlRules[1].securityCondition.kind, PKCS15SecurityCondition::Kind::AuthId);
    EXPECT_EQ(user->accessControlRules[1].securityCondition.authId, Blob{0x01});
    EXPECT_TRUE(user->authority.empty());

    const auto trusted = token->GetPKCS15TrustedCertObj(0);
    EXPECT_EQ(trusted->valuePath(), hex2blob("3f004334"));
    EXPECT_TRUE(trusted->flags.empty());
    ASSERT_EQ(trusted->accessControlRules.size(), 1u);
    EXPECT_EQ(trusted->accessControlRules[0].accessMode, hex2blob("0780"));
    EXPECT_EQ(trusted->accessControlRules[0].securityCondition.kind, PKCS15SecurityCondition::Kind::None);
    // DER writes a true boolean as FF. A false default is left out, hence the empty field of the
    // user's certificate.
    EXPECT_EQ(trusted->authority, Blob{0xFF});
    // An entry of 100 bytes, for example, would make a file of 2 * (100 + 22) = 244 bytes.
    EXPECT_EQ(trustedFileSize, 2 * (trusted->Export().size() + 22));
}

TEST_P(FinEID, LeavesACertificateOfAnotherProgramAlone) {
    // A second token object plays the other program. It writes to the card without the fixture's
    // token being told.
    const auto other = test::OpenToken<FinEIDToken>();
    other->VerifyUserPin(Blob(test::kUserPin));
    CertificateInfoRecord record;
    record.id = kSignatureId;
    other->WriteCertificate(record, Blob("theirs"));

    // The refusal has to come before the file is touched, since "theirs" must still be read back
    // whole.
    EXPECT_EQ(ErrorOf([&] { WriteCertificate(Blob("ours, and longer"), AsText(kSignatureId), "ours"); }),
              "the card was changed by another program.");
    ASSERT_EQ(Reopen().GetPKCS15CertObjCount(), 1u);
    EXPECT_EQ(token->ReadEF(token->GetPKCS15CertObj(0)->valuePath()), Blob("theirs"));
}

TEST_P(FinEID, ReadsAndExtendsBothFormsOfDirectory) {
    WriteCertificate(Blob("first"), "k", "first");
    sim::Bytes& directory = Application().Files().Find({file::kCdf})->content;
    // Dropping the two length bytes gives the other form of directory, in which the first element
    // starts at once.
    directory.erase(directory.begin(), directory.begin() + 2);
    ASSERT_EQ(Reopen().GetPKCS15CertObjCount(), 1u);

    // From 256 bytes on, the length in front could be taken for an element.
    WriteCertificate(Blob("second"), AsText(kSignatureId), std::string(250, 'L'));
    // The label of 250 characters and the rest of the two entries take the directory past 256
    // bytes, and both entries must still be found.
    EXPECT_EQ(Reopen().GetPKCS15CertObjCount(), 2u);
}

TEST_P(FinEID, GivesTheCardBackAsItWas) {
    const bool isTarn = card.HistoricalBytes() == sim::Hex(sim::java::chip::kTarn);
    EXPECT_EQ(dynamic_cast<FinEIDOS*>(&token->GetCardOS()) == nullptr, isTarn);
    EXPECT_EQ(token->GetTokenInfo()->manufacturerID, Blob("VRK-FINEID"));
    EXPECT_EQ(token->GetUserPinLengths(), (SizeRange{4, 8}));
    EXPECT_EQ(token->GetSOPinLengths(), (SizeRange{6, 10}));

    JavaCardOS& os = Token().GetJavaCardOS();
    os.Erase_Profile(ManagerCardPin());
    EXPECT_EQ(card.HistoricalBytes(), GetParam().makeBlankCard()->HistoricalBytes());

    const JavaProfileParameters parameters{.soPin = Blob(test::kSoPin), .userPin = Blob(test::kUserPin)};
    card.ForgetCommands();
    // Five digits are too few for the signature PIN. It is refused before the first command, so
    // the card is not left half installed.
    EXPECT_EQ(ErrorOf([&] { Install_FinEID(os, parameters, Blob("12345")); }), "wrong pin length (user pin)");
    EXPECT_EQ(card.CountCommands(), 0u);
    Install_FinEID(os, parameters, Blob(pin2));
    // The Tarn takes the build of the applet in short blocks.
    EXPECT_EQ(card.CountCommands("80e8"), isTarn ? 104u : 55u);
    // The key files, each of one byte that its key's PIN guards.
    EXPECT_EQ(card.CountCommands("80ae000011620f8002000182010183024b0186020101"), 1u);
    // In this template 80020001 is the size, 83024b02 the file identifier and 86020202 the access
    // rule for PIN 2. The file 4b01 has 0101 there, for PIN 1.
    EXPECT_EQ(card.CountCommands("80ae000011620f8002000182010183024b0286020202"), 1u);
    EXPECT_EQ(Reopen().GetProfileName(), "FINEID");

    const PKCS15TokenInfo& info = *token->GetTokenInfo();
    EXPECT_EQ(info.tokenflags, hex2blob("0440"));
    EXPECT_EQ(info.preferredLanguage, Blob("en"));
    // Each algorithm becomes one string: 000105000244 is reference 00, algorithm 01, parameters
    // 0500, which is an ASN.1 NULL, and operations 0244.
    std::vector<std::string> algorithms;
    for (const PKCS15AlgorithmInfo& algorithm : info.supportedAlgorithms) {
        algorithms.push_back(
            blob2hex(algorithm.reference + algorithm.algorithm + algorithm.parameters + algorithm.supportedOperations));
    }
    EXPECT_THAT(algorithms, testing::ElementsAre("000105000244", "010305000244", "020605000640", "030005000001"));
    ASSERT_EQ(token->GetPKCS15PrKeyObjCount(), 2u);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->label, Blob("auth. and encipherment key"));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->iD, Blob{0x45});
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->label, Blob("signature key"));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(1)->iD, Blob{0x46});
    // Gives 0 for a file that does not exist, which is how the checks below tell that a card lacks
    // one.
    const auto sizeOf = [&](uint16_t file) {
        const sim::File* found = Application().Files().Find({file});
        return found ? found->content.size() : 0;
    };
    if (isTarn) {
        EXPECT_EQ(sizeOf(0x4404), 0u);
    } else {
        EXPECT_EQ(sizeOf(0x4404), 448u);
        EXPECT_EQ(sizeOf(0x4407), 224u);
    }
    EXPECT_EQ(sizeOf(0x4334), 1800u);
    EXPECT_EQ(sizeOf(0x4406), 0u) << "only on the larger cards";
}

TEST(FinEIDOnALargerCard, HasMoreMemoryAndFourMoreFiles) {
    // The chip of card type 81.
    test::FinEIDCard card(test::FinEIDFamily("CosmoV54", {.historicalBytes = sim::Hex("0031c06477e91000019000")}));
    const auto personalisation =
        std::find_if(card.card.Commands().begin(), card.card.Commands().end(),
                     [](const std::string& command) { return command.starts_with("80a80400"); });
    // Building the card has already installed the applet, so the command must be in the log. The
    // check also guards the dereference below.
    ASSERT_NE(personalisation, card.card.Commands().end());
    // The first ten hex digits are the four header bytes and the length byte, so these four are
    // the first two bytes of the data.
    EXPECT_EQ(personalisation->substr(10, 4), "4000");
    sim::FileSystem& files = card.Application().Files();
    // The first pair fixes the element type with a plain int, hence the casts to the 16-bit
    // identifier.
    for (const auto& [file, size] : {std::pair{0x4406, 768u}, {0x5033, 512u}, {0x433F, 4000u}, {0x433E, 1250u}}) {
        ASSERT_TRUE(files.Find({static_cast<uint16_t>(file)})) << std::hex << file;
        EXPECT_EQ(files.Find({static_cast<uint16_t>(file)})->content.size(), size) << std::hex << file;
    }
    EXPECT_TRUE(files.Find({0x433F})->read.always);
    EXPECT_FALSE(files.Find({0x433E})->read.always);
}

TEST_P(FinEID, HasItsOwnHistoricalBytesBackFromAnErasureWhereverItsInstallationIsPulledOrFails) {
    Token().GetJavaCardOS().Erase_Profile(ManagerCardPin());
    token.reset();
    // Read after the erasure, these are the card's own bytes, which each erasure in the sweep has
    // to bring back. The snapshot is of the same erased state, so each round installs anew.
    const sim::Bytes own = card.HistoricalBytes();
    const sim::Bytes blank = card.Snapshot();
    const JavaProfileParameters parameters{.soPin = Blob(test::kSoPin), .userPin = Blob(test::kUserPin)};
    // Nothing is run again here: what follows a failed installation in this sweep is the erasure that it judges; the
    // installation run again is that of the personalisation sweep (pulled_personalisation_test.cpp).
    for (const test::Failure& failure : test::Failures()) {
        SCOPED_TRACE(failure.name);
        test::FailAtEveryCommand(
            card, failure,
            [&] {
                card.Restore(blank);
                reader.Reinsert();
            },
            [&] { Install_FinEID(*test::OpenCardOS<JavaCardOS>(), parameters, Blob(pin2)); },
            [&](bool /*succeeded*/, const std::string& /*lastDone*/) {
                reader.Reinsert();
                // The outcome of the erasure is ignored, because an installation cut short may
                // leave it little or nothing to erase. Only the historical bytes are judged.
                ErrorOf([&] { test::OpenAnyCardOS()->Erase_Profile({}); });
                EXPECT_EQ(card.HistoricalBytes(), own);
            });
    }
}

TEST_P(FinEID, IsErasedFromACardThatNeverTookItsHistoricalBytes) {
    Token().GetJavaCardOS().Erase_Profile(ManagerCardPin());
    token.reset();
    const sim::Bytes own = card.HistoricalBytes();
    // The card keeps its own bytes, which the installer has saved all the same: there is nothing to give back.
    card.InjectOn("80ad", sim::fault::Status(sw::ConditionsNotSatisfied), sim::Card::kForever);
    const JavaProfileParameters parameters{.soPin = Blob(test::kSoPin), .userPin = Blob(test::kUserPin)};
    reader.Reinsert();
    // The installation has to get through although the card refuses each 80ad command.
    Install_FinEID(*test::OpenCardOS<JavaCardOS>(), parameters, Blob(pin2));
    reader.Reinsert();
    // Here the erasure itself must succeed, unlike in the sweep above, where its error is dropped.
    EXPECT_EQ(ErrorOf([&] { test::OpenAnyCardOS()->Erase_Profile(parameters.cardPin); }), "no error");
    EXPECT_EQ(card.HistoricalBytes(), own);
    reader.Reinsert();
    EXPECT_EQ(test::OpenAnyCardOS()->GetTokenProfileType(), TokenProfileType::Unknown);
}

// The families take the two sides of the isTarn branches: the first runs on a plain JavaCardOS,
// the second on a FinEIDOS and over T=0.
INSTANTIATE_TEST_SUITE_P(, FinEID,
                         testing::Values(test::FinEIDFamily("Tarn", {.knowsUserConsent = false}),
                                         test::FinEIDFamily("JcopT0",
                                                            {.historicalBytes = sim::Hex(sim::java::chip::kJcop41),
                                                             .protocol = sim::Protocol::T0})),
                         test::kFamilyName);

}  // namespace
}  // namespace tul
