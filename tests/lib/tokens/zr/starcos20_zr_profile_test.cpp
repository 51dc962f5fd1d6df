// The zr profile on StarCOS SPK 2.x, on a simulated card that our installer has personalised.

#include "lib/tokens/zr/starcos/starcos20_zr_profile.h"
#include "lib/cards/status_words.h"
#include "lib/os/starcos/starcos20.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;
using test::StarcosRig;
using Type = ProfileObjectType;

constexpr auto kUserPin = "1234";
constexpr auto kSoPin = "12345678";

// Each test starts from a blank simulated card that the constructor installs and opens. The tests
// change it through the token, then call Reopen to check what the card itself has kept, as opposed
// to what the token object remembers.
class StarCOS20zr : public testing::Test {
protected:
    StarCOS20zr() {
        // The last argument is the user PIN's number of tries. Installation runs on a card system
        // object of its own, so there is no token until Reopen looks for one.
        rig.Reconnect<StarCOS20>()->Install_zrProfile(Blob("SER-2"), Blob("card"), Blob(kSoPin), Blob(kUserPin), "", 4);
        Reopen();
    }

    /// The token that the library's tables find on the card after a reset.
    StarCOS20zrProfile& Reopen() {
        // The token goes first because it came from a slot of the reader system that is replaced
        // below. The card reset also drops any verified PIN, so a test that needs the user must
        // verify again, and must fetch its keys anew from the new token.
        token.reset();
        rig.card.Reset();
        rig.system = test::ListReaders();
        token =
            test::Downcast<StarCOS20zrProfile>(rig.system->FindSlotByName(test::SimulatedReader::kName)->CreateToken());
        return *token;
    }

    // Returns the directory index of the private key's entry. The public half has an entry of its
    // own, which GetPublicKeyRecNr finds from this index.
    size_t Generate(const std::string& label) {
        return token->GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>(label),
                                         test::KeyNamed<PublicKeyInfoRecord>(label), 1024);
    }

    // Takes the key apart into its two primes and both exponents; the modulus is not passed. As
    // with Generate, the result is the index of the private key's entry.
    size_t Import(const test::OpenSslKey& key, const std::string& label) {
        return token->ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>(label),
                                          test::KeyNamed<PublicKeyInfoRecord>(label), key.Number("rsa-factor1"),
                                          key.Number("rsa-factor2"), key.Number("d"), key.Number("e"));
    }

    // Translates a directory index into the token's own numbering of keys, which counts keys only.
    // The loop has no bound of its own, so the index must be that of an entry that gives a key.
    IKey& KeyAt(size_t index) {
        for (size_t i = 0;; ++i) {
            IKey& key = token->GetTokenKey(i);
            if (key.GetParam(KeyParam::DirectoryIndex) == static_cast<int32_t>(index)) return key;
        }
    }

    // Declared before the token so that it is destroyed after it: members go in reverse order, and
    // the token still works on the rig's reader and card.
    StarcosRig rig{"starcos2-blank"};
    std::unique_ptr<StarCOS20zrProfile> token;
};

TEST_F(StarCOS20zr, OpensWithTheInstallersPinsAndLabel) {
    EXPECT_EQ(token->GetProfileName(), "StarCOS 2.3 corporate profile");
    EXPECT_EQ(token->GetUserPinRetries(), 4);
    // One wrong PIN takes the count from 4 to 3. The card keeps the count, so it is still 3 after
    // the reset, and the right PIN brings it back to 4.
    EXPECT_THROW(token->VerifyUserPin(Blob("4321")), Exception);
    EXPECT_EQ(Reopen().GetUserPinRetries(), 3);
    token->VerifyUserPin(Blob(kUserPin));
    EXPECT_EQ(token->GetUserPinRetries(), 4);
    token->VerifySOPin(Blob(kSoPin));
    EXPECT_EQ(token->GetSOPinRetries(), 3);

    // A PIN of zeros could not be typed again.
    EXPECT_EQ(ErrorOf([&] { token->GetUserPin().ChangePin(Blob(kUserPin), {}); }), "no PIN set");
    EXPECT_EQ(ErrorOf([&] { token->GetUserPin().SetPINValue(token->GetSOPin(), Blob(kSoPin), {}); }), "no PIN set");
    // Refused before the authenticating PIN is tried: a wrong one keeps every try.
    EXPECT_EQ(ErrorOf([&] { token->GetUserPin().SetPINValue(token->GetSOPin(), Blob("87654321"), {}); }), "no PIN set");
    EXPECT_EQ(token->GetSOPinRetries(), 3);
    // Emptying the log here lets the check after the loop show that an empty old or new PIN is
    // refused before anything is sent. The 0 that ends the error text fits that: there is no
    // status word from the card.
    rig.card.ForgetCommands();
    for (const auto& [oldPin, newPin] : {std::pair(Blob(kUserPin), Blob()), std::pair(Blob(), Blob("5678"))}) {
        EXPECT_EQ(CardErrorOf([&] { token->GetUserPin().ChangePin(oldPin, newPin); }),
                  "no PIN set, SCardPIN::CheckPinLength, 0");
    }
    EXPECT_TRUE(rig.card.Commands().empty());
    // The user PIN is replaced in both ways, first with the old PIN and then on the authority of
    // the SO PIN. Reopening in between makes the card, not the token, judge the new value.
    token->GetUserPin().ChangePin(Blob(kUserPin), Blob("5678"));
    Reopen().VerifyUserPin(Blob("5678"));
    token->GetUserPin().SetPINValue(token->GetSOPin(), Blob(kSoPin), Blob("2468"));
    Reopen().VerifyUserPin(Blob("2468"));
}

TEST_F(StarCOS20zr, GeneratesAndImportsKeysThatSignAsThemselvesAfterReopening) {
    token->VerifyUserPin(Blob(kUserPin));
    // The card takes a public exponent of up to four bytes.
    const test::OpenSslKey peer = test::OpenSslKey::Rsa(1024, 0x01000001);
    const size_t generated = Generate("generated");
    const size_t imported = Import(peer, "imported");
    const size_t data = token->WriteData(test::DataNamed("closed", true), Blob(300, 0x42));
    // Key numbers are handed out upwards from the first one, so the generated key has 0x84 and the
    // imported one 0x85.
    EXPECT_EQ(token->GetDirectoryEntry(generated).valueRecord, StarCOS20zrProfile::kFirstKeyNumber);
    EXPECT_EQ(token->GetDirectoryEntry(imported).valueRecord, StarCOS20zrProfile::kFirstKeyNumber + 1);

    Reopen().VerifyUserPin(Blob(kUserPin));
    EXPECT_EQ(token->FindEntries(Type::PrivateKey), (std::vector<size_t>{generated, imported}));
    EXPECT_EQ(token->FindEntries(Type::PublicKey).size(), 2u);
    EXPECT_EQ(token->ReadPrivateKeyInfo(imported).label, "imported");
    EXPECT_EQ(token->ReadData(data), Blob(300, 0x42));
    // A generated key has no copy outside the card, so it is checked against the public half read
    // from there. The imported key is checked against the pair it came from, which would also
    // expose two mixed-up key numbers.
    test::ExpectSignsAndDecrypts(KeyAt(generated), test::PublicHalfOf(KeyAt(generated)));
    test::ExpectSignsAndDecrypts(KeyAt(imported), peer);
    EXPECT_EQ(test::PublicHalfOf(KeyAt(imported)).PublicKeyInfo(), peer.PublicKeyInfo());

    // An entry whose record another program wrote for a key of another kind is listed, but gives no key.
    PrivateKeyInfoRecord info = token->ReadPrivateKeyInfo(imported);
    // Only the info record changes; the key in the card remains the RSA key. The directory
    // therefore still lists two private keys while the token offers one.
    info.keyType = CKK_EC;
    token->UpdatePrivateKeyInfo(imported, info);
    Reopen();
    EXPECT_EQ(token->FindEntries(Type::PrivateKey).size(), 2u);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_EQ(token->GetTokenKey(0).GetParam(KeyParam::DirectoryIndex), static_cast<int32_t>(generated));
}

TEST_F(StarCOS20zr, NumbersEachKindOfFileFromWhereItsRangeBegins) {
    token->VerifyUserPin(Blob(kUserPin));
    // The installer's token information is in EF 0002. Info records follow it, values of public objects start at 0100,
    // of private ones at 1000, and key numbers at 84.
    ASSERT_EQ(token->GetDirectoryEntry(0).infoRecord, 0x0002);
    // Gives an entry's info and value file numbers, widened to int so that they compare with pairs
    // of plain literals.
    const auto files = [&](size_t index) {
        const ProfileDirectoryEntry entry = token->GetDirectoryEntry(index);
        return std::pair<int, int>{entry.infoRecord, entry.valueRecord};
    };
    const size_t open = token->WriteData(test::DataNamed("open"), Blob(40, 0x01));
    EXPECT_EQ(files(open), (std::pair{0x0003, 0x0100}));
    EXPECT_EQ(files(token->WriteData(test::DataNamed("closed", true), Blob(40, 0x02))), (std::pair{0x0004, 0x1000}));
    // Both halves of a pair share the key number 0x84 as their value, but each has an info record
    // of its own, here 0005 and 0006. The info numbers run on through all kinds of objects.
    const size_t key = Generate("key");
    EXPECT_EQ(files(key), (std::pair{0x0005, 0x0084}));
    EXPECT_EQ(files(token->GetPublicKeyRecNr(key)), (std::pair{0x0006, 0x0084}));

    // An emptied EF serves a value of its own size again, and a new value of that size stays in it.
    token->DeleteObj(open);
    // Deleting the first object emptied both of its files, so the new one gets 0003 and 0100 back
    // instead of the next unused numbers.
    const size_t again = token->WriteData(test::DataNamed("again"), Blob(40, 0x03));
    EXPECT_EQ(files(again), (std::pair{0x0003, 0x0100}));
    // UpdateData returns the index of the entry it wrote, which goes straight into the lookup.
    EXPECT_EQ(files(token->UpdateData(again, Blob(40, 0x04), false)), (std::pair{0x0003, 0x0100}));
    EXPECT_EQ(token->ReadData(again), Blob(40, 0x04));

    // A public exponent longer than four bytes is refused before any command.
    const test::OpenSslKey peer = test::OpenSslKey::Rsa(1024);
    rig.card.ForgetCommands();
    // The exponent 0100000001 has five bytes, one more than the card takes.
    EXPECT_EQ(ErrorOf([&] {
                  token->ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>("long"),
                                             test::KeyNamed<PublicKeyInfoRecord>("long"), peer.Number("rsa-factor1"),
                                             peer.Number("rsa-factor2"), peer.Number("d"), hex2blob("0100000001"));
              }),
              "public exponent size not supported");
    EXPECT_TRUE(rig.card.Commands().empty());
}

TEST_F(StarCOS20zr, ReusesTheNumberOfADeletedKeyAndRefusesASeventh) {
    token->VerifyUserPin(Blob(kUserPin));
    const size_t first = Generate("first");
    const test::OpenSslKey peer = test::OpenSslKey::Rsa(1024);
    const size_t second = Import(peer, "second");
    // Frees 0x84 while the second key stays on 0x85. The next key must fill the gap and leave its
    // neighbour's number alone.
    token->DeleteKeyPair(first);

    const size_t again = Generate("again");
    EXPECT_EQ(token->GetDirectoryEntry(again).valueRecord, StarCOS20zrProfile::kFirstKeyNumber);
    // With the second key and the one made again, these four bring the card to its six keys.
    for (int i = 0; i < 4; ++i) Generate("more");
    EXPECT_EQ(ErrorOf([&] { Generate("seventh"); }), "Maximal key number reached");
    // The count is the first refusal, before the exponent's length and the key's size.
    EXPECT_EQ(ErrorOf([&] {
                  // With a number still free, this five-byte exponent would be refused for its
                  // size, and the 2048 bits below for theirs. Getting the count's message instead
                  // shows which check runs first.
                  token->ImportRSAKeyPairCRT(test::KeyNamed<PrivateKeyInfoRecord>("long"),
                                             test::KeyNamed<PublicKeyInfoRecord>("long"), peer.Number("rsa-factor1"),
                                             peer.Number("rsa-factor2"), peer.Number("d"), hex2blob("0100000001"));
              }),
              "Maximal key number reached");
    EXPECT_EQ(ErrorOf([&] {
                  token->GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("large"),
                                            test::KeyNamed<PublicKeyInfoRecord>("large"), 2048);
              }),
              "Maximal key number reached");

    Reopen().VerifyUserPin(Blob(kUserPin));
    EXPECT_EQ(token->FindEntries(Type::PrivateKey).size(), 6u);
    EXPECT_EQ(token->ReadPrivateKeyInfo(again).label, "again");
    // The second key must have survived both the deletion beside it and the reuse of that number.
    test::ExpectSignsAndDecrypts(KeyAt(second), peer);
    test::ExpectSignsAndDecrypts(KeyAt(again), test::PublicHalfOf(KeyAt(again)));
}

TEST_F(StarCOS20zr, WritesNothingForAKeySizeThatTheCardDoesNotGenerate) {
    token->VerifyUserPin(Blob(kUserPin));
    // Leaves the PIN verification out of the log, as it is neither a selection nor a read.
    rig.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] {
                  token->GenerateRSAKeyPair(test::KeyNamed<PrivateKeyInfoRecord>("large"),
                                            test::KeyNamed<PublicKeyInfoRecord>("large"), 2048);
              }),
              "key size not supported");
    // Selections and reads only: the card could not take back a file made for the pair.
    for (const std::string& command : rig.card.Commands()) {
        // Commands are logged as hex, so characters 2 and 3 are the instruction byte: SELECT, READ
        // BINARY, READ RECORD and GET RESPONSE.
        EXPECT_THAT(command.substr(2, 2), testing::AnyOf("a4", "b0", "b2", "c0")) << command;
    }
    // The one entry that is not free is the installer's token information.
    EXPECT_EQ(Reopen().FindEntries(Type::Free).size(), zrProfile::kEntryCount - 1);
}

TEST_F(StarCOS20zr, KeepsTheNumberOfAKeyWhosePublicHalfIsStillListed) {
    token->VerifyUserPin(Blob(kUserPin));
    const size_t first = Generate("first");
    const size_t publicHalf = token->GetPublicKeyRecNr(first);
    // Deletes the private entry alone. The public one still names 0x84, and giving that number to
    // a new key would tie the old public entry to a foreign key, so the next key gets 0x85.
    token->DeleteObj(first);
    ASSERT_EQ(token->GetDirectoryEntry(publicHalf).type, Type::PublicKey);
    EXPECT_EQ(token->GetDirectoryEntry(Generate("second")).valueRecord, StarCOS20zrProfile::kFirstKeyNumber + 1);
    token->DeleteObj(publicHalf);
    // With the public entry gone too, 0x84 is free again. The lowest free number is taken, not the
    // one after the last.
    EXPECT_EQ(token->GetDirectoryEntry(Generate("third")).valueRecord, StarCOS20zrProfile::kFirstKeyNumber);
}

TEST_F(StarCOS20zr, KeepsTheEntryOfAValueThatTheCardDoesNotEmpty) {
    token->VerifyUserPin(Blob(kUserPin));
    const size_t data = token->WriteData(test::DataNamed("open"), Blob(40, 0x01));
    const uint16_t value = token->GetDirectoryEntry(data).valueRecord;
    // The SELECT of the value's EF, refused for another cause than a missing file.
    rig.card.InjectOn("00a4020002" + blob2hex(short2blob(value)), sim::fault::Status(sw::ConditionsNotSatisfied));
    // The value has to be emptied before its entry is freed. In the other order, this failure
    // would leave a filled file that no entry names.
    EXPECT_THROW(token->DeleteObj(data), SmartcardException);

    Reopen().VerifyUserPin(Blob(kUserPin));
    EXPECT_NE(token->GetDirectoryEntry(data).type, Type::Free);
    EXPECT_EQ(token->GetDirectoryEntry(data).valueRecord, value);
    // The fault is spent by now, and because the entry still names the value, the same deletion
    // can simply be run again.
    token->DeleteObj(data);
    EXPECT_EQ(Reopen().GetDirectoryEntry(data).type, Type::Free);
}

// A record's file is free where the card refuses to select it; one that it fails to select (65xx, 6Fxx), or a card
// that goes, may be another object's.
TEST_F(StarCOS20zr, TakesNoFileForARecordThatTheCardFailedToSelect) {
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        Reopen().VerifyUserPin(Blob(kUserPin));
        const size_t entries = token->FindEntries(Type::Data).size();
        // Matches the SELECT of EF 0003, the first number after the installer's token information
        // and so the first that a new info record tries.
        rig.card.InjectOn("00a40200020003", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { token->WriteData(test::DataNamed("open"), Blob(40, 0x01)); }),
                  "device failure");
        // Some of the faults take the card away, so it is put back before the directory is read
        // again for the count.
        rig.reader.Reinsert();
        EXPECT_EQ(Reopen().FindEntries(Type::Data).size(), entries);
    }
}

TEST_F(StarCOS20zr, ReusesAnEmptiedRecordOnlyWhenItIsLargeEnough) {
    token->VerifyUserPin(Blob(kUserPin));
    const size_t small = token->WriteData(test::DataNamed("small"), Blob(40, 0x01));
    const uint16_t smallValue = token->GetDirectoryEntry(small).valueRecord;
    EXPECT_GE(smallValue, 0x0100);
    token->DeleteObj(small);

    // The emptied EF holds 40 bytes. These 60 do not fit and get a new file, while the 30 further
    // down go into the old one.
    const size_t large = token->WriteData(test::DataNamed("large"), Blob(60, 0x02));
    EXPECT_NE(token->GetDirectoryEntry(large).valueRecord, smallValue);
    const size_t fits = token->WriteData(test::DataNamed("fits"), Blob(30, 0x03));
    EXPECT_EQ(token->GetDirectoryEntry(fits).valueRecord, smallValue);
    // An object for the user alone gets its value from the range at 0x1000, whatever is free among
    // the public files.
    EXPECT_GE(token->GetDirectoryEntry(token->WriteData(test::DataNamed("closed", true), Blob(10, 0x04))).valueRecord,
              0x1000);

    Reopen();
    // No PIN has been verified since the reset, as both objects are public.
    EXPECT_EQ(token->ReadData(large), Blob(60, 0x02));
    // The reused EF is still 40 bytes long, so only the 30 bytes that were written are compared.
    EXPECT_EQ(token->ReadData(fits).slice(0, 30), Blob(30, 0x03));
}

TEST_F(StarCOS20zr, MovesARecordThatOutgrowsItsFile) {
    token->VerifyUserPin(Blob(kUserPin));
    const size_t key = Generate("key");
    const size_t certificate = token->WriteCertificate(CertificateInfoRecord{}, Blob(100, 0x30));
    const ProfileDirectoryEntry before = token->GetDirectoryEntry(key);
    // An encoding as long as its EF stays in it.
    PrivateKeyInfoRecord fitting = token->ReadPrivateKeyInfo(key);
    // Reading the record gives the whole EF, so its size is the room there is for the encoding.
    const size_t room = token->ReadRecord(before.infoRecord).size();
    while (fitting.Export().size() < room) fitting.label += 'F';
    // A longer label can add more than one byte where a DER length field grows as well. The loop
    // could then step past the room, and the test would no longer check an exact fit.
    ASSERT_EQ(fitting.Export().size(), room);
    token->UpdatePrivateKeyInfo(key, fitting);
    EXPECT_EQ(token->GetDirectoryEntry(key).infoRecord, before.infoRecord);
    PrivateKeyInfoRecord relabelled = token->ReadPrivateKeyInfo(key);
    // Too long for the EF, so the info record has to move. The directory index stays the same, and
    // callers can go on using it.
    relabelled.label = std::string(300, 'L');
    token->UpdatePrivateKeyInfo(key, relabelled);
    token->UpdateCertificate(certificate, Blob(500, 0x31));

    Reopen().VerifyUserPin(Blob(kUserPin));
    const ProfileDirectoryEntry after = token->GetDirectoryEntry(key);
    EXPECT_NE(after.infoRecord, before.infoRecord);
    // The value is the key's number in the card, which a new label must not touch.
    EXPECT_EQ(after.valueRecord, before.valueRecord);
    EXPECT_EQ(token->ReadPrivateKeyInfo(key).label, std::string(300, 'L'));
    EXPECT_EQ(token->ReadCertificate(certificate).slice(0, 500), Blob(500, 0x31));
    test::ExpectSignsAndDecrypts(KeyAt(key), test::PublicHalfOf(KeyAt(key)));
}

TEST_F(StarCOS20zr, DeletesAllButTheTokenInformationAndFreesEveryKeyNumber) {
    token->VerifyUserPin(Blob(kUserPin));
    // A key pair, a data object and a container give DeleteAll several kinds of entry to remove.
    Generate("key");
    token->WriteData(test::DataNamed("note"), Blob("value"));
    token->WriteContainer({});
    token->DeleteAll();

    Reopen().VerifyUserPin(Blob(kUserPin));
    EXPECT_EQ(token->FindEntries(Type::Free).size(), zrProfile::kEntryCount - 1);
    EXPECT_EQ(token->GetProfileName(), "StarCOS 2.3 corporate profile");
    const size_t again = Generate("again");
    // The deleted pair had this number, so getting it again shows that DeleteAll released the key
    // number along with the entries.
    EXPECT_EQ(token->GetDirectoryEntry(again).valueRecord, StarCOS20zrProfile::kFirstKeyNumber);
    Reopen().VerifyUserPin(Blob(kUserPin));
    test::ExpectSignsAndDecrypts(KeyAt(again), test::PublicHalfOf(KeyAt(again)));
}

}  // namespace
}  // namespace tul
