/*
 * Checks how NetKeyPIN asks for the state of a PIN, verifies it, changes it and resets it, mostly
 * by the commands that reach a simulated NetKey card of the 2000 layout. The fixture opens one
 * token and clears the card's record, so a test sees only its own commands. SetPINValue is the
 * centre: the PIN that authorises the change and the value given for it decide which command and
 * header are sent. Where a test injects an answer, the simulated card does not carry out the
 * command, so its PINs keep their values.
 */
#include "lib/tokens/netkey/netkey_pin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "lib/tokens/netkey/netkey_token.h"
#include "sim/tcos/netkey.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace tul {
namespace {

using sim::fault::Status;
using test::CardErrorOf;
using test::ErrorOf;

const Blob kPin(sim::tcos::kPin);
const Blob kNullPin(6, 0x00);

// The token is declared last and therefore destroyed first, while the reader and the card are
// still there. The constructor sets the tables before the library starts, opens the token after
// that, and forgets the commands of the opening last.
class NetKeyPinsOnTheCard : public testing::Test {
protected:
    NetKeyPinsOnTheCard() : card(reader.Insert(sim::tcos::IssueNetKey(sim::tcos::NetKeyLayout::Y2000))) {
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
        token = test::OpenToken<NetKeyToken>();
        card.ForgetCommands();
    }

    /// 0: the global PIN 00, 1: 81, 2: 80.
    NetKeyPIN& Pin(size_t index) { return dynamic_cast<NetKeyPIN&>(token->GetPIN(index)); }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::NativeCard& card;
    std::unique_ptr<NetKeyToken> token;
};

TEST_F(NetKeyPinsOnTheCard, TellTheNullPinAndTheirTries) {
    // The PINs of the 2000 card's NetKey application ask with P2 00, whatever their reference.
    EXPECT_TRUE(Pin(1).IsInitialized());
    // IsInitialized selects the application and then sends a VERIFY without data, which asks for
    // the state of the PIN and presents no value.
    EXPECT_THAT(card.Commands(), testing::ElementsAre("00a4040c07d2760000030102", "00200000"));
    struct Case {
        StatusWord status;
        std::string outcome;
    };
    // The refusal 6985 means that the null PIN is still in place, and 63C3 that a PIN is set. A
    // blocked PIN throws, and so does 9000, which a question without a PIN value should not get
    // here.
    for (const Case& c : {Case{sw::ConditionsNotSatisfied, "false"}, Case{0x63C3, "true"},
                          Case{sw::PinBlocked, "PIN locked, NetKeyPIN::isNullpin, 6983"},
                          Case{sw::Ok, "check nullpin failed, NetKeyPIN::isNullpin, 9000"}}) {
        card.InjectOn("0020", Status(c.status));
        std::string outcome;
        // The outcome is written only if IsInitialized returns; when it throws, the error text is
        // compared instead.
        const std::string error = CardErrorOf([&] { outcome = Pin(1).IsInitialized() ? "true" : "false"; });
        EXPECT_EQ(error == "no error" ? outcome : error, c.outcome) << std::hex << c.status;
    }

    // The last digit of 63Cx is the number of tries left. A blocked PIN counts as 0, and a
    // reference that the card doesn't know as -1, no count at all.
    for (const auto& [status, tries] :
         {std::pair{StatusWord{0x63C3}, 3}, {sw::PinBlocked, 0}, {sw::ReferenceNotFound, -1}}) {
        card.InjectOn("0020", Status(status));
        EXPECT_EQ(Pin(2).GetRetryCounter(), tries);
    }
}

TEST_F(NetKeyPinsOnTheCard, ChangeFromTheNullPinWithoutVerificationAndOtherwiseAfterIt) {
    // Five characters are too few for a new PIN.
    EXPECT_EQ(CardErrorOf([&] { Pin(1).SetPINValue(Pin(1), kPin, Blob("12345")); }),
              "wrong PIN length (new pin), NetKeyPIN::SetPINValue, 0");
    EXPECT_EQ(ErrorOf([&] { Pin(1).SetPINValue(Pin(1), {}, kPin); }), "wrong PIN length (verify pin)");
    // The PIN with reference 80 can't be changed from the null PIN; only the other two have a
    // header for that.
    EXPECT_EQ(ErrorOf([&] { Pin(2).SetPINValue(Pin(2), kNullPin, kPin); }), "interne error");
    EXPECT_TRUE(card.Commands().empty());

    // The simulated card already has a PIN here, so the success of a change from the null PIN is
    // injected. Its PIN stays kPin, which the ChangePin below relies on.
    card.InjectOn("0024", Status(sw::Ok));
    Pin(1).SetPINValue(Pin(1), kNullPin, kPin);
    // From the null PIN one command carries both values: 0x0c = 12 bytes, six zeros and the six
    // digits.
    EXPECT_EQ(card.Commands().back(), "002400810c" + blob2hex(kNullPin) + blob2hex(kPin));

    const Blob newPin("654321");
    Pin(1).ChangePin(kPin, newPin);
    // With a real old PIN P1 is 01 and only the new value is sent, since a VERIFY has presented
    // the old one before.
    EXPECT_EQ(card.Commands().back(), "0024018106" + blob2hex(newPin));
    Pin(1).VerifyPin(newPin);
    // The user's PIN is the global one, whose change has a header of its own.
    token->ChangeUserPin(kPin, newPin);
    EXPECT_EQ(card.Commands().back(), "0024010006" + blob2hex(newPin));
    token->VerifyUserPin(newPin);

    card.InjectOn("0024", Status(sw::OkAlternative));
    // Only 9000 counts as success for a change; 9001 is reported, although it is an OK status by
    // name.
    EXPECT_EQ(CardErrorOf([&] { token->ChangeUserPin(newPin, kPin); }),
              "unknown change PIN error, NetKeyPIN::SetPINValue, 9001");
    // The wrong old value already fails at the verification. The card still holds newPin, as the
    // change before was answered by the injected status.
    EXPECT_EQ(ErrorOf([&] { token->ChangeUserPin(Blob("000001"), kPin); }), "wrong PIN entered");
}

TEST_F(NetKeyPinsOnTheCard, ReportTheCardsRefusalOfAChangeByItsCause) {
    // From the null PIN the change is the only command, so its answer alone decides.
    for (const auto& [status, error] :
         {std::pair{sw::PinBlocked, std::string("PIN locked, NetKeyPIN::SetPINValue, 6983")},
          {StatusWord{0x63C2}, "wrong PIN, NetKeyPIN::SetPINValue, 63c2"},
          {sw::ReferenceNotFound, "pin number not found, NetKeyPIN::SetPINValue, 6a88"}}) {
        // Injected for one command only, so each call gets its own.
        card.InjectOn("0024", Status(status));
        EXPECT_EQ(CardErrorOf([&] { Pin(1).SetPINValue(Pin(1), kNullPin, kPin); }), error);
    }
    card.InjectOn("0024", Status(sw::PinBlocked));
    // The type of the exception differs too, so that a caller can tell a locked PIN from a wrong
    // one without reading the text.
    EXPECT_THROW(Pin(1).SetPINValue(Pin(1), kNullPin, kPin), PinLockedException);
    card.InjectOn("0024", Status(0x63C2));
    EXPECT_THROW(Pin(1).SetPINValue(Pin(1), kNullPin, kPin), InvalidPinException);
}

TEST_F(NetKeyPinsOnTheCard, TheGlobalPinResetsAnother) {
    const Blob newPin("654321");
    Pin(1).UnlockPin(Pin(0), kPin, newPin);
    // The reset carries the new value alone: the global PIN has been verified in a command of its
    // own.
    EXPECT_EQ(card.Commands().back(), "002c028106" + blob2hex(newPin));
    Pin(1).VerifyPin(newPin);
    // A reset PIN has its full number of tries.
    EXPECT_EQ(Pin(1).GetRetryCounter(), 3);
}

TEST_F(NetKeyPinsOnTheCard, AreListedWithTheirReferencesAndWhatTheyGuard) {
    // Reference, kind and flags in the token's order, on which the indices given to Pin() in the
    // other tests depend.
    const std::tuple<uint8_t, PinKind, int32_t> kPins[] = {
        {0x00, PinKind::User, 0xFFFF},
        {0x81, PinKind::User, 0x0003},
        {0x80, PinKind::User, 0x0002},
    };
    // Stops before the loop if the count differs, because the loop indexes the token's PINs by
    // this table.
    ASSERT_EQ(token->GetPINCount(), std::size(kPins));
    for (size_t i = 0; i < std::size(kPins); ++i) {
        const auto& [reference, kind, flags] = kPins[i];
        EXPECT_EQ(Pin(i).GetReference(), reference) << i;
        EXPECT_EQ(Pin(i).GetKind(), kind) << i;
        EXPECT_EQ(Pin(i).GetFlags(), flags) << i;
    }
}

TEST_F(NetKeyPinsOnTheCard, TakeTheirNewValueFromAnotherPinWithTheirOwnHeaders) {
    const Blob newPin("654321");
    // What the simulated card answers is not at issue here.
    static_cast<void>(ErrorOf([&] { Pin(2).SetPINValue(Pin(0), kPin, newPin); }));
    EXPECT_EQ(card.Commands().back(), "002c028006" + blob2hex(newPin));
    // The global PIN's change is the same whichever PIN allows it.
    static_cast<void>(ErrorOf([&] { Pin(0).SetPINValue(Pin(1), kPin, newPin); }));
    EXPECT_EQ(card.Commands().back(), "0024010006" + blob2hex(newPin));
}

TEST_F(NetKeyPinsOnTheCard, SetTheirValueWithTheHeaderOfTheirReferenceAndAuthority) {
    const Blob newPin("654321");
    struct Case {
        size_t pin;
        size_t authority;
        bool fromNullPin;
        std::string header;
    };
    // A PIN that authorises itself, and the global PIN in every case, takes instruction 24, with
    // P1 00 from the null PIN and 01 otherwise. Another PIN's authority over 81 or 80 takes 2c
    // with P1 02. P2 is the reference of the PIN being set, so PIN 1 by PIN 0 gives 002c0281.
    for (const Case& c : {Case{0, 0, true, "00240000"}, Case{0, 0, false, "00240100"}, Case{0, 1, false, "00240100"},
                          Case{1, 1, true, "00240081"}, Case{1, 1, false, "00240181"}, Case{1, 0, false, "002c0281"},
                          Case{2, 2, false, "00240180"}, Case{2, 0, false, "002c0280"}}) {
        // Both instructions get a success, since the case decides which of them is sent. No PIN
        // really changes, so kPin stays valid for the verifications of all cases.
        card.InjectOn("0024", Status(sw::Ok));
        card.InjectOn("002c", Status(sw::Ok));
        Pin(c.pin).SetPINValue(Pin(c.authority), c.fromNullPin ? kNullPin : kPin, newPin);
        // Eight hex digits are the class, instruction, P1 and P2; length and data are left out.
        EXPECT_EQ(card.Commands().back().substr(0, 8), c.header) << c.pin << " by " << c.authority;
    }
}

}  // namespace
}  // namespace tul
