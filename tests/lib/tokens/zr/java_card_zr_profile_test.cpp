// The zr profile's base classes and their Java-card forms, on the simulated Java card.

#include "lib/cards/device_failure.h"
#include "lib/cards/token/token_key.h"
#include "lib/tokens/zr/zr_profile_block_cipher.h"
#include "sim/java/vendor_applet.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::ErrorOf;
using test::SmallKey;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Type = ProfileObjectType;

// Serves as the PIN and, in several tests, simply as a message to sign.
const Blob kPin(test::kUserPin);

// Puts the zr applet on a simulated card whose chip and abilities can be chosen. It stands apart
// from the fixture so that a test can build several different cards.
struct JavaCard : test::ZrCard {
    explicit JavaCard(sim::java::Profile profile = {}, std::string_view chip = sim::java::chip::kJcop41)
        : ZrCard(Family(std::move(profile), chip)) {}

    // Static, as its result goes to the base class before this object exists. The profile is a
    // copy, so setting the historical bytes, given in hex, does not touch the caller's.
    static test::CardFamily Family(sim::java::Profile profile, std::string_view chip) {
        profile.historicalBytes = sim::Hex(chip);
        return test::JavaFamily("", profile, "full", test::InstallJavaZr);
    }
};

// Gives each TEST_F a new card of the default kind.
class JavaCardZr : public testing::Test, public JavaCard {};

// Reads the simulated card's files directly, so it checks what is stored and not what the token
// believes to be stored.
TEST_F(JavaCardZr, NumbersItsRecordsFromTheLowestFreeOne) {
    ImportKeyPair(SmallKey(), "k");
    const size_t data = WriteData("data", Blob("value"), true);
    const sim::Bytes& directory = Application().Files().Find({0x2001, 0x0001})->content;
    // Sixty hex digits are five entries of type, flag, info record and value record. The token
    // information has 0002; the pair takes 0003 to 0005, both halves sharing value 0004; the data
    // take 0006 and 0007; the fifth entry is free.
    EXPECT_EQ(sim::ToHex(directory).substr(0, 60), "060000020000010100030004020000050004040100060007000000000000");
    // An info record has room to grow, a value record is as long as its value, and a container has none.
    EXPECT_EQ(Application().Files().Find({0x2001, 0x0006})->content.size(),
              token->ReadDataInfo(data).Export().size() + 192);
    EXPECT_EQ(Application().Files().Find({0x2001, 0x0007})->content.size(), 5u);
    // Info record 0008 is the next free number, and the 0000 after it stands for no value record.
    EXPECT_EQ(token->GetDirectoryEntry(token->WriteContainer({})).Export(), hex2blob("050000080000"));
    WriteData("empty", {});
    // Records 0009 and 000A go to the empty data. Even an empty value gets a record, 192 bytes
    // long.
    EXPECT_EQ(Application().Files().Find({0x2001, 0x000A})->content.size(), 192u);
    // The directory has entries 0 to 79, so 80 is the first index outside.
    EXPECT_THROW(token->GetDirectoryEntry(80), OutOfRangeException);
}

TEST_F(JavaCardZr, ReadsARecordAgainOnlyAfterItHasChanged) {
    const size_t index = WriteData("old", Blob("value"));
    DataInfoRecord info = token->ReadDataInfo(index);
    // The record has been read once by now, so the next reading must do without the card, and so
    // must asking for no record.
    card.ForgetCommands();
    token->ReadDataInfo(index);
    EXPECT_THAT(token->ReadRecord(kNoRecord), IsEmpty());
    EXPECT_THAT(card.Commands(), IsEmpty());

    info.label = "new";
    // The update must also replace or drop what the token remembers, or the next reading would
    // still give the old label.
    token->UpdateDataInfo(index, info);
    EXPECT_EQ(token->ReadDataInfo(index).label, "new");
}

TEST_F(JavaCardZr, KeepsARecordThatIsTooSmallForItsUpdate) {
    Fill();
    const auto before = Inventory();
    PrivateKeyInfoRecord info = token->ReadPrivateKeyInfo(1);
    // An info record has 192 bytes to grow into, so 300 more characters do not fit and a larger
    // record would be needed.
    info.label.assign(300, 'L');
    EXPECT_EQ(ErrorOf([&] { token->UpdatePrivateKeyInfo(1, info); }), "not enough memory.");
    EXPECT_EQ(ErrorOf([&] { token->UpdateCertificate(First(Type::Certificate), Blob(2000)); }), "not enough memory.");
    // Opening the token again makes the comparison rest on the card and not on remembered records.
    Reopen();
    EXPECT_EQ(Inventory(), before);
}

TEST_F(JavaCardZr, MarksTheRecordsOfAFailedWriteUntilTheyAreDeleted) {
    // 500 bytes hold the info record but not the value of 1000, so the write fails between the
    // two.
    Application().Files().SetFreeMemory(500);
    try {
        WriteData("large", Blob(1000));
        FAIL();
    } catch (const SmartcardException& error) {
        EXPECT_STREQ(error.what(), "error during write info or data.");
        EXPECT_EQ(error.code(), sw::NotEnoughMemory);
    }
    // Type 80 marks the entry, which goes on naming records 0003 and 0004.
    EXPECT_EQ(Reopen().GetDirectoryEntry(1).Export(), hex2blob("800000030004"));
    // The marked entry still holds its two numbers, so the next info record is 5 and not 3.
    EXPECT_EQ(token->GetDirectoryEntry(WriteData("small", Blob("v"))).infoRecord, 5);
    token->DeleteAll();
    // All the memory is back, including what the failed write had taken.
    EXPECT_EQ(Application().Files().FreeMemory(), 500u);
}

TEST_F(JavaCardZr, FinishesAnInterruptedDeletion) {
    const size_t index = ImportKeyPair(SmallKey(), "k");
    // The card carries out the command and is pulled before the deletion can go on.
    card.InjectOn("80a0", sim::fault::PullAfterwards());
    EXPECT_THROW(token->DeleteObj(index), SmartcardException);
    // The entry is still there, so the deletion can be asked for again by the same index. That
    // second call has to cope with what the first had already removed.
    EXPECT_EQ(Reopen().GetDirectoryEntry(index).type, Type::PrivateKey);
    token->DeleteObj(index);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
}

TEST_F(JavaCardZr, ListsNoKeyWithoutItsRecordWhenTheCardIsPulled) {
    // The pull follows the first file's creation. As the records are made before the directory
    // names them, no entry points to a missing one.
    card.InjectOn("00e0", sim::fault::PullAfterwards());
    EXPECT_THROW(ImportKeyPair(SmallKey(), "k"), SmartcardException);
    EXPECT_THAT(Reopen().FindEntries(Type::PrivateKey), IsEmpty());

    // The record that was left behind makes way.
    test::ExpectSignsAndDecrypts(KeyAt(ImportKeyPair(SmallKey(), "k")), SmallKey());
}

TEST_F(JavaCardZr, LoadsTheOtherKeysPastADamagedEntry) {
    token->SelectRecordFile();
    // The entry names info record 0777, which does not exist. Loading must pass over it and still
    // reach the key behind it.
    token->SetDirectoryEntry(1, {Type::PrivateKey, 1, 0x0777, 0x0078});
    const size_t index = ImportKeyPair(SmallKey(), "k");
    ASSERT_EQ(Reopen().GetTokenKeyCount(), 1u);
    EXPECT_EQ(KeyAt(index).GetBlobParam(KeyParam::Identifier), Blob("k"));
}

// Each PIN has its own mark for a change that is due, and the user PIN's has to be kept on the
// card to survive the token being opened again.
TEST_F(JavaCardZr, TellsItsNameAndTracksPinChanges) {
    EXPECT_EQ(token->GetProfileName(), "Demo card");
    EXPECT_EQ(token->GetUserPinLengths(), (SizeRange{4, 10}));
    EXPECT_EQ(token->GetSOPinLengths(), (SizeRange{6, 10}));
    EXPECT_TRUE(token->MustChangeUserPin());
    token->SetUserPinChanged();
    EXPECT_FALSE(Reopen().MustChangeUserPin());
    EXPECT_TRUE(token->MustChangeSOPin());
    // An empty PIN beside another is of the wrong length, not a PIN for the reader's PIN pad.
    EXPECT_EQ(ErrorOf<PinLenRangeException>([&] { token->ChangeUserPin({}, Blob("87654321")); }), "wrong PIN length");

    // With empty token information there is no date to bring up to date, and the profile's name
    // and serial number fall back to those of the card's operating system.
    token->UpdateTokenInfo({});
    token->SetUserPinChanged();
    EXPECT_THAT(Reopen().ReadTokenInfo().userPinChangeDate, IsEmpty());
    EXPECT_EQ(token->GetProfileName(), token->GetCardOS().GetName() + " corporate profile");
    EXPECT_EQ(token->GetSerialNumber(), token->GetCardOS().GetSerialNumber());
}

TEST_F(JavaCardZr, GeneratesThroughANewKeyThatPresentsItsPin) {
    // Drops the login, so the generation can succeed only with the PIN that the key itself is
    // given below.
    token->ResetSecurityState();
    const auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign);
    key->SetParam(KeyParam::Hash, "SHA256");
    key->SetParam(KeyParam::Pin, kPin);
    key->Generate(nullptr);
    EXPECT_EQ(ErrorOf([&] { key->Generate(nullptr); }), "key exists already.");

    // After a reset the card has neither the applet selected nor the PIN verified.
    reader.ResetByAnotherHandle();
    const Blob signature = Algorithm(*key, AlgorithmMode::Sign).Process(kPin);
    // The public half is read from the card's first listed key, which shows that both halves
    // belong together.
    EXPECT_TRUE(test::PublicHalfOf(token->GetTokenKey(0)).Verifies("SHA256", kPin, signature));
    // The use is read back through a token opened anew, so it must have been stored on the card.
    EXPECT_EQ(Reopen().GetTokenKey(0).GetParam(KeyParam::Usage), key_usage::Sign);

    // A pair asked for no use in particular serves both; its new UUID is its label and its identifier, and its
    // public half takes the padding that its private half was given.
    const auto both = token->NewKey(KeyKind::Private);
    both->SetParam(KeyParam::KeySize, 512);
    both->SetParam(KeyParam::Pin, kPin);
    both->SetParam(KeyParam::Padding, "X509");
    both->Generate(nullptr);
    EXPECT_EQ(both->GetParam(KeyParam::Usage), key_usage::Sign | key_usage::Decrypt);
    const PrivateKeyInfoRecord record = token->ReadPrivateKeyInfo(both->GetParam(KeyParam::DirectoryIndex));
    // A UUID in text form has 32 hex digits and 4 hyphens.
    EXPECT_EQ(record.label.size(), 36u);
    EXPECT_EQ(record.id, Blob(record.label));
    EXPECT_EQ(dynamic_cast<TokenKey&>(*both).GetPublicKey()->GetTextParam(KeyParam::Padding), "X509");
}

TEST_F(JavaCardZr, GivesTheKeyOfItsCertificateWhenTheCardKeepsBackThePublicKey) {
    const size_t index = ImportKeyPair(SmallKey(), "k");
    token->WriteCertificate(test::KeyNamed<CertificateInfoRecord>("k"), SmallKey().Certificate("k"));
    // The answer 6a82 is repeated up to ten times, so that trying again does not bring the public
    // key after all. It is in place before the token loads its keys.
    card.InjectOn("80a2", sim::fault::Status(0x6a82), 10);
    Reopen();
    // Key and certificate were both stored under the name k, which is how the certificate is
    // found.
    const IKey* publicKey = dynamic_cast<TokenKey&>(KeyAt(index)).GetPublicKey();
    ASSERT_NE(publicKey, nullptr);
    EXPECT_EQ(blob2hex(publicKey->GetBlobParam(KeyParam::Modulus)), blob2hex(SmallKey().SignedNumber("n")));
}

TEST_F(JavaCardZr, TellsAFailureOfTheCardWhereItReadsThePublicKey) {
    const size_t index = ImportKeyPair(SmallKey(), "k");
    // The certificate's key would stand in for a public key that the card had refused.
    token->WriteCertificate(test::KeyNamed<CertificateInfoRecord>("k"), SmallKey().Certificate("k"));
    // The pull comes last: the card stays gone.
    for (const test::NamedFault& failure : test::CardFaults()) {
        SCOPED_TRACE(failure.name);
        // A public key that was read in an earlier round would be remembered; opening the token
        // again makes this round read it from the card. It also ends the life of the earlier key
        // reference.
        Reopen();
        const auto& key = dynamic_cast<TokenKey&>(KeyAt(index));
        // Set only now, so that the fault strikes the reading of the public key and not the
        // loading of the token.
        card.InjectOn("80a2", failure.fault, 10);
        try {
            key.GetPublicKey();
            ADD_FAILURE() << "no failure told";
        } catch (const Exception& error) {
            EXPECT_TRUE(IsDeviceFailure(error)) << error.what();
        }
        // Repeats that were not used up would otherwise strike in the next round.
        card.ClearFaults();
    }
}

// The same for an EC key, which has no certificate: a point that the card does not give is none.
TEST_F(JavaCardZr, TellsAFailureOfTheCardWhereItReadsTheECPoint) {
    const auto generated = token->NewKey(KeyKind::PrivateEC);
    generated->SetParam(KeyParam::KeySize, 160);
    generated->Generate(nullptr);
    const auto index = static_cast<size_t>(generated->GetParam(KeyParam::DirectoryIndex));
    for (const test::NamedFault& failure : test::CardFaults()) {
        SCOPED_TRACE(failure.name);
        Reopen();
        const auto& key = dynamic_cast<TokenKey&>(KeyAt(index));
        card.InjectOn("80a2", failure.fault, 10);
        EXPECT_EQ(test::DeviceFailureOf([&] { key.GetPublicKey(); }), "device failure");
        card.ClearFaults();
    }
    Reopen();
    // Here the card does answer, and says that there is nothing to be found. That is not a device
    // failure, so the result is a null pointer and no exception.
    card.InjectOn("80a2", sim::fault::Status(0x6a82), 10);
    EXPECT_EQ(dynamic_cast<TokenKey&>(KeyAt(index)).GetPublicKey(), nullptr);
}

TEST_F(JavaCardZr, FindsAKeysContainerAndKeepsOneDefault) {
    // Each pair takes two entries, the private key's first, so the indices are 1 and 3.
    const size_t keys[] = {GenerateKeyPair("a", 512), GenerateKeyPair("b", 512)};
    EXPECT_EQ(ErrorOf([&] { KeyAt(keys[0]).GetBlobParam(KeyParam::ContainerName); }), "no container found.");
    for (const size_t key : keys) {
        ContainerInfoRecord container;
        container.name = "of " + std::to_string(key);
        container.keyIndex = key;
        // Each call must take the mark from the container that had it before; after the loop only
        // the one of key 3 is the default.
        token->SetDefaultContainer(token->WriteContainer(container));
    }
    Reopen();
    EXPECT_EQ(KeyAt(keys[1]).GetTextParam(KeyParam::ContainerName), "of 3");
    EXPECT_EQ(KeyAt(keys[0]).GetParam(KeyParam::IsDefaultContainer), 0);
    EXPECT_EQ(KeyAt(keys[1]).GetParam(KeyParam::IsDefaultContainer), 1);
    const auto copy = KeyAt(keys[1]).Clone();
    // The index is where the key lies on the card; setting it is ignored, on a clone too.
    copy->SetParam(KeyParam::DirectoryIndex, 7);
    EXPECT_EQ(copy->GetParam(KeyParam::DirectoryIndex), static_cast<int32_t>(keys[1]));
    // The first call may still read records. The second finds everything remembered and the mark
    // already set, so it must neither read nor write.
    token->SetDefaultContainer(token->FindContainers(keys[1]).at(0));
    card.ForgetCommands();
    token->SetDefaultContainer(token->FindContainers(keys[1]).at(0));
    EXPECT_THAT(card.Commands(), IsEmpty());

    // The first container of a key names it, and any default one among them makes it the default key.
    ContainerInfoRecord second;
    second.name = "also of 1";
    second.keyIndex = keys[0];
    // The mark is written straight into the record, past SetDefaultContainer, so two containers
    // carry it from here on.
    second.isDefault = 1;
    token->WriteContainer(second);
    EXPECT_EQ(KeyAt(keys[0]).GetTextParam(KeyParam::ContainerName), "of 1");
    EXPECT_EQ(KeyAt(keys[0]).GetParam(KeyParam::IsDefaultContainer), 1);
}

// The applet takes either tag as the key's number, so only the commands show which one goes with which use.
TEST_F(JavaCardZr, ChoosesASigningKeyApartFromADecipheringOneAndNamesARefusal) {
    const size_t index = ImportKeyPair(SmallKey(), "k");
    // The low byte of the value record's number is what the card calls the key by.
    const std::string number = blob2hex(Blob{static_cast<uint8_t>(token->GetDirectoryEntry(index).valueRecord)});
    card.ForgetCommands();
    test::ExpectSignsAndDecrypts(KeyAt(index), SmallKey());
    std::vector<std::string> choices;
    for (const std::string& command : card.Commands()) {
        if (command.starts_with("0022")) choices.push_back(command);
    }
    // Signing sets template b6 with tag 84, deciphering template b8 with tag 83, and each names
    // the same key once.
    EXPECT_THAT(choices, ElementsAre("0022f1b6038401" + number, "0022f1b8038301" + number));

    // The first refusal only makes the key present its PIN and try once more.
    const auto key = KeyAt(index).Clone();
    key->SetParam(KeyParam::Pin, kPin);
    // Two refusals cover the first try and the one after the PIN; a single one would be overcome
    // and nothing would be raised.
    card.InjectOn("0022", sim::fault::Status(0x6a88), 2);
    EXPECT_EQ(test::CardErrorOf([&] { Algorithm(*key, AlgorithmMode::Sign).Process(kPin); }),
              "MSE failure (Mode RESTORE), JavaCardzrProfileKey::ManageSecurityEnvironment, 6a88");
}

TEST_F(JavaCardZr, SignsWithECKeysOnTheCurvesOfTheApplet) {
    ASSERT_TRUE(token->GetCardFlag());
    const auto key = token->NewKey(KeyKind::PrivateEC);
    key->SetParam(KeyParam::KeySize, 160);
    key->Generate(nullptr);
    const auto entry = static_cast<size_t>(key->GetParam(KeyParam::DirectoryIndex));
    EXPECT_EQ(token->ReadPublicKeyInfo(token->GetPublicKeyRecNr(entry)).keyType, CKK_EC);

    auto& listed = dynamic_cast<TokenKey&>(Reopen().GetTokenKey(0));
    EXPECT_EQ(listed.GetPublicKey()->GetTextParam(KeyParam::Curve), "SECGp160r1");
    // The order of SECGp160r1 has 161 bits, one more than its prime, and the key size goes by the
    // order.
    EXPECT_EQ(listed.GetParam(KeyParam::KeySize), 161);
    const Blob hash = Algorithm("SHA1").Process(kPin);
    // The card's key signs a finished hash, while the check with the public half takes the message
    // and hashes it itself.
    const Blob signature = Algorithm(listed, AlgorithmMode::Sign).Process(hash);
    EXPECT_TRUE(test::PublicHalfOf(listed).Verifies("SHA1", kPin, signature));

    Key other("ECDSA");
    other.SetParam(KeyParam::Curve, "ANSIp256r1");
    PublicKeyInfoRecord info;
    info.attributes.SetAttribute(CKA_EC_PARAMS, other.GetBlobParam(KeyParam::CurveParameters));
    // The info describes a curve of 256 bits while 192 are asked for, and the two have to agree.
    EXPECT_EQ(ErrorOf([&] { token->GenerateECKeyPair({}, info, 192); }), "bad key size");

    // The length of the card's point names the curve.
    for (const int32_t bits : {112, 128}) {
        const auto smaller = token->NewKey(KeyKind::PrivateEC);
        smaller->SetParam(KeyParam::KeySize, bits);
        smaller->Generate(nullptr);
    }
    Reopen();
    std::vector<std::pair<std::string, int32_t>> curves;
    for (size_t key = 0; key < token->GetTokenKeyCount(); ++key) {
        auto& onCard = dynamic_cast<TokenKey&>(token->GetTokenKey(key));
        EXPECT_EQ(onCard.GetParam(KeyParam::EncodedLength), onCard.GetParam(KeyParam::KeySize));
        // Coordinates on the three curves take 14, 16 and 20 bytes, so no two of the points are
        // equally long.
        curves.emplace_back(onCard.GetPublicKey()->GetTextParam(KeyParam::Curve), onCard.GetParam(KeyParam::KeySize));
    }
    EXPECT_THAT(curves, testing::UnorderedElementsAre(std::pair{"SECGp160r1", 161}, std::pair{"SECGp112r1", 112},
                                                      std::pair{"SECGp128r1", 128}));
}

TEST(JavaCardZrVariants, OfferECKeysOnlyWhileTheCardHasThem) {
    EXPECT_FALSE(JavaCard({}, sim::java::chip::kTarn).token->GetCardFlag());
    EXPECT_FALSE(JavaCard({}, "0073c84000009000").token->GetCardFlag());  // type 89
    // The chip is one that normally has EC keys, so only the refused generation can show that this
    // card lacks them.
    JavaCard without({.hasEllipticCurves = false});
    EXPECT_EQ(ErrorOf([&] { without.token->GenerateECKeyPair({}, {}, 192); }), "Generate key pair failed");
    // The failure is remembered: the flag changes after the first refusal, and no entry is left
    // behind.
    EXPECT_FALSE(without.token->GetCardFlag());
    EXPECT_THAT(without.token->FindEntries(Type::PrivateKey), IsEmpty());
}

TEST(JavaCardZrVariants, TakeTripleDESKeysOfThreePartsOnlyOnGemaltoCards) {
    JavaCard gemalto(sim::java::Profile::Gemalto(), sim::java::chip::kGemalto);
    gemalto.token->VerifyUserPin(kPin);
    // 24 bytes are three different key parts of eight; on the other card below the same import
    // fails for its size.
    EXPECT_EQ(ErrorOf([&] { gemalto.ImportSecretKey("TripleDES", Blob(24), "three parts"); }), "no error");
    JavaCard other;
    other.token->VerifyUserPin(kPin);
    EXPECT_EQ(ErrorOf([&] { other.ImportSecretKey("TripleDES", Blob(24), "three parts"); }), "key size not supported");
}

// The reading lists a secret key without the description that the card does not give; one that fails to give it is
// told, for it names the key's cipher.
TEST_F(JavaCardZr, TellsACardThatFailsToGiveTheDescriptionOfASecretKey) {
    token->VerifyUserPin(kPin);
    const size_t index = ImportSecretKey("DES", Blob(8), "des");
    // The full select command of the key's info record, so that the faults leave the other files
    // alone.
    const std::string selectInfo = "00a4020002" + blob2hex(short2blob(token->GetDirectoryEntry(index).infoRecord));
    for (const test::NamedFault& failure : test::CardFaults()) {
        card.InjectOn(selectInfo, failure.fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { Reopen(); }), "device failure") << failure.name;
        card.ClearFaults();
    }
    // A missing file is an answer of the card and no failure, so the key is still listed, only
    // without its description.
    card.InjectOn(selectInfo, sim::fault::Status(sw::FileNotFound));
    Reopen();
    EXPECT_EQ(token->GetTokenKeyCount(), 1u);
}

TEST_F(JavaCardZr, StoresASecretKeyOnceAndOnlyWithItsDescription) {
    const auto key = token->NewKey(KeyKind::Secret);
    // Without a description the key can neither be generated nor take a value, since only the
    // description names the cipher.
    EXPECT_EQ(ErrorOf([&] { key->Generate(nullptr); }), "invalid id");
    EXPECT_EQ(ErrorOf([&] { key->SetParam(KeyParam::RawKey, Blob(8)); }), "no key info");
    EXPECT_EQ(ErrorOf([&] { ImportSecretKey("TripleDES", Blob(24), ""); }), "key size not supported");

    BlockCipherKeyInfoRecord info;
    info.cipherName = "DES";
    token->ResetSecurityState();
    // The description has to be set before the key is generated; afterwards it is fixed.
    key->SetParam(KeyParam::KeyInfo, info.Export());
    key->SetParam(KeyParam::Pin, kPin);
    key->Generate(nullptr);
    // Once the key is on the card, its value must not be replaced by any of three ways: generating
    // again, setting the parameter, or going to the block cipher itself.
    EXPECT_EQ(test::CardErrorOf([&] { key->Generate(nullptr); }),
              "key exists already, zrProfileBlockCipherKey::Generate, 0");
    EXPECT_EQ(test::CardErrorOf([&] { key->SetParam(KeyParam::RawKey, Blob(8)); }),
              "key exists already, zrProfileBlockCipherKey::SetRawKey, 0");
    EXPECT_EQ(ErrorOf<InvalidKeyException>(
                  [&] { dynamic_cast<zrProfileBlockCipherKey&>(*key).GetBlockCipher().SetRawKey(Blob(8)); }),
              "key exists");
    EXPECT_EQ(ErrorOf([&] { key->SetParam(KeyParam::KeyInfo, Blob()); }), "key info cannot be changed");
    EXPECT_EQ(ErrorOf<NoSuchAlgorithmException>([&] { key->CreateAlgorithm(AlgorithmMode::Sign); }), "wrong mode");

    EXPECT_EQ(key->GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::Secret));
    // The usage of a secret key is reported as the number of its kind.
    EXPECT_EQ(key->GetParam(KeyParam::Usage), static_cast<int32_t>(KeyKind::Secret));

    // The key presents its PIN before each use.
    token->ResetSecurityState();
    card.ForgetCommands();
    Algorithm(*key, AlgorithmMode::Encrypt).Process(Blob(8));
    // Instruction 20 is VERIFY, and class 04 marks it as a command of the secure channel.
    EXPECT_THAT(card.Commands(), Contains(testing::StartsWith("0420")));
    // Seven bytes cannot hold a block of eight, so the short answer must raise an error and not
    // pass as a result.
    card.InjectOn("802a", sim::fault::Cut(7));
    EXPECT_THROW(Algorithm(*key, AlgorithmMode::Encrypt).Process(Blob(8)), SmartcardException);
}

TEST_F(JavaCardZr, HidesPinsAndPrimesInTheSecureChannel) {
    ImportKeyPair(SmallKey(), "k");
    card.ForgetCommands();
    Reopen();
    // Imports the pair a second time, after the commands were forgotten, so that the list covers
    // both opening the token and sending the primes.
    ImportKeyPair(SmallKey(), "k");
    for (const Blob& secret : {kPin, SmallKey().Number("rsa-factor1")}) {
        EXPECT_THAT(card.Commands(), Not(Contains(testing::HasSubstr(blob2hex(secret)))));
    }
}

TEST_F(JavaCardZr, AcceptsThePinAfterAnotherProgramHasTakenTheSecureChannel) {
    // Another token object logs in on the same card and opens a secure channel of its own, which
    // ends the one that this token had.
    test::OpenToken<zrProfile>()->VerifyUserPin(kPin);
    card.ForgetCommands();
    token->VerifyUserPin(kPin);
    // The PIN must go through a new channel; falling back to a plain command would show its digits
    // here.
    EXPECT_THAT(card.Commands(), Not(Contains(testing::HasSubstr(blob2hex(kPin)))));
}

TEST_F(JavaCardZr, PresentsAValueThatIsNoPinAsATemplate) {
    static_cast<sim::java::VendorApplet&>(Application()).EnrolTemplate(sim::Bytes(450, 0x42));
    // Three characters are fewer than the four that a user PIN needs, so the value is tried as a
    // template.
    EXPECT_EQ(test::CardErrorOf<InvalidPinException>([&] { token->VerifyUserPin(Blob("123")); }),
              "wrong template entered, , 6300");
    // A wrong template does not use up a try of the PIN.
    EXPECT_EQ(token->GetUserPinRetries(), 3);
    // A card that fails the verification, or has gone, has not judged the template.
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        card.InjectOn("809c", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] {
                      // The inner catch tells the two outcomes apart: a wrong template would tell
                      // the user to try another, though the card never judged this one.
                      try {
                          token->VerifyUserPin(Blob("123"));
                      } catch (const InvalidPinException&) {
                          ADD_FAILURE() << "taken for a wrong template";
                      }
                  }),
                  "device failure");
        // The fault may have left the reader without a card, so it is put back before the next
        // round.
        reader.Reinsert();
        Reopen();
    }

    card.ForgetCommands();
    token->VerifyUserPin(Blob(450, 0x42));
    std::vector<std::string> headers;
    for (const std::string& command : card.Commands()) headers.push_back(command.substr(0, 10));
    // The 450 bytes go out as 200, 200 and 50, in hex c8, c8 and 32. The last command has no data,
    // so its header is only four bytes long.
    EXPECT_THAT(headers, ElementsAre("809c0001c8", "809c0001c8", "809c000132", "809c0001"));

    // An empty value is no template: it is for the reader's PIN pad.
    card.ForgetCommands();
    EXPECT_THROW(token->VerifyUserPin({}), Exception);
    EXPECT_THAT(card.Commands(), Not(Contains(testing::StartsWith("809c"))));
    // The login by template from before still holds: it gives the right to write, and the failed
    // call with an empty value has not taken it away.
    WriteData("needs the login", {});
}

TEST_F(JavaCardZr, ForgetsThePinsWithTheResetThatHasNoLe) {
    card.ForgetCommands();
    token->ResetSecurityState();
    // Four bytes are the bare header, with neither data nor an expected length after it.
    EXPECT_THAT(card.Commands(), ElementsAre("80a30000"));
    EXPECT_THROW(WriteData("needs the login", {}), SmartcardException);
}

TEST_F(JavaCardZr, SelectsItsAppletAgainForAPin) {
    // The reset comes from outside this token, which finds out only when its next command is
    // refused.
    reader.ResetByAnotherHandle();
    card.ForgetCommands();
    token->VerifyUserPin(kPin);
    // The card manager refuses the MF; the applet's MF is selected, and the PIN's own, and the PIN goes through a new
    // secure channel.
    const std::vector<std::string> commands = card.Commands();
    // The comparison below takes the first four commands, so there must be that many.
    ASSERT_GE(commands.size(), 4u);
    EXPECT_THAT(std::vector(commands.begin(), commands.begin() + 4),
                ElementsAre("00a4000c023f00", "00a4040008d276000098000000", "00a4000c023f00", "00a4000c023f00"));
    EXPECT_THAT(commands, Not(Contains(testing::HasSubstr(blob2hex(kPin)))));
    // The write succeeds only if the PIN was accepted by the applet that is selected now.
    WriteData("needs the login", {});
}

}  // namespace
}  // namespace tul
