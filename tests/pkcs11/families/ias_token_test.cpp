#include "tests/pkcs11/token_fixture.h"

namespace test {
namespace {

using IASModule = TokenTest;

TEST_F(IASModule, KeepsItsAppletWhenItIsInitialised) {
    const std::string label = "A label longer than the old one ";
    Open("ias");
    session.reset();
    EXPECT_EQ(C_InitToken(kSlot, Input("00000000"), 8, Input(label)), CKR_FUNCTION_FAILED);

    card->ForgetCommands();
    ASSERT_EQ(C_InitToken(kSlot, Input(kSoPin), kSoPin.size(), Input(label)), CKR_OK);
    EXPECT_EQ(card->CountCommands("80e4"), 0u);
    EXPECT_EQ(Unpadded(TokenInfo().label) + " ", label);
    session.emplace(Module());
    session->Login("5739");
    EXPECT_THAT(session->FindAll({}), testing::IsEmpty());
}

}  // namespace
}  // namespace test
