#pragma once

#include "manager/families/generic/card_pin_profile_creation.h"

namespace manager {

/// The dialog of a new CardOS V4 profile. It offers again the card PIN of the last of its own kind, not another
/// family's.
class CardOSCreateProfileDlg : public CreateProfileDlg {
public:
    explicit CardOSCreateProfileDlg(Options options) : CreateProfileDlg(std::move(options)) {}
};

/// Gives a CardOS card a new profile, and resets the card afterwards.
class CardOSProfileCreation : public CardPinProfileCreation {
protected:
    explicit CardOSProfileCreation(tzTreeItemData& itemData) : CardPinProfileCreation(itemData) {}

    /// What the dialog offers, on this card.
    virtual CreateProfileDlg::Options GetFormOptions() = 0;

private:
    std::unique_ptr<CreateProfileDlg> MakeForm() override {
        return std::make_unique<CreateProfileDlg>(GetFormOptions());
    }
    std::unique_ptr<tul::ISCardOS> OpenCardOS() override;
    bool ResetsCard() const override { return true; }
};

/// CardOS V4: the corporate, the PKCS#15 (HiPath) or the CNS profile, and the packages that the card's version has.
class CardOSV4ProfileCreation : public CardOSProfileCreation {
public:
    explicit CardOSV4ProfileCreation(tzTreeItemData& itemData) : CardOSProfileCreation(itemData) {}

private:
    std::unique_ptr<CreateProfileDlg> MakeForm() override {
        return std::make_unique<CardOSCreateProfileDlg>(GetFormOptions());
    }
    CreateProfileDlg::Options GetFormOptions() override;
    Step CheckEntries(const ProfileEntries& entries) override;
    void InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) override;
};

/// CardOS M4, with or without EC: the corporate profile alone.
class CardOSM4ProfileCreation : public CardOSProfileCreation {
public:
    explicit CardOSM4ProfileCreation(tzTreeItemData& itemData) : CardOSProfileCreation(itemData) {}

private:
    CreateProfileDlg::Options GetFormOptions() override;
    void InstallOn(tul::ISCardOS& cardOS, const Parameters& parameters) override;
};

}  // namespace manager
