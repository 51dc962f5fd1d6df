#pragma once

#include <memory>

#include "sim/core/application.h"
#include "sim/java/profile.h"

namespace sim::java {

/// What an applet may use of the card that it runs on.
struct Host {
    Card& card;
    const Profile& profile;
};

/// The card selects it by its AID and takes the secure channel off its commands; it gets all else.
class Applet : public Application {
public:
    using Application::Application;

    /// Called each time its AID is selected; gives the answer to that SELECT. Its session goes on if it was selected
    /// already.
    virtual Answer OnSelect() {
        Files().Select(Files().Root());
        return {};
    }
    /// Whether this AID too selects the applet, from wherever. The applet then gets the SELECT as any other command.
    virtual bool AnswersTo(const Bytes& /*aid*/) const { return false; }
    /// Called when the card manager is selected and when the card is reset: the end of what an applet shares with
    /// the others of its set while they are selected in turn, such as a PIN that one of them holds for all.
    virtual void EndSharedSession() {}
};

/// A new instance of the simulated applet that stands for this module of a load file, or null if there is none.
std::unique_ptr<Applet> MakeApplet(const Bytes& moduleAid, Host host);

}  // namespace sim::java
