#include "pkcs11/families/acos/acos_zr_token.h"

#include "lib/math/ec/ecp_group.h"
#include "lib/os/acos/acos_os.h"
#include "pkcs11/families/acos/acos_installer.h"
#include "pkcs11/front/include/kelvarin/qvp11.h"
#include "sim/acos/acos_card.h"
#include "sim/core/fault.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using tul::Blob;

const Blob kPrime256v1 = tul::hex2blob("06082a8648ce3d030107");
const Blob kSecp256k1 = tul::hex2blob("06052b8104000a");
const Blob kSecp224r1 = tul::hex2blob("06052b81040021");

class AcosZrFamily : public TokenTest {
protected:
    Pair GenerateRsa(CK_ULONG bits) {
        return GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_TOKEN, true}, {CKA_MODULUS_BITS, bits}},
                            {{CKA_TOKEN, true}, {CKA_SIGN, true}});
    }
    CK_RV TryGenerateEc(const Blob& curve, Pair& pair) {
        CK_MECHANISM mechanism{CKM_EC_KEY_PAIR_GEN};
        Attributes forPublic{{CKA_TOKEN, true}, {CKA_EC_PARAMS, curve}};
        Attributes forPrivate{{CKA_TOKEN, true}, {CKA_SIGN, true}};
        return C_GenerateKeyPair(*session, &mechanism, forPublic.data(), forPublic.size(), forPrivate.data(),
                                 forPrivate.size(), &pair.publicKey, &pair.privateKey);
    }
    void ExpectRsaSigns(const Pair& pair) {
        EXPECT_TRUE(RsaKeyOf(pair.publicKey)
                        .Verifies("SHA256", kMessage, session->Sign({CKM_SHA256_RSA_PKCS}, pair.privateKey, kMessage)));
    }
    /// C_InitToken on a blank card, which a wrong transport PIN leaves blank; then the user is logged in.
    void InitialiseBlank(const char* profile) {
        sandbox.Set("PROFILE", profile);
        Start("blank-acos");
        const std::string label(32, ' ');
        const Blob transportPin = tul::hex2blob(sim::acos::kTransportPin);
        EXPECT_EQ(C_InitToken(kSlot, Input(Blob(8, 0x11)), 8, Input(label)), CKR_FUNCTION_FAILED);
        ASSERT_EQ(C_InitToken(kSlot, Input(transportPin), transportPin.size(), Input(label)), CKR_OK);
        session.emplace(Module());
        session->Login("47385926");
    }

    /// Raw RSA only enciphers and deciphers on these cards, and deciphers only in an application of the extended form:
    /// others take the padding off. The token keeps no secret key, so nothing wraps.
    void ExpectRsaMechanismFlags(CK_FLAGS raw) {
        CK_MECHANISM_INFO mechanism;
        RequireOk(C_GetMechanismInfo(kSlot, CKM_RSA_X_509, &mechanism));
        EXPECT_EQ(mechanism.flags, raw);
        RequireOk(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS, &mechanism));
        EXPECT_EQ(mechanism.flags, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT | CKF_SIGN | CKF_VERIFY);
    }

    /// The pair with that CKA_ID, after the card was read anew.
    Pair Named(const Blob& id) {
        return {session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_ID, id}}),
                session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, id}})};
    }
};

TEST_F(AcosZrFamily, KeepsEachKeyInItsApplicationAndRefusesACurveThatTheCardDoesNotMake) {
    Open("acos-zr-ecc");
    ExpectRsaMechanismFlags(CKF_HW | CKF_ENCRYPT | CKF_DECRYPT);
    const Pair rsa = GenerateRsa(2048);
    Pair ec;
    EXPECT_EQ(TryGenerateEc(kSecp256k1, ec), CKR_DOMAIN_PARAMS_INVALID);
    ASSERT_EQ(TryGenerateEc(kPrime256v1, ec), CKR_OK);
    // The card's key is on that curve, which the library writes out in full.
    EXPECT_EQ(session->Get(ec.publicKey, CKA_EC_PARAMS), tul::ExpandNamedCurve(kPrime256v1));
    EXPECT_EQ(session->Get(ec.publicKey, CKA_EC_POINT), EcKeyOf(ec.publicKey, kPrime256v1).UncompressedPoint());
    // Without a curve the card makes its 224-bit one.
    const Pair ec224 = GeneratePair({CKM_EC_KEY_PAIR_GEN}, {{CKA_TOKEN, true}}, {{CKA_TOKEN, true}, {CKA_SIGN, true}});
    EXPECT_EQ(session->Get(ec224.publicKey, CKA_EC_PARAMS), tul::ExpandNamedCurve(kSecp224r1));
    const Blob rsaId = session->Get(rsa.privateKey, CKA_ID);
    const Blob ecId = session->Get(ec.privateKey, CKA_ID);
    // A certificate goes to the application of its key.
    WriteCertificate(SampleRsaKey().Certificate("for the EC key"), std::string(tul::AsText(ecId)));
    ExpectRsaSigns(rsa);
    EXPECT_EQ(
        Verify({CKM_ECDSA_SHA1}, ec.publicKey, kMessage, session->Sign({CKM_ECDSA_SHA1}, ec.privateKey, kMessage)),
        CKR_OK);

    Reinsert();
    const Pair ecAgain = Named(ecId);
    EXPECT_EQ(Verify({CKM_ECDSA_SHA1}, ecAgain.publicKey, kMessage,
                     session->Sign({CKM_ECDSA_SHA1}, ecAgain.privateKey, kMessage)),
              CKR_OK);
    EXPECT_EQ(session->FindAll({{CKA_CLASS, CKO_CERTIFICATE}, {CKA_ID, ecId}}).size(), 1u);
    // Deleting the EC pair, which shares its entries' numbers with the RSA pair, leaves the RSA key signing.
    RequireOk(C_DestroyObject(*session, ecAgain.privateKey));
    RequireOk(C_DestroyObject(*session, ecAgain.publicKey));
    ExpectRsaSigns(Named(rsaId));
    Reinsert();
    EXPECT_TRUE(session->FindAll({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, ecId}}).empty());
    ExpectRsaSigns(Named(rsaId));
    // So does the demo key, the first in the card's key files, 0x83.
    ExpectRsaSigns({session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, "Demo key"}}),
                    session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "Demo key"}})});
}

// A public key whose record names no key file is paired with the private key of its id, which may lie in the other
// application. A card that fails (65xx, 6Fxx), or goes, as the module enters that application to read the key's id
// may hold the pair: the client hears of it, rather than of a key without a modulus.
TEST_F(AcosZrFamily, PairsAPublicKeyWithTheOtherApplicationsKeyOnlyWhereTheCardHasEnteredIt) {
    Open("acos-zr-ecc");
    // The card's first key, which the module looks at first.
    const Pair demo{session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, "Demo key"}}),
                    session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_LABEL, "Demo key"}})};
    const Blob modulus = session->Get(demo.publicKey, CKA_MODULUS);
    {
        auto profile = OpenToken<tul::zrProfile>();
        profile->EnterApplication(1);
        profile->VerifyUserPin(Blob(userPin));
        tul::PublicKeyInfoRecord info;
        info.label = "alone";
        info.id = session->Get(demo.privateKey, CKA_ID);
        profile->WritePublicKey(info, Blob("no key file"));
    }
    CK_OBJECT_HANDLE alone = CK_INVALID_HANDLE;
    const auto begin = [&] {
        Reinsert();
        alone = session->Find({{CKA_CLASS, CKO_PUBLIC_KEY}, {CKA_LABEL, "alone"}});
    };
    begin();
    ASSERT_EQ(session->Get(alone, CKA_MODULUS), modulus);
    for (const Failure& failure : Failures()) {
        Blob read;
        CK_RV result = CKR_OK;
        FailAtEveryCommand(
            *card, failure, begin, [&] { result = ResultOf([&] { read = session->Get(alone, CKA_MODULUS); }); },
            [&](bool, const std::string&) {
                // A key without that attribute would be a shorter truth.
                EXPECT_NE(result, CKR_ATTRIBUTE_TYPE_INVALID);
                if (result == CKR_OK) {
                    EXPECT_EQ(read, modulus);
                }
            });
    }
}

TEST_F(AcosZrFamily, SizesAnRsaPairByThePublicTemplateFirstAndRefusesAGivenModulusOrParameter) {
    Open("acos-zr-ecc");
    const auto modulusBits = [&](const Pair& pair) { return session->Get(pair.publicKey, CKA_MODULUS).size() * 8; };
    // Without a size the card makes 1024 bits.
    EXPECT_EQ(modulusBits(GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_TOKEN, true}},
                                       {{CKA_TOKEN, true}, {CKA_SIGN, true}})),
              1024U);
    EXPECT_EQ(modulusBits(GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_TOKEN, true}, {CKA_MODULUS_BITS, 2048UL}},
                                       {{CKA_TOKEN, true}, {CKA_SIGN, true}, {CKA_MODULUS_BITS, 1024UL}})),
              2048U);

    CK_BYTE parameter = 0;
    const struct {
        CK_MECHANISM mechanism;
        Attributes forPublic;
        CK_RV refusal;
    } kRefused[] = {
        {{CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_TOKEN, true}, {CKA_MODULUS, Blob(128, 0xC5)}}, CKR_TEMPLATE_INCONSISTENT},
        {{CKM_RSA_PKCS_KEY_PAIR_GEN, &parameter, 1}, {{CKA_TOKEN, true}}, CKR_MECHANISM_PARAM_INVALID},
    };
    card->ForgetCommands();
    for (const auto& row : kRefused) {
        Attributes forPrivate{{CKA_TOKEN, true}, {CKA_SIGN, true}};
        Pair pair;
        CK_MECHANISM mechanism = row.mechanism;
        Attributes forPublic = row.forPublic;
        EXPECT_EQ(C_GenerateKeyPair(*session, &mechanism, forPublic.data(), forPublic.size(), forPrivate.data(),
                                    forPrivate.size(), &pair.publicKey, &pair.privateKey),
                  row.refusal);
    }
    EXPECT_THAT(card->Commands(), testing::IsEmpty());
}

TEST_F(AcosZrFamily, ListsTheRsaAndTheECMechanismsOfTheTwoApplications) {
    Open("acos-zr-ecc");
    constexpr CK_ULONG kSigns = CKF_HW | CKF_SIGN | CKF_VERIFY;
    constexpr CK_ULONG kCurves =
        CKF_EC_F_P | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS | CKF_EC_COMPRESS;
    // EC keys are made and used in the card's own way: no CKF_HW, and no plain CKM_ECDSA.
    EXPECT_EQ(ListedMechanisms(), MechanismEntries({
                                      {CKM_RSA_PKCS, 1024, 2048, kSigns | CKF_ENCRYPT | CKF_DECRYPT},
                                      {CKM_SHA1_RSA_PKCS, 1024, 2048, kSigns},
                                      {CKM_SHA224_RSA_PKCS, 1024, 2048, kSigns},
                                      {CKM_SHA256_RSA_PKCS, 1024, 2048, kSigns},
                                      {CKM_SHA384_RSA_PKCS, 1024, 2048, kSigns},
                                      {CKM_SHA512_RSA_PKCS, 1024, 2048, kSigns},
                                      {CKM_MD5_RSA_PKCS, 1024, 2048, kSigns},
                                      {CKM_MD2_RSA_PKCS, 1024, 2048, kSigns},
                                      {CKM_RSA_X_509, 1024, 2048, CKF_HW | CKF_ENCRYPT | CKF_DECRYPT},
                                      {CKM_RSA_PKCS_KEY_PAIR_GEN, 1024, 2048, CKF_HW | CKF_GENERATE_KEY_PAIR},
                                      {CKM_EC_KEY_PAIR_GEN, 192, 256, CKF_GENERATE_KEY_PAIR | kCurves},
                                      {CKM_ECDSA_SHA1, 192, 256, CKF_SIGN | CKF_VERIFY | kCurves},
                                  }));
}

TEST_F(AcosZrFamily, TakesRandomBytesFromTheCardAndRefusesAShortNewPinBeforeIt) {
    Open("acos-zr-ecc");
    Blob bytes(48);
    card->InjectOn("0084", sim::fault::Cut(0), 100);
    EXPECT_EQ(C_GenerateRandom(*session, bytes.data(), bytes.size()), CKR_DEVICE_ERROR);

    const std::string shortPin(TokenInfo().ulMinPinLen - 1, '7');
    card->ForgetCommands();
    EXPECT_EQ(C_SetPIN(*session, Input("123456"), 6, Input(shortPin), shortPin.size()), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(card->CountCommands(), 0u);
}

TEST_F(AcosZrFamily, MakesOnlyTheCurveOfTheCorporateProfile) {
    Open("acos-zr");
    ExpectRsaMechanismFlags(CKF_HW | CKF_ENCRYPT);
    const Pair rsa = GenerateRsa(1024);
    ExpectRsaSigns(rsa);
    Pair ec;
    EXPECT_EQ(TryGenerateEc(kPrime256v1, ec), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_SetPIN(*session, Input("123456"), 6, Input("654321"), 6), CKR_OK);
}

TEST_F(AcosZrFamily, InitialisesABlankCardWithTheCorporateProfileAfterItsTransportPin) {
    InitialiseBlank("CORPORATE");
    Pair ec;
    EXPECT_EQ(TryGenerateEc(kPrime256v1, ec), CKR_MECHANISM_INVALID);
    ExpectRsaSigns(GenerateRsa(1024));
}

TEST_F(AcosZrFamily, InitialisesABlankCardWithTheECApplicationAfterItsTransportPin) {
    InitialiseBlank("ACOS RSA and ECC");
    Pair ec;
    EXPECT_EQ(TryGenerateEc(kPrime256v1, ec), CKR_OK);
}

TEST_F(AcosZrFamily, CreatesEachProfileOnlyOnACardWithoutOneAndErasesNone) {
    const Blob transportPin = tul::hex2blob(sim::acos::kTransportPin);
    const std::string label(32, ' ');
    const auto create = [&](const char* profile) {
        return CreateProfile(kSlot, profile, Input("4711"), 4, Input(transportPin), transportPin.size(),
                             Input("87654321"), 8, Input("47385926"), 8, Input(label), 3);
    };
    const auto erase = [] { return EraseProfile(kSlot, Input("87654321"), 8); };
    sim::Card& blank = Start("blank-acos");
    EXPECT_EQ(erase(), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(create("PKCS15"), CKR_FUNCTION_NOT_SUPPORTED);
    // Refused after its user PIN and put back, the card has the main application, but no profile yet: that is made.
    blank.InjectOn("80f400000fc10d82", sim::fault::Reply(sim::Hex("6581")));
    EXPECT_EQ(create("ACOS_ZR_RSA_ECC"), CKR_FUNCTION_FAILED);
    reader.Reinsert();
    ASSERT_EQ(create("ACOS_ZR_RSA_ECC"), CKR_OK);
    // The card keeps it.
    for (const char* profile : {"CORPORATE", "ACOS_ZR_RSA_ECC"}) EXPECT_EQ(create(profile), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(erase(), CKR_FUNCTION_NOT_SUPPORTED);
    session.emplace(Module());
    session->Login("47385926");
    Pair ec;
    EXPECT_EQ(TryGenerateEc(kPrime256v1, ec), CKR_OK);
}

// C_InitToken runs the installer where no token opens, and so may meet a card whose profile is made. Neither profile
// takes it on again: whatever user PIN is configured, it is refused before the card sees a PIN or a write.
TEST_F(AcosZrFamily, InitTokenRefusesAMadeCardBeforeAnyPinOrWrite) {
    sim::Card& card = Start("acos-zr-ecc");
    const auto os = OpenCardOS<tul::ACOS>();
    const struct {
        tul::TokenProfileType kind;
        std::string_view userPin;
    } kCases[] = {
        // Not the card's: a VERIFY would cost a try.
        {tul::TokenProfileType::AcosZrRsaEcc, "47385926"},
        {tul::TokenProfileType::AcosZrRsaEcc, kUserPin},
        {tul::TokenProfileType::Corporate, kUserPin},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.userPin);
        const sim::Bytes before = card.Snapshot();
        card.ForgetCommands();
        const PKCS11::ProfileRequest request{.caller = PKCS11::ProfileRequest::Caller::InitToken,
                                             .kind = row.kind,
                                             .cardPin = tul::hex2blob(sim::acos::kTransportPin),
                                             .soPin = Blob(kSoPin),
                                             .userPin = Blob(row.userPin),
                                             .label = "",
                                             .userPinRetries = 3};
        EXPECT_EQ(CardErrorOf([&] { PKCS11::InstallAcosProfile(*os, request); }),
                  "Register ZR_DF error, ACOS::Write_zrProfile, 6a89");
        // It only selects, and fetches the answers (T=0).
        for (const std::string& command : card.Commands()) {
            EXPECT_THAT(command.substr(0, 4), testing::AnyOf("00a4", "00c0")) << command;
        }
        EXPECT_TRUE(card.Snapshot() == before);
    }
}

// The card could hold DES keys, but the module stores none on it: neither profile offers a secret-key mechanism, and
// each way of making one is refused before any card command.
class AcosZrSecretKeys : public AcosZrFamily, public testing::WithParamInterface<const char*> {};

TEST_P(AcosZrSecretKeys, AreNeitherOfferedNorMade) {
    Open(GetParam());
    CK_ULONG count = 0;
    RequireOk(C_GetMechanismList(kSlot, nullptr, &count));
    std::vector<CK_MECHANISM_TYPE> offered(count);
    RequireOk(C_GetMechanismList(kSlot, offered.data(), &count));
    for (const CK_MECHANISM_TYPE secret : {CKM_DES_KEY_GEN, CKM_DES3_KEY_GEN, CKM_AES_KEY_GEN, CKM_DES3_ECB}) {
        EXPECT_THAT(offered, testing::Not(testing::Contains(secret)));
    }
    const size_t objects = session->FindAll({}).size();
    for (const bool onToken : {true, false}) {
        CK_MECHANISM mechanism{CKM_DES3_KEY_GEN};
        Attributes attributes{{CKA_TOKEN, onToken}};
        CK_OBJECT_HANDLE key = 0;
        EXPECT_EQ(C_GenerateKey(*session, &mechanism, attributes.data(), attributes.size(), &key),
                  CKR_FUNCTION_NOT_SUPPORTED);
    }
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_SECRET_KEY},
                         {CKA_KEY_TYPE, CKK_DES3},
                         {CKA_TOKEN, true},
                         {CKA_VALUE, "sixteen bytes..."}}),
              CKR_FUNCTION_NOT_SUPPORTED);
    Reinsert();
    EXPECT_EQ(session->FindAll({}).size(), objects);
}

INSTANTIATE_TEST_SUITE_P(Kinds, AcosZrSecretKeys, testing::Values("acos-zr", "acos-zr-ecc"), [](const auto& row) {
    return std::string(row.param) == "acos-zr" ? "Corporate" : "TwoApplications";
});

}  // namespace
}  // namespace test
