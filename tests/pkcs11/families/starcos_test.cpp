// The StarCOS families through the module, and the AET layouts that nothing of ours personalises.

#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using tul::Blob;

constexpr std::string_view kLabel = "STARCOS made here               ";
/// The card PIN of a blank STARCOS 3.0 card, which C_InitToken takes as the SO PIN too.
constexpr std::string_view kCardPin = "87654321";

struct Layout {
    const char* kind;
    const char* manufacturer;  ///< Null: that of the card's TokenInfo.
    tul::SizeRange generated;  ///< The RSA sizes of CKM_RSA_PKCS_KEY_PAIR_GEN.
    bool generatesSecretKeys = false;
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

    const Pair pair = GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}},
                                   {{CKA_TOKEN, true}, {CKA_ID, "mine"}, {CKA_LABEL, "mine"}});
    const OpenSslKey generated = RsaKeyOf(pair.publicKey);
    EXPECT_TRUE(generated.Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, pair.privateKey, kMessage)));
    // The pair keeps the names that it was given.
    EXPECT_EQ(session->Get(pair.privateKey, CKA_ID), Blob("mine"));
    EXPECT_EQ(session->Get(pair.publicKey, CKA_ID), Blob("mine"));
}

constexpr Layout kLayouts[] = {
    {.kind = "starcos3", .manufacturer = "G&D", .generated = {512, 2048}, .generatesSecretKeys = true},
    {.kind = "starcos3-zr", .manufacturer = "G&D StarCOS 3.0", .generated = {768, 2048}},
    {.kind = "starcos2-zr", .manufacturer = "G&D STARCOS SPK 2.x", .generated = {1024, 1024}},
    {.kind = "starcos3-aet", .generated = {768, 2048}},
    {.kind = "starcos2-aet", .generated = {1024, 1024}},
    {.kind = "java-aet", .generated = {768, 1984}},
};

INSTANTIATE_TEST_SUITE_P(, StarcosLayout, testing::ValuesIn(kLayouts), [](const auto& info) {
    std::string name = info.param.kind;
    std::erase(name, '-');
    return name;
});

/// STARCOS 3.0 unblocks only a blocked user PIN: C_InitPIN blocks it first.
class Starcos30Pins : public TokenTest, public testing::WithParamInterface<const char*> {
protected:
    Starcos30Pins() { Open(GetParam()); }
};

TEST_P(Starcos30Pins, GiveTheUserANewPinThatIsNotBlocked) {
    constexpr std::string_view kNewPin = "654321";
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    session->Login(kSoPin, CKU_SO);
    ASSERT_EQ(C_InitPIN(*session, Input(kNewPin), kNewPin.size()), CKR_OK);
    ASSERT_EQ(C_Logout(*session), CKR_OK);
    EXPECT_EQ(ResultOf([&] { session->Login(kUserPin); }), CKR_PIN_INCORRECT);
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
    LogIn();
    const Pair pair =
        GeneratePair({CKM_RSA_PKCS_KEY_PAIR_GEN}, {{CKA_MODULUS_BITS, CK_ULONG{1024}}}, {{CKA_TOKEN, true}});
    EXPECT_TRUE(
        RsaKeyOf(pair.publicKey).Verifies(nullptr, kMessage, session->Sign({CKM_RSA_PKCS}, pair.privateKey, kMessage)));
}

TEST_F(StarcosInitToken, LeavesAnAETCardAsItIs) {
    sim::Card& card = Start("starcos3-aet");
    const auto before = card.Snapshot();
    EXPECT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(kLabel)), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(card.Snapshot(), before);
}

}  // namespace
}  // namespace test
