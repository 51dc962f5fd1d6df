#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "manager/dialogs/pin_rules.h"

// The dialog "Create Token Profile" is one window for all cards. What it asks and demands is a ProfileForm.

namespace manager {

inline constexpr char kCorporateProfile[] = "corporate profile";
inline constexpr char kPkcs15Profile[] = "PKCS15 profile";
inline constexpr char kCnsProfile[] = "CNS profile";
inline constexpr char kPivProfile[] = "PIV profile";
inline constexpr char kFinEidProfile[] = "FINEID profile";

enum class ProfileField {
    // Lists
    Profile,
    MemorySize,
    MinimumUserPinLength,
    // Texts
    CardPin,
    CardKey,
    TransportPin,
    UserName,
    SOPin,
    SOPinConfirm,
    UserPin,
    UserPinConfirm,
    UserPin2,
    UserPin2Repeat,
    SerialNumber,
    Label,
    // Check boxes
    LoadRsa2048,
    LoadMoc,
    LoadCns,
    CreateNetlink,
    UseHardwareSerial,
};

/// What the fields hold, hidden ones too. A field that the form lacks is empty. A list holds its entry in English.
class ProfileEntries {
public:
    const tul::Blob& operator[](ProfileField field) const;
    std::string_view Text(ProfileField field) const { return tul::AsText((*this)[field]); }
    /// Of a list of decimal numbers; 0 for any other text.
    uint32_t Number(ProfileField field) const;
    bool IsChecked(ProfileField field) const { return !(*this)[field].empty(); }
    bool IsProfile(std::string_view name) const { return Text(ProfileField::Profile) == name; }

    ProfileEntries& Set(ProfileField field, std::string_view text);
    ProfileEntries& Check(ProfileField field, bool checked = true) { return Set(field, checked ? "1" : ""); }

private:
    std::map<ProfileField, tul::Blob> values_;
};

struct ProfileRow {
    enum class Kind { Text, Secret, List, CheckBox };

    /// With the usual kind and caption of the field.
    ProfileRow(ProfileField field, bool shown = true);
    static ProfileRow List(ProfileField field, std::vector<std::string> choices, bool shown = true);

    ProfileField field;
    Kind kind;
    /// In English, like the choices.
    std::string caption;
    std::vector<std::string> choices;
    bool shown;
    bool enabled = true;
};

/// A line of the list beside the fields.
struct ProfileRule {
    enum class Mark { Met, Unmet, NotApplicable };

    ProfileRule(bool met, std::string hint) : mark(met ? Mark::Met : Mark::Unmet), hint(std::move(hint)) {}

    Mark mark;
    /// Translated. A rule without a hint has no line, and counts all the same.
    std::string hint;
};

/// Collects a form's rules, as the entries meet them or not.
class ProfileRules {
public:
    enum class Characters { Any, Ruled };

    explicit ProfileRules(const ProfileEntries& entries) : entries_(entries) {}

    void Add(ProfileRule rule) { rules_.push_back(std::move(rule)); }
    void CardPin(size_t length);
    /// Three lines: the minimum or the character rule that is broken, the maximum, and the confirmation.
    void Pin(PinOwner owner, PinLimits limits, Characters characters = Characters::Any,
             NoticeLines notice = NoticeLines::Two);
    /// Does not apply while UseHardwareSerial is checked.
    void SerialNumber(size_t maximum);
    /// The RSA 2048 package goes with no other.
    void Packages(bool shown);

    const std::vector<ProfileRule>& List() const { return rules_; }
    bool AllMet() const;

    static constexpr char kSerialNumberLimit[] = "The serial number shall have not more than ";
    static std::string SerialNumberHint(size_t maximum);

private:
    const ProfileEntries& entries_;
    std::vector<ProfileRule> rules_;
};

class ProfileForm {
public:
    virtual ~ProfileForm() = default;

    virtual std::string Title() const { return "Create Token Profile"; }

    /// The same fields in the same order for all entries. Whether a row is shown, enabled or secret, and its caption,
    /// may follow them.
    virtual std::vector<ProfileRow> Rows(const ProfileEntries& entries) const = 0;

    /// The first entry of each list, and the card PIN with which the rules of a form of this class were last met.
    virtual ProfileEntries InitialEntries() const;
    /// The first text field that can be typed into and is still empty.
    ProfileField FirstFocus() const;

    /// Judges the entries, which must outlive the result, and remembers their card PIN if they meet all rules.
    ProfileRules Check(const ProfileEntries& entries) const;

protected:
    virtual void AddRules(const ProfileEntries& entries, ProfileRules& rules) const = 0;
};

/// Wipes the remembered card PINs of every form.
void ForgetCardPin();

}  // namespace manager
