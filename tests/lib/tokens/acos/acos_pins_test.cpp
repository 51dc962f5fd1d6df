/*
 * Drives the EDU and TrustSign PIN classes against simulated issued cards and checks both the
 * commands sent and the values the card accepts afterwards. An ACOSeduPIN is given no path, so its
 * tests select the DF first, while an AcosTrustPIN holds a path and selects its DF itself. Sent
 * hands over the commands since its last call, so a test empties it before asserting what a step
 * sends.
 */
#include "lib/tokens/acos/acos_pins.h"

#include "lib/core/conversions.h"
#include "sim/acos/issued_cards.h"
#include "tests/lib/os/acos/acos_reader.h"

namespace tul {
namespace {

using test::AcosReader;
using test::CardErrorOf;
using test::Filled;
using testing::ElementsAre;
using testing::IsEmpty;
namespace edu = sim::acos::edu;
namespace trust = sim::acos::trust;

const Blob kUserPin{sim::acos::kUserPin};
const Blob kSoPin{sim::acos::kSoPin};

/// An issued card, opened anew, with a token to hang PINs on.
struct IssuedCard : AcosReader {
    explicit IssuedCard(void (*issue)(sim::acos::AcosCard&)) {
        issue(card);
        // The reset returns the card to its MF, so no selection or login made while issuing can
        // help a test.
        os->GetCardAccess().ResetCard();
    }

    /// Resets the card, which ends its logins, and selects the DF.
    void Restart(uint16_t directory) {
        os->GetCardAccess().ResetCard();
        SelectDF(directory);
    }

    void SelectDF(uint16_t directory) { os->GetCardAccess().SendAPDU(hex2blob("00a40000"), short2blob(directory), 0); }

    test::IsoToken token{*os};
};

TEST(ACOSeduPIN, VerifiesChangesAndSetsAUserPinInFieldsOfEightBytes) {
    IssuedCard c(sim::acos::IssueEdu);
    c.SelectDF(edu::kDirectory);
    ACOSeduPIN first(c.token, PinKind::User, pin_flag::SignAndDecrypt, edu::kFirstUserPin);
    ACOSeduPIN unblocking(c.token, PinKind::SO, pin_flag::Unblocks, edu::kUnblockingPin);
    c.Sent();

    first.VerifyPin(kUserPin);
    EXPECT_THAT(c.Sent("0020"), ElementsAre("0020208308" + blob2hex(Filled(sim::acos::kUserPin))));
    EXPECT_THROW(first.VerifyPin(Blob{"999999"}), InvalidPinException);
    // Drops the refused attempt's command, so that the empty log below speaks for the three length
    // errors alone.
    c.Sent();
    EXPECT_EQ(CardErrorOf([&] { first.VerifyPin({}); }), "no PIN set, SCardPIN::CheckPinLength, 0");
    EXPECT_EQ(CardErrorOf([&] { first.VerifyPin(Blob{"123456789"}); }), "wrong PIN length, ACOSeduPIN::PaddingPIN, 0");
    // Three digits are too few and nine too many for the field of eight; four, as in 1111 below,
    // are accepted.
    EXPECT_EQ(CardErrorOf([&] { first.ChangePin(kUserPin, Blob{"123"}); }),
              "wrong PIN length, ACOSeduPIN::ChangePin, 0");
    EXPECT_THAT(c.Sent(), IsEmpty());

    first.ChangePin(kUserPin, Blob{"24680"});
    c.Restart(edu::kDirectory);
    first.VerifyPin(Blob{"24680"});

    // The unblocking PIN sets the value; a wrong one is refused by the card and changes nothing.
    EXPECT_THROW(first.UnlockPin(unblocking, Blob{"87654321"}, Blob{"1111"}), InvalidPinException);
    c.Restart(edu::kDirectory);
    first.VerifyPin(Blob{"24680"});
    first.UnlockPin(unblocking, kSoPin, Blob{"1111"});
    c.Restart(edu::kDirectory);
    first.VerifyPin(Blob{"1111"});
}

TEST(AcosTrustPIN, WorksInTheDFOfItsPath) {
    IssuedCard c(sim::acos::IssueTrustSign);
    AcosTrustPIN signature(c.token, PinKind::User, pin_flag::SignAndDecrypt, trust::kUserPinReference,
                           short2blob(trust::kSignatureDirectory));
    AcosTrustPIN decryption(c.token, PinKind::User, pin_flag::SignAndDecrypt, trust::kUserPinReference,
                            short2blob(trust::kDecryptionDirectory));
    AcosTrustPIN signatureSo(c.token, PinKind::SO, pin_flag::Unblocks, 0x83, short2blob(trust::kSignatureDirectory));
    c.Sent();

    signature.VerifyPin(kUserPin);
    const auto pinCommands = [&] {
        std::vector<std::string> sent;
        for (auto& command : c.Sent()) {
            if (command.starts_with("00a4") || command.starts_with("0020")) sent.push_back(command);
        }
        return sent;
    };
    // The selection of DF70 comes before the VERIFY, and the field is filled with 00 here, not
    // with the default filler that the EDU test expects.
    EXPECT_THAT(pinCommands(),
                ElementsAre("00a4000002df7000", "0020008108" + blob2hex(Filled(sim::acos::kUserPin, 0))));
    EXPECT_EQ(CardErrorOf([&] { signature.VerifyPin({}); }), "function not supported, AcosTrustPIN::VerifyPin, 0");
    // An empty PIN is refused after the DF is selected and before any VERIFY, so the call can
    // still change the current DF.
    EXPECT_THAT(pinCommands(), ElementsAre("00a4000002df7000"));

    // A change in one DF leaves the other's PIN alone.
    decryption.ChangePin(kUserPin, Blob{"13579"});
    // Both PINs have the same reference, so after the reset only the DF in the path decides which
    // value is compared.
    c.os->GetCardAccess().ResetCard();
    decryption.VerifyPin(Blob{"13579"});
    signature.VerifyPin(kUserPin);

    // The SO PIN resets the user PIN of its DF to a new value; a wrong one costs a try of it and changes nothing.
    EXPECT_THROW(signature.UnlockPin(signatureSo, Blob{"87654321"}, Blob{"2222"}), InvalidPinException);
    signature.UnlockPin(signatureSo, kSoPin, Blob{"2222"});
    c.os->GetCardAccess().ResetCard();
    signature.VerifyPin(Blob{"2222"});
    EXPECT_THROW(signature.VerifyPin(kUserPin), InvalidPinException);
}

TEST(AcosPins, SendNothingForAnSOPinAndNeverChangeOne) {
    IssuedCard c(sim::acos::IssueTrustSign);
    ACOSeduPIN edu(c.token, PinKind::SO, pin_flag::Unblocks, edu::kUnblockingPin);
    AcosTrustPIN trustSign(c.token, PinKind::SO, pin_flag::Unblocks, 0x83, short2blob(trust::kSignatureDirectory));
    c.Sent();

    // Both calls succeed with values that are not the SO PIN's, so a VerifyPin without an error
    // does not show that the value is right.
    edu.VerifyPin(Blob{"anything"});
    trustSign.VerifyPin({});
    EXPECT_EQ(CardErrorOf([&] { edu.ChangePin(kSoPin, Blob{"11111111"}); }),
              "SO-PIN cannot be changed, ACOSeduPIN::SetPINValue, 0");
    // ChangePin of the one class and UnlockPin of the other both reach SetPINValue, which the
    // error names, and an SO PIN is refused there before a command is sent.
    EXPECT_EQ(CardErrorOf([&] { trustSign.UnlockPin(trustSign, kSoPin, Blob{"11111111"}); }),
              "SO-PIN cannot be changed, AcosTrustPIN::SetPINValue, 0");
    EXPECT_THAT(c.Sent(), IsEmpty());
}

}  // namespace
}  // namespace tul
