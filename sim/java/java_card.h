#pragma once

#include "sim/java/card_manager.h"
#include "sim/java/secure_channel.h"

namespace sim::java {

/// A GlobalPlatform card: it selects the card manager or an applet, runs the secure channel for whichever is selected,
/// and passes the other commands on. The card manager needs the channel; an applet also takes plain commands.
class JavaCard : public Card {
public:
    explicit JavaCard(const Profile& profile);

    /// For tests that look into the card, or change it behind the product's back.
    CardManager& Manager() { return manager_; }
    /// The applet instance with this AID, in hexadecimal. Throws `std::out_of_range` if it is not installed.
    Applet& InstalledApplet(std::string_view aid);

protected:
    Answer Process(const Command& command) override;
    void EndSession() override;
    /// Those of every applet, each under its AID.
    Logins HeldLogins() const override;
    void Persist(Archive& archive) override;

private:
    /// How far pre-personalisation has come. The card manager runs from `Protected` on.
    enum class Stage { Transport, Booted, Protected, Fused };

    Answer PrePersonalise(const Command& command);
    std::optional<Answer> SelectByAid(const Command& command);
    Answer Dispatch(const Command& command, bool secured);
    Bytes ProductionData() const;

    Profile profile_;
    Stage stage_;
    CardManager manager_{Host{*this, profile_}};
    SecureChannel channel_{profile_};
    bool transportKeyShown_ = false;
    /// Null while the card manager is selected.
    Applet* selected_ = nullptr;
};

/// Loads a package with one applet and installs it under the applet's own AID, or as each of `instances`, with these
/// GlobalPlatform privileges (04: selected after a reset), as the card's issuer does.
void InstallApplet(JavaCard& card, const Bytes& package, const Bytes& aid, const std::vector<Bytes>& instances = {},
                   uint8_t privileges = 0x00);

/// A card without any applet.
std::unique_ptr<JavaCard> MakeBlankCard(const Profile& profile = {});

}  // namespace sim::java
