// What the zr families do beyond the life cycle of every token: containers, entries that move, and small records.

#include "sim/java/java_card.h"
#include "sim/java/vendor_applet.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/pkcs11/token_fixture.h"

namespace {

using namespace test;
using testing::IsEmpty;
using tul::Blob;
using Type = tul::ProfileObjectType;

// The tests look at the card from two sides. `session` goes through the module, while Profile()
// reads the records on the card directly, so an expectation can tell what was written from what
// the module remembers.
class ZrModule : public TokenTest {
protected:
    ZrModule() { Open("zr"); }

    /// The card as another program sees it.
    static std::unique_ptr<tul::zrProfile> Profile() {
        // Opens the card anew on each call, so it sees what the module has written up to then. The
        // user PIN is verified at once because private entries can't be read without it; a test
        // that wants them closed calls ResetSecurityState.
        auto profile = OpenToken<tul::zrProfile>();
        profile->VerifyUserPin(Blob(kUserPin));
        return profile;
    }

    // The class is part of the search because a label alone can be ambiguous: kDemoKeyLabel
    // belongs to both a certificate and a private key.
    CK_OBJECT_HANDLE Find(CK_OBJECT_CLASS kind, std::string_view label) {
        return session->Find({{CKA_CLASS, kind}, {CKA_LABEL, label}});
    }

    CK_OBJECT_HANDLE CreateData(const char* label, const Blob& value) {
        return session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, label}, {CKA_VALUE, value}});
    }

    // The template holds the primes and the private exponent but neither modulus nor public
    // exponent. TellsKeysWithOneIdApart still expects a public key object with the right modulus,
    // so the module has to work it out from these numbers.
    CK_OBJECT_HANDLE Import(const OpenSslKey& key, const char* id, const char* label) {
        return session->Create({{CKA_CLASS, CKO_PRIVATE_KEY},
                                {CKA_TOKEN, true},
                                {CKA_ID, id},
                                {CKA_LABEL, label},
                                {CKA_PRIME_1, key.Number("rsa-factor1")},
                                {CKA_PRIME_2, key.Number("rsa-factor2")},
                                {CKA_PRIVATE_EXPONENT, key.Number("d")},
                                {CKA_EXPONENT_1, key.Number("rsa-exponent1")}});
    }

    // Returns the code instead of throwing, so that tests can expect a refusal. The two handles
    // are dropped; callers find the new pair by search or count entries through Profile(). The
    // templates are taken by value because the C interface wants pointers to non-const attributes.
    CK_RV Generate(CK_MECHANISM_TYPE type, Attributes publicKey, Attributes privateKey) {
        CK_MECHANISM mechanism{type};
        CK_OBJECT_HANDLE handles[2];
        return C_GenerateKeyPair(*session, &mechanism, publicKey.data(), publicKey.size(), privateKey.data(),
                                 privateKey.size(), &handles[0], &handles[1]);
    }
};

TEST_F(ZrModule, DescribesTheToken) {
    const CK_TOKEN_INFO info = TokenInfo();
    EXPECT_EQ(Unpadded(info.label), "Demo card");
    EXPECT_EQ(Unpadded(info.manufacturerID), "IBM");
    // Compared with the record itself, read past the module.
    EXPECT_EQ(Unpadded(info.serialNumber), Profile()->ReadTokenInfo().serialNumber);
    EXPECT_EQ(std::pair(info.ulMinPinLen, info.ulMaxPinLen), std::pair(4ul, 10ul));
    EXPECT_EQ(session->FindAll({}).size(), 3u);

    CK_MECHANISM_INFO des3;
    ASSERT_EQ(C_GetMechanismInfo(kSlot, CKM_DES3_KEY_GEN, &des3), CKR_OK);
    // Sixteen bytes are two DES keys: triple DES with two keys is the longest that this token
    // makes.
    EXPECT_EQ(des3.ulMaxKeySize, 16u);
    CK_MECHANISM_INFO ec;
    EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_EC_KEY_PAIR_GEN, &ec), CKR_MECHANISM_INVALID);  // a card without curves
    // The public template names no curve. The mechanism has to be refused before anything looks at
    // the parameters, or another error would come back.
    EXPECT_EQ(Generate(CKM_EC_KEY_PAIR_GEN, {}, {{CKA_TOKEN, true}}), CKR_MECHANISM_INVALID);

    // Clears the list so that the count below covers the seeding alone.
    card->ForgetCommands();
    // A seed of 300 bytes is longer than the 255 that one short command can carry. The call must
    // still succeed, with exactly one command that matches the pattern.
    ASSERT_EQ(C_SeedRandom(*session, Input(Blob(300, 0x11)), 300), CKR_OK);
    EXPECT_EQ(card->CountCommands("22903451ff11"), 1u);
}

// Follows one container through its life: the certificate comes before the key, goes, is replaced
// twice, and at last the key goes. The order matters, since each expectation builds on the state
// that the step before has left.
TEST_F(ZrModule, KeepsAContainerForEachKeyAndItsCertificate) {
    const OpenSslKey issuer = OpenSslKey::Rsa(1024);
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    // Takes the last container entry as the one of the newest key. The profile is opened again
    // each time, so the answer comes from the card as it is at that moment.
    const auto lastContainer = [] {
        const auto profile = Profile();
        return profile->ReadContainerInfo(profile->FindEntries(Type::Container).back());
    };

    const CK_OBJECT_HANDLE early = WriteCertificate(key.Certificate("before its key", &issuer), "i");
    EXPECT_EQ(session->Get(early, CKA_LABEL), Blob("certificate 1"));
    const CK_OBJECT_HANDLE imported = Import(key, "i", "imported");
    const tul::ContainerInfoRecord container = lastContainer();
    // The usage in the record depends on how the certificate came to the card. It is 16 for one
    // written before its key, 3 for one from another issuer written after the key, and 4 for a
    // self-signed one.
    EXPECT_EQ(Profile()->ReadCertificateInfo(container.certificateIndex).usage, 16u);
    // Import passes no subject. The key takes it from the certificate that is already there under
    // the same id.
    EXPECT_EQ(session->Get(imported, CKA_SUBJECT), session->Get(early, CKA_SUBJECT));
    // Import did pass CKA_EXPONENT_1, which is a secret part of the key. The key's record must not
    // keep it.
    EXPECT_THAT(Profile()->ReadPrivateKeyInfo(container.keyIndex).attributes.GetAttribute(CKA_EXPONENT_1), IsEmpty());

    RequireOk(C_DestroyObject(*session, early));
    // The container outlives its certificate, because the key still needs it. Index 0 stands for
    // no certificate.
    EXPECT_EQ(lastContainer().certificateIndex, 0u);
    WriteCertificate(key.Certificate("after its key", &issuer), "i");
    EXPECT_EQ(Profile()->ReadCertificateInfo(lastContainer().certificateIndex).usage, 3u);
    // A further certificate for the same key takes over the container's link, which the usage of 4
    // proves.
    WriteCertificate(key.Certificate("self-signed"), "i");
    EXPECT_EQ(Profile()->ReadCertificateInfo(lastContainer().certificateIndex).usage, 4u);

    RequireOk(C_DestroyObject(*session, imported));
    // The container goes with its key, so the last one is again that of the demo key.
    EXPECT_EQ(lastContainer().name, kDemoKeyLabel);
    RequireOk(Generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {}, {{CKA_TOKEN, true}, {CKA_LABEL, "generated"}}));
    EXPECT_EQ(lastContainer().name, "generated");
}

// Both keys have the id "same", so only the labels "0" and "1" and the link between the entries
// can tell them apart. Reinsert makes the module rebuild that link from the card instead of from
// what it remembers.
TEST_F(ZrModule, TellsKeysWithOneIdApart) {
    const OpenSslKey keys[] = {OpenSslKey::Rsa(1024), OpenSslKey::Rsa(1024)};
    Import(keys[0], "same", "0");
    Import(keys[1], "same", "1");
    Reinsert();
    for (const int i : {0, 1}) {
        // The signature shows that the private object uses its own key; the modulus below shows
        // the same for the public object. A mix-up of the two would fail in one of them.
        const Blob signature = session->Sign({CKM_SHA256_RSA_PKCS}, Find(CKO_PRIVATE_KEY, std::to_string(i)), kMessage);
        EXPECT_TRUE(keys[i].Verifies("SHA256", kMessage, signature));
        EXPECT_EQ(session->Get(Find(CKO_PUBLIC_KEY, std::to_string(i)), CKA_MODULUS), keys[i].Number("n"));
    }
}

TEST_F(ZrModule, FollowsDataToTheirNewEntry) {
    // Deleted again before the note grows, this object leaves a free entry in front of the note,
    // into which data can move.
    const CK_OBJECT_HANDLE hole = CreateData("deleted", {});
    const CK_OBJECT_HANDLE note = CreateData("note", Blob("short"));
    RequireOk(C_DestroyObject(*session, hole));
    // From 5 bytes to 300, the value outgrows its place and the note moves. The handle stays the
    // same, so the module has to point it at the new entry; the successor then takes the one that
    // has become free.
    RequireOk(Set(note, {{CKA_VALUE, Blob(300, 0x11)}}));
    CreateData("successor", Blob("in the old entry"));

    Reinsert();
    const CK_OBJECT_HANDLE loaded = Find(CKO_DATA, "note");
    // Three changes in a row through one handle, of value, label and privacy. Each may move the
    // entry, so each has to start from where the one before left it. A stale position would hit
    // the successor, whose value is checked below.
    RequireOk(Set(loaded, {{CKA_VALUE, Blob(400, 0x22)}}));
    RequireOk(Set(loaded, {{CKA_LABEL, "renamed"}}));
    RequireOk(Set(loaded, {{CKA_PRIVATE, true}}));

    Reinsert();
    EXPECT_EQ(session->Get(Find(CKO_DATA, "renamed"), CKA_VALUE), Blob(400, 0x22));
    EXPECT_EQ(session->Get(Find(CKO_DATA, "successor"), CKA_VALUE), Blob("in the old entry"));
    const auto profile = Profile();
    // Drops the login that Profile() made. The first data entry must now refuse to be read, which
    // shows that CKA_PRIVATE changed the access on the card and not just a flag in the record.
    profile->ResetSecurityState();
    EXPECT_THROW(profile->ReadData(profile->FindEntries(Type::Data).front()), tul::SmartcardException);
}

TEST_F(ZrModule, HidesAPrivateCertificateThatItLearnsIsPrivateOnlyFromItsRecord) {
    session->Create({{CKA_CLASS, CKO_CERTIFICATE},
                     {CKA_TOKEN, true},
                     {CKA_PRIVATE, true},
                     {CKA_CERTIFICATE_TYPE, CKC_X_509},
                     {CKA_LABEL, "hidden"},
                     {CKA_VALUE, SampleRsaKey().Certificate("hidden")}});
    // A new process, without a login: the certificate's record has not been read yet.
    Reinsert(false);
    EXPECT_THAT(session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}}), testing::SizeIs(1)) << "only the card's own";
    // A search by label must not give the object away either.
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "hidden"}}), testing::IsEmpty());
    // The same session finds the certificate after the login, with no need to insert the card
    // again.
    session->Login(kUserPin);
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "hidden"}}), testing::SizeIs(1));
}

// A new label rewrites the whole entry, value included. The module hasn't read that value since
// the card was inserted, so it has to fetch it first, or the change would store an empty one.
TEST_F(ZrModule, WritesTheValueBackWithEveryChangeOfACertificateOrData) {
    CreateData("note", Blob("a value of its own that no description holds"));
    Reinsert();
    // Neither value has been read since.
    for (const CK_OBJECT_HANDLE object : {Find(CKO_DATA, "note"), Find(CKO_CERTIFICATE, kDemoKeyLabel)}) {
        card->ForgetCommands();
        RequireOk(Set(object, {{CKA_LABEL, "renamed"}}));
        const std::vector<std::string> commands = card->Commands();
        // The first 32 bytes, as 64 hex digits, are enough to know the value by. The commands were
        // copied beforehand, so this read adds nothing to them.
        const std::string value = tul::blob2hex(session->Get(object, CKA_VALUE).slice(0, 32));
        EXPECT_TRUE(std::ranges::any_of(commands, [&](const std::string& command) {
            return command.find(value) != std::string::npos;
        })) << value;
    }
}

TEST_F(ZrModule, ReadsWhatAnotherProgramRecordedAndTheCipherOfEachSecretKey) {
    tul::DataInfoRecord theirs;
    theirs.label = "theirs";
    theirs.application = "their application";
    const struct {
        // A key made as CKK_DES2 comes back as CKK_DES3: the record tells the cipher, and the
        // length of 16 tells that it has two keys. In the table, 24 characters are cut to 16, and
        // the 6 of "six by" are filled up with two zeros to 8.
        CK_KEY_TYPE made, read;
        const char* value;
        CK_ULONG length;
    } keys[] = {// The value is cut or filled with zeros to the length that the caller gives.
                {CKK_DES2, CKK_DES3, "sixteen bytes...and more", 16},
                {CKK_AES, CKK_AES, "sixteen bytes...", 16},
                {CKK_DES, CKK_DES, "six by", 8}};
    for (const auto& key : keys) {
        session->Create({{CKA_CLASS, CKO_SECRET_KEY},
                         {CKA_KEY_TYPE, key.made},
                         {CKA_TOKEN, true},
                         {CKA_LABEL, std::to_string(key.made)},
                         {CKA_VALUE, key.value},
                         {CKA_VALUE_LEN, key.length}});
    }
    // Has no label, so the module supplies one; the last line finds the object as "user data".
    session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_VALUE, "unnamed"}});

    // Written past the module while its session is open. Reinsert makes the module load the card
    // again and so meet the new entry.
    Profile()->WriteData(theirs, Blob("value"));
    Reinsert();
    EXPECT_EQ(session->Get(Find(CKO_DATA, "theirs"), CKA_APPLICATION), Blob("their application"));
    for (const auto& key : keys) {
        const CK_OBJECT_HANDLE found = Find(CKO_SECRET_KEY, std::to_string(key.made));
        EXPECT_EQ(Number(found, CKA_KEY_TYPE), key.read) << key.made;
        EXPECT_EQ(Number(found, CKA_VALUE_LEN), key.length) << key.made;
    }
    EXPECT_EQ(session->Get(Find(CKO_DATA, "user data"), CKA_VALUE), Blob("unnamed"));
}

// A public key whose record names no key file, as another program may write one, is paired with the private key of its
// id. A card that fails (65xx, 6Fxx), or goes, while it gives a key's id may hold the pair: the client hears of it.
TEST_F(ZrModule, PairsAPublicKeyByItsIdOnlyWithWhatTheCardHasGiven) {
    const OpenSslKey key = OpenSslKey::Rsa(1024);
    Import(key, "pair", "pair");
    tul::PublicKeyInfoRecord info;
    // The record shares its id with the imported key, but its value is plain text and no key. The
    // modulus of "alone" can therefore come only from the private key that it is paired with.
    info.label = "alone";
    info.id = Blob("pair");
    Profile()->WritePublicKey(info, Blob("no key file"));
    CK_OBJECT_HANDLE alone = CK_INVALID_HANDLE;
    // Both the plain run and the runs with failures start here. The handle is looked up again each
    // time, because Reinsert makes the module load its objects anew.
    const auto begin = [&] {
        Reinsert();
        alone = Find(CKO_PUBLIC_KEY, "alone");
    };
    begin();
    // First without a failure: the pairing has to work, or the runs below would prove nothing.
    ASSERT_EQ(session->Get(alone, CKA_MODULUS), key.Number("n"));
    for (const Failure& failure : Failures()) {
        // Shared by the two lambdas below: the action fills them in and the check reads them.
        Blob modulus;
        CK_RV result = CKR_OK;
        FailAtEveryCommand(
            *card, failure, begin, [&] { result = ResultOf([&] { modulus = session->Get(alone, CKA_MODULUS); }); },
            [&](bool, const std::string&) {
                // A key without that attribute would be a shorter truth.
                if (result == CKR_OK) {
                    // A success has to bring the whole modulus. Other errors are allowed, except
                    // the one that says the key has no such attribute, since the client would take
                    // that for a fact about the key.
                    EXPECT_EQ(modulus, key.Number("n"));
                }
                EXPECT_NE(result, CKR_ATTRIBUTE_TYPE_INVALID);
            });
    }
}

TEST_F(ZrModule, RelabelsAKeyWhoseRecordHasNoAttributes) {
    {
        // As the token manager makes it.
        const auto profile = Profile();
        // Makes the key past the module. The block ends the profile before the card is inserted
        // again.
        profile->NewKey(tul::KeyKind::Private)->Generate(nullptr);
    }
    Reinsert();
    const std::string label(60, 'L');
    const CK_OBJECT_HANDLE key = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}}).back();
    // Kept from before the change, to show at the end that a new label leaves the id alone.
    const Blob id = session->Get(key, CKA_ID);
    RequireOk(Set(key, {{CKA_LABEL, label}}));
    // A label of 60 characters fits and one of 400 doesn't. The refused change must leave the
    // record as it was: after Reinsert, the key is still found by the label of 60.
    EXPECT_EQ(Set(key, {{CKA_LABEL, std::string(400, 'L')}}), CKR_DEVICE_ERROR);

    Reinsert();
    EXPECT_EQ(session->Get(Find(CKO_PRIVATE_KEY, label), CKA_ID), id);
}

TEST_F(ZrModule, ReplacesACertificateOnlyByOneThatFits) {
    const CK_OBJECT_HANDLE certificate = Find(CKO_CERTIFICATE, kDemoKeyLabel);
    const Blob shorter = OpenSslKey::Rsa(1024).Certificate("shorter");
    RequireOk(Set(certificate, {{CKA_VALUE, shorter}}));
    // The certificate of a 2048-bit key can't be as short: its modulus alone takes 256 bytes
    // instead of 128, and the long name adds more.
    EXPECT_EQ(Set(certificate, {{CKA_VALUE, OpenSslKey::Rsa(2048).Certificate(std::string(60, 'n'))}}),
              CKR_DEVICE_ERROR);
    // After the refusal, the module has to give the value that the card still holds, not the one
    // it tried to write.
    EXPECT_EQ(session->Get(certificate, CKA_VALUE), shorter);
}

TEST_F(ZrModule, ReportsAFullCardOrDirectoryAndLosesNothing) {
    const CK_OBJECT_HANDLE note = CreateData("note", Blob("short"));
    auto& files = static_cast<sim::java::JavaCard&>(*card).InstalledApplet(sim::java::VendorApplet::kAid).Files();
    // With no memory left, the longer value has nowhere to go. The old entry may be given up only
    // once the new one is written, or the note would be lost.
    files.SetFreeMemory(0);
    EXPECT_EQ(Set(note, {{CKA_VALUE, Blob(300)}}), CKR_DEVICE_ERROR);
    EXPECT_EQ(session->Get(note, CKA_VALUE), Blob("short"));
    EXPECT_NE(Generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {}, {{CKA_TOKEN, true}}), CKR_OK);

    // Ample memory again, so that the loop below ends because the directory is full and not the
    // memory.
    files.SetFreeMemory(30000);
    // Starts at 4, the card's own three objects and the note, and grows to 78 with 74 fillers. The
    // limit in the loop stops the test if the card never reports that it is full.
    size_t count = session->FindAll({}).size();
    std::vector<CK_OBJECT_HANDLE> fillers;
    while (ResultOf([&] { fillers.push_back(CreateData("filler", Blob("x"))); }) == CKR_OK) ASSERT_LT(++count, 80u);
    EXPECT_EQ(count, 78u);  // The other two entries are the token information and a container.
    EXPECT_NE(Generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {}, {{CKA_TOKEN, true}}), CKR_OK);
    // Room for a pair, but not for its container.
    for (const size_t last : {1, 2}) RequireOk(C_DestroyObject(*session, fillers[fillers.size() - last]));
    count -= 2;
    // Two entries are free, which the two keys would take, and the container would need a third.
    // Generating and importing must both fail as a whole.
    EXPECT_NE(Generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {}, {{CKA_TOKEN, true}}), CKR_OK);
    EXPECT_NE(ResultOf([&] { Import(OpenSslKey::Rsa(1024), "imported", "imported"); }), CKR_OK);

    Reinsert();
    // Read afresh from the card, the count is 76. Half a pair left behind by either failure would
    // make it larger.
    EXPECT_EQ(session->FindAll({}).size(), count);
    EXPECT_EQ(session->Get(Find(CKO_DATA, "note"), CKA_VALUE), Blob("short"));
    // The demo key still signs, and its certificate still matches it.
    const Blob signature = session->Sign({CKM_SHA256_RSA_PKCS}, Find(CKO_PRIVATE_KEY, kDemoKeyLabel), kMessage);
    EXPECT_TRUE(CertifiedKey(*session).Verifies("SHA256", kMessage, signature));
}

TEST_F(ZrModule, GeneratesECPairsOnCardsThatHaveThem) {
    // The session has to go before C_Finalize, and the new card has to be in place before
    // C_Initialize loads it.
    session.reset();
    RequireOk(C_Finalize(nullptr));
    // The historical bytes make the difference: on the fixture's usual card, DescribesTheToken
    // sees the same mechanism refused.
    reader.Insert(sim::java::MakeBlankCard({.historicalBytes = sim::Hex(sim::java::chip::kJcop41)}));
    InstallJavaZr();
    RequireOk(C_Initialize(nullptr));
    LogIn();
    // Both flag words share 0x3D00000, which describes the curves. The rest is 0x10000 for
    // generating key pairs in one, and 0x2800 for signing and verifying in the other.
    for (const auto& [type, flags] : {std::pair{CKM_EC_KEY_PAIR_GEN, 0x3D10000ul}, {CKM_ECDSA_SHA1, 0x3D02800ul}}) {
        CK_MECHANISM_INFO info{};
        RequireOk(C_GetMechanismInfo(kSlot, type, &info));
        EXPECT_EQ(std::tuple(info.ulMinKeySize, info.ulMaxKeySize, info.flags), std::tuple(128ul, 192ul, flags));
    }

    const Blob secp160r1 = tul::hex2blob("06052b81040008");
    const Blob prime256v1 = tul::hex2blob("06082a8648ce3d030107");
    // This curve has 256 bits, above the 192 that the mechanism reports; the 160 bits of the next
    // one lie within 128 to 192.
    EXPECT_NE(Generate(CKM_EC_KEY_PAIR_GEN, {{CKA_EC_PARAMS, prime256v1}}, {{CKA_TOKEN, true}}), CKR_OK);
    RequireOk(Generate(CKM_EC_KEY_PAIR_GEN, {{CKA_EC_PARAMS, secp160r1}}, {{CKA_TOKEN, true}}));

    Reinsert();
    // The card was blank, so these two are the new pair, and the searches below need no label.
    ASSERT_EQ(session->FindAll({{CKA_KEY_TYPE, CKK_EC}}).size(), 2u);
    const CK_OBJECT_HANDLE publicKey = session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}});
    EXPECT_EQ(session->Get(publicKey, CKA_EC_POINT), EcKeyOf(publicKey, secp160r1).UncompressedPoint());
    CK_MECHANISM mechanism{CKM_ECDSA_SHA1};
    const Blob signature = session->Sign(mechanism, session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}}), kMessage);
    RequireOk(C_VerifyInit(*session, &mechanism, publicKey));
    EXPECT_EQ(C_Verify(*session, Input(kMessage), kMessage.size(), Input(signature), signature.size()), CKR_OK);
}

TEST_F(ZrModule, UnblocksWithTheSOPinAndTellsWhyTheCardRefused) {
    // PKCS#11 allows one kind of user at a time, so the user has to log out before the SO logs in.
    RequireOk(C_Logout(*session));
    session->Login(kSoPin, CKU_SO);
    // Each row gives the command that fails, its status and the expected result. A status of 63C2
    // means a wrong PIN with two tries left. At a login it becomes CKR_PIN_INCORRECT, but here it
    // is CKR_PIN_INVALID.
    ExpectUnblockRefusals({{"04200002", 0x63C2, CKR_PIN_INVALID},
                           {"04200002", 0x6983, CKR_PIN_LOCKED},
                           {"04240101", 0x6F00, CKR_DEVICE_ERROR}});
}

TEST_F(ZrModule, TakesTheCardsSerialNumberWhenItsRecordHasNone) {
    std::string serial;
    {
        auto profile = Profile();
        tul::TokenInfoRecord info = profile->ReadTokenInfo();
        info.serialNumber.clear();
        profile->UpdateTokenInfo(info);
        serial = tul::blob2hex(profile->GetSerialNumber());
    }
    Reinsert();
    // With an empty serial number, the comparison below could hold without proving anything.
    ASSERT_FALSE(serial.empty());
    // The field of CK_TOKEN_INFO has 16 characters, so it shows the first 8 bytes of the number in
    // hex.
    EXPECT_EQ(Unpadded(TokenInfo().serialNumber), serial.substr(0, 16));
}

TEST_F(ZrModule, TakesNoNewPinWhenItsRecordHasNoLongestLength) {
    {
        auto profile = Profile();
        tul::TokenInfoRecord info = profile->ReadTokenInfo();
        info.userPinMaxLength = 0;
        profile->UpdateTokenInfo(info);
    }
    session.reset();
    RequireOk(C_Finalize(nullptr));
    reader.Reinsert();
    RequireOk(C_Initialize(nullptr));
    session.emplace(Module());
    // Makes sure that the zero has reached the module. It also loads the token information before
    // the commands are counted.
    ASSERT_EQ(TokenInfo().ulMaxPinLen, 0u);
    card->ForgetCommands();
    // Six digits would fit the usual range of 4 to 10, so the refusal can come only from the zero
    // in the record. No command may be sent, which means that neither PIN leaves the module.
    const std::string_view newPin = "654321";
    EXPECT_EQ(C_SetPIN(*session, Input(kUserPin), kUserPin.size(), Input(newPin), newPin.size()), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(card->CountCommands(), 0u);
}

TEST_F(ZrModule, ForgetsThePinsWhenTheCardCannotBeToldToForgetThem) {
    // The card fails at the logout. The module reports that, but must count itself as logged out
    // all the same, or the client would believe that it is public while the PIN is still held.
    card->InjectOn("80a3", sim::fault::Status(0x6F00));
    EXPECT_EQ(C_Logout(*session), CKR_DEVICE_ERROR);
    CK_SESSION_INFO info{};
    RequireOk(C_GetSessionInfo(*session, &info));
    EXPECT_EQ(info.state, CKS_RW_PUBLIC_SESSION);
    const std::string pin(kUserPin);
    // Would give CKR_USER_ALREADY_LOGGED_IN if the module still held the old login.
    EXPECT_EQ(C_Login(*session, CKU_USER, Input(pin), pin.size()), CKR_OK);
}

TEST_F(ZrModule, UnblocksWithTheSOPinThatItHasJustSetAndCountsNoMemoryThatTheCardDoesNotTell) {
    RequireOk(C_Logout(*session));
    session->Login(kSoPin, CKU_SO);
    const std::string oldPin(kSoPin), newPin("13572468"), userPin(kUserPin);
    ASSERT_EQ(C_SetPIN(*session, Input(oldPin), oldPin.size(), Input(newPin), newPin.size()), CKR_OK);
    // Unblocking needs the SO PIN on the card. The module must use the new one here, not the one
    // it was given at the login.
    EXPECT_EQ(C_InitPIN(*session, Input(userPin), userPin.size()), CKR_OK);

    // Shows that the card normally tells its memory, so that the zeros below come from the
    // injected refusal.
    EXPECT_GT(TokenInfo().ulFreePrivateMemory, 0u);
    card->InjectOn("80a7", sim::fault::Status(0x6D00));
    EXPECT_EQ(TokenInfo().ulFreePrivateMemory, 0u);
    EXPECT_EQ(TokenInfo().ulFreePublicMemory, 0u);
}

TEST_F(ZrModule, TellsALoginCancelledAtThePinPadFromOneThatTheCardRefused) {
    RequireOk(C_Logout(*session));
    const std::string pin(kUserPin), soPin(kSoPin);
    struct Row {
        CK_USER_TYPE user;
        const char* command;
        uint16_t status;
        CK_RV expected;
    };
    // The PINs passed are the right ones, so each refusal comes from the injected status alone:
    // 6401 for a cancelled entry, 63C2 for a wrong PIN, 6F00 for a failure.
    for (const Row& row :
         {Row{CKU_USER, "04200001", 0x6401, CKR_FUNCTION_CANCELED},
          Row{CKU_USER, "04200001", 0x63C2, CKR_PIN_INCORRECT}, Row{CKU_USER, "04200001", 0x6F00, CKR_DEVICE_ERROR},
          Row{CKU_SO, "04200002", 0x6401, CKR_FUNCTION_CANCELED}}) {
        SCOPED_TRACE(row.status);
        const std::string& value = row.user == CKU_SO ? soPin : pin;
        card->InjectOn(row.command, sim::fault::Status(row.status));
        EXPECT_EQ(C_Login(*session, row.user, Input(value), value.size()), row.expected);
    }
    // None of the refused logins may leave a user logged in or an error behind.
    EXPECT_EQ(C_Login(*session, CKU_USER, Input(pin), pin.size()), CKR_OK);
}

TEST_F(ZrModule, IsPersonalisedAnewByItsSO) {
    // PKCS#11 refuses C_InitToken while a session is open.
    session.reset();
    // C_InitToken takes no length for the label: it reads exactly 32 characters, here 4 letters
    // and 28 spaces.
    const std::string soPin(kSoPin), label = "Anew" + std::string(28, ' ');
    ASSERT_EQ(C_InitToken(kSlot, Input(soPin), soPin.size(), Input(label)), CKR_OK);
    EXPECT_EQ(Unpadded(TokenInfo().label), "Anew");
    const Pkcs11Session fresh(Module());
    fresh.Login("47385926");
    EXPECT_THAT(fresh.FindAll({}), IsEmpty());
}

// A card whose token record holds no serial number gives its own. One that fails, or is pulled, while the token is
// read is told of, never shown without its serial number, and the next call reads it.
struct SerialNumberOfTheCard : ModuleTest, testing::WithParamInterface<const char*> {};

TEST_P(SerialNumberOfTheCard, IsToldWhereTheCardFailsToGiveIt) {
    sim::Card& card = Start(GetParam());
    // Folds success and failure into one string, so that the helper can compare each outcome with
    // the whole serial number.
    const auto serialOrFailure = [] {
        CK_TOKEN_INFO info;
        const CK_RV result = C_GetTokenInfo(kSlot, &info);
        return result == CKR_OK ? Unpadded(info.serialNumber) : "failed " + std::to_string(result);
    };
    card.ForgetCommands();
    const std::string whole = serialOrFailure();
    // An empty or failed first answer would be a useless measure for the runs that follow.
    ASSERT_FALSE(whole.empty() || whole.starts_with("failed")) << whole;
    // The commands of that one call, which are the points at which the card is then made to fail.
    const std::vector<std::string> sent = card.Commands();
    ExpectWholeOrToldAtEachCommand(card, sent, serialOrFailure, whole);
}

INSTANTIATE_TEST_SUITE_P(RecordsWithoutOne, SerialNumberOfTheCard,
                         testing::Values("cardos-v4-zr", "cardos-m4-zr", "starcos3-zr", "starcos2-zr", "acos-zr",
                                         "plusid"),
                         [](const auto& info) {
                             std::string name(info.param);
                             // Test names may not contain dashes: "cardos-v4-zr" becomes
                             // "cardosv4zr".
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace

TEST_F(ZrModule, GeneratesAPairWithItsContainerOrNothing) {
    auto& files = static_cast<sim::java::JavaCard&>(*card).InstalledApplet(sim::java::VendorApplet::kAid).Files();
    const size_t keys = Profile()->FindEntries(Type::PrivateKey).size();
    // Gives the card 50 bytes more on each round until a pair fits, so that generation runs out of
    // memory at one step after another. The memory is set anew each time, whatever the failed
    // attempt has used.
    for (size_t memory = 0;; memory += 50) {
        ASSERT_LT(memory, 2000u);
        files.SetFreeMemory(memory);
        if (Generate(CKM_RSA_PKCS_KEY_PAIR_GEN, {}, {{CKA_TOKEN, true}}) == CKR_OK) break;
        // A failed attempt must take back the keys that it had already written.
        ASSERT_EQ(Profile()->FindEntries(Type::PrivateKey).size(), keys) << memory << " bytes";
    }
    EXPECT_EQ(Profile()->FindEntries(Type::PrivateKey).size(), keys + 1);
    // Compared with the number of keys, because on this card each key has its container, before
    // and after.
    EXPECT_EQ(Profile()->FindEntries(Type::Container).size(), keys + 1);
}
