#pragma once

#include <optional>

#include "manager/dialogs/profile_form.h"

// The forms that several families use. A list of profiles holds at least one name.

namespace manager {

/// For cards that are personalised with a card PIN. With the PIV profile, Label holds a Triple-DES key in hexadecimal.
class CreateProfileDlg : public ProfileForm {
public:
    struct Options {
        std::vector<std::string> profiles;
        size_t serialMaxLength;
        size_t cardPinLength;
        PinLimits soPin;
        PinLimits userPin;
        bool offerMocPackage = false;
        bool offerRsa2048Package = false;
        bool offerCnsPackage = false;
        bool offerNetlink = false;
        bool checkSerialNumber = false;
        /// Only the PKCS#15 and the corporate profile have character rules.
        bool usePinRules = false;
        /// Where it is given, the PKCS15 profile lets the user choose the User PIN's minimum, and takes up to this many
        /// characters.
        std::optional<size_t> pkcs15UserPinMaximum;
    };

    /// The choices of MinimumUserPinLength.
    static const std::vector<std::string> kUserPinMinimums;

    explicit CreateProfileDlg(Options options) : options_(std::move(options)) {}

    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;

    /// Those that the rules apply to the User PIN.
    PinLimits UserPinLimits(const ProfileEntries& entries) const;

protected:
    void AddRules(const ProfileEntries& entries, ProfileRules& rules) const override;

private:
    bool ChoosesUserPinMinimum(const ProfileEntries& entries) const;

    Options options_;
};

/// For cards that are personalised with a Triple-DES key, which CardKey holds in hexadecimal.
class CreateProfileDlgWithKey : public ProfileForm {
public:
    struct Options {
        std::vector<std::string> profiles;
        size_t serialMaxLength;
        /// In digits.
        size_t keyLength;
        PinLimits soPin;
        PinLimits userPin;
        bool checkSerialNumber = false;
    };

    explicit CreateProfileDlgWithKey(Options options) : options_(std::move(options)) {}

    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;

protected:
    void AddRules(const ProfileEntries& entries, ProfileRules& rules) const override;

private:
    Options options_;
};

/// For Java cards: UserName, the two PINs and MemorySize.
class MireldaCreateProfileDlg : public ProfileForm {
public:
    struct Options {
        std::vector<std::string> profiles;
        /// In bytes. With none there is no choice, and MemorySize is 10240.
        std::vector<uint32_t> memorySizes;
        PinLimits soPin;
        PinLimits userPin;
        bool usePinRules = false;
    };

    explicit MireldaCreateProfileDlg(Options options) : options_(std::move(options)) {}

    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;

protected:
    void AddRules(const ProfileEntries& entries, ProfileRules& rules) const override;

private:
    Options options_;
};

/// For ACOS cards, which are opened with their transport PIN: the SO PIN, the serial number and the label. The user PIN
/// is not asked.
class ACzrCreateProfileDlg : public ProfileForm {
public:
    struct Options {
        std::vector<std::string> profiles;
        size_t serialMaxLength;
        PinLimits soPin;
    };

    explicit ACzrCreateProfileDlg(Options options) : options_(std::move(options)) {}

    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;

protected:
    void AddRules(const ProfileEntries& entries, ProfileRules& rules) const override;

private:
    Options options_;
};

/// For PKCS#15 cards whose card PIN or key is the family's own: the Java cards' form with the label after the PINs, in
/// place of the user name and the memory size, and with no character rules.
class FtCreateProfileDlg : public MireldaCreateProfileDlg {
public:
    FtCreateProfileDlg(std::vector<std::string> profiles, PinLimits soPin, PinLimits userPin)
        : MireldaCreateProfileDlg({.profiles = std::move(profiles), .soPin = soPin, .userPin = userPin}) {}

    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;
};

/// For plusID devices, whose PINs the form does not ask: the serial number, unless the device's own is used, and the
/// label. UseHardwareSerial is checked at first.
class PlusID60CreateProfileDlg : public ProfileForm {
public:
    static constexpr size_t kSerialMaxLength = 16;

    explicit PlusID60CreateProfileDlg(std::vector<std::string> profiles) : profiles_(std::move(profiles)) {}

    std::vector<ProfileRow> Rows(const ProfileEntries& entries) const override;
    ProfileEntries InitialEntries() const override;

protected:
    void AddRules(const ProfileEntries& entries, ProfileRules& rules) const override;

private:
    std::vector<std::string> profiles_;
};

}  // namespace manager
