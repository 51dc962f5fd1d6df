#pragma once

#include "manager/shell/commands/item_data.h"

namespace manager {

/// The command "Create Token Profile" of every family: prepare, erase the profile that is there, ask for the new one,
/// install it and open the token. A family derives from it for the steps, and runs one for each command:
///
///     case Command::CreateTokenProfile: return JavaProfileCreation(*this).Run();
///
/// The card is erased before the dialog opens, so cancelling that leaves it blank.
class ProfileCreation {
public:
    virtual ~ProfileCreation() = default;

    /// The result of the command. The reason for a failure is in the item data's error text.
    bool Run();

protected:
    enum class Step { GoOn, Cancelled, Failed };

    /// A reader must enclose the selection.
    explicit ProfileCreation(tzTreeItemData& itemData) : itemData_(itemData), slot_(*itemData.GetSlot()) {}

    // The steps, in their order. A library exception ends the command with its text, except where another is named.

    /// Whatever comes before the card is changed, above all every check that may fail.
    virtual Step Prepare() { return Step::GoOn; }
    virtual bool HasProfile() = 0;
    /// Asks for the card PIN.
    virtual Step AskEraseSecret(Blob& secret);
    /// "Cannot erase Profile." The token is still open if the card has its profile, else opened anew as the card
    /// holds it.
    virtual void Erase(const Blob& secret) = 0;
    /// Shows the profile dialog and keeps its answers.
    virtual Step AskParameters() = 0;
    /// "Cannot create Profile". It runs under the progress window, with the token closed.
    virtual void Install() = 0;
    /// Whether a failed installation tells its own reason rather than "Cannot create Profile".
    virtual bool KeepsInstallError() const { return false; }

    /// Ends the command with this reason.
    Step Fail(std::string_view reason);
    /// A masked prompt, with the caption "Erase profile". No answer cancels.
    Step AskSecret(const std::string& message, Blob& secret);
    /// The tries that a new profile gives a PIN: the setting, cut to 16 bits, or else the family's usual number.
    static uint16_t RetryCounter(std::string_view setting, uint16_t usual);

    /// A new card OS, for one step. It throws if the card is gone or of another kind.
    template <class OS>
    std::unique_ptr<OS> CreateCardOS() {
        std::unique_ptr<OS> cardOS = slot_.CreateCardOSAs<OS>();
        if (!cardOS) throw tul::SmartcardException(kTokenNotPresent, "ProfileCreation::CreateCardOS");
        return cardOS;
    }

    tzSlot& GetSlot() const { return slot_; }
    Prompts& GetPrompts() const { return itemData_.GetPrompts(); }

private:
    Step EraseProfile();
    Step InstallProfile();
    /// After a failed erasure or installation: opens the token anew, so that the tree shows what the card holds.
    void ShowWhatTheCardHolds();

    tzTreeItemData& itemData_;
    tzSlot& slot_;
};

}  // namespace manager
