// What the life cycles of tests/lib/tokens do not show of the ABACOS application.

#include "lib/tokens/abacos/abacos_p15_token.h"

#include <functional>

#include <gtest/gtest.h>

#include "sim/abacos/abacos_card.h"
#include "sim/core/fault.h"
#include "tests/lib/tokens/pkcs15_card.h"

namespace tul {
namespace {

using test::ErrorOf;

// GoogleTest builds a new fixture for each test, so the faults, PIN changes and objects of one
// test do not reach the next.
class AbacosToken : public testing::Test, public test::PKCS15Card {
protected:
    AbacosToken() : PKCS15Card(test::AbacosFamily()) {}
};

TEST_F(AbacosToken, WritesNoDirectoryThatItCouldNotRead) {
    token->WriteData(Blob("first"), {}, Blob("value"), false);
    // The open token goes first, so that the next one has to read the directories from the card
    // again.
    token.reset();
    reader.Reinsert();
    // The DODF of our installer is EF 4407. A card that fails is told at once; one that refuses the file opens
    // without what it holds.
    card.InjectOn("00a4020c024407", sim::fault::Status(sw::MemoryFailure));
    EXPECT_THROW(test::OpenToken<PKCS15Token>(), std::exception);
    card.InjectOn("00a4020c024407", sim::fault::Status(sw::SecurityNotSatisfied));
    token = test::OpenToken<PKCS15Token>();
    // With the PIN verified, the write below cannot fail merely for want of a login.
    token->VerifyUserPin(Blob(test::kUserPin));
    EXPECT_EQ(token->GetPKCS15DataObjCount(), 0u);
    // The count of 0 means unread here, not empty. A write that took it for empty would replace
    // the directory and lose the entry of "first".
    EXPECT_NE(ErrorOf([&] { token->WriteData(Blob("second"), {}, Blob("other"), false); }), "no error");
    EXPECT_EQ(Reopen().GetPKCS15DataObjCount(), 1u);
}

TEST_F(AbacosToken, ChangesAPinOnlyAfterItHasVerifiedTheOldValue) {
    // The log then holds only the commands of the two failed changes, which the loop below
    // searches.
    card.ForgetCommands();
    EXPECT_NE(ErrorOf([&] { token->ChangeUserPin(Blob("654321"), Blob("1111")); }), "no error");
    // Nor, when the card refuses the new value, a change that carries the old value beside it.
    card.InjectOn("002401", sim::fault::Status(0x6A86));
    // The old value is right this time, so the change gets as far as 002401, which carries the new
    // value alone. Its refusal must not lead to 002400, the form that carries both values.
    EXPECT_NE(ErrorOf([&] { token->ChangeUserPin(Blob(test::kUserPin), Blob("1111")); }), "no error");
    for (const std::string& command : card.Commands()) EXPECT_FALSE(command.starts_with("002400")) << command;
    token->ChangeUserPin(Blob(test::kUserPin), Blob("1111"));
    token->VerifyUserPin(Blob("1111"));
}

TEST_F(AbacosToken, GivesEachObjectANumberOfItsOwnAndHasNoSecretKeys) {
    WriteCertificate(Blob("certificate"), "c", "certificate");
    token->WriteData(Blob("data"), {}, Blob("value"), false);
    token->GenerateKeyPairBySize(1024);
    // One sequence of numbers runs through all kinds of object, in the order of writing: the
    // certificate takes 0, the data object 1 and the key pair 2, which end the paths A400, A201
    // and A082.
    EXPECT_EQ(token->GetPKCS15CertObj(0)->valuePath(), hex2blob("A400"));
    EXPECT_EQ(token->GetPKCS15DataObj(0)->valuePath(), hex2blob("A201"));
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->valuePath(), hex2blob("A082"));
    // A data object without a value has no file.
    token->WriteData(Blob("empty"), {}, {}, false);
    // Index 1 is the object just written, behind "data". Deleting it must succeed although there
    // is no file to delete.
    token->DeleteData(token->GetPKCS15DataObj(1)->valuePath());

    for (const auto& refused : std::initializer_list<std::function<void()>>{
             [&] { token->ImportSecretKey({}, Blob(16, 0x11)); }, [&] { token->DeleteSecretKey(Blob{0x01}); },
             [&] { token->Encrypt({}, 1, Blob(8, 0)); }, [&] { token->Decrypt({}, 1, Blob(8, 0)); }})
        EXPECT_EQ(ErrorOf(refused), "secret keys are not supported on this token");
    EXPECT_EQ(token->GetProfileName(), "ABACOS PKCS#15 Profile");
    EXPECT_EQ(token->GetUserPinLengths(), (SizeRange{4, 16}));
}

/// The steps that make the token's PINs, as the constructor takes them.
class ExposedAbacosToken : public ABACOSP15Token {
public:
    using ABACOSP15Token::ABACOSP15Token;
    using ABACOSP15Token::MakePIN;
    using ABACOSP15Token::MakeTokenKey;
};

TEST_F(AbacosToken, TakesEveryPinWhoseLabelHoldsSOForTheSecurityOfficers) {
    ExposedAbacosToken abacos(dynamic_cast<ABACOS&>(token->GetCardOS()));
    PKCS15PinAttributes pin;
    // The reference is the same for all three labels, so only the label can decide the kind. An
    // empty one counts as the user's.
    pin.pinReference = hex2blob("0081");
    for (const auto& [label, kind] :
         {std::pair{"SO PIN", PinKind::SO}, std::pair{"User PIN", PinKind::User}, std::pair{"", PinKind::User}}) {
        EXPECT_EQ(abacos.MakePIN(Blob(label), pin, 0)->GetKind(), kind) << label;
    }
    EXPECT_EQ(token->GetSOPinLengths(), (SizeRange{4, 16}));
    // The tries are those of the application's PINs.
    for (const auto& tries : std::initializer_list<std::function<int32_t()>>{
             [&] { return token->GetUserPinRetries(); }, [&] { return token->GetSOPinRetries(); }}) {
        // Each getter starts with an empty log, so the first command seen is its own.
        card.ForgetCommands();
        tries();
        // Stops the test before front() is called on an empty list, which is undefined.
        ASSERT_FALSE(card.Commands().empty());
        // 00a404 selects by name. The application must be selected before the tries are read,
        // whichever directory was current.
        EXPECT_TRUE(card.Commands().front().starts_with("00a404")) << card.Commands().front();
    }
}

TEST_F(AbacosToken, TakesAPrivateKeyWithoutAReferenceForKeyOne) {
    // Keys 0 and 1.
    token->GenerateKeyPairBySize(1024);
    token->GenerateKeyPairBySize(1024);
    // This is a copy, so clearing its reference below leaves the token's own entry as it was.
    PKCS15PrivateKeyObject entry = *token->GetPKCS15PrKeyObj(1);
    ASSERT_EQ(entry.keyReference, Blob{0x01});
    entry.keyReference.clear();
    ExposedAbacosToken abacos(dynamic_cast<ABACOS&>(token->GetCardOS()));
    const auto key = abacos.MakeTokenKey(entry);
    const auto& generated = dynamic_cast<const ITokenKey&>(token->GetTokenKey(1));
    // The moduli tell the two keys apart: had the missing reference been taken for key 0, the
    // modulus would differ from that of the key generated second.
    EXPECT_EQ(dynamic_cast<ITokenKey&>(*key).GetPublicKey()->GetBlobParam(KeyParam::Modulus),
              generated.GetPublicKey()->GetBlobParam(KeyParam::Modulus));
}

TEST_F(AbacosToken, ReadsTheChipsProductionDataOnce) {
    // Forgets what opening the token sent, so that the count below covers just the two calls of
    // GetChipInfo. The first must ask the card and the second must answer from what was kept.
    card.ForgetCommands();
    auto& abacos = dynamic_cast<ABACOSP15Token&>(*token).GetABACOS();
    const ChipInfo first = abacos.GetChipInfo();
    EXPECT_EQ(abacos.GetChipInfo().manufacturer, first.manufacturer);
    EXPECT_EQ(card.CountCommands("00ca0193"), 1u);
}

TEST(AbacosDetection, TakesOnlyACardWithTheApplication) {
    test::Sandbox sandbox;
    sandbox.Set("CARD_TABLES", "full");
    test::SimulatedReader reader;
    reader.Insert(sim::abacos::MakeBlankCard());
    // The cast also gives null when no token opens at all, so this rules out only an ABACOS token.
    // The pointer is compared within the expression because the token returned is destroyed at its
    // end.
    EXPECT_EQ(dynamic_cast<ABACOSP15Token*>(test::OpenAnyToken().get()), nullptr);
    // Installs on the card that is already in the reader, so the application is all that differs
    // between the two checks.
    test::InstallAbacos();
    EXPECT_NE(dynamic_cast<ABACOSP15Token*>(test::OpenAnyToken().get()), nullptr);
}

}  // namespace
}  // namespace tul
