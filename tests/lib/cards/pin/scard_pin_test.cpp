/*
 * Exercises PIN verification, change and unblocking against a simulated card, and checks both the
 * error a caller sees and the command bytes that reach the card. The tests on a card build a fresh
 * ConnectedCard and a token on its OS, then call the token or a single PIN object. Answers are
 * planned by command prefix with InjectOn, and Sent() hands over the commands since its previous
 * call, so a bare call to it discards what came before. Within a test the order of calls matters,
 * because the card keeps its PIN values and retry counter. The PinPad tests repeat the same paths
 * with values typed at the reader, which an empty Blob asks for.
 */
#include "tests/lib/cards/iso_card_fixture.h"
#include "tests/support/sandbox.h"
#include "tests/support/troubled_service.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::ConnectedCard;
using test::DeviceFailureOf;
using test::IsoToken;
using testing::ElementsAre;
using testing::IsEmpty;

// Commands are compared as lower-case hex text: 00a4 is SELECT, 02 the length of the data and 3f00
// the master file.
constexpr auto kSelectMF = "00a4000c023f00";
const Blob kUserPin("123456");
const Blob kSoPin("12345678");

TEST(SCardPIN, CountsDownLocksAndIsUnblocked) {
    ConnectedCard<> c(sim::Protocol::T0);
    IsoToken token(c.os);
    // The last digit of 63cX is the number of tries left, so the card starts with three. The third
    // wrong value, answered 63c0, still counts as a wrong PIN; only the attempt after it is
    // reported as locked, even though that one carries the right value.
    for (const std::string code : {"63c2", "63c1", "63c0"}) {
        EXPECT_EQ(CardErrorOf<InvalidPinException>([&] { token.VerifyUserPin(Blob("0000")); }),
                  "wrong PIN entered, SCardPIN::VerifyPin, " + code);
    }
    EXPECT_EQ(CardErrorOf<PinLockedException>([&] { token.VerifyUserPin(kUserPin); }),
              "PIN locked, SCardPIN::VerifyPin, 6983");

    // Unblocking also sets a new value: from here on the user PIN is 4321, not kUserPin.
    token.UnlockUserPin(kSoPin, Blob("4321"));
    token.VerifyUserPin(Blob("4321"));
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kPrivateFile), Blob("private"));
    // Takes back what the verification above allowed, so the file that was just readable must now
    // be refused.
    token.ResetSecurityState();
    EXPECT_THROW(c.os.ReadBinary(sim::iso::kPrivateFile), SmartcardException);

    EXPECT_EQ(token.GetSOPin().GetName(), "so pin");
    EXPECT_EQ(token.GetUserPin().Clone()->GetName(), "user pin");
    // Empties the record, so that the check for no commands below covers the UnlockPin call alone.
    c.Sent();
    // The PIN to unblock is the object itself, and the first argument is the PIN that authorises
    // it. Code 0 at the end marks an error raised without a status word of the card.
    EXPECT_EQ(CardErrorOf([&] { token.GetSOPin().UnlockPin(token.GetUserPin(), Blob("4321"), kSoPin); }),
              "unlock pin not supported, SCardPIN::UnlockPin, 0");
    EXPECT_THAT(c.Sent(), IsEmpty());
}

TEST(SCardPIN, SendsNoValueOfAWrongLength) {
    ConnectedCard<> c;
    IsoToken token(c.os);
    token.VerifyUserPin(kUserPin);
    c.Sent();
    // One value below and one above the accepted lengths; 256 is also the first size that a
    // one-byte length field can't hold.
    for (const size_t size : {3, 256}) {
        EXPECT_EQ(CardErrorOf<PinLenRangeException>([&] { token.VerifyUserPin(Blob(size, '1')); }),
                  "wrong PIN length, SCardPIN::VerifyPin, 0");
    }
    EXPECT_EQ(CardErrorOf<PinLenRangeException>([&] { token.ChangeUserPin(kUserPin, {}); }),
              "no PIN set, SCardPIN::CheckPinLength, 0");
    // Selecting the master file before the length is checked is tolerated. A VERIFY or a change is
    // not, since it could cost the card a try.
    EXPECT_THAT(c.Sent(), testing::Each(kSelectMF));
}

TEST(SCardToken, SetsTheSignaturePinOnTheAuthorityOfTheSOPin) {
    struct WithSignaturePin : IsoToken {
        explicit WithSignaturePin(ISCardOS& os) : IsoToken(os) {
            // Adds a second user PIN, with reference 0x82 and for signing only. SetPinValue82
            // needs it: the plain IsoToken in the test has none and ends in "user pin not found".
            pins_.push_back(std::make_unique<SCardPIN>(*this, PinKind::User, key_usage::Sign, 0x82));
        }
    };
    ConnectedCard<> c;
    WithSignaturePin token(c.os);
    EXPECT_EQ(CardErrorOf([&] { IsoToken(c.os).SetPinValue82(kSoPin, kUserPin, 0x5016); }),
              "user pin not found, SCardToken::GetUserPin, 0");
    // The value travels in a field of eight bytes, as the expected command at the end shows, so
    // nine digits can't fit. The check must come before the SO PIN is sent.
    EXPECT_THROW(token.SetPinValue82(kSoPin, Blob("123456789"), 0x5016), PinLenRangeException);
    EXPECT_THAT(c.Sent(), IsEmpty());

    // This card has no DF 5016.
    c.card.InjectOn("00a401", sim::fault::Status(sw::Ok));
    // Blocks the step that sets the value, after the SO PIN was accepted. The error must therefore
    // name SetPINValue and not the verification.
    c.card.InjectOn("0024", sim::fault::Status(sw::PinBlocked));
    EXPECT_EQ(CardErrorOf([&] { token.SetPinValue82(kSoPin, kUserPin, 0x5016); }),
              "PIN locked, SCardPIN::SetPINValue, 6983");
    // Reference 82 occurs twice with two meanings: in the master file it is the SO PIN, after the
    // selection of 5016 it is the signature PIN. The selections must therefore stay between the
    // two commands. In 00240182 the P1 of 01 announces the new value alone, here 123456 filled
    // with two zero bytes to eight.
    EXPECT_THAT(c.Sent(), ElementsAre(kSelectMF, "00200082083132333435363738", kSelectMF, testing::HasSubstr("025016"),
                                      "00240182083132333435360000"));
}

TEST(SCardPIN, MapsStatusWordsByCommand) {
    ConnectedCard<> c;
    IsoToken token(c.os);
    // Plans one status for the next VERIFY (0020) and returns the error text that the token makes
    // of it.
    const auto verify = [&](StatusWord status) {
        c.card.InjectOn("0020", sim::fault::Status(status));
        return CardErrorOf([&] { token.VerifyUserPin(kUserPin); });
    };
    // Success is not limited to 9000: 9001 passes as well.
    EXPECT_EQ(verify(0x9001), "no error");
    EXPECT_EQ(verify(0x6984), "PIN locked, SCardPIN::VerifyPin, 6984");
    EXPECT_EQ(verify(0x6A88), "pin number not found, SCardPIN::VerifyPin, 6a88");
    EXPECT_EQ(verify(0x6985), "verify pin failure, SCardPIN::VerifyPin, 6985");

    // The same 6984 that means a locked PIN after VERIFY is a plain failure after the command that
    // sets a value, so the mapping depends on the command and not on the status alone.
    c.card.InjectOn("0024", sim::fault::Status(0x6984));
    EXPECT_EQ(CardErrorOf([&] { token.UnlockUserPin(kSoPin, kUserPin); }),
              "change pin failure, SCardPIN::SetPINValue, 6984");
}

TEST(SCardPIN, ChangesInOneCommandUnlessTheOldValueWasWrong) {
    ConnectedCard<> c;
    IsoToken token(c.os);
    token.ChangeUserPin(kUserPin, Blob("1111"));
    // A change normally takes two steps: VERIFY with the old value, then 002401 with the new one
    // alone, each after a selection of the master file.
    EXPECT_THAT(c.Sent(), ElementsAre(kSelectMF, "0020008106313233343536", kSelectMF, "002401810431313131"));

    // Refusing the two-step form makes the token fall back to 00240081, which carries both values:
    // 1111 as 31313131, directly followed by 2222 as 32323232.
    c.card.InjectOn("002401", sim::fault::Status(sw::WrongData));
    token.ChangeUserPin(Blob("1111"), Blob("2222"));
    EXPECT_EQ(c.Sent().back(), "00240081083131313132323232");

    // The card holds 2222 by now, so 1111 is wrong. The VERIFY of the first step reveals this, and
    // the change must end there without trying the one-command form.
    EXPECT_EQ(CardErrorOf<InvalidPinException>([&] { token.ChangeUserPin(Blob("1111"), kUserPin); }),
              "wrong PIN entered, SCardPIN::ChangePin, 63c2");
    c.card.InjectOn("0020", sim::fault::Status(sw::PinBlocked));
    EXPECT_EQ(CardErrorOf<PinLockedException>([&] { token.ChangeUserPin(Blob("2222"), kUserPin); }),
              "PIN locked, SCardPIN::ChangePin, 6983");
    // Neither a wrong nor a locked old value may lead to a change command. The changes further up
    // don't count here, as Sent() has already taken them.
    EXPECT_EQ(c.card.CountCommands("0024"), 0u);
}

// Only a card that answers the change in two steps with a refusal is given both values in one command: a failure of
// the card, or of the reader whatever its code, fails the change.
TEST(SCardPIN, ChangesInOneCommandAfterNoFailureOfTheCardOrReader) {
    constexpr size_t kBeforeTheNewValue = 3;  // SELECT, VERIFY, SELECT
    // The first two cases fail through a status word of the card, the last two through results of
    // the reader's driver. A status of 0 means that nothing is planned on the card.
    const struct {
        const char* name;
        StatusWord status;
        std::deque<platform::ReaderResult> transmits;
    } cases[] = {
        {"card failure", 0x6F00, {}},
        {"memory failure", 0x6581, {}},
        {"driver lacks the function", 0, {platform::ReaderResult{1}}},
        {"driver lost the connection", 0, {platform::ReaderResult{1783}, platform::ReaderResult{1783}}},
    };
    for (const auto& [name, status, transmits] : cases) {
        SCOPED_TRACE(name);
        ConnectedCard<> c;
        test::TroubledService service(platform::ReaderService::Get());
        ISO7816OS os(std::make_unique<PCSCAccess>(*c.system->FindSlotByName(test::SimulatedReader::kName)));
        IsoToken token(os);
        if (status != 0) c.card.InjectOn("002401", sim::fault::Status(status));
        // Lets the commands before the new value through, so that the failure hits the change
        // itself. With a lower number the VERIFY would fail and the fallback would never be in
        // question.
        service.passing = kBeforeTheNewValue;
        service.transmits = transmits;
        EXPECT_EQ(DeviceFailureOf([&] { token.ChangeUserPin(kUserPin, Blob("1111")); }), "device failure");
        // All planned results must have been used up. The last case lists two, so its command has
        // to be tried a second time and fail again.
        EXPECT_EQ(service.refused.size(), transmits.size());
        EXPECT_EQ(c.card.CountCommands("00240081"), 0u);
    }
}

TEST(SCardPIN, FollowsItsScheme) {
    ConnectedCard<> c;
    IsoToken token(c.os);
    // Differs from the token's usual behaviour in each respect, so that a setting that is ignored
    // shows up in the commands: fixed eight-byte values filled with FF, a change in one command,
    // and another selection for each operation.
    PinScheme scheme{.limits = {4, 8},
                     .format = {.encoding = PinFormat::Encoding::Filled, .fill = 0xFF},
                     .wrongLengthWhere = "Family::PaddingPIN",
                     .changeMethod = PinChangeMethod::OneCommand,
                     .unlockNeedsFlag = false};
    scheme.verify.selection = PinSelection::None;
    scheme.change.selection = PinSelection::FileId;
    scheme.setValue = {.header = "002c02", .status = {.mayNotBeLocked = true}, .selection = PinSelection::Application};
    // Works on a clone, so the path and the scheme must survive the copy.
    const auto pin = SCardPIN(token, PinKind::User, 0, sim::iso::kUserPin, hex2blob("5000"), scheme).Clone();

    pin->VerifyPin(kUserPin);
    pin->ChangePin(kUserPin, Blob("1111"));
    // VERIFY goes out without a selection, the change after selecting 5000. Each value is filled
    // to eight bytes, so 123456 becomes 313233343536ffff, and old and new together give the length
    // 10 hex, 16 bytes.
    EXPECT_THAT(c.Sent(), ElementsAre("0020008108313233343536ffff", "00a4000002500000",
                                      "0024008110313233343536ffff31313131ffffffff"));
    EXPECT_EQ(CardErrorOf([&] { pin->VerifyPin(Blob("123456789")); }), "wrong PIN length, Family::PaddingPIN, 0");

    // An empty path puts this PIN in the master file. The user PIN authorises its own unblocking
    // here, with 1111 as its value since the change above.
    SCardPIN inMasterFile(token, PinKind::User, 0, sim::iso::kUserPin, {}, scheme);
    // With mayNotBeLocked set, 6985 is told as a PIN that isn't locked instead of as a general
    // failure.
    c.card.InjectOn("002c028108", sim::fault::Status(sw::ConditionsNotSatisfied));
    EXPECT_EQ(CardErrorOf([&] { inMasterFile.UnlockPin(*pin, Blob("1111"), kUserPin); }),
              "User PIN is not locked, , 6985");
}

TEST(Format2PinBlock, PacksDigitsOnly) {
    // The first byte holds the format 2 and the number of digits, the other seven bytes the
    // digits, padded with F: five digits give 25 12345 fffffffff. Seven bytes take at most 14
    // digits, so 15 are refused.
    EXPECT_EQ(Format2PinBlock(Blob("12345")), hex2blob("2512345fffffffff"));
    EXPECT_EQ(Format2PinBlock({}), hex2blob("20ffffffffffffff"));
    EXPECT_THROW(Format2PinBlock(Blob("123a")), PinLenRangeException);
    EXPECT_THROW(Format2PinBlock(Blob(15, '1')), PinLenRangeException);
}

class PinPad : public testing::TestWithParam<sim::PinPad::Mode> {
protected:
    /// Of a reader that can do both, the form that it lists last counts.
    static bool IsDirect(sim::PinPad::Mode mode) {
        return mode == sim::PinPad::Mode::Direct || mode == sim::PinPad::Mode::DirectLast;
    }

    test::InstantClock clock;
    // Must stay ahead of token and pad: members are initialised in the order of their declaration,
    // and both refer to parts of c.
    ConnectedCard<> c{GetParam()};
    IsoToken token{c.os};
    sim::PinPad& pad = c.reader.Pad();
};

TEST_P(PinPad, VerifiesWhatIsTyped) {
    EXPECT_TRUE(c.access.GetSlot().HasPinPad(c.access.GetCardHandle()));
    pad.Type("123456");
    token.VerifyUserPin({});
    // The structure ends with the command template: 0d000000 is its length with the low byte
    // first, 13 bytes, made of the five-byte header 0020008108 and eight bytes of FF.
    EXPECT_EQ(blob2hex(pad.LastStructure()), "0000000800080403010000000000000d0000000020008108ffffffffffffffff");
    EXPECT_EQ(pad.EnteredDirectly(), IsDirect(GetParam()));
    EXPECT_EQ(c.os.ReadBinary(sim::iso::kPrivateFile), Blob("private"));

    const auto verify = [&] { token.VerifyUserPin({}); };
    pad.Type("0000");
    // The error names PCSCSlot::VerifyPin, since the command went through the reader's pad and not
    // through the path for given values.
    EXPECT_EQ(CardErrorOf<InvalidPinException>(verify), "wrong PIN entered, PCSCSlot::VerifyPin, 63c2");
    // The reader's answers of its user are no failure of the reader.
    pad.PressCancel();
    EXPECT_EQ(DeviceFailureOf(verify), "PIN input canceled");
    pad.PressCancel();
    EXPECT_EQ(CardErrorOf(verify), "PIN input canceled, PCSCSlot::VerifyPin, 6401");
    // Nothing is typed and no key is pressed this time, so the entry runs out of time.
    EXPECT_EQ(CardErrorOf(verify), "No or incomplete input in time, PCSCSlot::VerifyPin, 6400");
    EXPECT_EQ(c.reader.TransactionDepth(), 0u);
}

// A driver's result as small as a status word is the reader's failure, not the card's answer to the PIN.
TEST_P(PinPad, TellsAFailureOfTheDriverAsTheReaders) {
    test::TroubledService service(platform::ReaderService::Get());
    ISO7816OS os(std::make_unique<PCSCAccess>(*c.system->FindSlotByName(test::SimulatedReader::kName)));
    IsoToken viaService(os);
    service.controls = {platform::ReaderResult{1}};
    pad.Type("123456");
    EXPECT_EQ(DeviceFailureOf([&] { viaService.VerifyUserPin({}); }), "device failure");
    EXPECT_THAT(service.controls, IsEmpty());
    // An answer too short to hold the card's status word has the code 0 of no card's answer.
    service.cutControlAnswers = 1;
    pad.Type("123456");
    EXPECT_EQ(DeviceFailureOf([&] { viaService.VerifyUserPin({}); }), "device failure");
    for (const char* entry : {"123456", "4321", "4321"}) pad.Type(entry);
    EXPECT_EQ(DeviceFailureOf([&] { viaService.ChangeUserPin({}, {}); }), "device failure");
}

TEST_P(PinPad, ChangesAndUnblocks) {
    // A change asks for three entries: the old value, the new one and the new one again.
    for (const char* entry : {"123456", "4321", "4321"}) pad.Type(entry);
    token.ChangeUserPin({}, {});
    EXPECT_EQ(blob2hex(pad.LastStructure()),
              "0f0582000000081001030203000000000000000004000000" + std::string("00240081"));
    EXPECT_EQ(pad.EnteredDirectly(), IsDirect(GetParam()));
    // Verifies with a given value, which proves that the typed PIN has really reached the card.
    token.VerifyUserPin(Blob("4321"));

    // Unblocking takes two entries, the SO PIN and the new value, without a repetition.
    for (const char* entry : {"12345678", "5555"}) pad.Type(entry);
    token.UnlockUserPin({}, {});
    token.VerifyUserPin(Blob("5555"));
}

INSTANTIATE_TEST_SUITE_P(Modes, PinPad,
                         testing::Values(sim::PinPad::Mode::Direct, sim::PinPad::Mode::StartFinish,
                                         sim::PinPad::Mode::DirectFirst, sim::PinPad::Mode::DirectLast));

TEST(SCardPIN, FailsWithoutAValueOnAPlainReader) {
    ConnectedCard<> c;
    IsoToken token(c.os);
    EXPECT_FALSE(c.access.GetSlot().HasPinPad(c.access.GetCardHandle()));
    EXPECT_THAT(CardErrorOf([&] { token.VerifyUserPin({}); }), testing::StartsWith("PCSC - SPE driver failed"));
    EXPECT_EQ(DeviceFailureOf([&] { token.VerifyUserPin({}); }), "device failure");
    // Without a pad the call must fail before any VERIFY, so the retry counter is untouched.
    EXPECT_EQ(c.card.CountCommands("0020"), 0u);
}

}  // namespace
}  // namespace tul
