/*
 * Drives the StarCOS PIN classes against simulated cards and checks the errors they raise as well
 * as the command bytes that reach the card. A test gets a card OS object from the rig, puts a
 * token with a user PIN and an SO PIN on top of it and calls the token's PIN operations. The
 * simulated card keeps its PINs across Reconnect, so a second token made after it shows whether a
 * new value was really stored. A token works on the OS object it was made with, hence the fresh
 * token after a reconnect.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/tokens/starcos/starcos_pins.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::StarcosRig;
using testing::IsEmpty;

const Blob kPkcs15Aid = hex2blob("A000000063504B43532D3135");

/// A token with nothing but the two PINs of that class.
template <class PIN>
struct PinToken : test::IsoToken {
    PinToken(ISCardOS& os, uint8_t user, uint8_t so) : IsoToken(os) {
        // Whatever the base put into pins_ is dropped, so that lookups by kind can find just the
        // two references given here.
        pins_.clear();
        pins_.push_back(std::make_unique<PIN>(*this, PinKind::User, 0, user, kPkcs15Aid));
        pins_.push_back(std::make_unique<PIN>(*this, PinKind::SO, 0, so, kPkcs15Aid));
    }
};

TEST(StarCOS30PIN, VerifiesChangesAndUnblocksTheInstalledPins) {
    StarcosRig rig("starcos3-blank");
    // Of these values, 123456 is verified below as the user PIN, and 12345678 is what unlocks it.
    rig.Reconnect<StarCOS30>()->Install_PKCS15(hex2blob("01"), Blob("87654321"), Blob("12345678"), Blob("123456"), "x",
                                               3);
    auto os = rig.Reconnect<StarCOS30>();
    PinToken<StarCOS30PIN> token(*os, 0x85, 0x86);
    EXPECT_EQ(CardErrorOf([&] { token.VerifyUserPin(Blob("654321")); }),
              "wrong PIN entered, SCardPIN::VerifyPin, 63c2");
    token.VerifyUserPin(Blob("123456"));
    EXPECT_EQ(CardErrorOf([&] { token.UnlockUserPin(Blob("12345678"), Blob("111111")); }),
              "User PIN is not locked, StarCOS30PIN::SetPINValue, 6985");

    // Forgetting the earlier commands lets the empty list below prove that the missing new PIN is
    // noticed before anything is sent.
    rig.card.ForgetCommands();
    EXPECT_EQ(CardErrorOf([&] { token.ChangeUserPin(Blob("123456"), {}); }), "no PIN set, SCardPIN::CheckPinLength, 0");
    EXPECT_THAT(rig.card.Commands(), IsEmpty());
    token.ChangeUserPin(Blob("123456"), Blob("7654321"));

    os = rig.Reconnect<StarCOS30>();
    PinToken<StarCOS30PIN> again(*os, 0x85, 0x86);
    // The old value now counts as wrong, which shows that the change was stored. Three failures
    // use up the tries, so even the right value 7654321 is then answered as locked.
    for (int i = 0; i < 3; ++i) EXPECT_THROW(again.VerifyUserPin(Blob("123456")), InvalidPinException);
    EXPECT_THROW(again.VerifyUserPin(Blob("7654321")), PinLockedException);
    again.UnlockUserPin(Blob("12345678"), Blob("111111"));
    again.VerifyUserPin(Blob("111111"));
}

TEST(StarCOS30PIN, SendsPinsOfOtherReferencesAsFormat2Blocks) {
    StarcosRig rig("starcos3-aet");
    auto os = rig.Reconnect<StarCOS30>();
    PinToken<StarCOS30PIN> token(*os, 0x81, 0x82);
    rig.card.ForgetCommands();
    EXPECT_THROW(token.VerifyUserPin(Blob("12345")), InvalidPinException);
    // After the length 08 comes the block: 2 for the format, 5 for the number of digits, 12345,
    // then F up to eight bytes.
    EXPECT_EQ(rig.card.Commands().back(), "00200081082512345fffffffff");
}

TEST(StarCOS20PIN, ChangesAndSetsTheFieldOfEightBytes) {
    StarcosRig rig("starcos2-aet");
    auto os = rig.Reconnect<StarCOS20>();
    PinToken<StarCOS20PIN> token(*os, 0x82, 0x83);
    rig.card.ForgetCommands();
    token.VerifyUserPin(Blob("123456"));
    EXPECT_EQ(CardErrorOf([&] { token.VerifyUserPin(Blob("123456789")); }),
              "wrong PIN length, StarCOS20PIN::PaddingPIN, 0");
    token.ChangeUserPin(Blob("123456"), Blob("4321"));
    // The length 10 is hexadecimal: sixteen bytes, the old and the new value padded to eight bytes
    // each.
    EXPECT_EQ(rig.card.Commands().back(), "8024208210" + blob2hex(test::Padded("123456") + test::Padded("4321")));

    EXPECT_EQ(CardErrorOf([&] { token.UnlockUserPin(Blob("12345678"), {}); }),
              "Unsupported function, StarCOS20PIN::SetPINValue, 0");
    token.UnlockUserPin(Blob("12345678"), Blob("987654"));
    os = rig.Reconnect<StarCOS20>();
    PinToken<StarCOS20PIN> again(*os, 0x82, 0x83);
    again.VerifyUserPin(Blob("987654"));
    EXPECT_EQ(os->GetKeyInfo(0x82), 3);
}

TEST(P15StarCOS30PIN, WritesANewValueInTheCardsStoredForm) {
    StarcosRig rig("starcos3-aet");
    auto os = rig.Reconnect<StarCOS30>();
    PinToken<P15StarCOS30PIN> token(*os, 0x81, 0x82);
    // A try is spent first, so that the counter of 3 below shows that the unlock restored it.
    EXPECT_THROW(token.VerifyUserPin(Blob("000000")), InvalidPinException);
    rig.card.ForgetCommands();
    EXPECT_EQ(CardErrorOf([&] { token.UnlockUserPin(Blob("12345678"), {}); }),
              "Unsupported function, P15StarCOS30PIN::SetPINValue, 0");
    EXPECT_THAT(rig.card.Commands(), IsEmpty());
    token.UnlockUserPin(Blob("12345678"), Blob("246810"));

    os = rig.Reconnect<StarCOS30>();
    PinToken<P15StarCOS30PIN> again(*os, 0x81, 0x82);
    // The counter is asked of the OS object directly and not through the token, so the test
    // selects the application itself.
    os->SelectApp(kPkcs15Aid);
    EXPECT_EQ(os->GetPinRetryCounter(0x81), 3);
    EXPECT_THROW(again.VerifyUserPin(Blob("123456")), InvalidPinException);
    again.VerifyUserPin(Blob("246810"));
}

/// A change with exactly one empty value would set a PIN that no one can type: it is refused before any command.
template <class PIN>
void ExpectOneEmptyValueRefused(std::string_view kind, uint8_t user, uint8_t so, std::string_view changeInstruction) {
    StarcosRig rig(kind);
    // Opened as the interface, so that one helper serves both StarCOS generations.
    auto os = rig.Reconnect<ISCardOS>();
    PinToken<PIN> token(*os, user, so);
    rig.card.ForgetCommands();
    for (const auto& [oldPin, newPin] : {std::pair(Blob("123456"), Blob()), std::pair(Blob(), Blob("123456"))}) {
        EXPECT_THROW(token.ChangeUserPin(oldPin, newPin), PinLenRangeException) << kind;
    }
    // The instruction is the second byte of a command, hence characters 2 and 3 of its hex text.
    // Other commands may be sent; a change may not.
    for (const std::string& command : rig.card.Commands()) {
        EXPECT_NE(command.substr(2, 2), changeInstruction) << kind << ": " << command;
    }
    token.VerifyUserPin(Blob("123456"));
}

TEST(StarCOSPins, RefuseAChangeWithOneEmptyValue) {
    ExpectOneEmptyValueRefused<StarCOS20PIN>("starcos2-aet", 0x82, 0x83, "24");
    ExpectOneEmptyValueRefused<P15StarCOS30PIN>("starcos3-aet", 0x81, 0x82, "24");
}

}  // namespace
}  // namespace tul
