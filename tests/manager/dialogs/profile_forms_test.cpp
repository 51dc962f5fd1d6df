/*
 * Checks the rules, rows and first focus of the forms for creating a card profile, with a form
 * class for each kind of card. A test fills ProfileEntries, the form's Check turns them into a
 * list of rules, and Marks shrinks that list to a string in which a failing rule stands out by its
 * position. Rows tells which fields are shown and enabled for the same entries. Check can also
 * change state outside the form, since it remembers a card PIN for later forms.
 */
#include "manager/dialogs/profile_forms.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace manager {
namespace {

using enum ProfileField;

/// A character for each line in view: + met, - unmet, ~ not applicable.
std::string Marks(const ProfileForm& form, const ProfileEntries& entries) {
    std::string marks;
    const ProfileRules rules = form.Check(entries);
    for (const ProfileRule& rule : rules.List()) {
        // The mark's numeric value picks the character, so the enum must keep the order met,
        // unmet, not applicable. Lines without a hint are left out.
        if (!rule.hint.empty()) marks += "+-~"[static_cast<int>(rule.mark)];
    }
    return marks;
}

std::string Hint(const ProfileForm& form, const ProfileEntries& entries, size_t line) {
    // The index counts in the whole list, including lines without a hint that Marks passes over;
    // at throws beyond its end.
    return form.Check(entries).List().at(line).hint;
}

bool IsShown(const ProfileForm& form, const ProfileEntries& entries, ProfileField field) {
    const std::vector<ProfileRow> rows = form.Rows(entries);
    return std::any_of(rows.begin(), rows.end(),
                       [&](const ProfileRow& row) { return row.field == field && row.shown; });
}

class ProfileFormsTest : public testing::Test {
protected:
    // With a PIN left over from an earlier test, InitialEntries would come filled and FirstFocus
    // would move from CardPin to SOPin.
    ProfileFormsTest() { ForgetCardPin(); }
    ~ProfileFormsTest() override { ForgetCardPin(); }

    // Entries that meet the rules of form_, so that a case can change one field and see just its
    // effect. The card PIN has the 10 characters asked for, and the other PINs sit at their
    // minimum of 8 and 4 with a capital, a small letter and a digit.
    static ProfileEntries Valid(const char* profile = kCorporateProfile) {
        ProfileEntries entries;
        entries.Set(Profile, profile).Set(CardPin, "0123456789").Set(SerialNumber, "1");
        entries.Set(SOPin, "Secret78").Set(SOPinConfirm, "Secret78");
        return entries.Set(UserPin, "Ab12").Set(UserPinConfirm, "Ab12");
    }

    const CreateProfileDlg form_{{.profiles = {kCorporateProfile},
                                  .serialMaxLength = 16,
                                  .cardPinLength = 10,
                                  .soPin = {8, 10},
                                  .userPin = {4, 8},
                                  .offerMocPackage = true,
                                  .offerRsa2048Package = true,
                                  .checkSerialNumber = true,
                                  .usePinRules = true}};
};

TEST_F(ProfileFormsTest, EachRuleHasItsOwnLine) {
    // From the left: card PIN; SO PIN minimum and characters, maximum, repetition; the same three
    // for the user PIN; serial number; packages. Empty PINs fail the minimum but pass the maximum,
    // and they equal their empty repetitions.
    EXPECT_EQ(Marks(form_, form_.InitialEntries()), "--++-++-+");

    const struct {
        ProfileField field;
        const char* text;
        // Changing a PIN alone also breaks its repetition. "Secret7" is one short of 8 and differs
        // from "Secret78", so positions 1 and 3, counted from 0, are unmet; "Secret7890" is still
        // within the maximum of 10 and fails at position 3 alone.
        const char* marks;
    } cases[] = {
        {Label, "", "+++++++++"},
        {CardPin, "01234567890", "-++++++++"},
        {SOPin, "Secret7", "+-+-+++++"},
        {SOPin, "Secret7890", "+++-+++++"},
        {SOPin, "Secret78901", "++--+++++"},
        {UserPinConfirm, "ab12", "++++++-++"},
        {UserPin, "Ab1234567", "+++++--++"},
        {SerialNumber, "0123456789abcdef", "+++++++++"},
        {SerialNumber, "0123456789abcdefg", "+++++++-+"},
        {UseHardwareSerial, "1", "+++++++~+"},
    };
    for (const auto& row : cases) {
        const ProfileEntries entries = Valid().Set(row.field, row.text);
        EXPECT_EQ(Marks(form_, entries), row.marks) << row.text;
        // A rule that does not apply is no obstacle: the row with ~ must still count as all met.
        EXPECT_EQ(form_.Check(entries).AllMet(), !std::strchr(row.marks, '-')) << row.text;
    }
    EXPECT_EQ(Marks(form_, Valid().Check(LoadRsa2048)), "+++++++++");
    // The RSA 2048 package passes alone but not together with CreateNetlink, and that conflict is
    // marked on the last line.
    EXPECT_EQ(Marks(form_, Valid().Check(LoadRsa2048).Check(CreateNetlink)), "++++++++-");
}

TEST_F(ProfileFormsTest, TheProfileChangesLimitsRulesAndRows) {
    EXPECT_EQ(Hint(form_, Valid().Set(SOPin, "secret78"), 1),
              "The PIN must contain at least one capital \nalphabetical character (A-Z).");
    EXPECT_EQ(Hint(form_, Valid().Set(SOPin, "Secretab"), 1),
              "The PIN must contain at least one numerical character (0-9).");
    // "short" lacks a capital and a digit too, but the length is named first.
    EXPECT_EQ(Hint(form_, Valid().Set(SOPin, "short"), 1), "The minimum length of the SO-PIN is 8.");

    // "123456" passes here although form_ asks for at least 8 characters and for letters: the
    // profile brings its own limits and drops those rules for the SO PIN.
    const ProfileEntries cns = Valid(kCnsProfile).Set(SOPin, "123456").Set(SOPinConfirm, "123456");
    EXPECT_TRUE(form_.Check(cns).AllMet());
    EXPECT_EQ(Hint(form_, cns, 2), "The maximum length of the SO-PIN is 8.");
    EXPECT_TRUE(IsShown(form_, cns, CreateNetlink));
    EXPECT_FALSE(IsShown(form_, cns, LoadCns) || IsShown(form_, Valid(), CreateNetlink));

    // 20 characters exceed the serialMaxLength of 16 given to form_, so this profile must not be
    // held to it.
    EXPECT_TRUE(form_.Check(Valid(kFinEidProfile).Set(SerialNumber, std::string(20, '1'))).AllMet());
    EXPECT_TRUE(IsShown(form_, Valid(kFinEidProfile), UserPin2));

    for (const size_t digits : {0, 32, 40, 48}) {
        // The label needs 32 or 48 hexadecimal digits, that is 16 or 24 bytes; 40 digits lie
        // between the two and fail, as does an empty label.
        EXPECT_EQ(form_.Check(Valid(kPivProfile).Set(Label, std::string(digits, 'a'))).AllMet(),
                  digits == 32 || digits == 48);
    }
    EXPECT_FALSE(form_.Check(Valid(kPivProfile).Set(Label, std::string(32, 'g'))).AllMet());
}

TEST_F(ProfileFormsTest, ThePKCS15ProfileOfCardOSTakesTheUserPinMinimumFromItsList) {
    const CreateProfileDlg form({.profiles = {kCorporateProfile, kPkcs15Profile},
                                 .serialMaxLength = 16,
                                 .cardPinLength = 10,
                                 .soPin = {8, 10},
                                 .userPin = {4, 8},
                                 .checkSerialNumber = true,
                                 .pkcs15UserPinMaximum = 16});
    EXPECT_EQ(form.InitialEntries().Text(MinimumUserPinLength), "4");
    EXPECT_FALSE(IsShown(form, Valid(), MinimumUserPinLength));
    EXPECT_FALSE(IsShown(form_, Valid(kPkcs15Profile), MinimumUserPinLength)) << "only where the family asks for it";

    const struct {
        const char* profile;
        const char* minimum;
        size_t userPinLength;
        // Eight marks, one fewer than for form_, whose package options are not set here. With a
        // minimum of 6, a PIN of 5 fails at position 4, and one of 17 exceeds the maximum of 16 at
        // position 5. The corporate profile keeps 4 to 8, so 5 characters pass there and 9 do not.
        const char* marks;
        const char* minimumHint;
    } cases[] = {
        {kPkcs15Profile, "4", 16, "++++++++", "The minimum length of the User PIN is 4."},
        {kPkcs15Profile, "6", 5, "++++-+++", "The minimum length of the User PIN is 6."},
        {kPkcs15Profile, "6", 17, "+++++-++", "The minimum length of the User PIN is 6."},
        // Back to the corporate profile: the list is hidden, and its choice no longer counts.
        {kCorporateProfile, "6", 5, "++++++++", "The minimum length of the User PIN is 4."},
        {kCorporateProfile, "4", 9, "+++++-++", "The minimum length of the User PIN is 4."},
    };
    for (const auto& row : cases) {
        const std::string pin(row.userPinLength, '1');
        ProfileEntries entries = Valid(row.profile).Set(UserPin, pin).Set(UserPinConfirm, pin);
        entries.Set(MinimumUserPinLength, row.minimum);
        EXPECT_EQ(Marks(form, entries), row.marks) << row.profile << " " << row.minimum << " " << pin;
        EXPECT_EQ(Hint(form, entries, 4), row.minimumHint);
        EXPECT_EQ(IsShown(form, entries, MinimumUserPinLength), row.profile == kPkcs15Profile);
    }
    EXPECT_EQ(form.UserPinLimits(Valid(kPkcs15Profile).Set(MinimumUserPinLength, "7")).minimum, 7u);
}

TEST_F(ProfileFormsTest, OffersTheLastCardPinThatWentWithValidEntries) {
    // The card PIN itself is right, but the missing serial number fails, so Check must not
    // remember the PIN.
    form_.Check(Valid().Set(SerialNumber, ""));
    EXPECT_EQ(form_.InitialEntries().Text(CardPin), "");
    EXPECT_EQ(form_.FirstFocus(), CardPin);

    form_.Check(Valid());
    EXPECT_EQ(form_.InitialEntries().Text(CardPin), "0123456789");
    EXPECT_EQ(form_.FirstFocus(), SOPin);
}

TEST_F(ProfileFormsTest, ACardKeyMustBeHexadecimal) {
    const CreateProfileDlgWithKey form({{kCnsProfile}, 16, 32, {6, 10}, {4, 8}, true});
    ProfileEntries entries = Valid(kCnsProfile).Set(SerialNumber, "");
    // Set changes entries itself, so later lines build on earlier ones. 31 digits are one short,
    // and 32 times g has the length but is not hexadecimal. The empty serial number is no
    // objection in this form.
    EXPECT_EQ(Marks(form, entries.Set(CardKey, std::string(31, 'a'))), "-+++++++");
    EXPECT_EQ(Marks(form, entries.Set(CardKey, std::string(32, 'g'))), "-+++++++");
    EXPECT_EQ(Marks(form, entries.Set(CardKey, std::string(32, 'a'))), "++++++++");
    const std::vector<ProfileRow> rows = form.Rows(entries);
    const auto key = std::find_if(rows.begin(), rows.end(), [](const ProfileRow& row) { return row.field == CardKey; });
    ASSERT_NE(key, rows.end());
    EXPECT_EQ(key->kind, ProfileRow::Kind::Secret) << "the administration key is masked as it is typed";
    // 9 characters exceed this profile's maximum of 8, although the form was given 10, and they no
    // longer match the repetition "Secret78". The serial number is one over its 16.
    EXPECT_EQ(Marks(form, entries.Set(SOPin, "123456789").Set(SerialNumber, std::string(17, '1'))), "++--+++-");
    EXPECT_EQ(form.FirstFocus(), CardKey);
}

TEST_F(ProfileFormsTest, AJavaCardGetsTheFirstMemorySizeOrTheDefault) {
    const MireldaCreateProfileDlg offered({{kPkcs15Profile}, {21504, 10240}, {8, 8}, {4, 8}, true});
    // The first size in the list is preselected, whether or not it is the smallest.
    EXPECT_EQ(offered.InitialEntries().Number(MemorySize), 21504u);
    EXPECT_EQ(offered.FirstFocus(), UserName);
    EXPECT_EQ(Marks(offered, offered.InitialEntries()), "-++-++");
    EXPECT_EQ(Hint(offered, Valid().Set(UserPin, "Abcd"), 3),
              "The PIN must contain at least one \nnumerical character (0-9).");

    const MireldaCreateProfileDlg fixed({{kPkcs15Profile}, {}, {8, 8}, {4, 8}});
    // An empty list of sizes hides the row but still leaves a size in the entries. This form is
    // built without the last argument, so the character rules are off and "aaaa" passes.
    EXPECT_EQ(fixed.InitialEntries().Number(MemorySize), 10240u);
    EXPECT_FALSE(IsShown(fixed, {}, MemorySize));
    EXPECT_TRUE(fixed.Check(Valid().Set(UserPin, "aaaa").Set(UserPinConfirm, "aaaa")).AllMet());
}

}  // namespace
}  // namespace manager

namespace manager {
namespace {

TEST(AcosProfileForm, DemandsOnlyTheSOPinAndTheSerialNumber) {
    const ACzrCreateProfileDlg form({.profiles = {kCorporateProfile}, .serialMaxLength = 16, .soPin = {6, 8}});
    // The lines are SO PIN minimum, maximum and repetition, then the serial number, which is
    // refused when empty.
    EXPECT_EQ(Marks(form, form.InitialEntries()), "-++-");
    EXPECT_EQ(form.FirstFocus(), TransportPin);
    std::vector<std::string> captions;
    for (const ProfileRow& row : form.Rows(form.InitialEntries())) captions.push_back(row.caption);
    EXPECT_THAT(captions, testing::ElementsAre("Profile:", "Transport PIN (hexadecimal):", "SO PIN:", "Confirm SO PIN:",
                                               "Serial Number:", "Label:"));
    EXPECT_EQ(Hint(form, {}, 3),
              "The serial number shall have not more than 16 \nand at least one alpha-numeric digits.");

    const struct {
        const char* soPin;
        const char* confirmation;
        const char* serialNumber;
        // 6 and 8 are the ends of the SO PIN's range and 16 is the longest serial number; 5, 9 and
        // 17 lie just outside.
        const char* marks;
    } cases[] = {
        {"12345", "12345", "A", "-+++"},
        {"123456", "123456", "A", "++++"},
        {"12345678", "12345678", "A", "++++"},
        {"123456789", "123456789", "A", "+-++"},
        {"123456", "123457", "A", "++-+"},
        {"123456", "123456", "0123456789abcdef", "++++"},
        {"123456", "123456", "0123456789abcdefg", "+++-"},
    };
    for (const auto& row : cases) {
        ProfileEntries entries = form.InitialEntries();
        entries.Set(SOPin, row.soPin).Set(SOPinConfirm, row.confirmation).Set(SerialNumber, row.serialNumber);
        // Neither the transport PIN nor the label is judged.
        entries.Set(TransportPin, "no digits");
        EXPECT_EQ(Marks(form, entries), row.marks) << row.soPin << " " << row.serialNumber;
        EXPECT_EQ(form.Check(entries).AllMet(), !std::strchr(row.marks, '-'));
    }
}

TEST(PlusIDProfileForm, JudgesTheSerialNumberOnlyOnceTheDevicesOwnIsNotUsed) {
    const PlusID60CreateProfileDlg form({kCorporateProfile, kPkcs15Profile});
    const ProfileEntries initial = form.InitialEntries();
    EXPECT_TRUE(initial.IsChecked(UseHardwareSerial));
    EXPECT_EQ(Marks(form, initial), "~");
    EXPECT_TRUE(form.Check(initial).AllMet());
    EXPECT_EQ(form.FirstFocus(), Label) << "the serial number can't be typed yet";
    // Fixes the place of the row, since the checks of enabled below rely on index 2.
    EXPECT_EQ(form.Rows(initial).at(2).field, SerialNumber);

    for (const auto& [serialNumber, marks] :
         {std::pair{"", "-"}, {"ser-42", "+"}, {"0123456789abcdef", "+"}, {"0123456789abcdefg", "-"}}) {
        ProfileEntries entries = initial;
        // Taking the check mark away brings the rule into force: 16 characters fit and 17 do not,
        // although no limit was passed to the form.
        entries.Check(UseHardwareSerial, false).Set(SerialNumber, serialNumber);
        EXPECT_EQ(Marks(form, entries), marks) << serialNumber;
        EXPECT_TRUE(form.Rows(entries).at(2).enabled);
    }
    EXPECT_FALSE(form.Rows(initial).at(2).enabled);
}

TEST(FtProfileForm, AsksTwoPinsOfTheFamilysLengthsAndAnyLabel) {
    const FtCreateProfileDlg form({kPkcs15Profile}, {6, 8}, {4, 8});
    EXPECT_EQ(Marks(form, form.InitialEntries()), "-++-++");
    EXPECT_EQ(form.FirstFocus(), SOPin);
    std::vector<ProfileField> fields;
    for (const ProfileRow& row : form.Rows(form.InitialEntries())) fields.push_back(row.field);
    EXPECT_THAT(fields, testing::ElementsAre(Profile, SOPin, SOPinConfirm, UserPin, UserPinConfirm, Label));

    const struct {
        const char* soPin;
        const char* userPin;
        // Lengths count bytes, and no kind of character is demanded: two umlauts are four bytes in
        // UTF-8 and meet the user PIN's minimum of 4, while "a b c!" has just the 6 that the SO
        // PIN needs.
        const char* marks;
    } cases[] = {
        {"1234", "1234", "-+++++"},
        {"123456", "1234", "++++++"},
        {"a b c!", "\xC3\xA4\xC3\xB6", "++++++"},
        {"123456789", "123456789", "+-++-+"},
    };
    for (const auto& row : cases) {
        ProfileEntries entries = form.InitialEntries();
        entries.Set(SOPin, row.soPin).Set(SOPinConfirm, row.soPin).Set(UserPin, row.userPin);
        entries.Set(UserPinConfirm, row.userPin);
        EXPECT_EQ(Marks(form, entries), row.marks) << row.soPin << " " << row.userPin;
    }
}

}  // namespace
}  // namespace manager
