// The CardOS families through the module: cards that C_InitToken personalises with our installers, and the KLVD card
// as its issuer hands it out.

#include <openssl/sha.h>
#include <filesystem>

#include "lib/os/cardos/cardos_os.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using tul::Blob;

// C_InitToken takes a label without a length and reads 32 bytes, padded with blanks, so the text
// is filled up to exactly that: 16 letters and spaces, then 16 blanks.
constexpr std::string_view kLabel = "CardOS made here                ";
// The DER form of the object identifier, as CKA_EC_PARAMS takes a named curve.
const Blob kP256 = tul::ber::Oid("1.2.840.10045.3.1.7").Export();

// One row of the parameterised suite. The defaults describe a card personalised by C_InitToken,
// with no PROFILE setting, no EC and not the HiPath layout, so a row names only where it differs.
struct Chip {
    const char* name;
    const char* kind;               ///< Of scripts/with-card.
    const char* profile = nullptr;  ///< The PROFILE setting for C_InitToken; null for an issued card.
    bool personalised = true;       ///< By C_InitToken; else the card comes with its profile.
    bool hasEC = false;
    bool isHiPath = false;
};

/// That of the reader.
constexpr CK_SLOT_ID kReaderSlot = 1;

CK_RV InitToken(std::string_view soPin) {
    return C_InitToken(kReaderSlot, Input(soPin), soPin.size(), Input(kLabel));
}

// Runs each test on every row of kChips. When the constructor is done, the card has a profile and
// the user is logged in, so a test that needs another state has to log out or drop the session
// itself.
class CardOSToken : public TokenTest, public testing::WithParamInterface<Chip> {
protected:
    CardOSToken() {
        const Chip& chip = GetParam();
        if (chip.profile) sandbox.Set("PROFILE", chip.profile);
        // C_InitToken is handed only the SO PIN and the label, so the user PIN has to come from
        // this setting, which must stand before the token is initialised.
        sandbox.Set("DEFAULT_USER_PIN", std::string(kUserPin));
        card = &Start(chip.kind);
        // An issued card skips this step and keeps the objects and label that it came with; tests
        // therefore compare with a count taken at their start, or leave the label out.
        if (chip.personalised) RequireOk(InitToken(kSoPin));
        LogIn();
    }

    CK_MECHANISM_INFO Mechanism(CK_MECHANISM_TYPE type) {
        CK_MECHANISM_INFO info{};
        RequireOk(C_GetMechanismInfo(kSlot, type, &info));
        return info;
    }
    // ResultOf turns the failure of GeneratePair into its return code, so that a refusal can be
    // compared like any other result.
    CK_RV TryGenerate(CK_MECHANISM_TYPE type, Attributes forPublic, Attributes forPrivate) {
        return ResultOf([&] { GeneratePair({type}, forPublic, forPrivate); });
    }
    // CKM_RSA_PKCS pads the message as it stands, without hashing it, hence no digest name for the
    // check. The message has to fit the padding: at most 117 bytes for a 1024-bit key, 128 less
    // 11.
    bool Signs(CK_OBJECT_HANDLE key, const OpenSslKey& publicKey) {
        return publicKey.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage));
    }
};

TEST_P(CardOSToken, IsRecognisedWithTheLabelAndPinsThatItWasGiven) {
    const CK_TOKEN_INFO info = TokenInfo();
    if (GetParam().personalised) {
        EXPECT_EQ(Unpadded(info.label), Unpadded(tul::AsBytes(kLabel)));
    }
    // The HiPath layout is not held to a manufacturer name; its shortest PIN is what tells it
    // here.
    if (!GetParam().isHiPath) {
        EXPECT_EQ(Unpadded(info.manufacturerID), "Siemens");
    } else {
        EXPECT_EQ(info.ulMinPinLen, 4u) << "the HiPath layout's shortest user PIN";
    }
    EXPECT_EQ(Unpadded(info.model), OpenAnyCardOS()->GetName());
    EXPECT_EQ(info.flags & CKF_TOKEN_INITIALIZED, CKF_TOKEN_INITIALIZED);
    // The fixture's user is still logged in, and PKCS#11 lets only one kind of user be so at a
    // time. The SO is refused for that reason, not for the PIN, which is accepted below after the
    // logout.
    EXPECT_EQ(ResultOf([&] { session->Login(kSoPin, CKU_SO); }), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    // A wrong user PIN must not stand in the way of the SO login that follows.
    EXPECT_EQ(ResultOf([&] { session->Login("654321"); }), CKR_PIN_INCORRECT);
    EXPECT_EQ(ResultOf([&] { session->Login(kSoPin, CKU_SO); }), CKR_OK);
}

// Takes an RSA key made on the card, an imported one, a certificate and a data object through a
// full life: create, read anew, use, delete. The count at the start is the measure at the end, as
// an issued card may hold objects of its own.
TEST_P(CardOSToken, GeneratesImportsSignsAndDeletes) {
    const size_t objectsBefore = session->FindAll({}).size();
    const Blob certificate = SampleRsaKey().Certificate("someone");
    // Only the private template has CKA_TOKEN and CKA_ID. The public key is nevertheless looked up
    // below by the same id after the card was put back, so both halves have to be stored under it.
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                   {{CKA_TOKEN, true}, {CKA_ID, "generated"}});
    const OpenSslKey generated = RsaKeyOf(pair.publicKey);
    EXPECT_TRUE(Signs(pair.privateKey, generated));
    ImportPrivateKey(SampleRsaKey(), true);
    WriteCertificate(certificate, "imported");
    session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "data"}, {CKA_VALUE, "some data"}});

    // From here on everything is looked up by its attributes, so that the checks rest on what the
    // card kept and not on what the module remembers from creating it.
    Reinsert();
    const auto key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "generated"}});
    EXPECT_TRUE(Signs(key, generated));
    const auto imported = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "imported"}});
    // OpenSSL enciphers with the public half of the sample key, so the card gets the message back
    // only if the private half was stored whole.
    EXPECT_EQ(session->Decrypt({CKM_RSA_PKCS}, imported, SampleRsaKey().Encrypt(kMessage)), kMessage);
    EXPECT_TRUE(Signs(imported, SampleRsaKey()));
    std::vector<CK_OBJECT_HANDLE> added{key, session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "generated"}}),
                                        imported, session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "imported"}})};
    added.push_back(session->Find({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, "imported"}}));
    EXPECT_EQ(session->Get(added.back(), CKA_VALUE), certificate);
    added.push_back(session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "data"}}));
    EXPECT_EQ(session->Get(added.back(), CKA_VALUE), Blob("some data"));

    // Six objects go: two private keys, two public keys, the certificate and the data. The second
    // count, after the card was read anew, shows an entry that was removed from the module's list
    // but not from the card.
    for (const CK_OBJECT_HANDLE object : added) EXPECT_EQ(C_DestroyObject(*session, object), CKR_OK);
    Reinsert();
    EXPECT_EQ(session->FindAll({}).size(), objectsBefore);
}

// Compares the sizes in the mechanism list with those that the card's operating system object
// reports. The range for using a key and the range for making one may differ on the same chip.
TEST_P(CardOSToken, OffersTheKeySizesOfItsChip) {
    const tul::SizeRange reported = OpenAnyCardOS()->GetRSAKeySizeRange();
    const CK_MECHANISM_INFO pkcs = Mechanism(CKM_RSA_PKCS), generation = Mechanism(CKM_RSA_PKCS_KEY_PAIR_GEN),
                            sha256 = Mechanism(CKM_SHA256_RSA_PKCS);
    const std::string_view chip = GetParam().kind;
    // The layout is asked before the chip, because V4HiPath and V4Zr have the same kind,
    // cardos-v4. M4Zr and M4EcZr then take the second branch, V4Zr and Klvd the last.
    if (GetParam().isHiPath) {
        EXPECT_EQ(std::pair(pkcs.ulMinKeySize, pkcs.ulMaxKeySize), std::pair(512ul, CK_ULONG{reported.max}));
        EXPECT_EQ(generation.ulMaxKeySize, reported.max);
    } else if (chip.starts_with("cardos-m4")) {
        EXPECT_EQ(std::pair(pkcs.ulMinKeySize, pkcs.ulMaxKeySize), std::pair(512ul, 1024ul));
        EXPECT_EQ(std::pair(generation.ulMinKeySize, generation.ulMaxKeySize),
                  std::pair(CK_ULONG{reported.min}, CK_ULONG{reported.max}));
    } else {
        EXPECT_EQ(std::pair(pkcs.ulMinKeySize, pkcs.ulMaxKeySize),
                  std::pair(CK_ULONG{reported.min}, CK_ULONG{reported.max}));
        // A hashing mechanism starts at 512 bits even where the plain one starts at the reported
        // minimum.
        EXPECT_EQ(std::pair(sha256.ulMinKeySize, sha256.ulMaxKeySize), std::pair(512ul, CK_ULONG{reported.max}));
    }
    CK_MECHANISM_INFO info;
    // A chip without EC must not list the mechanism, and below must refuse to generate with the
    // same code.
    EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_ECDSA, &info), GetParam().hasEC ? CKR_OK : CKR_MECHANISM_INVALID);
    if (GetParam().hasEC) {
        for (const CK_MECHANISM_TYPE type : {CKM_EC_KEY_PAIR_GEN, CKM_ECDSA, CKM_ECDSA_SHA1}) {
            const CK_MECHANISM_INFO ec = Mechanism(type);
            EXPECT_EQ(std::pair(ec.ulMinKeySize, ec.ulMaxKeySize), std::pair(160ul, 320ul)) << type;
        }
    } else {
        EXPECT_EQ(TryGenerate(CKM_EC_KEY_PAIR_GEN, {{CKA_EC_PARAMS, kP256}}, {{CKA_TOKEN, true}}),
                  CKR_MECHANISM_INVALID);
    }
    EXPECT_EQ(C_SeedRandom(*session, Input("seed"), 4), CKR_FUNCTION_NOT_SUPPORTED);
}

// A session must not be open when C_InitToken runs, so it is dropped before each call and the user
// logs in again after it.
TEST_P(CardOSToken, ResetsWithTheSoPinToNoObjects) {
    session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "data"}, {CKA_VALUE, "some data"}});
    session.reset();
    // A wrong SO PIN comes back as a general failure, not as a PIN error, and must be noticed
    // before anything is deleted: the data object is still there after the next login.
    EXPECT_EQ(InitToken("87654321"), CKR_FUNCTION_FAILED);
    LogIn();
    EXPECT_EQ(session->FindAll({{CKA_LABEL, "data"}}).size(), 1u);
    session.reset();
    ASSERT_EQ(InitToken(kSoPin), CKR_OK);
    LogIn();
    EXPECT_TRUE(session->FindAll({{CKA_TOKEN, true}}).empty());
}

TEST_P(CardOSToken, ErasesWithTheCardPinOnlyAndThenTakesAProfileAnew) {
    if (!GetParam().personalised) GTEST_SKIP() << "The issuer's card PIN is not ours.";
    const auto erase = [](std::string_view pin) { return EraseProfile(kSlot, Input(pin), pin.size()); };
    // A card that has a profile takes no second one; it has to be erased first.
    EXPECT_EQ(CreateProfile(kSlot, "CORPORATE", Input(""), 0, Input(kSoPin), kSoPin.size(), Input(kSoPin),
                            kSoPin.size(), Input(kUserPin), kUserPin.size(), Input(kLabel), 3),
              CKR_DEVICE_ERROR);
    EXPECT_EQ(erase("87654321"), CKR_FUNCTION_FAILED);
    // The label is read from the card anew, to show that the refused erasure left the profile in
    // place.
    Reinsert();
    EXPECT_EQ(Unpadded(TokenInfo().label), Unpadded(tul::AsBytes(kLabel)));

    session.reset();
    EXPECT_EQ(erase(kSoPin), CKR_OK);
    // Without a profile even CKF_TOKEN_INITIALIZED is gone, so the flags are zero altogether.
    EXPECT_EQ(TokenInfo().flags, 0u);
    // The cast to a reference throws if the card is not recognised as a CardOS one, so an erased
    // chip must still be.
    EXPECT_EQ(dynamic_cast<tul::CardOS&>(*OpenAnyCardOS()).CheckPhase(), tul::CardOSLifeCycle::Manufacturing);
    ASSERT_EQ(InitToken(kSoPin), CKR_OK);
    LogIn();
    EXPECT_TRUE(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}}).empty());
}

// The name becomes the last part of the test's name, so it must be unique and made of letters,
// digits or underscores.
constexpr Chip kChips[] = {
    {.name = "M4Zr", .kind = "cardos-m4"},
    {.name = "M4EcZr", .kind = "cardos-m4-ec", .hasEC = true},
    {.name = "V4Zr", .kind = "cardos-v4"},
    {.name = "V4HiPath", .kind = "cardos-v4", .profile = "PKCS15", .isHiPath = true},
    {.name = "Klvd", .kind = "klvd", .personalised = false},
};

INSTANTIATE_TEST_SUITE_P(, CardOSToken, testing::ValuesIn(kChips), [](const auto& info) { return info.param.name; });

// Goes through a blank chip twice: erasing it succeeds without touching it, and initialising it
// without the package file fails but leaves it in the manufacturing phase, ready for another try.
TEST_F(TokenTest, ABlankCardOSChipWithoutThePackageFileStaysBlankAndTheLogNamesTheFile) {
    // Static, because a callback given as a plain function pointer can capture nothing.
    static std::string log;
    QVSetLogCallback([](const char* text, uint32_t length) { log.append(text, length); });
    card = &Start("cardos-v4");
    card->ForgetCommands();
    EXPECT_EQ(EraseProfile(kSlot, Input(kSoPin), kSoPin.size()), CKR_OK) << "nothing to erase";
    // Neither a command of the proprietary class 80 nor a VERIFY (00 20) was sent: with nothing to
    // erase, no PIN is tried.
    EXPECT_EQ(card->CountCommands("80") + card->CountCommands("0020"), 0u);
    std::filesystem::remove_all(sandbox.Path("images"));
    EXPECT_EQ(InitToken(kSoPin), CKR_FUNCTION_FAILED);
    QVSetLogCallback(nullptr);
    EXPECT_THAT(log, testing::HasSubstr(sandbox.Path("images/cardos/")));
    EXPECT_EQ(dynamic_cast<tul::CardOS&>(*OpenAnyCardOS()).CheckPhase(), tul::CardOSLifeCycle::Manufacturing);
}

class M4EcToken : public TokenTest {
protected:
    M4EcToken() {
        sandbox.Set("DEFAULT_USER_PIN", std::string(kUserPin));
        card = &Start("cardos-m4-ec");
        RequireOk(InitToken(kSoPin));
        LogIn();
    }
};

TEST_F(M4EcToken, GeneratesNoKeyOnceTheLoginHasRunOut) {
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    Reinsert();
    // One second past the limit of 300.
    clock.Sleep(std::chrono::seconds(301));
    EXPECT_EQ(ResultOf([&] {
                  GeneratePair({CKM_EC_KEY_PAIR_GEN}, {{CKA_EC_PARAMS, kP256}}, {{CKA_TOKEN, true}, {CKA_ID, "late"}});
              }),
              CKR_USER_NOT_LOGGED_IN);
    // The card is read anew, as a generation that was refused late could have left a key or an
    // entry behind.
    Reinsert();
    EXPECT_THAT(session->FindAll({{CKA_ID, "late"}}), testing::IsEmpty());
}

TEST_F(M4EcToken, GeneratesP256KeysWhoseSignaturesOpenSslTakes) {
    const Pair pair = GeneratePair({CKM_EC_KEY_PAIR_GEN}, {{CKA_EC_PARAMS, kP256}},
                                   {{CKA_TOKEN, true}, {CKA_ID, "ec"}, {CKA_SIGN, true}});
    Reinsert();
    const auto key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "ec"}});
    const OpenSslKey peer = EcKeyOf(session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, "ec"}}), kP256);
    EXPECT_EQ(session->Get(key, CKA_KEY_TYPE), session->Get(pair.privateKey, CKA_KEY_TYPE));
    // About one signature in 128 has an r or an s with its top bit set or a leading zero byte.
    for (int i = 0; i < 1000; ++i) {
        Blob digest(SHA256_DIGEST_LENGTH);
        const std::string message = "message " + std::to_string(i);
        SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data());
        // CKM_ECDSA signs the digest it is given, so the hash is made here.
        const Blob signature = session->Sign({CKM_ECDSA}, key, digest);
        // PKCS#11 gives r and s side by side at full width, 32 bytes each for P-256. OpenSSL takes
        // a DER sequence instead, where an integer drops leading zero bytes and gains one if its
        // top bit is set: an r starting with 80 takes 33 bytes.
        ASSERT_EQ(signature.size(), 64U);
        ASSERT_TRUE(peer.Verifies(nullptr, digest, DerOfPlainSignature(signature))) << i;
    }
    EXPECT_EQ(C_DestroyObject(*session, key), CKR_OK);
}

TEST_F(M4EcToken, RefusesAnEcPairWithoutItsCurveBeforeTheCardSeesIt) {
    card->ForgetCommands();
    CK_MECHANISM ec{CKM_EC_KEY_PAIR_GEN};
    CK_OBJECT_HANDLE keys[2];
    CK_ATTRIBUTE onToken{CKA_TOKEN, nullptr, 0};
    CK_BBOOL yes = CK_TRUE;
    onToken.pValue = &yes;
    onToken.ulValueLen = sizeof yes;
    // Called directly, to pass no public template at all. The missing CKA_EC_PARAMS must be
    // noticed before the first command.
    EXPECT_EQ(C_GenerateKeyPair(*session, &ec, nullptr, 0, &onToken, 1, &keys[0], &keys[1]), CKR_TEMPLATE_INCOMPLETE);
    EXPECT_EQ(card->CountCommands(), 0u);
}

TEST_F(M4EcToken, RefusesAnRsaPairAsEveryZrTokenDoesAndAnyOtherPairAsItsOwn) {
    static std::string log;
    QVSetLogCallback([](const char* text, uint32_t length) { log.append(text, length); });
    const auto refusalOf = [&](CK_MECHANISM_TYPE type, Attributes forPublic) {
        // The log is emptied before each attempt, so that the text returned belongs to this
        // refusal only.
        log.clear();
        const CK_RV result = ResultOf([&] { GeneratePair({type}, forPublic, {{CKA_TOKEN, true}}); });
        return std::pair(result, log);
    };
    // A modulus cannot be given for a pair that is yet to be made. The two logs show which class
    // refused: the common one for RSA, the chip's own for DSA.
    const auto [rsa, rsaLog] = refusalOf(CKM_RSA_PKCS_KEY_PAIR_GEN, {{CKA_MODULUS, "n"}});
    const auto [dsa, dsaLog] = refusalOf(CKM_DSA_KEY_PAIR_GEN, {});
    QVSetLogCallback(nullptr);
    EXPECT_EQ(rsa, CKR_TEMPLATE_INCONSISTENT);
    EXPECT_THAT(rsaLog, testing::HasSubstr("ex.where() :\t qvMechanismGenerateKeyPair::generateKeyPair"));
    EXPECT_EQ(dsa, CKR_MECHANISM_INVALID);
    EXPECT_THAT(dsaLog, testing::HasSubstr("ex.where() :\t CardOSM4GenerateKeyPair::generateKeyPair"));
}

/// What the PKCS#15 module bases have to get right on the HiPath card too.
class HiPathToken : public TokenTest {
protected:
    HiPathToken() {
        sandbox.Set("PROFILE", "PKCS15");
        sandbox.Set("DEFAULT_USER_PIN", std::string(kUserPin));
        card = &Start("cardos-v4");
        RequireOk(InitToken(kSoPin));
        LogIn();
    }
};

TEST_F(HiPathToken, GeneratesLargePairsAndSecretKeysOnTheCard) {
    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{2048}}},
                                   {{CKA_TOKEN, true}, {CKA_ID, "large"}});
    const OpenSslKey large = RsaKeyOf(pair.publicKey);
    // 2048 bits are 256 bytes.
    EXPECT_EQ(session->Get(pair.publicKey, CKA_MODULUS).size(), 256u);
    // ECB does not pad, so the data is exactly one DES block of 8 bytes.
    const Blob block(8, 0x42);
    const CK_OBJECT_HANDLE secret = GenerateKey({CKM_DES3_KEY_GEN}, {{CKA_TOKEN, true}, {CKA_LABEL, "secret"}});
    // Without CKA_VALUE_LEN a triple DES key gets two parts, 16 bytes; 24 has to be asked for, as
    // in the first row below.
    EXPECT_EQ(Number(secret, CKA_VALUE_LEN), 16u);
    const Blob ciphertext = session->Encrypt({CKM_DES3_ECB}, secret, block);
    EXPECT_EQ(ResultOf([&] { GenerateKey({CKM_AES_KEY_GEN}, {{CKA_TOKEN, true}}); }), CKR_FUNCTION_FAILED);
    // A length that the cipher does not take fails as the generation.
    for (const auto& [type, length, expected] : {std::tuple{CKM_DES3_KEY_GEN, CK_ULONG{24}, CKR_OK},
                                                 {CKM_DES3_KEY_GEN, CK_ULONG{20}, CKR_FUNCTION_FAILED},
                                                 {CKM_DES_KEY_GEN, CK_ULONG{16}, CKR_FUNCTION_FAILED}}) {
        SCOPED_TRACE(length);
        // The inner check runs only if the key was made. Of the lengths, 20 is neither 16 nor 24,
        // and single DES takes 8, not 16.
        EXPECT_EQ(ResultOf([&] {
                      const CK_OBJECT_HANDLE key = GenerateKey({type}, {{CKA_TOKEN, true}, {CKA_VALUE_LEN, length}});
                      EXPECT_EQ(Number(key, CKA_VALUE_LEN), length);
                  }),
                  expected);
    }

    Reinsert();
    const auto key = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "large"}});
    EXPECT_TRUE(large.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage)));
    // The ciphertext dates from before the card was put back, so this also shows that the stored
    // key is the one that enciphered.
    EXPECT_EQ(session->Decrypt({CKM_DES3_ECB}, session->Find({{CKA_LABEL, "secret"}}), ciphertext), block);
}

TEST_F(HiPathToken, FillsTheWholeBufferWithTheCardsRandomBytesOrFails) {
    Blob bytes(300);
    // An answer cut short has to be followed by further requests. Were it taken for a full one,
    // the end of the buffer would stay as it was, which the check of bytes 284 to 299 would show.
    card->InjectOn("0084", sim::fault::Cut(4));
    EXPECT_EQ(C_GenerateRandom(*session, bytes.data(), bytes.size()), CKR_OK);
    EXPECT_NE(bytes.slice(284), Blob(16));
    // An answer without data brings the loop no further, so it has to end in an error.
    card->InjectOn("0084", sim::fault::Cut(0), 100);
    EXPECT_EQ(C_GenerateRandom(*session, bytes.data(), bytes.size()), CKR_DEVICE_ERROR);
}

TEST_F(HiPathToken, KeepsTheValueOfAnUnreadObjectWhoseLabelChanges) {
    const Blob certificate = SampleRsaKey().Certificate("someone");
    WriteCertificate(certificate, "c");
    session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "data"}, {CKA_VALUE, "some data"}});
    // Makes the module forget the values, and nothing reads them before the labels change. Writing
    // an entry back must not replace a value that was not loaded with an empty one.
    Reinsert();
    EXPECT_EQ(Set(session->Find({{CKA_CLASS, CKO_CERTIFICATE}}), {{CKA_LABEL, "renamed"}}), CKR_OK);
    EXPECT_EQ(Set(session->Find({{CKA_CLASS, CKO_DATA}}), {{CKA_LABEL, "renamed data"}}), CKR_OK);
    Reinsert();
    EXPECT_EQ(session->Get(session->Find({{CKA_LABEL, "renamed"}}), CKA_VALUE), certificate);
    EXPECT_EQ(session->Get(session->Find({{CKA_LABEL, "renamed data"}}), CKA_VALUE), Blob("some data"));
}

TEST_F(HiPathToken, ChangesPublicDataWithoutALoginButNoPrivateData) {
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "300");
    for (const bool isPrivate : {false, true}) {
        session->Create({{CKA_CLASS, CKO_DATA},
                         {CKA_TOKEN, true},
                         {CKA_PRIVATE, isPrivate},
                         {CKA_LABEL, isPrivate ? "closed" : "open"},
                         {CKA_VALUE, "data"}});
    }
    Reinsert();
    // Both handles are fetched while the login still holds, since a private object is shown only
    // to a logged-in user.
    const auto open = session->Find({{CKA_LABEL, "open"}}), closed = session->Find({{CKA_LABEL, "closed"}});
    // The login has run out, which only a change of private data needs.
    clock.Sleep(std::chrono::seconds(301));
    EXPECT_EQ(Set(closed, {{CKA_LABEL, "late"}}), CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(Set(open, {{CKA_LABEL, "renamed"}}), CKR_OK);
    // Making a public object private counts as a change of private data; the flag is checked below
    // to be unchanged, while the new label was kept.
    EXPECT_EQ(Set(open, {{CKA_PRIVATE, true}}), CKR_USER_NOT_LOGGED_IN);
    Reinsert();
    EXPECT_FALSE(Flag(session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "renamed"}}), CKA_PRIVATE));
    EXPECT_THAT(session->FindAll({{CKA_LABEL, "closed"}}), testing::SizeIs(1));
}

TEST_F(HiPathToken, DestroysTheCertificateItShowsAmongTwoOfOneId) {
    const Blob old = SampleRsaKey().Certificate("old"), renewed = SampleRsaKey().Certificate("renewed");
    WriteCertificate(old, "key");
    WriteCertificate(renewed, "key");
    Reinsert();
    const auto both = session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}});
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(session->Get(both[0], CKA_VALUE), old);
    EXPECT_EQ(session->Get(both[1], CKA_VALUE), renewed);
    // Deleting by CKA_ID alone could hit the first certificate, as both have the same id. The
    // second is chosen so that such a mix-up shows.
    const CK_OBJECT_HANDLE second = both[1];
    ASSERT_EQ(C_DestroyObject(*session, second), CKR_OK);
    Reinsert();
    const auto left = session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(session->Get(left.front(), CKA_VALUE), old);
}

TEST_F(HiPathToken, RenamesAndDestroysTheKeyItShowsAmongTwoOfOneId) {
    const OpenSslKey renewed = OpenSslKey::Rsa(1024);
    ImportPrivateKey(SampleRsaKey(), true, "twin");
    const auto secondKey = ImportPrivateKey(renewed, true, "twin");
    // This RSA padding has no random part, so the card and OpenSSL must give the same bytes, which
    // tells the twins apart.
    EXPECT_EQ(session->Sign({CKM_RSA_PKCS}, secondKey, kMessage), renewed.Sign(nullptr, kMessage));
    EXPECT_EQ(Set(secondKey, {{CKA_LABEL, "doomed"}}), CKR_OK);
    Reinsert();
    // The label now finds one key alone; its signature shows that the renaming reached the second
    // twin and not the first.
    const auto doomed = session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "doomed"}});
    EXPECT_EQ(session->Sign({CKM_RSA_PKCS}, doomed, kMessage), renewed.Sign(nullptr, kMessage));
    ASSERT_EQ(C_DestroyObject(*session, doomed), CKR_OK);

    Reinsert();
    const auto left = session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, "twin"}});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(session->Sign({CKM_RSA_PKCS}, left.front(), kMessage), SampleRsaKey().Sign(nullptr, kMessage));
}

TEST_F(HiPathToken, ChecksTheSizeOfNumbersBeforeItNarrowsThem) {
    // Cut to 32 bits this becomes 0, so a check after the narrowing would not see the excess. The
    // shift needs a CK_ULONG of 64 bits.
    const CK_ULONG tooLarge = CK_ULONG{1} << 40;
    // Four bytes where CK_ULONG has eight: reading it as a CK_ULONG would run past the variable,
    // so the length has to be compared first.
    uint32_t shortType = CKC_X_509;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    const Blob value = SampleRsaKey().Certificate("someone");
    CK_BBOOL yes = CK_TRUE;
    CK_ATTRIBUTE certificate[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                                  {CKA_TOKEN, &yes, sizeof yes},
                                  {CKA_CERTIFICATE_TYPE, &shortType, sizeof shortType},
                                  {CKA_VALUE, const_cast<uint8_t*>(value.data()), value.size()}};
    CK_OBJECT_HANDLE object;
    EXPECT_EQ(C_CreateObject(*session, certificate, 4, &object), CKR_ATTRIBUTE_VALUE_INVALID);
    CK_MECHANISM des3{CKM_DES3_KEY_GEN};
    CK_ATTRIBUTE key[] = {{CKA_TOKEN, &yes, sizeof yes}, {CKA_VALUE_LEN, const_cast<CK_ULONG*>(&tooLarge), 8}};
    EXPECT_EQ(C_GenerateKey(*session, &des3, key, 2, &object), CKR_ATTRIBUTE_VALUE_INVALID);
    // Neither refused call may leave an object behind.
    EXPECT_TRUE(session->FindAll({}).empty());
}

}  // namespace
}  // namespace test
