#include "manager/dialogs/profile_form.h"

#include <charconv>
#include <map>
#include <typeindex>
#include <typeinfo>

#include "manager/libext/catalogue.h"

namespace manager {
namespace {

using Field = ProfileField;
using Kind = ProfileRow::Kind;

struct UsualRow {
    Field field;
    Kind kind;
    const char* caption;
};

constexpr UsualRow kUsualRows[] = {
    {Field::Profile, Kind::List, "Profile"},
    {Field::MemorySize, Kind::List, "Select memory size in bytes:"},
    {Field::MinimumUserPinLength, Kind::List, "Select minimal User PIN length:"},
    {Field::CardPin, Kind::Secret, "Card PIN:"},
    {Field::CardKey, Kind::Secret, "BSO_ROOT_KAUT 3DES Key (hex):"},
    {Field::TransportPin, Kind::Secret, "Transport PIN (hexadecimal):"},
    {Field::UserName, Kind::Text, "User Name:"},
    {Field::SOPin, Kind::Secret, "SO PIN:"},
    {Field::SOPinConfirm, Kind::Secret, "Confirm SO PIN:"},
    {Field::UserPin, Kind::Secret, "User PIN:"},
    {Field::UserPinConfirm, Kind::Secret, "Confirm User PIN:"},
    {Field::UserPin2, Kind::Secret, "User PIN 2:"},
    {Field::UserPin2Repeat, Kind::Secret, "User PIN 2:"},
    {Field::SerialNumber, Kind::Text, "Serial Number:"},
    {Field::Label, Kind::Text, "Label:"},
    {Field::LoadRsa2048, Kind::CheckBox, "load RSA 2048 Package"},
    {Field::LoadMoc, Kind::CheckBox, "load MOC Package"},
    {Field::LoadCns, Kind::CheckBox, "load CNS Package"},
    {Field::CreateNetlink, Kind::CheckBox, "create NETLINK filesystem"},
    {Field::UseHardwareSerial, Kind::CheckBox, "Use hardware serial number"},
};

const UsualRow& UsualRowOf(Field field) {
    return *std::find_if(std::begin(kUsualRows), std::end(kUsualRows),
                         [field](const UsualRow& row) { return row.field == field; });
}

/// The card PINs that each kind of form last met its rules with. Cards come in batches with one card PIN, so the next
/// dialog of the same kind offers it again; another kind's is never offered.
std::map<std::type_index, tul::Blob>& LastCardPins() {
    static std::map<std::type_index, tul::Blob> pins;
    return pins;
}

tul::Blob& LastCardPin(const ProfileForm& form) {
    return LastCardPins()[typeid(form)];
}

}  // namespace

const tul::Blob& ProfileEntries::operator[](ProfileField field) const {
    static const tul::Blob kNothing;
    const auto found = values_.find(field);
    return found == values_.end() ? kNothing : found->second;
}

uint32_t ProfileEntries::Number(ProfileField field) const {
    const std::string_view text = Text(field);
    uint32_t number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

ProfileEntries& ProfileEntries::Set(ProfileField field, std::string_view text) {
    values_[field] = tul::Blob(text);
    return *this;
}

ProfileRow::ProfileRow(ProfileField field, bool shown)
    : field(field), kind(UsualRowOf(field).kind), caption(UsualRowOf(field).caption), shown(shown) {}

ProfileRow ProfileRow::List(ProfileField field, std::vector<std::string> choices, bool shown) {
    ProfileRow row(field, shown);
    row.choices = std::move(choices);
    return row;
}

void ProfileRules::CardPin(size_t length) {
    Add({entries_[Field::CardPin].size() == length,
         Translate("The length of the Card PIN has to be exactly ") + std::to_string(length) + "."});
}

void ProfileRules::Pin(PinOwner owner, PinLimits limits, Characters characters, NoticeLines notice) {
    const bool isSO = owner == PinOwner::SO;
    const tul::Blob& pin = entries_[isSO ? Field::SOPin : Field::UserPin];
    const bool longEnough = pin.size() >= limits.minimum;

    if (const auto broken = FirstBrokenRule(pin); broken && longEnough && characters == Characters::Ruled) {
        Add({false, broken->Notice(notice)});
    } else {
        Add({longEnough, MinimumLengthText(owner, limits.minimum) + "."});
    }
    Add({pin.size() <= limits.maximum, MaximumLengthText(owner, limits.maximum) + "."});
    Add({pin == entries_[isSO ? Field::SOPinConfirm : Field::UserPinConfirm],
         Translate(isSO ? "The SO-PIN was correctly verified." : "The User PIN was correctly verified.")});
}

void ProfileRules::SerialNumber(size_t maximum) {
    const size_t length = entries_[Field::SerialNumber].size();
    ProfileRule rule(length > 0 && length <= maximum, SerialNumberHint(maximum));
    if (entries_.IsChecked(Field::UseHardwareSerial)) rule.mark = ProfileRule::Mark::NotApplicable;
    Add(std::move(rule));
}

std::string ProfileRules::SerialNumberHint(size_t maximum) {
    return Translate(kSerialNumberLimit) + std::to_string(maximum) +
           Translate(" \nand at least one alpha-numeric digits.");
}

void ProfileRules::Packages(bool shown) {
    const bool another = entries_.IsChecked(Field::LoadMoc) || entries_.IsChecked(Field::LoadCns) ||
                         entries_.IsChecked(Field::CreateNetlink);
    Add({!(entries_.IsChecked(Field::LoadRsa2048) && another),
         shown ? Translate("No simultaneous loading of package\nRSA 2048 and other packages.") : ""});
}

bool ProfileRules::AllMet() const {
    return std::none_of(rules_.begin(), rules_.end(),
                        [](const ProfileRule& rule) { return rule.mark == ProfileRule::Mark::Unmet; });
}

ProfileEntries ProfileForm::InitialEntries() const {
    ProfileEntries entries;
    for (const ProfileRow& row : Rows({})) {
        if (!row.choices.empty()) entries.Set(row.field, row.choices.front());
        if (row.field == Field::CardPin) entries.Set(row.field, tul::AsText(LastCardPin(*this)));
    }
    return entries;
}

ProfileField ProfileForm::FirstFocus() const {
    const ProfileEntries entries = InitialEntries();
    for (const ProfileRow& row : Rows(entries)) {
        const bool takesText = row.kind == Kind::Text || row.kind == Kind::Secret;
        if (takesText && row.shown && row.enabled && entries[row.field].empty()) return row.field;
    }
    return Field::Profile;
}

ProfileRules ProfileForm::Check(const ProfileEntries& entries) const {
    ProfileRules rules(entries);
    AddRules(entries, rules);
    if (rules.AllMet() && !entries[Field::CardPin].empty()) LastCardPin(*this) = entries[Field::CardPin];
    return rules;
}

void ForgetCardPin() {
    LastCardPins().clear();
}

}  // namespace manager
