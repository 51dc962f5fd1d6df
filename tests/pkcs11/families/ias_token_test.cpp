/*
 * Resets a simulated card through C_InitToken and checks what is left on it. Each test drops its
 * session first, since PKCS#11 allows no initialisation while one is open, and opens a new one
 * afterwards to list the objects.
 */
#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using IASModule = TokenTest;

TEST_F(IASModule, KeepsItsAppletWhenItIsInitialised) {
    // Exactly the 32 characters that C_InitToken reads, the last one a space. Unpadded takes that
    // space off, so the comparison adds it again.
    const std::string label = "A label longer than the old one ";
    Open("ias");
    session.reset();
    EXPECT_EQ(C_InitToken(kSlot, Input("00000000"), 8, Input(label)), CKR_FUNCTION_FAILED);

    // Forgets the refused attempt's commands too, so the count below covers the successful reset
    // alone.
    card->ForgetCommands();
    ASSERT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(label)), CKR_OK);
    EXPECT_EQ(card->CountCommands("80e4"), 0u);
    EXPECT_EQ(Unpadded(TokenInfo().label) + " ", label);
    session.emplace(Module());
    session->Login("5739");
    EXPECT_THAT(session->FindAll({}), testing::IsEmpty());
}

// Its objects are deleted past a file that the card refuses to delete, and the reset is then no success.
TEST_F(IASModule, FailsAnInitialisationThatLeavesAnObjectOnTheCard) {
    Open("ias");
    session->Create({{CKA_CLASS, CKO_DATA}, {CKA_TOKEN, true}, {CKA_LABEL, "data"}, {CKA_VALUE, "some data"}});
    session.reset();
    card->InjectOn("00e40000", sim::fault::Status(0x6982));
    EXPECT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input("label")), CKR_FUNCTION_FAILED);
    session.emplace(Module());
    session->Login("5739");
    EXPECT_EQ(session->FindAll({}).size(), 1u);

    session.reset();
    card->ClearFaults();
    ASSERT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input("label")), CKR_OK);
    session.emplace(Module());
    session->Login("5739");
    EXPECT_THAT(session->FindAll({}), testing::IsEmpty());
}

}  // namespace
}  // namespace test
