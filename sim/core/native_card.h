#pragma once

#include <memory>

#include "sim/core/application.h"
#include "sim/core/card.h"

namespace sim {

/// A card whose operating system is one `Application`.
class NativeCard : public Card {
public:
    NativeCard(Contacts contacts, std::unique_ptr<Application> application)
        : Card(std::move(contacts)), application_(std::move(application)) {}

    Application& App() { return *application_; }
    Logins HeldLogins() const override { return application_->HeldLogins(); }

protected:
    Answer Process(const Command& command) override { return application_->Process(command); }
    Command Parse(ByteView apdu) const override { return application_->Parse(apdu); }
    void EndSession() override { application_->EndSession(); }
    void Persist(Archive& archive) override { application_->Persist(archive); }

private:
    std::unique_ptr<Application> application_;
};

}  // namespace sim
