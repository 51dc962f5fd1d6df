#pragma once

#include "manager/families/generic/card_pin_profile_creation.h"

namespace manager {

/// The dialog of a new STARCOS 3.0 profile: the corporate or the PKCS15 profile, an 8-character card PIN, and the
/// other PINs and the serial number within the given limits.
class StarcosCreateProfileDlg : public CreateProfileDlg {
public:
    StarcosCreateProfileDlg(std::vector<std::string> profiles, size_t serialMaxLength, size_t cardPinLength,
                            PinLimits soPin, PinLimits userPin)
        : CreateProfileDlg({.profiles = std::move(profiles),
                            .serialMaxLength = serialMaxLength,
                            .cardPinLength = cardPinLength,
                            .soPin = soPin,
                            .userPin = userPin,
                            .checkSerialNumber = true}) {}
};

/// StarCOS cards are erased with their card PIN only while they hold one of our profiles; a card in another layout,
/// or with none, goes straight to the dialog. A card that answers the question for its profile with an error ends the
/// command with that error, for it may hold one.
class StarcosProfileCreation : public CardPinProfileCreation {
protected:
    explicit StarcosProfileCreation(tzTreeItemData& itemData) : CardPinProfileCreation(itemData) {}

    /// A card of another kind, or none, ends the command without a reason. Otherwise it learns the card's profile.
    Step Prepare() override;
    /// The card's profile, as Prepare found it: Empty for a card without either application.
    tul::TokenProfileType GetProfile() const { return profile_; }

    /// The card's profile, once the card has shown an application of ours: here as the card's probe tells it.
    virtual tul::TokenProfileType ProfileOf(tul::ISCardOS& cardOS) { return cardOS.GetTokenProfileType(); }
    bool IsErased(tul::TokenProfileType type) const override;
    /// The installer leaves the card PIN presented, which the token must not inherit.
    bool ResetsCard() const override { return true; }

private:
    bool HasProfile() override { return IsErased(profile_); }

    tul::TokenProfileType profile_ = tul::TokenProfileType::Empty;
};

/// STARCOS 3.0: the zr or the PKCS#15 profile.
class StarCOS30ProfileCreation : public StarcosProfileCreation {
public:
    explicit StarCOS30ProfileCreation(tzTreeItemData& itemData) : StarcosProfileCreation(itemData) {}

private:
    /// The probe takes a PKCS#15 application whose ODF the card fails to give for another layout, which is not erased.
    tul::TokenProfileType ProfileOf(tul::ISCardOS& cardOS) override;
    std::unique_ptr<tul::ISCardOS> OpenCardOS() override;
    std::unique_ptr<CreateProfileDlg> MakeForm() override;
    void InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) override;
};

/// StarCOS SPK 2.x: the zr profile alone, whatever the dialog chose. A card with a PKCS#15 application is left alone.
class StarCOS20ProfileCreation : public StarcosProfileCreation {
public:
    explicit StarCOS20ProfileCreation(tzTreeItemData& itemData) : StarcosProfileCreation(itemData) {}

private:
    Step Prepare() override;
    std::unique_ptr<tul::ISCardOS> OpenCardOS() override;
    std::unique_ptr<CreateProfileDlg> MakeForm() override;
    void InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) override;
};

}  // namespace manager
