// The StarCOS families through the module, and the AET layouts that nothing of ours personalises.

#include <functional>

#include "lib/tokens/aet/starcos20_aet_token.h"
#include "sim/core/native_card.h"
#include "sim/starcos/aet_starcos2.h"
#include "sim/starcos/aet_starcos3.h"
#include "tests/pkcs11/token_fixture.h"
#include "tests/support/card_faults.h"
#include "tests/support/personalisation.h"

namespace test {
namespace {

using tul::Blob;

constexpr std::string_view kLabel = "STARCOS made here               ";
/// The card PIN of a blank STARCOS 3.0 card, which C_InitToken takes as the SO PIN too.
constexpr std::string_view kCardPin = "87654321";
constexpr std::string_view kDeleteFile = "00e4";

struct Layout {
    const char* kind;
    const char* manufacturer;  ///< Null: that of the card's TokenInfo.
    tul::SizeRange generated;  ///< The RSA sizes of CKM_RSA_PKCS_KEY_PAIR_GEN.
    bool generatesSecretKeys = false;
    /// Of CKM_RSA_PKCS on the zr profiles, which have no raw RSA: the STARCOS 3.0 one neither wraps nor unwraps.
    CK_FLAGS signingFlags = 0;
};

class StarcosLayout : public TokenTest, public testing::WithParamInterface<Layout> {
protected:
    StarcosLayout() { Open(GetParam().kind); }
};

TEST_P(StarcosLayout, TellsItsMakerAndTheKeySizesOfItsCard) {
    const Layout& layout = GetParam();
    if (layout.manufacturer) {
        EXPECT_EQ(Unpadded(TokenInfo().manufacturerID), layout.manufacturer);
    }
    CK_MECHANISM_INFO info{};
    ASSERT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS_KEY_PAIR_GEN, &info), CKR_OK);
    EXPECT_EQ(info.ulMinKeySize, layout.generated.min);
    EXPECT_EQ(info.ulMaxKeySize, layout.generated.max);
    EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_DES3_KEY_GEN, &info) == CKR_OK, layout.generatesSecretKeys);
    if (layout.signingFlags) {
        ASSERT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS, &info), CKR_OK);
        EXPECT_EQ(info.flags, layout.signingFlags);
        EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_X_509, &info), CKR_MECHANISM_INVALID);
    }

    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                   {{CKA_TOKEN, true}, {CKA_ID, "mine"}, {CKA_LABEL, "mine"}});
    const OpenSslKey generated = RsaKeyOf(pair.publicKey);
    EXPECT_TRUE(generated.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, pair.privateKey, kMessage)));
    // The pair keeps the names that it was given.
    EXPECT_EQ(session->Get(pair.privateKey, CKA_ID), Blob("mine"));
    EXPECT_EQ(session->Get(pair.publicKey, CKA_ID), Blob("mine"));
}

using StarcosAET = TokenTest;

/// A kind in the AET layout, and its card as the issuer leaves it with an SKDF.
struct IssuedSkdf {
    const char* kind;
    std::unique_ptr<sim::NativeCard> (*issue)();
};

class StarcosAETSkdf : public TokenTest, public testing::WithParamInterface<IssuedSkdf> {};

// The issuer's secret key that the SKDF of a card in the AET layout describes is listed, though the token has no key
// of it, and stays: nothing of ours deletes it.
TEST_P(StarcosAETSkdf, ListsAndKeepsTheSecretKeyOfTheIssuer) {
    Open(GetParam().kind);
    card->Restore(GetParam().issue()->Snapshot());
    Reinsert();
    const std::vector<CK_OBJECT_HANDLE> keys = session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}});
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(session->Get(keys[0], CKA_LABEL), Blob("Demo secret key"));
    EXPECT_EQ(session->Get(keys[0], CKA_ID), Blob("Demo secret key"));
    EXPECT_NE(C_DestroyObject(*session, keys[0]), CKR_OK);
    // The token stores no key of its own, and gives none of the issuer's for a new one.
    EXPECT_EQ(TryCreate({{CKA_CLASS, CKO_SECRET_KEY},
                         {CKA_KEY_TYPE, CKK_DES3},
                         {CKA_TOKEN, true},
                         {CKA_VALUE, tul::Blob(24, 0x5A)}}),
              CKR_FUNCTION_FAILED);
    Reinsert();
    EXPECT_EQ(session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}}).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    , StarcosAETSkdf,
    testing::Values(IssuedSkdf{"starcos3-aet", [] { return sim::starcos::IssueStarcos3Aet({.secretKey = true}); }},
                    IssuedSkdf{"starcos2-aet", [] { return sim::starcos::IssueStarcos2Aet({.secretKey = true}); }}),
    [](const auto& info) {
        std::string name = info.param.kind;
        std::erase(name, '-');
        return name;
    });

// desKey is DES, des3Key TripleDES, otherKey AES; a genericSecretKey names no cipher and keeps DES.
TEST_F(StarcosAET, TypesTheSecretKeysOfItsSkdfByTheirChoice) {
    using Choice = sim::pkcs15::SecretKeyDescription::Choice;
    Open("starcos3-aet");
    for (const auto& [choice, type] :
         {std::pair{Choice::Des3, CKK_DES3}, std::pair{Choice::Other, CKK_AES}, std::pair{Choice::Generic, CKK_DES}}) {
        card->Restore(sim::starcos::IssueStarcos3Aet({.secretKey = true, .secretKeyChoice = choice})->Snapshot());
        Reinsert();
        const std::vector<CK_OBJECT_HANDLE> keys = session->FindAll({{CKA_CLASS, CKO_SECRET_KEY}});
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(Number(keys[0], CKA_KEY_TYPE), type) << static_cast<int>(choice);
    }
}

TEST_F(StarcosAET, ShowsTheSerialNumberOfStarcos2AsTextAndTheRoomInEachOfItsValueFiles) {
    Open("starcos2-aet");
    const CK_TOKEN_INFO info = TokenInfo();
    const auto card = OpenToken<tul::PKCS15StarCOS20AETToken>();
    EXPECT_EQ(Unpadded(info.serialNumber), tul::blob2hex(card->GetTokenInfo()->serialNumber).substr(0, 16));
    // The public values are in DF 4300, the private ones in DF 4301.
    EXPECT_EQ(info.ulFreePublicMemory, CK_ULONG(card->GetCardOS().GetFreeMemory()));
    EXPECT_EQ(info.ulFreePrivateMemory, CK_ULONG(card->GetFreePrivateMemory()));
    EXPECT_NE(info.ulFreePublicMemory, info.ulFreePrivateMemory);
}

using Starcos30PKCS15 = TokenTest;

TEST_F(Starcos30PKCS15, RenamesASecretKeyThatAnotherPersonalisationListed) {
    Open("starcos3");
    ListStarcos3SecretKey(*card);
    Reinsert();
    EXPECT_EQ(Set(session->Find({{CKA_CLASS, CKO_SECRET_KEY}}), {{CKA_LABEL, "renamed"}}), CKR_OK);
    Reinsert();
    EXPECT_EQ(session->Get(session->Find({{CKA_CLASS, CKO_SECRET_KEY}}), CKA_LABEL), Blob("renamed"));
}

constexpr Layout kLayouts[] = {
    {.kind = "starcos3", .manufacturer = "G&D", .generated = {512, 2048}},
    {.kind = "starcos3-zr", .manufacturer = "G&D StarCOS 3.0", .generated = {768, 2048}, .signingFlags = 0x2B01},
    {.kind = "starcos2-zr", .manufacturer = "G&D STARCOS SPK 2.x", .generated = {1024, 1024}, .signingFlags = 0x2B01},
    {.kind = "starcos3-aet", .generated = {768, 2048}},
    {.kind = "starcos2-aet", .generated = {1024, 1024}},
    {.kind = "java-aet", .generated = {768, 1984}},
};

INSTANTIATE_TEST_SUITE_P(, StarcosLayout, testing::ValuesIn(kLayouts), [](const auto& info) {
    std::string name = info.param.kind;
    std::erase(name, '-');
    return name;
});

/// What each layout keeps and gives back once objects have gone, some of which leave places for the next.
class StarcosWrites : public TokenTest, public testing::WithParamInterface<const char*> {
protected:
    StarcosWrites() { Open(GetParam()); }

    CK_OBJECT_HANDLE Key(CK_OBJECT_CLASS objectClass, std::string_view id) {
        return session->Find({{CKA_CLASS, objectClass}, {CKA_ID, id}});
    }
    size_t Count(CK_OBJECT_CLASS objectClass, std::string_view id) {
        return session->FindAll({{CKA_CLASS, objectClass}, {CKA_ID, id}}).size();
    }
    bool Signs(CK_OBJECT_HANDLE key, const OpenSslKey& publicKey) {
        return publicKey.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, key, kMessage));
    }
    bool Signs(std::string_view id, const OpenSslKey& publicKey) { return Signs(Key(CKO_PRIVATE_KEY, id), publicKey); }
    OpenSslKey Generate(std::string_view id) {
        const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                       {{CKA_TOKEN, true}, {CKA_ID, id}, {CKA_LABEL, id}});
        // The objects of the pair just made, wherever the card has put its entries.
        EXPECT_EQ(session->Get(pair.privateKey, CKA_ID), Blob(id));
        EXPECT_EQ(session->Get(pair.publicKey, CKA_ID), Blob(id));
        return RsaKeyOf(pair.publicKey);
    }
};

TEST_P(StarcosWrites, KeepTheOtherHalfAndGiveTheNextKeyAPlaceOfItsOwn) {
    const OpenSslKey demo = CertifiedKey(*session);
    const OpenSslKey first = Generate("first");
    ImportPrivateKey(SampleRsaKey(), true);

    // The public half of one pair, the private half of the other.
    RequireOk(C_DestroyObject(*session, Key(CKO_PUBLIC_KEY, "first")));
    RequireOk(C_DestroyObject(*session, Key(CKO_PRIVATE_KEY, "imported")));
    Reinsert();
    EXPECT_EQ(Count(CKO_PUBLIC_KEY, "first"), 0u);
    EXPECT_EQ(Count(CKO_PRIVATE_KEY, "imported"), 0u);
    EXPECT_TRUE(Signs("first", first));

    // The freed places must not take the private key that is still there.
    const OpenSslKey second = Generate("second");
    Reinsert();
    EXPECT_TRUE(Signs("first", first));
    EXPECT_TRUE(Signs("second", second));
    const Blob demoId = session->Get(session->Find({{CKA_CLASS, CKO_CERTIFICATE}}), CKA_ID);
    EXPECT_TRUE(Signs(session->Find({{CKA_CLASS, CKO_PRIVATE_KEY}, {CKA_ID, demoId}}), demo));
}

TEST_P(StarcosWrites, GiveBackTheObjectJustWrittenAlsoWhereADeletedOneWas) {
    const Blob certificate = SampleRsaKey().Certificate("someone");
    const auto writeData = [&](std::string_view label) {
        return session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, label}, {CKA_VALUE, label}});
    };
    for (const std::string_view name : {"old", "kept"}) {
        WriteCertificate(certificate, name);
        writeData(name);
    }
    RequireOk(C_DestroyObject(*session, Key(CKO_CERTIFICATE, "old")));
    RequireOk(C_DestroyObject(*session, session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, "old"}})));
    Reinsert();

    EXPECT_EQ(session->Get(WriteCertificate(certificate, "new"), CKA_ID), Blob("new"));
    EXPECT_EQ(session->Get(writeData("new"), CKA_VALUE), Blob("new"));
    Reinsert();
    for (const std::string_view name : {"kept", "new"}) {
        EXPECT_EQ(Count(CKO_CERTIFICATE, name), 1u) << name;
        EXPECT_EQ(session->Get(session->Find({{CKA_CLASS, CKO_DATA}, {CKA_LABEL, name}}), CKA_VALUE), Blob(name));
    }
}

INSTANTIATE_TEST_SUITE_P(, StarcosWrites,
                         testing::Values("starcos3", "starcos3-zr", "starcos2-zr", "starcos3-aet", "starcos2-aet",
                                         "java-aet", "java-aet-records"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

class StarcosVersionE : public TokenTest {};

TEST_F(StarcosVersionE, OffersOnlyDigestsOnTheZrProfile) {
    Open("starcos3-zr");
    sim::FileSystem& files = static_cast<sim::NativeCard&>(*card).App().Files();
    sim::Bytes version(16, '0');
    version[13] = 'E';
    files.Add(files.Root(), sim::File::Transparent(0x0005, version));
    Reinsert();
    CK_MECHANISM_INFO info{};
    EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_RSA_PKCS_KEY_PAIR_GEN, &info), CKR_MECHANISM_INVALID);
    EXPECT_EQ(C_GetMechanismInfo(kSlot, CKM_SHA256, &info), CKR_OK);
}

/// STARCOS 3.0 unblocks only a blocked user PIN: C_InitPIN blocks it first.
class Starcos30Pins : public TokenTest, public testing::WithParamInterface<const char*> {
protected:
    Starcos30Pins() { Open(GetParam()); }
};

TEST_P(Starcos30Pins, GiveTheUserANewPinThatIsNotBlocked) {
    constexpr std::string_view kNewPin = "654321";
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    session->Login(kSoPin, CKU_SO);
    // The PKCS#15 profile and the zr profile block it with values of their own.
    const bool isZr = std::string_view(GetParam()).ends_with("zr");
    const std::string_view first = isZr ? "527193" : "482915", second = isZr ? "846251" : "736281";
    const auto verifyOf = [](std::string_view value) {
        return "00200085"
               "08" +
               tul::blob2hex(tul::Blob(value)) + "0000";
    };
    card->ForgetCommands();
    ASSERT_EQ(C_InitPIN(*session, Input(kNewPin), kNewPin.size()), CKR_OK);
    EXPECT_THAT(card->Commands(), testing::Contains(verifyOf(first)));
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_EQ(ResultOf([&] { session->Login(kUserPin); }), CKR_PIN_INCORRECT);
    EXPECT_EQ(ResultOf([&] { session->Login(kNewPin); }), CKR_OK);

    // A user PIN that is the first of the two values is blocked with the second.
    ASSERT_EQ(C_SetPIN(*session, Input(kNewPin), kNewPin.size(), Input(first), first.size()), CKR_OK);
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    session->Login(kSoPin, CKU_SO);
    card->ForgetCommands();
    ASSERT_EQ(C_InitPIN(*session, Input(kNewPin), kNewPin.size()), CKR_OK);
    EXPECT_THAT(card->Commands(), testing::Contains(verifyOf(second)));
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_EQ(ResultOf([&] { session->Login(kNewPin); }), CKR_OK);
}

INSTANTIATE_TEST_SUITE_P(, Starcos30Pins, testing::Values("starcos3", "starcos3-zr"), [](const auto& info) {
    std::string name = info.param;
    std::erase(name, '-');
    return name;
});

class StarcosInitToken : public TokenTest {};

TEST_F(StarcosInitToken, MakesABlankCardAWorkingToken) {
    sandbox.Set("DEFAULT_USER_PIN", std::string(kUserPin));
    Start("starcos3-blank");
    ASSERT_EQ(C_InitToken(kSlot, Input(kCardPin), kCardPin.size(), Input(kLabel)), CKR_OK);
    EXPECT_EQ(Unpadded(TokenInfo().label), Unpadded(tul::AsBytes(kLabel)));
    EXPECT_THAT(Description(), testing::HasSubstr("<currentprofile>CORPORATE<"));
    LogIn();
    const Pair pair =
        GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}}, {{CKA_TOKEN, true}});
    EXPECT_TRUE(
        RsaKeyOf(pair.publicKey).Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, pair.privateKey, kMessage)));
}

TEST_F(StarcosInitToken, LeavesAnAETCardAndAStarcos2CardAsTheyAre) {
    bool first = true;
    for (const char* kind : {"starcos3-aet", "starcos2-zr"}) {
        SCOPED_TRACE(kind);
        if (!std::exchange(first, false)) RequireOk(C_Finalize(nullptr));
        sim::Card& card = Start(kind);
        const auto before = card.Snapshot();
        EXPECT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(kLabel)), CKR_FUNCTION_NOT_SUPPORTED);
        EXPECT_EQ(CreateProfile(kSlot, "PKCS15", Input(""), 0, Input(kCardPin), kCardPin.size(), Input(kSoPin),
                                kSoPin.size(), Input(kUserPin), kUserPin.size(), Input(kLabel), 3),
                  CKR_FUNCTION_NOT_SUPPORTED);
        EXPECT_EQ(card.Snapshot(), before);
    }
}

// The installer deletes the MF with all that it holds: only the card's word that it has no AET application lets it
// start.
TEST_F(StarcosInitToken, SendsNoErasureToAnAETCardThatFailsACommandOfItsProbe) {
    sim::Card& card = Start("starcos3-aet");
    const auto before = card.Snapshot();
    const std::pair<const char*, std::function<CK_RV()>> calls[] = {
        {"C_InitToken", [&] { return C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(kLabel)); }},
        {"CreateProfile", [&] {
             return CreateProfile(kSlot, "PKCS15", Input(""), 0, Input(kCardPin), kCardPin.size(), Input(kSoPin),
                                  kSoPin.size(), Input(kUserPin), kUserPin.size(), Input(kLabel), 3);
         }}};
    for (const auto& [call, run] : calls) {
        card.ForgetCommands();
        ASSERT_EQ(run(), CKR_FUNCTION_NOT_SUPPORTED) << call;
        const size_t refused = card.Commands().size();
        for (const auto& [name, fault] : CardFaults()) {
            for (size_t command = 0; command < refused; ++command) {
                SCOPED_TRACE(std::string(call) + ", " + name + " at command " + std::to_string(command));
                card.InjectAfter(command, fault);
                card.ForgetCommands();
                EXPECT_NE(run(), CKR_OK);
                // The card's access rules may refuse it, but the erasure is not for this card at all.
                EXPECT_EQ(card.CountCommands(kDeleteFile), 0u);
                card.ClearFaults();
                RequireOk(C_Finalize(nullptr));
                reader.Reinsert();
                RequireOk(C_Initialize(nullptr));
                ASSERT_EQ(card.Snapshot(), before);
            }
        }
    }
}

}  // namespace
}  // namespace test
