/*
 * These tests drive the CNS token and its card OS class against simulated cards, and judge them
 * both by what the library reports and by the commands, files and objects that the card ends up
 * with. CNSApplet's tests run once for each of two issued cards, while the GemCNSOS tests start
 * from a blank card and write a profile to it. In either case a sandbox and a simulated reader
 * come first, then the card, then the library, then a token or OS object opened on that card. A
 * change is mostly checked through a token opened afterwards, which has to read the card. Faults
 * are set on the start of a command in hexadecimal, and the command log is emptied before the step
 * whose commands are counted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/os/java/gem_cns_os.h"
#include "lib/tables/library.h"
#include "lib/tokens/cns/cns_settings.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "platform/settings.h"
#include "sim/java/cns_applet.h"
#include "sim/java/java_card.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/card_kinds.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The CNS applet on the Gemalto card and on the Tarn Java card, as the simulator issues them.

namespace tul {
namespace {

using test::ErrorOf;

// The PIN as bytes, the form that the token's methods and KeyParam::Pin take; test::kUserPin
// itself serves where digits are typed on a PIN pad.
const Blob kUserPin(test::kUserPin);
// Sixteen bytes, one of the lengths of a TripleDES key. The tests that write a profile pass this
// value for both key arguments, so the same key opens the card before and after the writing.
const Blob kAdminKey = hex2blob("3b5e0a917cd2486f21a4c8e05d73b619");

// Puts a card of the named kind in a reader of its own and then starts the library, so that the
// card is there when the first token is opened.
struct AppletCard {
    // The kind is a name that FindCardKind knows, such as "gemalto-cns" or "gemalto-cns-blank";
    // the card is prepared in the sandbox's directory.
    explicit AppletCard(std::string_view kind)
        : card(reader.Insert(test::PrepareCard(test::FindCardKind(kind), sandbox.Path()))) {
        // Stands in the body, after all members are made: the sandbox and the card's reader must
        // exist before the library is set up.
        InitializeLibrary();
    }

    // The order of these three members counts. The card's initialiser uses both the sandbox's path
    // and the reader, and members are made in the order in which they are declared.
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card& card;
};

// One run of the CNSApplet tests: the card to insert and what differs on it.
struct AppletCase {
    const char* kind;
    // Decides the token class to expect, the class byte of the command that deletes a file (80
    // instead of 00), and the error text of a record DF that the card refuses to delete.
    bool tarn;
};

// A fixture object is made for each test and each card kind, so a test may change or erase its
// card without touching the next one.
class CNSApplet : public testing::TestWithParam<AppletCase> {
protected:
    // Makes a new token from the card as it is now. Tests call it again after a change, because a
    // token that made the change could answer from memory. The new object is not logged in by this
    // call, so tests that go on to write give it the PIN, the administration key or both again.
    std::unique_ptr<GemCNSProfile> Open() {
        auto token = test::OpenToken<GemCNSProfile>();
        // The static type says nothing of the card that was recognised, as both kinds come back as
        // a GemCNSProfile pointer. The cast succeeds just for the Tarn class, and that must agree
        // with the card inserted.
        EXPECT_EQ(dynamic_cast<TarnCNSProfile*>(token.get()) != nullptr, GetParam().tarn);
        return token;
    }

    // The parameter is set before the fixture is constructed, so GetParam() can be used in this
    // initialiser.
    AppletCard card{GetParam().kind};
};

// Fixes what an issued card looks like, which the other tests build on: one key pair, number 3,
// with a certificate, and two PINs.
TEST_P(CNSApplet, ListsTheCardMakersSignatureKeyWhichSignsAndDecrypts) {
    auto token = Open();
    EXPECT_EQ(token->GetProfileName(), "Demo card");
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_TRUE(token->HasBSOSignKey());
    // This asks for the card maker's own decryption pair, number 5, and not whether a key can
    // decrypt: key 3 deciphers further down although the answer here is false.
    EXPECT_FALSE(token->HasBSODecryptKey());
    EXPECT_EQ(token->CountOtherKeys(), 0u);
    ASSERT_EQ(token->GetPINCount(), 2u);

    // Six digits are within the length limits, so the value counts as a wrong PIN; nine are more
    // than the card's field of eight bytes and are turned down for their length.
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("654321")); }), "wrong PIN entered");
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("123456789")); }), "wrong PIN length");
    IKey& key = token->GetTokenKey(0);
    EXPECT_EQ(key.GetParam(KeyParam::KeyNumber), GemCNSProfile::kSignatureKey);
    key.SetParam(KeyParam::Pin, kUserPin);
    const Blob certificate = dynamic_cast<ITokenKey&>(key).GetCertificate();
    ASSERT_FALSE(certificate.empty());
    const test::OpenSslKey certified = test::OpenSslKey::FromCertificate(certificate);
    // The modulus read through the key equals the one in the certificate, so the certificate
    // belongs to this key and can check its signatures.
    EXPECT_EQ(test::PublicHalfOf(key).Number("n"), certified.Number("n"));
    // Opening the token and the PIN attempts have left commands in the log; without this they
    // could satisfy the counts below.
    card.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(key, certified);
    // Key 3 signs in environment 3 and deciphers in environment 2.
    for (const char* command : {"0022f30300", "0022f1b60383010300", "0022f30200", "0022f1b80383010300"}) {
        // In 0022f1b60383010300, b6 is the template for signatures, 03 the length of the data and
        // 83 01 03 the reference to key 3; b8 is the template for deciphering. How often the
        // environment is set is left open, so one occurrence is enough.
        EXPECT_GE(card.card.CountCommands(command), 1u) << command;
    }
}

// The limits that the card's token information states are raised above what the PIN fields hold. A
// check that went by the record alone would let nine bytes pass, so the refusals show that the
// size of the field counts as well.
TEST_P(CNSApplet, RefusesPinsThatDoNotFitTheirFieldBeforeAnyCommand) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    // Token information that allows longer PINs than the card's fields of eight bytes hold.
    TokenInfoRecord info = token->ReadTokenInfo();
    // Twelve leaves nine bytes well inside the stated limit, so that the record itself gives no
    // reason to refuse them.
    info.userPinMaxLength = 12;
    info.soPinMaxLength = 12;
    info.label.clear();
    token->UpdateTokenInfo(info);
    token = Open();
    // Without a label, the profile is named after the card OS.
    EXPECT_THAT(token->GetProfileName(), testing::EndsWith(" CNS profile"));
    // The SO PIN doubles as the PUK: the same value unblocks the user PIN and is verified by
    // VerifySOPin below.
    const Blob puk(test::kSoPin);
    struct Case {
        const char* name;
        std::function<void()> operation;
    };
    // The operations hold token and puk by reference, so they act on the token opened last and
    // must be run while it lives.
    const Case refused[] = {
        {"verify nine bytes", [&] { token->VerifyUserPin(Blob("123456789")); }},
        {"change to nine bytes", [&] { token->ChangeUserPin(kUserPin, Blob("123456789")); }},
        {"unblock with an empty PUK", [&] { token->UnlockUserPin({}, kUserPin); }},
        {"unblock to an empty PIN", [&] { token->UnlockUserPin(puk, {}); }},
        {"unblock to nine bytes", [&] { token->UnlockUserPin(puk, Blob("123456789")); }},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a forbidden command is put down to the case that sent it.
        card.card.ForgetCommands();
        EXPECT_EQ(ErrorOf(c.operation), "wrong PIN length");
        // 20, 24 and 2c are the instructions to verify, change and unblock a PIN. The error text
        // alone would not show that none of them went out, and one that did could use up a try.
        // Other commands, such as selections, are allowed.
        for (const std::string& command : card.card.Commands()) {
            EXPECT_THAT(command, testing::Not(testing::AnyOf(testing::StartsWith("0020"), testing::StartsWith("0024"),
                                                             testing::StartsWith("002c"))));
        }
    }
    // The right PIN is still taken after the five refusals. It also stands before the log is
    // emptied, so it does not mix with the SO PIN's command.
    token->VerifyUserPin(kUserPin);
    card.card.ForgetCommands();
    token->VerifySOPin(puk);
    // The SO PIN goes by reference 9e and the user PIN by 9d; 08 is the length of the data, a full
    // field.
    EXPECT_EQ(card.card.CountCommands("0020009e08"), 1u);
    // The fault answers one command and is then used up. The same unblocking run a second time
    // therefore gets the card's own answer.
    card.card.InjectOn("002c009d", sim::fault::Reply(sim::Hex("6f00")));
    EXPECT_EQ(ErrorOf([&] { token->UnlockUserPin(puk, kUserPin); }), "change pin failure");
    // The card unblocks only a blocked PIN, and says so of any other.
    EXPECT_EQ(ErrorOf([&] { token->UnlockUserPin(puk, kUserPin); }), "User PIN is not locked");

    // To VERIFY, 6984 is a refusal and not a blocked PIN; errors name the operation.
    card.card.InjectOn("0020009d", sim::fault::Reply(sim::Hex("6984")));
    // Caught by hand because where() is compared as well as the text.
    try {
        token->VerifyUserPin(kUserPin);
        ADD_FAILURE() << "the PIN was taken";
    } catch (const SmartcardException& error) {
        EXPECT_STREQ(error.what(), "verify pin failure");
        EXPECT_STREQ(error.where(), "GemCNSProfile::VerifyPin");
    }
    // Here the length error carries the name of the change that was asked for, not that of
    // VerifyPin.
    try {
        token->ChangeUserPin(kUserPin, Blob("123456789"));
        ADD_FAILURE() << "the PIN was taken";
    } catch (const PinLenRangeException& error) {
        EXPECT_STREQ(error.where(), "GemCNSProfile::ChangeUserPin");
    }
}

// An empty old or new PIN asks for the change on the reader's pad. The two passes leave one value
// empty in turn and bring the card back to its first PIN.
TEST_P(CNSApplet, ChangesThePinOnThePinPadWhereEitherValueIsEmpty) {
    test::Sandbox sandbox;
    // A second reader, this one with a pad, holds its own card of the same kind. The token is
    // opened on that card, so the fault below is set on it and not on the fixture's card.
    test::SimulatedReader withPad(sim::PinPad::Mode::Direct);
    sim::Card& padded = withPad.Insert(test::PrepareCard(test::FindCardKind(GetParam().kind), sandbox.Path()));
    auto token = Open();
    const std::string changed = "24681357";
    // The first pass gives the old PIN and no new one, and changes kUserPin to 24681357; the
    // second gives no old PIN and changes 24681357 back to kUserPin.
    for (const auto& [oldPin, newPin] : {std::pair{kUserPin, Blob()}, std::pair{Blob(), kUserPin}}) {
        const std::string from = newPin.empty() ? std::string(test::kUserPin) : changed;
        const std::string to = newPin.empty() ? changed : std::string(test::kUserPin);
        // The pad asks for the old PIN, the new one and the new one again. All three are typed in
        // both passes, even where one value was handed over by the caller.
        for (const std::string& entry : {from, to, to}) withPad.Pad().Type(entry);
        token->ChangeUserPin(oldPin, newPin);
        // Verifying the typed value shows that the card now holds it, which the absence of an
        // error from the change would not.
        token->VerifyUserPin(Blob(to));
    }
    // Any other refusal of a change is told as that of a verification.
    padded.InjectOn("0024009d", sim::fault::Reply(sim::Hex("6f00")));
    // Both values are given, so nothing is typed. The card is back at kUserPin after the second
    // pass, so the injected 6f00 is the one reason for the failure.
    EXPECT_EQ(ErrorOf([&] { token->ChangeUserPin(kUserPin, Blob(changed)); }), "verify pin failure");
}

TEST_P(CNSApplet, LeavesRoomForAnInfoRecordToGrow) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    DataInfoRecord info;
    info.label = "grows";
    const size_t index = token->WriteData(info, Blob("data"));
    // The record is read back at the length of its file, spare bytes included. If the exported
    // information took 60 bytes, 252 would be read.
    EXPECT_EQ(token->ReadRecord(token->GetDirectoryEntry(index).infoRecord).size(), info.Export().size() + 192);
}

// Goes through three states of the administration key: none, a wrong one and the right one. The
// first two must leave the directory and the number of keys as they were.
TEST_P(CNSApplet, GeneratesAKeyOnlyAfterTheAdministrationKey) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    // Record 1 is the directory. Its bytes are kept to be compared after the failures.
    const Blob directory = token->ReadRecord(1);

    // Without an administration key nothing is tried.
    auto unkeyed = token->NewKey(KeyKind::Private);
    unkeyed->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    // Missing from the token, the key is reported by name, which tells this case from the one
    // below, where the card refuses a key.
    EXPECT_EQ(ErrorOf([&] { unkeyed->Generate(nullptr); }), "no administration key");

    // A wrong key changes nothing on the card.
    token->SetAdminKey(Blob(16, 0x11));
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    EXPECT_EQ(ErrorOf([&] { key->Generate(nullptr); }), "External authenticate failed");
    token = Open();
    // Read through a token opened after the failure, so that the bytes come from the card and not
    // from what the failed token had in mind.
    EXPECT_EQ(token->ReadRecord(1), directory);
    EXPECT_EQ(token->GetTokenKeyCount(), 1u);
    // Ten bytes are no TripleDES key and are refused at once. The sixteen wrong bytes above have a
    // proper length and fail only when the card is asked.
    EXPECT_EQ(ErrorOf([&] { token->SetAdminKey(Blob(10, 0x11)); }), "wrong TripleDES key");

    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    key->Generate(nullptr);

    // The key objects with a placeholder modulus, the public-key file and GENERATE, as the applet takes them.
    const std::string number = blob2hex(Blob{static_cast<uint8_t>(key->GetParam(KeyParam::KeyNumber))});
    // 128 bytes, the length of a 1024-bit modulus, so that the key objects are made in their final
    // size before the card generates the key.
    const std::string ones = blob2hex(Blob(128, 0x01));
    // The length ad announces 173 bytes, the last 128 of which are the placeholder. The private
    // key's object is 20 and the public key's 21, each followed by the key's number, which also
    // ends the file name 10xx. A superset is asked for, so the order and other commands are left
    // open.
    EXPECT_THAT(
        card.card.Commands(),
        testing::IsSupersetOf({"00da016ead830220" + number + "85082200880fffff000086071d1dffffffff1dcb10ffff0201" +
                                   std::string(24, 'f') + "8f828100" + ones,
                               "00da016ead830221" + number + "85080200880fffff000086071d1dffffffff1dcb10ffff0201" +
                                   std::string(24, 'f') + "8f828100" + ones,
                               "00e00000376235800201" + std::string("2c8203050000830210") + number +
                                   "8501018609000303ffffff03ffffcb18ffffff01ff01" + std::string(36, 'f'),
                               "004600000820" + number + "10" + number + "00000018"}));

    token = Open();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    // Keys that do not have one of the card maker's numbers are counted here, so the issued key 3
    // is left out and the new one counts.
    EXPECT_EQ(token->CountOtherKeys(), 1u);
    IKey& generated = token->GetTokenKey(1);
    generated.SetParam(KeyParam::Pin, kUserPin);
    // The public half is read back from the card, so this fails if the card's private key and
    // public-key file do not belong together.
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));

    // A key asked for with no usage signs only, now and when the card is read again.
    token->VerifyUserPin(kUserPin);
    // The token was opened again above and has no administration key yet; without it the
    // generation would end as the first one did.
    token->SetAdminKey(kAdminKey);
    key = token->NewKey(KeyKind::Private);
    key->Generate(nullptr);
    EXPECT_EQ(key->GetParam(KeyParam::Usage), key_usage::Sign);
    token = Open();
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetTokenKey(2).GetParam(KeyParam::Usage), key_usage::Sign);
}

// Fills the directory up to a chosen number and looks at the pair of numbers that the next private
// key would get.
TEST_P(CNSApplet, GivesANewKeyPairNoneOfTheCardMakersNumbers) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    // The entries still free are listed once and used up across both cases, 8 and then 27 of them,
    // so at least 35 are needed; at() throws if there are fewer.
    const std::vector<size_t> free = token->FindEntries(ProfileObjectType::Free);
    size_t next = 0;
    struct Case {
        // The last number taken, then the numbers expected for the key's information and for the
        // key itself.
        uint16_t usedUpTo, info, value;
    };
    // The numbers up to usedUpTo in use, as data objects take them; the card maker's objects use those to 8.
    for (const Case c : {Case{8, 9, 10}, Case{27, 28, 31}}) {
        SCOPED_TRACE(c.usedUpTo);
        // The second case takes 1 to 27 again on further entries, on top of the first case's 1 to
        // 8. Doubled numbers do no harm, as what matters is which are in use.
        for (uint16_t used = 1; used <= c.usedUpTo; ++used) {
            token->SetDirectoryEntry(free.at(next++), {ProfileObjectType::Data, false, used, used});
        }
        const ProfileDirectoryEntry entry = token->MakeDirectoryEntry(ProfileObjectType::PrivateKey, true);
        // With 1 to 8 in use the pair is 9 and 10. With 1 to 27 in use the information gets 28,
        // but the key gets 31: 29 and 30 are 1D and 1E in hexadecimal, the numbers of the
        // signature PIN and PUK objects.
        EXPECT_EQ(entry.infoRecord, c.info);
        EXPECT_EQ(entry.valueRecord, c.value);
    }
}

// The card first gets a generated key, a data object and the decryption pair with its container.
// DeleteAll must then take away the first two and leave both of the card maker's pairs in working
// order.
TEST_P(CNSApplet, DeletingEverythingKeepsTheCardMakersKeyWhichStillSigns) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign);
    key->Generate(nullptr);
    // The generated key was added last, so its entry is at the back. The number is kept now
    // because the directory no longer names the key once it is deleted.
    const uint16_t generated =
        token->GetDirectoryEntry(token->FindEntries(ProfileObjectType::PrivateKey).back()).valueRecord;
    token->WriteData(DataInfoRecord{}, Blob("data"));
    // The decryption key's pair and its container stay as well. A failed generation names key 3 whichever it is.
    card.card.InjectOn("00460000", sim::fault::Reply(sim::Hex("6a80")));
    // The injected refusal is used up by this call, so the same generation succeeds in the next
    // statement.
    EXPECT_EQ(ErrorOf([&] { token->GenerateKeyPair(GemCNSProfile::kDecryptionKey); }),
              " Generate the RSA key, id = 0x03, pub_EF = 0x1003");
    ContainerInfoRecord decryption;
    decryption.name = "Decryt Key Pair";
    // GenerateKeyPair returns the index of the key's directory entry, and that index ties the
    // container to the pair.
    decryption.keyIndex = static_cast<uint32_t>(token->GenerateKeyPair(GemCNSProfile::kDecryptionKey));
    token->WriteContainer(decryption);
    token = Open();
    token->VerifyUserPin(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->CountOtherKeys(), 1u);  // beside the two of the card's own numbers

    token->DeleteAll();
    // The token that did the deleting must itself have given up the key; the state of the card is
    // looked at through a new token further down.
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    // The new pair's public-key file went with it, so that the next key can have it.
    EXPECT_EQ(ErrorOf([&] {
                  // A file is searched for in the current DF, so the record DF is selected first.
                  // Otherwise the refusal could come from looking in the wrong place.
                  token->SelectRecordFile();
                  token->Commands().SelectFile(SelectType::EF, GemCNSProfile::GetPublicKeyEF(generated));
              }),
              "error select file");

    token = Open();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    EXPECT_TRUE(token->HasBSOSignKey());
    EXPECT_TRUE(token->HasBSODecryptKey());
    EXPECT_EQ(token->FindEntries(ProfileObjectType::Data).size(), 0u);
    // One container for key 3 and one for key 5; that of the generated key is gone.
    EXPECT_EQ(token->FindEntries(ProfileObjectType::Container).size(), 2u);
    IKey& kept = token->GetTokenKey(0);
    kept.SetParam(KeyParam::Pin, kUserPin);
    // Being listed is not enough: the kept key has to do its work with the private key still on
    // the card.
    test::ExpectSignsAndDecrypts(kept, test::PublicHalfOf(kept));
}

// Both renewals run on the same card, one after the other. Key 3 is there already and is replaced,
// while key 5 is not on an issued card and is made anew, so both ways are covered.
TEST_P(CNSApplet, RenewsTheCardMakersKeysInTheirOwnObjects) {
    struct Renewal {
        uint8_t number;
        // In the first command 2003 is the key object and 1003 the public-key file. For key 5 they
        // are 2005 and 1008: its file does not follow its number.
        const char* generate;
        const char* label;
        int32_t usage;
    };
    for (const Renewal& renewal :
         {Renewal{3, "00460000082003100300000018", "RSA BSO_Kpri Sign", key_usage::Sign},
          Renewal{5, "00460000082005100800000018", "RSA BSO_Kpri Decrypt", key_usage::Decrypt}}) {
        auto token = Open();
        token->VerifyUserPin(kUserPin);
        token->SetAdminKey(kAdminKey);
        auto key = token->NewKey(KeyKind::Private);
        key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
        // Asking for a number of the card maker's sends the generation to that key's own objects;
        // without it, as in the tests above, a number of its own would be chosen.
        key->SetParam(KeyParam::KeyNumber, renewal.number);
        key->Generate(nullptr);
        EXPECT_EQ(card.card.CountCommands(renewal.generate), 1u) << renewal.label;
        // Both usages were asked for, but the number decides: key 3 is left with signing and key 5
        // with decryption.
        EXPECT_EQ(key->GetParam(KeyParam::Usage), renewal.usage);

        token = Open();
        // The renewed key is the last private key in either pass: the first has no other, and in
        // the second key 5 has just been added behind key 3.
        const size_t index = token->FindEntries(ProfileObjectType::PrivateKey).back();
        EXPECT_EQ(token->GetDirectoryEntry(index).valueRecord, renewal.number);
        EXPECT_EQ(token->ReadPrivateKeyInfo(index).label, renewal.label);
        // Other programs read the entries' bytes: the private key's is marked private, its public key's not.
        EXPECT_NE(token->GetDirectoryEntry(index).isPrivate, 0);
        // GetPublicKeyRecNr leads from the private key's entry to that of its public key.
        EXPECT_EQ(token->GetDirectoryEntry(token->GetPublicKeyRecNr(index)).isPrivate, 0);
        IKey& renewed = token->GetTokenKey(token->GetTokenKeyCount() - 1);
        EXPECT_EQ(renewed.GetParam(KeyParam::KeyNumber), renewal.number);
        renewed.SetParam(KeyParam::Pin, kUserPin);
        const test::OpenSslKey publicKey = test::PublicHalfOf(renewed);
        const Blob message("renewed");
        card.card.ForgetCommands();
        if (renewal.usage == key_usage::Sign) {
            // The hash is set on a copy, so that the token's own key object keeps its parameters.
            const auto key = renewed.Clone();
            key->SetParam(KeyParam::Hash, "SHA256");
            EXPECT_TRUE(publicKey.Verifies("SHA256", message, Algorithm(*key, AlgorithmMode::Sign).Process(message)));
        } else {
            EXPECT_EQ(Algorithm(renewed, AlgorithmMode::Decrypt).Process(publicKey.Encrypt(message)), message);
        }
        // The environment of the key's use, and the answer as long as the modulus.
        const bool signs = renewal.usage == key_usage::Sign;
        // The number as it stands in the command that names the key: 0022f1b603830103 for signing,
        // 0022f1b803830105 for deciphering.
        const std::string number = signs ? "03" : "05";
        EXPECT_THAT(card.card.Commands(),
                    testing::IsSupersetOf({std::string(signs ? "0022f30300" : "0022f30200"),
                                           (signs ? "0022f1b6038301" : "0022f1b8038301") + number + "00"}));
        // Signing sends 51 bytes, 33 in hexadecimal: 19 of DigestInfo and the 32 of a SHA-256
        // value. Deciphering sends 129, a leading 00 and the 128 of the cryptogram. The closing 80
        // asks for 128 bytes, the length of a 1024-bit modulus.
        EXPECT_THAT(card.card.Commands(), testing::Contains(testing::MatchesRegex(signs ? "002a9e9a33[0-9a-f]*80"
                                                                                        : "002a80868100[0-9a-f]*80")));
    }
}

// Before generating into one of the card maker's numbers, the token must ask the card itself and
// not just the directory, or it would overwrite a key that is in use.
TEST_P(CNSApplet, GeneratesNoPairOverACardMakersKeyThatTheDirectoryDoesNotName) {
    // The card maker's key 3 without its entries, as another program may leave it: the card still holds the key.
    {
        auto token = Open();
        token->VerifyUserPin(kUserPin);
        for (const size_t index : token->FindEntries(ProfileObjectType::PrivateKey)) {
            if (token->GetDirectoryEntry(index).valueRecord == GemCNSProfile::kSignatureKey) {
                // The public key's entry goes first because it is found through the private key's,
                // which the next line clears.
                token->SetDirectoryEntry(token->GetPublicKeyRecNr(index), {});
                token->SetDirectoryEntry(index, {});
            }
        }
    }
    // Makes a token that has the PIN and the administration key, so that neither can be why a
    // generation is refused. The check on HasBSOSignKey makes sure that the directory does not
    // give the key away.
    const auto open = [&] {
        auto token = Open();
        EXPECT_FALSE(token->HasBSOSignKey());
        token->VerifyUserPin(kUserPin);
        token->SetAdminKey(kAdminKey);
        return token;
    };
    // The card's whole contents, against which every attempt below is compared; key material that
    // changed would show here even if no entry did.
    const sim::Bytes held = card.card.Snapshot();
    EXPECT_EQ(ErrorOf([&] { open()->GenerateKeyPair(GemCNSProfile::kSignatureKey); }),
              "The card holds this key pair already.");
    EXPECT_EQ(card.card.Snapshot(), held) << "the key is written over";

    // A read that the card fails says nothing of the key: the failure is told, and the key stays.
    struct Failing {
        // The start of the command that fails: 00b2010400 reads the first record, and
        // 00a4000002100300 selects file 1003, the public key of key 3.
        const char* at;
        sim::Fault fault;
        // Empty where the wording of the error is left open, as for the pulled card.
        const char* error;
    };
    for (const Failing& failing :
         {Failing{"00b2010400", sim::fault::Reply(sim::Hex("6f00")), "error read record"},
          Failing{"00a4000002100300", sim::fault::Reply(sim::Hex("6581")), "error select file"},
          Failing{"00b2010400", sim::fault::Pull(), ""}}) {
        SCOPED_TRACE(failing.at);
        // Opened before the fault is set, so that the fault meets the generation and not a command
        // of the opening.
        auto token = open();
        card.card.InjectOn(failing.at, failing.fault);
        const std::string error = ErrorOf([&] { token->GenerateKeyPair(GemCNSProfile::kSignatureKey); });
        // Covers the pulled card too, whose text is not compared: some error must be reported.
        EXPECT_NE(error, "no error");
        if (*failing.error != 0) {
            EXPECT_EQ(error, failing.error);
        }
        // A fault that was not reached would otherwise strike in the next case.
        card.card.ClearFaults();
        // One of the faults pulls the card out, so it goes back in before the next case opens it.
        card.reader.Reinsert();
        EXPECT_EQ(card.card.Snapshot(), held) << "the key is written over";
    }
}

// First an import that must fail before it touches the card, then one that succeeds and is read
// back.
TEST_P(CNSApplet, ImportsAKeyFromItsPrimesAndRefusesAPrivateExponentWithoutInverse) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const Blob p = key.Number("rsa-factor1");
    const Blob q = key.Number("rsa-factor2");
    const Blob directory = token->ReadRecord(1);
    // The exponent 2 can have no inverse: p and q are odd, so p-1 and q-1 are even and share the
    // factor 2 with it.
    EXPECT_EQ(ErrorOf([&] {
                  token->ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>("even"),
                                             test::KeyNamed<PublicKeyInfoRecord>("even"), p, q, Blob{0x02}, {});
              }),
              "invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1");
    // No key object was written, not even an incomplete one that would occupy a number.
    EXPECT_EQ(card.card.CountCommands("00da016e"), 0u);
    EXPECT_EQ(Open()->ReadRecord(1), directory);

    token = Open();
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    // The record allows what an import gives the key, as the manager and a PKCS#11 caller write it.
    auto privateInfo = test::KeyNamed<PrivateKeyInfoRecord>("imported");
    privateInfo.attributes.SetBoolAttribute(CKA_SIGN, true);
    privateInfo.attributes.SetBoolAttribute(CKA_DECRYPT, true);
    // Only the primes and the private exponent are handed over; the modulus and the public
    // exponent compared below have to be worked out from them.
    const size_t index = token->ImportRSAKeyPairCRT(privateInfo, test::KeyNamed<PublicKeyInfoRecord>("imported"), p, q,
                                                    key.Number("d"), {});
    token = Open();
    IKey& imported = token->GetTokenKey(token->GetTokenKeyCount() - 1);
    // The index that the import returned is the one under which a new token finds the key.
    EXPECT_EQ(imported.GetParam(KeyParam::DirectoryIndex), static_cast<int32_t>(index));
    // The public key comes from the card, as that of a generated key does.
    const test::OpenSslKey publicHalf = test::PublicHalfOf(imported);
    EXPECT_EQ(publicHalf.Number("n"), key.Number("n"));
    EXPECT_EQ(publicHalf.Number("e"), key.Number("e"));
    imported.SetParam(KeyParam::Pin, kUserPin);
    test::ExpectSignsAndDecrypts(imported, publicHalf);
}

// The counterpart to the import from primes: without p and q the public exponent has to be given.
TEST_P(CNSApplet, ImportsAKeyFromItsModulusWithItsPublicKeyBesideIt) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const Blob directory = token->ReadRecord(1);
    // With n and d but no e the import is refused before a key object or a directory entry is
    // written.
    EXPECT_EQ(ErrorOf([&] {
                  token->ImportRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("bare"),
                                          test::KeyNamed<PublicKeyInfoRecord>("bare"), key.Number("n"), key.Number("d"),
                                          {});
              }),
              "wrong key");
    EXPECT_EQ(card.card.CountCommands("00da016e"), 0u);
    EXPECT_EQ(Open()->ReadRecord(1), directory);

    token = Open();
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    token->ImportRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("imported"),
                            test::KeyNamed<PublicKeyInfoRecord>("imported"), key.Number("n"), key.Number("d"),
                            key.Number("e"));
    token = Open();
    IKey& imported = token->GetTokenKey(token->GetTokenKeyCount() - 1);
    EXPECT_EQ(test::PublicHalfOf(imported).Number("n"), key.Number("n"));
    // A record that allows neither signing nor deciphering leaves the key signing only.
    EXPECT_EQ(imported.GetParam(KeyParam::Usage), key_usage::Sign);
    imported.SetParam(KeyParam::Pin, kUserPin);
    const auto signer = imported.Clone();
    signer->SetParam(KeyParam::Hash, "SHA256");
    const Blob message("imported");
    EXPECT_TRUE(key.Verifies("SHA256", message, Algorithm(*signer, AlgorithmMode::Sign).Process(message)));
    // The message is encrypted properly for this key, so the refusal comes from the key's usage
    // and not from the data.
    EXPECT_EQ(ErrorOf([&] { Algorithm(imported, AlgorithmMode::Decrypt).Process(key.Encrypt(message)); }),
              "unsupported algorithm");
}

// Follows one private object through a new session, a new login and a logout.
TEST_P(CNSApplet, ReadsAPrivateDataObjectBackAfterANewLogin) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    DataInfoRecord info;
    info.label = "private";
    info.attributes.SetBoolAttribute(CKA_PRIVATE, true);
    // 300 bytes are more than the 255 that a short command can carry, so this also shows that a
    // value of that size comes back whole.
    const Blob value(300, 0x5A);
    const size_t index = token->WriteData(info, value);

    // The file is created private; after a new session only the PIN opens it.
    card.card.Reset();
    token = Open();
    // The index is known without a login; it is the contents of the file that the card withholds.
    EXPECT_EQ(ErrorOf([&] { token->ReadData(index); }), "error read binary");
    token->VerifyUserPin(kUserPin);
    EXPECT_EQ(token->ReadData(index), value);

    // A logout leaves the card shut to every program, and the token verifies the PIN no more of itself.
    const size_t open = token->WriteData(DataInfoRecord{}, Blob("data"));
    // From here on the token must have let go of the PIN as well as having closed the card.
    token->ResetSecurityState();
    EXPECT_EQ(ErrorOf([&] { Open()->ReadData(index); }), "error read binary");
    const uint16_t file = token->GetDirectoryEntry(open).valueRecord;
    // The refusal 6985 is the one that makes a logged-in token select anew, verify the PIN and
    // repeat the deletion, as the test for that below shows. Setting it here gives the token a
    // reason to verify.
    card.card.InjectOn(std::string(GetParam().tarn ? "80" : "00") + "e4000002" + blob2hex(short2blob(file)),
                       sim::fault::Reply(sim::Hex("6985")));
    card.card.ForgetCommands();
    token->DeleteObj(open);
    // Had the token kept the PIN after the logout, its handling of the refusal would have sent it
    // to the card.
    EXPECT_EQ(card.card.CountCommands("0020009d"), 0u);
}

TEST_P(CNSApplet, FreesAnEntryOnlyWhereTheCardHasNoFileLeft) {
    // The command is given without a file identifier, so it matches the deletion of whichever file
    // comes up. The function passed along supplies a token that may delete.
    test::ExpectEntryFreedOnlyWithoutItsFile(card.card, GetParam().tarn ? "80e4000002" : "00e4000002", [this] {
        auto token = Open();
        token->VerifyUserPin(kUserPin);
        return token;
    });
}

// The card refuses one deletion; the token must select anew, log in again and repeat it, all
// within the one call of DeleteObj.
TEST_P(CNSApplet, DeletesAFileThatTheAppletRefusesOnceAfterSelectingItAnew) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    const size_t index = token->WriteData(DataInfoRecord{}, Blob("data"));
    const uint16_t value = token->GetDirectoryEntry(index).valueRecord;
    const std::string deletion = std::string(GetParam().tarn ? "80" : "00") + "e4000002" + blob2hex(short2blob(value));
    // The PIN verified again is the one that the card has last taken.
    const Blob changed("24681357");
    // Changed after the first login, so that a token that had kept the PIN first given to it would
    // now send the wrong one.
    token->ChangeUserPin(kUserPin, changed);
    card.card.InjectOn(deletion, sim::fault::Reply(sim::Hex("6985")));
    // The login above has been counted already; just what DeleteObj adds is of interest.
    const size_t verified = card.card.CountCommands("0020009d");
    token->DeleteObj(index);
    // The refused deletion and its repetition, and no third.
    EXPECT_EQ(card.card.CountCommands(deletion), 2u);
    // The user PIN, which the new selection has forgotten, is verified again.
    EXPECT_EQ(card.card.CountCommands("0020009d"), verified + 1);
    // The new PIN has eight digits and fills the field, so it appears in the command without
    // padding. Once in all means that the change itself did not verify it.
    EXPECT_EQ(card.card.CountCommands("0020009d08" + blob2hex(changed)), 1u);
    EXPECT_TRUE(Open()->FindEntries(ProfileObjectType::Data).empty());
}

// Runs an erasure with a wrong key, one that the card breaks off at the DF, and one that succeeds.
TEST_P(CNSApplet, ErasesTheProfileOnlyWithTheAdministrationKey) {
    auto token = Open();
    const Blob directory = token->ReadRecord(1);
    EXPECT_EQ(ErrorOf([&] { token->Erase_Profile(Blob(16, 0x11)); }), "External authenticate failed");
    EXPECT_EQ(Open()->ReadRecord(1), directory);

    // A file that no entry names is found and deleted before the DF. But a refusal of the DF other than "not empty"
    // is no success, and the erasure can be run again.
    token = Open();
    token->SelectRecordFile();
    // The card must have accepted the administration key before it lets a file be created in the
    // record DF.
    token->Commands().ExternalAuthenticate(kAdminKey, 3);
    // File 0042 is made past the profile, so the directory has no entry for it.
    token->Commands().CreateEF(0x0042, 16, false);
    const char* deleteDF = GetParam().tarn ? "80e40000021400" : "00e40000021400";
    // The last two bytes of the command are 1400, the record DF. The fault therefore spares the
    // deletions of single files and strikes at the end of the erasure.
    card.card.InjectOn(deleteDF, sim::fault::Reply(sim::Hex("6a80")));
    EXPECT_EQ(ErrorOf([&] { token->Erase_Profile(kAdminKey); }),
              GetParam().tarn ? "error delete EF" : "error delete file");
    token->Erase_Profile(kAdminKey);
    // The first four characters of deleteDF are the class and the instruction, so the command
    // searched for is 80e40000020042 on the Tarn card and 00e40000020042 on the other. It is sent
    // once because the broken-off erasure had already removed the file.
    EXPECT_EQ(card.card.CountCommands(std::string(deleteDF, 4) + "000002" + "0042"), 1u);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    // The applet is selected afresh, so that the failing selection of the DF is due to its absence
    // and not to where the card stood.
    token->Commands().SelectApplet();
    EXPECT_EQ(ErrorOf([&] { token->SelectRecordFile(); }), "error select file");
    token.reset();
    // What follows writes a profile through GemCNSOS and runs on the Gemalto card alone.
    if (GetParam().tarn) return;

    // The card takes a new profile.
    test::OpenCardOS<GemCNSOS>()->Write_CNSProfile(kAdminKey, kAdminKey, kUserPin, Blob(test::kSoPin), Blob("CNS card"),
                                                   Blob("0042"));
    card.reader.Reinsert();
    EXPECT_EQ(Open()->GetProfileName(), "CNS card");
}

TEST_P(CNSApplet, EndsTheErasureWhereTheCardFailsToDeleteAFileOfItsRecordDF) {
    // The DF holds a file that no entry names, so the erasure deletes its files one by one.
    auto token = Open();
    // Selecting the DF and authenticating come before the creation, so that file 0042 lands among
    // the records.
    token->SelectRecordFile();
    token->Commands().ExternalAuthenticate(kAdminKey, 3);
    token->Commands().CreateEF(0x0042, 16, false);
    card.card.InjectOn(std::string(GetParam().tarn ? "80" : "00") + "e4000002" + "0042", test::kCardError.Fault());
    // Passed over, the file would keep the DF from going, and the card's refusal of that would be told instead.
    EXPECT_EQ(test::DeviceFailureOf([&] { token->Erase_Profile(kAdminKey); }), "device failure");
}

TEST_P(CNSApplet, EndsAReadThatTheCardAnswersWithoutData) {
    auto token = Open();
    // The container of the issued key gives a record that is sure to be there.
    const uint16_t record = token->GetDirectoryEntry(token->FindEntries(ProfileObjectType::Container).at(0)).infoRecord;
    // Success without a single byte does not move a read forward, so a loop that went on until the
    // file was complete would not end.
    card.card.InjectOn("00b0", sim::fault::Reply(sim::Hex("9000")));
    EXPECT_EQ(ErrorOf([&] { token->ReadRecord(record); }), "error read binary");
    // The fault is used up, and the same record can be read: the failure has left nothing behind
    // in the token.
    EXPECT_FALSE(token->ReadRecord(record).empty());
}

// The record is in order, with a TripleDES key of the 16 bytes that it states, so the refusal is
// of secret keys as such.
TEST_P(CNSApplet, RefusesSecretKeysBeforeWritingAnything) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    const Blob directory = token->ReadRecord(1);
    BlockCipherKeyInfoRecord record;
    record.cipherName = "TripleDES";
    record.keyLength = 16;
    EXPECT_EQ(ErrorOf([&] { token->ImportSecretKey(record, Blob(16)); }), "function not supported");
    EXPECT_EQ(Open()->ReadRecord(1), directory);
}

// Writes a profile to a blank card, compares the objects that it consists of, and then uses it as
// a token would, up to a generated key.
TEST(GemCNSOS, WritesAProfileThatTheTokenOpensAndThatTakesKeys) {
    AppletCard blank("gemalto-cns-blank");
    // Kept as a function because it runs twice, first against a refusal and then on the same card
    // to the end.
    const auto write = [] {
        test::OpenCardOS<GemCNSOS>()->Write_CNSProfile(kAdminKey, kAdminKey, kUserPin, Blob(test::kSoPin),
                                                       Blob("CNS card"), Blob("0042"));
    };
    // A refusal of the administration key other than "security status not satisfied" ends it before DF 1400.
    blank.card.InjectOn("00da016e3b83020003", sim::fault::Reply(sim::Hex("6a80")));
    EXPECT_EQ(ErrorOf(write), "PUT DATA_OCI BSO_ROOT_KAUT");
    // No file was created, so the card is still open to the second run.
    EXPECT_EQ(blank.card.CountCommands("00e00000"), 0u);

    blank.card.ForgetCommands();
    write();
    // DF 1400, the public-key files of keys 3 and 5, and the security environments 3, 1, 2 and 4 in this order.
    EXPECT_THAT(
        blank.card.Commands(),
        testing::IsSupersetOf({"00e00000376235810200108203380000830214008501018609ff00000000000000ffcb18"
                               "ffffffffffffffffffffffffffffffffffffffffffffffff",
                               "00e000003762358002012c8203050000830210038501018609000303ffffff03ffffcb18ffffff01ff01"
                               "ffffffffffffffffffffffffffffffffffff",
                               "00e000003762358002012c8203050000830210088501018609000303ffffff03ffffcb18ffffff00ff00"
                               "ffffffffffffffffffffffffffffffffffff"}));
    // The signature PIN and PUK are objects 1D and 1E, which the access rules of the PINs and of the keys name.
    EXPECT_THAT(
        blank.card.Commands(),
        testing::IsSupersetOf({testing::StartsWith("00da016e338302001d850802038703ffff01088607001d1effffffffcb10"),
                               testing::StartsWith("00da016e338302001e8508020a870affff01088607001effffffffffcb10"),
                               testing::StartsWith("00da016ead830220038508220088"
                                                   "00ffff000086071d03ffffffff1dcb10"),
                               testing::StartsWith("00da016ead83022007850821008800ffff000086071d03ffffffff1dcb10"),
                               testing::StartsWith("00da016e3083022107850801008800ffff000086071d03ffffffff1dcb10")}));
    // The administration key, the MF's keys 1004 and 1005 and the keys 1001, 1002 and 2006 of DF 1400, which anyone
    // uses and the administration key changes.
    const std::string access = "86070003ffffffffffcb10ffff";
    // Beginnings are compared, so the key values that follow are not held to anything here.
    EXPECT_THAT(blank.card.Commands(),
                testing::IsSupersetOf(
                    {testing::StartsWith("00da016e3b83020003850883038203ffff0008" + access + "0504ffffffff"),
                     testing::StartsWith("00da016e3b83021004850883008200ffff0000" + access + "0504ffffffff"),
                     testing::StartsWith("00da016e3b83021005850883000300ffff0000" + access + "0504ffffffff"),
                     testing::StartsWith("00da016e3b83021001850883008200ffff0000" + access + "0201ffffffff"),
                     testing::StartsWith("00da016e3b83021002850883000300ffff0000" + access + "0201ffffffff"),
                     testing::StartsWith("00da016e3b83022006850883000300ffff0000" + access + "0201ffffffff")}));
    // Picked out of the log so that ElementsAre can check their order and that there are no
    // others; the superset checks above leave both open.
    std::vector<std::string> environments;
    for (const std::string& command : blank.card.Commands()) {
        if (command.starts_with("00da016d")) environments.push_back(command);
    }
    EXPECT_THAT(
        environments,
        testing::ElementsAre("00da016d0f830103860200008f06000300000000", "00da016d0f830101860200008f06000000060000",
                             "00da016d0f830102860200008f06000000050000", "00da016d0f830104860200008f06000000070000"));
    // The card goes out and in again before the token opens, as it would on reaching a user.
    blank.reader.Reinsert();
    auto token = test::OpenToken<GemCNSProfile>();
    EXPECT_EQ(token->GetProfileName(), "CNS card");
    // The lengths of the card's PIN fields.
    const TokenInfoRecord info = token->ReadTokenInfo();
    EXPECT_EQ(info.serialNumber, "0042");
    // Gathered into lists so that one failure shows all five: user PIN 8 at most and 4 at least,
    // the spare byte 4, SO PIN 8 at most and 6 at least.
    EXPECT_EQ(std::vector<int>({info.userPinMaxLength, info.userPinMinLength, info.spareByte, info.soPinMaxLength,
                                info.soPinMinLength}),
              std::vector<int>({8, 4, 4, 8, 6}));
    // The public-key files of keys 3 and 5 have been made, yet the new profile lists no key.
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetUserPinLengths().max, 8u);
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    key->Generate(nullptr);

    token = test::OpenToken<GemCNSProfile>();
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    IKey& generated = token->GetTokenKey(0);
    generated.SetParam(KeyParam::Pin, kUserPin);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
}

TEST(GemCNSOS, NamesEachSelectionThatTheCardRefuses) {
    AppletCard blank("gemalto-cns-blank");
    const auto os = test::OpenCardOS<GemCNSOS>();
    // Joins the place and the text of the error, because the same selection can fail in GemCNSOS
    // or in JavaCardOS and the difference matters.
    const auto failureOf = [&](SelectType type, const char* id) -> std::string {
        try {
            os->SelectFile(type, hex2blob(id));
        } catch (const SmartcardException& error) {
            return std::string(error.where()) + ": " + error.what();
        }
        return "no error";
    };
    EXPECT_EQ(failureOf(SelectType::EF, ""), "GemCNSOS::SelectFile: error select file");
    EXPECT_EQ(failureOf(SelectType::EF, "7777"), "GemCNSOS::SelectFile: error select file");
    EXPECT_EQ(failureOf(SelectType::Path, "7777"), "GemCNSOS::SelectFile: error select Path");
    EXPECT_EQ(failureOf(SelectType::Application, "a0000000000001"), "GemCNSOS::SelectFile: error select AID");
    // A path is the card OS's own selection.
    EXPECT_EQ(failureOf(SelectType::EF, "3f0077777777"), "JavaCardOS::SelectFile: error select Path");
    // A path goes without its first file: from the MF when that is 3F00, else from the current DF.
    blank.card.ForgetCommands();
    // What the call returns is of no interest here, just the command. From 3f0077777777 the first
    // file is dropped and 08 selects from the MF: 00a40800, length 04, then 77777777.
    failureOf(SelectType::EF, "3f0077777777");
    // 5000 is dropped in the same way, but 09 selects from the current DF.
    failureOf(SelectType::Path, "500077777777");
    // One command for each call, so a refused path is not tried in another way.
    EXPECT_THAT(blank.card.Commands(), testing::ElementsAre("00a408000477777777", "00a409000477777777"));
}

TEST(GemCNSOS, TellsACardWithoutTheAppletFromOneWithoutAProfile) {
    AppletCard blank("gemalto-cns-blank");
    // The applet answers but holds no profile, which makes the card one that a profile can be
    // written to.
    EXPECT_EQ(test::OpenCardOS<GemCNSOS>()->GetTokenProfileType(), TokenProfileType::Empty);
    blank.card.InjectOn("00a404000da00000003080000000025e2002", sim::fault::Status(sw::FileNotFound));
    // A new OS object is opened, so that the answer comes from the card and not from the one
    // before.
    EXPECT_EQ(test::OpenCardOS<GemCNSOS>()->GetTokenProfileType(), TokenProfileType::Unknown);
}

TEST(GemCNSOS, RefusesWhatDoesNotFitTheCardsFieldsBeforeChangingIt) {
    AppletCard blank("gemalto-cns-blank");
    // Taken before the first attempt; the same contents must be found after each refusal.
    const sim::Bytes before = blank.card.Snapshot();
    struct Case {
        Blob pin, puk, label;
        const char* error;
    };
    // Each row has one value that does not fit. The label's limit is exact: 100 characters are too
    // many and 99 fit, so with this serial number the rest of the token information takes 29 of
    // the 128 bytes.
    const Case kCases[] = {
        {Blob("123456789"), Blob(test::kSoPin), Blob("CNS card"), "wrong PIN length"},
        {kUserPin, Blob("123456789"), Blob("CNS card"), "wrong PIN length"},
        // The token information would not fit the 128 bytes of EF 0002.
        {kUserPin, Blob(test::kSoPin), Blob(std::string(100, 'L')), "label too long"},
    };
    for (const Case& row : kCases) {
        EXPECT_EQ(ErrorOf([&] {
                      test::OpenCardOS<GemCNSOS>()->Write_CNSProfile(kAdminKey, kAdminKey, row.pin, row.puk, row.label,
                                                                     Blob("0042"));
                  }),
                  row.error);
        // The comparison covers the whole card, so a file or key written before the refusal would
        // be found.
        EXPECT_TRUE(blank.card.Snapshot() == before) << row.error;
    }

    // A byte less fits it whole.
    const std::string longest(99, 'L');
    test::OpenCardOS<GemCNSOS>()->Write_CNSProfile(kAdminKey, kAdminKey, kUserPin, Blob(test::kSoPin), Blob(longest),
                                                   Blob("0042"));
    blank.reader.Reinsert();
    // Read back in full length, which shows that a label at the limit is not cut short.
    EXPECT_EQ(test::OpenToken<GemCNSProfile>()->ReadTokenInfo().label, longest);
}

// An erasure interrupted after its first deletion must not leave a card that is neither usable nor
// writable.
TEST(GemCNSOS, TakesOverACardThatAPulledErasureLeftWithoutItsTokenInformation) {
    AppletCard blank("gemalto-cns-blank");
    const auto write = [](const char* label) {
        test::OpenCardOS<GemCNSOS>()->Write_CNSProfile(kAdminKey, kAdminKey, kUserPin, Blob(test::kSoPin), Blob(label),
                                                       Blob("0042"));
    };
    write("first");
    auto token = test::OpenToken<GemCNSProfile>();
    token->VerifyUserPin(kUserPin);
    // Leaves records in DF 1400 that the second writing has to clear away.
    token->WriteData(DataInfoRecord{}, Blob("data"));

    // The token information goes first of the records, so the data object's stay behind it in DF 1400.
    blank.card.InjectOn("00e40000020002", sim::fault::PullAfterwards());
    // The card carries out the deletion and is pulled after it, so the erasure ends with an error
    // while the token information is already gone.
    EXPECT_THROW(token->Erase_Profile(kAdminKey), Exception);
    token.reset();
    blank.reader.Reinsert();
    // Records without token information count as no profile, and so the card is offered for
    // writing again.
    EXPECT_EQ(test::OpenCardOS<GemCNSOS>()->GetTokenProfileType(), TokenProfileType::Empty);

    write("second");
    blank.reader.Reinsert();
    token = test::OpenToken<GemCNSProfile>();
    EXPECT_EQ(token->GetProfileName(), "second");
    // The first profile's data object does not show up in the second.
    EXPECT_TRUE(token->FindEntries(ProfileObjectType::Data).empty());
}

// Breaks off the writing of a profile at one command after another and then writes again. Wherever
// the first run stopped, the second must end with the same conditions on the MF and the same key
// objects.
TEST(GemCNSOS, ClosesTheMasterFileOfACardThatFailsOrIsPulledAfterItsAdministrationKey) {
    AppletCard blank("gemalto-cns-blank");
    // The card before any writing, to which each round goes back.
    const sim::Bytes delivered = blank.card.Snapshot();
    const auto write = [] {
        test::OpenCardOS<GemCNSOS>()->Write_CNSProfile(kAdminKey, kAdminKey, kUserPin, Blob(test::kSoPin),
                                                       Blob("CNS card"), Blob("0042"));
    };
    // The MF's access and secure-messaging conditions, as SELECT shows them.
    const auto masterFile = [] {
        const auto os = test::OpenCardOS<GemCNSOS>();
        os->Commands().SelectApplet();
        return blob2hex(os->Commands().SelectFile(SelectType::MasterFile, kMasterFileId));
    };
    // The key objects of the MF, as the card holds them.
    const auto masterKeys = [&] {
        // The key objects are read from the simulated applet itself, so looking at them sends no
        // command that would be counted.
        auto& applet = static_cast<sim::java::CnsApplet&>(
            static_cast<sim::java::JavaCard&>(blank.card).InstalledApplet(sim::java::CnsApplet::kGemalto.aid));
        std::vector<uint16_t> keys;
        const auto& directories = applet.Directories();
        // The MF, as the root of the card's files, has the empty path.
        if (const auto mf = directories.find(sim::Bytes{}); mf != directories.end()) {
            for (const auto& [key, object] : mf->second.objects) keys.push_back(key);
        }
        return keys;
    };
    // Read before the first writing; this and the value after it are the two states that the
    // rounds are told apart by.
    const std::string open = masterFile();
    write();
    const std::string closed = masterFile();
    const std::vector<uint16_t> keys = masterKeys();
    // If the two were equal, every later comparison with closed would pass without meaning
    // anything.
    ASSERT_NE(closed, open);

    // Once the card holds the administration key, the next run is refused it with 6982, as on a card that came with
    // one; it must still close the MF that a failure left open, and leave alone one that is closed. A run that reports
    // success has closed it. The check runs the write again itself, and judges that: it is given nothing to run again.
    for (const test::Failure& failure : test::Failures()) {
        // Its arguments are the card, the kind of failure, how to set up a round, what to run, and
        // how to judge the outcome.
        test::FailAtEveryCommand(
            blank.card, failure,
            [&] {
                blank.card.Restore(delivered);
                blank.reader.Reinsert();
            },
            write,
            [&](bool succeeded, const std::string& lastDone) {
                // The failure may have left the card out of the reader or in the middle of a
                // session.
                blank.reader.Reinsert();
                // Asked before the second writing, which closes an open MF and would hide the
                // difference.
                const bool wasClosed = masterFile() == closed;
                blank.card.ForgetCommands();
                if (!succeeded) write();
                EXPECT_EQ(masterFile(), closed) << "after " << lastDone;
                EXPECT_EQ(masterKeys(), keys) << "after " << lastDone;
                // Two such commands close an open MF, and a closed one gets none. A run that
                // reported success but left the MF open fails here as well, since nothing is run
                // again for it and the count stays 0 instead of 2.
                EXPECT_EQ(blank.card.CountCommands("00da016f"), wasClosed ? 0u : 2u) << "after " << lastDone;
            });
    }
}

// Stores the key, loads it, and then looks at the setting directly to fix the form in which it is
// kept.
TEST(CNSAdminKey, IsKeptAsHexadecimalInTheUsersOwnSettings) {
    test::Sandbox sandbox;
    // The sandbox starts without a stored key, and its absence is reported as an empty value, not
    // as an error.
    EXPECT_TRUE(LoadCNSAdminKey().empty());
    ASSERT_TRUE(StoreCNSAdminKey(kAdminKey));
    EXPECT_EQ(LoadCNSAdminKey(), kAdminKey);
    EXPECT_EQ(platform::Settings::Get().Read(platform::kProductKey, "BSO_ROOT_KAUT"), blob2hex(kAdminKey));
    // What is no TripleDES key counts as none.
    for (const char* stored : {"3b5e0a", "not hexadecimal"}) {
        ASSERT_TRUE(
            platform::Settings::Get().Write(platform::Scope::User, platform::kProductKey, "BSO_ROOT_KAUT", stored));
        // 3b5e0a is proper hexadecimal but just three bytes long, and the other text is no
        // hexadecimal at all; both load as an empty key.
        EXPECT_TRUE(LoadCNSAdminKey().empty()) << stored;
    }
}

// The last argument turns each case into the end of the test's name, as in
// Cards/CNSApplet.FreesAnEntryOnlyWhereTheCardHasNoFileLeft/Tarn, so a failure says which card it
// was.
INSTANTIATE_TEST_SUITE_P(Cards, CNSApplet,
                         testing::Values(AppletCase{"gemalto-cns", false}, AppletCase{"tarn-cns", true}),
                         [](const auto& info) { return std::string(info.param.tarn ? "Tarn" : "Gemalto"); });

}  // namespace
}  // namespace tul
