/*
 * Decides, for each kind of card, which rows the profile dialog has and which rules its entries
 * must meet. Rows and AddRules work as a pair in each form: both are worked out afresh from the
 * entries passed in, and nothing about the chosen profile is stored in the form. Where a field
 * matters to one profile only, its row is hidden instead of left out, so the order of the rows
 * holds while the user switches profiles. The helpers at the top carry what several forms share.
 */
#include "manager/dialogs/profile_forms.h"

#include "manager/dialogs/data_entry.h"
#include "manager/libext/catalogue.h"

namespace manager {
namespace {

using Field = ProfileField;
using Characters = ProfileRules::Characters;

constexpr size_t kFinEidSerialMaxLength = 20;
constexpr uint32_t kDefaultMemorySize = 10240;

/// The CNS and PIV profiles have limits of their own, whatever the card.
PinLimits SOPinLimits(const ProfileEntries& entries, PinLimits usual) {
    // The first number is the minimum and the second the maximum: a PIV profile takes an SO PIN of
    // 6 to 8 characters even where the card's usual limits are wider.
    return entries.IsProfile(kCnsProfile) || entries.IsProfile(kPivProfile) ? PinLimits{6, 8} : usual;
}

/// 0 if the text is not hexadecimal.
size_t KeySize(const tul::Blob& digits) {
    // Counts bytes, not digits: 48 hexadecimal digits give 24.
    return ParseHex(digits).value_or(tul::Blob()).size();
}

/// The profile, one more field, and the two PINs with their confirmations.
std::vector<ProfileRow> LeadingRows(const std::vector<std::string>& profiles, Field second) {
    // Each bare field becomes a shown row with its usual kind and caption, through the implicit
    // constructor of ProfileRow. The profile list comes first in the forms built on this.
    return {ProfileRow::List(Field::Profile, profiles),
            second,
            Field::SOPin,
            Field::SOPinConfirm,
            Field::UserPin,
            Field::UserPinConfirm};
}

}  // namespace

// Plain decimal numbers, because ProfileEntries::Number reads the chosen entry back. The first
// one, "4", is what the form starts with.
const std::vector<std::string> CreateProfileDlg::kUserPinMinimums = {"4", "5", "6", "7", "8"};

bool CreateProfileDlg::ChoosesUserPinMinimum(const ProfileEntries& entries) const {
    // Tests whether a maximum is given, not its value.
    return options_.pkcs15UserPinMaximum && entries.IsProfile(kPkcs15Profile);
}

PinLimits CreateProfileDlg::UserPinLimits(const ProfileEntries& entries) const {
    // Must come before the return below, which reads the optional maximum: past this line it is
    // known to be there. With "6" chosen and a maximum of 12, the limits become {6, 12}.
    if (!ChoosesUserPinMinimum(entries)) return options_.userPin;
    return {entries.Number(Field::MinimumUserPinLength), *options_.pkcs15UserPinMaximum};
}

std::vector<ProfileRow> CreateProfileDlg::Rows(const ProfileEntries& entries) const {
    ProfileRow label(Field::Label);
    // The PIV profile takes its key in the Label field, so the row gets another caption and hides
    // what is typed.
    if (entries.IsProfile(kPivProfile)) {
        label.kind = ProfileRow::Kind::Secret;
        label.caption = "TripleDES Key:";
    }
    const bool finEid = entries.IsProfile(kFinEidProfile);
    const bool cns = entries.IsProfile(kCnsProfile);

    std::vector<ProfileRow> rows = LeadingRows(options_.profiles, Field::CardPin);
    // All of these rows are present for each profile, and the flags only decide whether they are
    // shown. A row dropped here for some profile would break the fixed order that Rows promises.
    rows.insert(rows.end(),
                {Field::SerialNumber,
                 label,
                 ProfileRow::List(Field::MinimumUserPinLength, kUserPinMinimums, ChoosesUserPinMinimum(entries)),
                 {Field::UserPin2, finEid},
                 {Field::UserPin2Repeat, finEid},
                 {Field::LoadCns, cns && options_.offerCnsPackage},
                 {Field::LoadMoc, options_.offerMocPackage},
                 {Field::LoadRsa2048, options_.offerRsa2048Package},
                 {Field::CreateNetlink, cns}});
    return rows;
}

void CreateProfileDlg::AddRules(const ProfileEntries& entries, ProfileRules& rules) const {
    // One decision serves both PINs, so the SO PIN and the User PIN are held to the same kind of
    // character rule.
    const bool ruled =
        options_.usePinRules && (entries.IsProfile(kPkcs15Profile) || entries.IsProfile(kCorporateProfile));
    const Characters characters = ruled ? Characters::Ruled : Characters::Any;
    rules.CardPin(options_.cardPinLength);
    rules.Pin(PinOwner::SO, SOPinLimits(entries, options_.soPin), characters, NoticeLines::TwoForLetters);
    rules.Pin(PinOwner::User, UserPinLimits(entries), characters, NoticeLines::TwoForLetters);

    if (entries.IsProfile(kPivProfile)) {
        // Label holds the key as digits: 32 of them make 16 bytes or 128 bits, 48 make 24 bytes or
        // 192 bits. Text that is not hexadecimal counts as 0 and fails.
        const size_t size = KeySize(entries[Field::Label]);
        const char* hint = "The key should be given hexadecimal \nand its size should be 192 or 128 bits.";
        // The key is demanded whether or not checkSerialNumber is set. The option only decides
        // whether the rule has a line, as an empty hint gives none.
        rules.Add({size == 16 || size == 24, options_.checkSerialNumber ? Translate(hint) : ""});
    } else if (options_.checkSerialNumber) {
        rules.SerialNumber(entries.IsProfile(kFinEidProfile) ? kFinEidSerialMaxLength : options_.serialMaxLength);
    }
    // The packages can only clash if RSA 2048 is offered together with at least one other, so
    // otherwise the rule is not shown.
    rules.Packages(options_.offerRsa2048Package &&
                   (options_.offerMocPackage || options_.offerCnsPackage || options_.offerNetlink));
}

std::vector<ProfileRow> CreateProfileDlgWithKey::Rows(const ProfileEntries&) const {
    std::vector<ProfileRow> rows = LeadingRows(options_.profiles, Field::CardKey);
    rows.insert(rows.end(), {Field::SerialNumber, Field::Label});
    return rows;
}

void CreateProfileDlgWithKey::AddRules(const ProfileEntries& entries, ProfileRules& rules) const {
    const bool cns = entries.IsProfile(kCnsProfile);
    const tul::Blob& key = entries[Field::CardKey];
    // The size of the entry is a number of digits, like keyLength. For the CNS profile the text
    // must also parse: with a keyLength of 32, it has to yield 16 bytes.
    rules.Add({key.size() == options_.keyLength && (!cns || KeySize(key) == options_.keyLength / 2),
               Translate("The length of the 3DES key has to be exactly 16 bytes.")});
    rules.Pin(PinOwner::SO, SOPinLimits(entries, options_.soPin));
    rules.Pin(PinOwner::User, options_.userPin);

    if (!options_.checkSerialNumber) return;
    const size_t maximum = options_.serialMaxLength;
    if (cns) {
        // For CNS only the upper limit counts, so an empty serial number meets the rule.
        rules.Add({entries[Field::SerialNumber].size() <= maximum,
                   Translate(ProfileRules::kSerialNumberLimit) + std::to_string(maximum) + "."});
    } else {
        rules.SerialNumber(maximum);
    }
}

std::vector<ProfileRow> MireldaCreateProfileDlg::Rows(const ProfileEntries&) const {
    std::vector<std::string> sizes;
    for (const uint32_t size : options_.memorySizes) sizes.push_back(std::to_string(size));
    const bool offered = !sizes.empty();
    // The hidden list still needs an entry: InitialEntries takes the first of each list, and that
    // is how MemorySize comes to be 10240. The flag above has to be read before this entry is
    // added.
    if (!offered) sizes.push_back(std::to_string(kDefaultMemorySize));

    std::vector<ProfileRow> rows = LeadingRows(options_.profiles, Field::UserName);
    rows.push_back(ProfileRow::List(Field::MemorySize, sizes, offered));
    return rows;
}

void MireldaCreateProfileDlg::AddRules(const ProfileEntries&, ProfileRules& rules) const {
    const Characters characters = options_.usePinRules ? Characters::Ruled : Characters::Any;
    // Neither UserName nor MemorySize adds a rule. FtCreateProfileDlg inherits this method and
    // leaves usePinRules false.
    rules.Pin(PinOwner::SO, options_.soPin, characters);
    rules.Pin(PinOwner::User, options_.userPin, characters);
}

std::vector<ProfileRow> ACzrCreateProfileDlg::Rows(const ProfileEntries&) const {
    ProfileRow profile = ProfileRow::List(Field::Profile, options_.profiles);
    // Unlike the others, this dialog has a colon there.
    profile.caption = "Profile:";
    return {std::move(profile),  Field::TransportPin, Field::SOPin,
            Field::SOPinConfirm, Field::SerialNumber, Field::Label};
}

void ACzrCreateProfileDlg::AddRules(const ProfileEntries&, ProfileRules& rules) const {
    rules.Pin(PinOwner::SO, options_.soPin);
    rules.SerialNumber(options_.serialMaxLength);
}

std::vector<ProfileRow> FtCreateProfileDlg::Rows(const ProfileEntries& entries) const {
    std::vector<ProfileRow> rows = MireldaCreateProfileDlg::Rows(entries);
    // The base form always yields both rows, the memory size as a hidden one since this class
    // passes no sizes. What stays is the profile and the two PINs with their confirmations.
    std::erase_if(rows,
                  [](const ProfileRow& row) { return row.field == Field::UserName || row.field == Field::MemorySize; });
    rows.push_back(Field::Label);
    return rows;
}

std::vector<ProfileRow> PlusID60CreateProfileDlg::Rows(const ProfileEntries& entries) const {
    ProfileRow serialNumber(Field::SerialNumber);
    // The row stays visible but locked while the box is checked, in step with the serial number
    // rule, which does not apply then.
    serialNumber.enabled = !entries.IsChecked(Field::UseHardwareSerial);
    return {ProfileRow::List(Field::Profile, profiles_), Field::UseHardwareSerial, serialNumber, Field::Label};
}

ProfileEntries PlusID60CreateProfileDlg::InitialEntries() const {
    // The base fills in the lists first; the check box is then set on top, as it would otherwise
    // start unchecked.
    ProfileEntries entries = ProfileForm::InitialEntries();
    entries.Check(Field::UseHardwareSerial);
    return entries;
}

void PlusID60CreateProfileDlg::AddRules(const ProfileEntries&, ProfileRules& rules) const {
    rules.SerialNumber(kSerialMaxLength);
}

}  // namespace manager
