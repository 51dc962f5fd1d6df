#pragma once

#include "sim/java/applets.h"
#include "sim/java/load_file.h"

namespace sim::java {

/// The packages and applets of a card, and the GlobalPlatform commands that list and change them. The card lets
/// commands through to it only on an open secure channel.
class CardManager : public CommandSet {
public:
    explicit CardManager(Host host);

    /// The answer to its selection.
    Bytes ControlInformation() const;

    bool HasPackage(const Bytes& aid) const { return packages_.contains(aid); }
    /// Null if no such instance is installed.
    Applet* FindApplet(const Bytes& aid);
    /// The applet that answers to an AID other than that of its instance, or null.
    Applet* FindAppletBySecondAid(const Bytes& aid);
    /// The AID of the instance, or nothing if it is not one of this card's.
    std::optional<Bytes> AidOf(const Application& applet) const;
    /// The applet that is selected after a reset, or null.
    Applet* DefaultApplet();

    void EndSession() override;
    /// The logins of every applet, each under the AID of its instance followed by the DF that holds it.
    Logins HeldLogins() const;
    /// `Applet::EndSharedSession` of every applet.
    void EndSharedSessions();
    void Persist(Archive& archive);

private:
    struct Instance {
        void Persist(Archive& archive) { archive(package, module, privileges); }

        Bytes package{};
        Bytes module{};
        uint8_t privileges = 0;
        std::unique_ptr<Applet> applet{};
    };

    struct Upload {
        Bytes aid;
        size_t blocks = 0;
        Bytes received{};
    };

    Answer GetStatus(const Command& command);
    Answer Install(const Command& command);
    Answer Load(const Command& command);
    Answer Delete(const Command& command);

    void InstallForLoad(Cursor& in);
    void InstallAndMakeSelectable(Cursor& in);
    bool IsTaken(const Bytes& aid) const;

    Host host_;
    std::map<Bytes, Package> packages_;
    std::map<Bytes, Instance> instances_;
    std::optional<Upload> upload_;
};

}  // namespace sim::java
