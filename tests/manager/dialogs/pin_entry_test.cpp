/*
 * Runs the logic behind the PIN dialogs on tables of typed text and expected outcomes. CheckPin
 * says whether a PIN is acceptable and gives a notice, and AcceptPin turns the text into the PIN's
 * bytes. CheckPinChange does both at once for an old PIN, a new one and its repetition. The mode
 * decides what becomes of the text: it is taken as it stands, decoded from hexadecimal, left to
 * the reader's PIN pad or replaced by a sensor's PIN.
 */
#include "manager/dialogs/pin_entry.h"

#include <gtest/gtest.h>

#include "manager/dialogs/data_entry.h"
#include "manager/libext/bio_pin_generator.h"
#include "tests/support/errors.h"

namespace manager {
namespace {

using tul::Blob;
using enum PinEntryMode;

constexpr char kNotNumeric[] = "Invalid data, please insert only numeric data or change to ASCII.";
constexpr char kDiffers[] = "The PIN and its verification are not the same.";

TEST(PinEntry, JudgesTheLoginPinByModeAndLength) {
    const struct {
        PinEntryMode mode;
        const char* text;
        // The bytes AcceptPin must give. The limits count these bytes: "4a4b4c4d" is 8 digits but
        // 4 bytes, and "1234567ä" is 8 characters but 9 bytes in UTF-8. Nine digits make 5 bytes,
        // with the first digit on its own as 0x04.
        const char* pin;
        // Independent of the notice: "12a4" in numeric mode passes with a warning, and empty text
        // fails without one. "12a" is told about its length, which comes before the remark on
        // digits.
        bool acceptable;
        const char* notice;
    } cases[] = {
        {Text, "", "", false, ""},
        {Text, "123", "123", false, "The minimum length of the User PIN is 4"},
        {Text, "1234", "1234", true, ""},
        {Text, "12345678", "12345678", true, ""},
        {Text, "1234567ä", "1234567ä", false, "The maximum length of the User PIN is 8"},
        {Numeric, "12a4", "12a4", true, kNotNumeric},
        {Numeric, "12a", "12a", false, "The minimum length of the User PIN is 4"},
        {Hexadecimal, "4a4b4c4d", "JKLM", true, ""},
        {Hexadecimal, "4A4B4C4D", "JKLM", true, kInvalidHexData},
        {Hexadecimal, "4a4b4c4d4", "\x04\xa4\xb4\xc4\xd4", true, kInvalidHexData},
        {Hexadecimal, "4a4b4c4dx", "", false, kInvalidHexData},
        {PinPad, "1234", "", true,
         "After clicking OK, please enter your pin using the PIN-Pad of the smart card reader"},
        {PinPad, "", "", true, "After clicking OK, please enter your pin using the PIN-Pad of the smart card reader"},
        {Biometric, "1234", "1234", true, ""},
        {PinEntryMode{7}, "1234", "1234", true, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        const PinRequest request{row.mode, {4, 8}};
        const PinCheck check = CheckPin(request, Blob(row.text));
        EXPECT_EQ(check.acceptable, row.acceptable);
        EXPECT_EQ(check.notice, row.notice);
        // AcceptPin does not judge; it gives the bytes of refused text too, such as "123".
        EXPECT_EQ(AcceptPin(request, Blob(row.text)), Blob(row.pin));
    }
    EXPECT_TRUE(CheckPin({Text, {0, 8}}, {}).acceptable);
}

TEST(PinEntry, TakesABiometricPinOnlyFromAMatch) {
    struct Sensor : tul::BioPinGenerator {
        bool GeneratePin() override { return matches; }
        Blob GetPin() const override { return Blob("session"); }
        int32_t GetRetryCounter() const override { return kRetriesUnknown; }
        bool matches = false;
    } sensor;
    const PinRequest request{Biometric, {4, 8}, &sensor};

    // One character is below the minimum of 4, but with a sensor the typed text is not what
    // counts.
    EXPECT_TRUE(CheckPin(request, Blob("1")).acceptable);
    // Without a match there is no PIN at all, rather than the typed one.
    EXPECT_EQ(AcceptPin(request, Blob("1234")), std::nullopt);
    sensor.matches = true;
    EXPECT_EQ(AcceptPin(request, Blob("1234")), Blob("session"));
}

TEST(PinEntry, NamesTheFirstObjectionToAChange) {
    const struct {
        PinEntryMode mode;
        const char* oldPin;
        const char* newPin;
        const char* confirmation;
        // The rows fix the order of objections: character rules, minimum, maximum, repetition.
        // "a1" is too short as well but is told about the capital letter, and "Aa0456789" is too
        // long before its empty repetition matters. The old PIN must suit the mode but is not
        // measured, so "1" passes.
        const char* notice;
    } cases[] = {
        {Text, "x", "a1", "a1", "The PIN must contain at least one capital alphabetical character (A-Z)."},
        {Text, "x", "ABC1", "ABC1", "The PIN must contain at least one small alphabetical character (a-z)."},
        {Text, "x", "ABcd", "ABcd", "The PIN must contain at least one numerical character (0-9)."},
        {Text, "x", "Zz9", "Zz9", "The minimum length of the SO-PIN is 4"},
        {Text, "x", "Aa0456789", "", "The maximum length of the SO-PIN is 8"},
        {Text, "x", "Aa01", "aa01", kDiffers},
        {Text, "x", "Aa01", "Aa01", ""},
        {Numeric, "x", "1234", "1234", kNotNumeric},
        {Numeric, "1", "123a", "123a", kNotNumeric},
        {Numeric, "1", "1234", "1234", ""},
        {Hexadecimal, "x", "01020304", "01020304", kInvalidHexData},
        {Hexadecimal, "01", "010203", "010203", "The minimum length of the SO-PIN is 4"},
        {Hexadecimal, "01", "0a0b0c0d", "0A0B0C0D", kDiffers},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.newPin);
        const PinChangeCheck check =
            CheckPinChange({.kind = PinChangeKind::SOPin, .limits = {4, 8}, .mode = row.mode, .usePinRules = true},
                           {Blob(row.oldPin), Blob(row.newPin), Blob(row.confirmation)});
        EXPECT_EQ(check.notice, row.notice);
        EXPECT_EQ(check.acceptable, *row.notice == '\0');
    }
}

TEST(PinEntry, ChangesOnlyBetweenPinsThatHaveBytes) {
    const PinChangeRequest hex{.mode = Hexadecimal};
    // The prefix 0x is dropped, and 142 becomes 01 42, with the odd digit first.
    const PinChangeCheck check = CheckPinChange(hex, {Blob("0x41"), Blob("142"), Blob("142")});
    EXPECT_TRUE(check.acceptable);
    EXPECT_EQ(check.pins.oldPin, Blob("A"));
    EXPECT_EQ(check.pins.newPin, (Blob{0x01, 0x42}));

    EXPECT_FALSE(CheckPinChange(hex, {Blob("0x"), Blob("41"), Blob("41")}).acceptable);
    const PinChangeCheck unfinished = CheckPinChange(hex, {{}, Blob("41"), Blob("41")});
    EXPECT_FALSE(unfinished.acceptable);
    // An entry that is still empty leaves the notice unset, unlike the empty notice of an accepted
    // change.
    EXPECT_EQ(unfinished.notice, std::nullopt);
}

TEST(PinEntry, LeavesAllButTheSOPinOfAnUnlockToThePinPad) {
    const PinChangeTexts typed{Blob("so"), Blob("new"), {}};
    const PinChangeCheck change = CheckPinChange({.mode = PinPad}, typed);
    EXPECT_TRUE(change.acceptable && change.pins.oldPin.empty() && change.pins.newPin.empty());

    const PinChangeRequest request{.kind = PinChangeKind::Unlock, .mode = PinPad};
    const PinChangeCheck unlock = CheckPinChange(request, typed);
    EXPECT_TRUE(unlock.acceptable && unlock.pins.newPin.empty());
    // In an unlock, oldPin carries the SO-PIN, which is still typed; without it the request is
    // refused.
    EXPECT_EQ(unlock.pins.oldPin, Blob("so"));
    EXPECT_FALSE(CheckPinChange(request, {}).acceptable);
}

}  // namespace
}  // namespace manager
