#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/readers/pcsc_system.h"
#include "lib/cards/token/scard_token.h"

namespace test {

/// The token of the card `sim::iso`: its SO PIN and its user PIN on the library's bases, with nothing overridden.
class IsoToken : public tul::SCardToken {
public:
    explicit IsoToken(tul::ISCardOS& os, const tul::PinScheme& scheme = {});

    std::string GetProfileName() override { return "ISO"; }
    std::unique_ptr<tul::IKey> NewKey(tul::KeyKind) override { return nullptr; }
};

/// While it lives, the registries hold no card, the one family `kFamily` of ISO7816OS, and IsoToken.
class IsoTables {
public:
    /// As in the ATRList.ini that `scripts/with-card iso` writes.
    static constexpr char kFamily[] = "Java Card";

    IsoTables();
    ~IsoTables();
    IsoTables(const IsoTables&) = delete;
    IsoTables& operator=(const IsoTables&) = delete;
};

/// Keeps a monitor's events for the test's thread.
class EventQueue : public tul::IEventHandler {
public:
    void OnEvent(tul::SlotEvent event) override;

    /// Waits for the next event; nothing after `kWaitLimit`.
    std::optional<tul::SlotEvent> Next();
    bool IsEmpty();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<tul::SlotEvent> events_;
};

/// A subsystem with a slot for each reader.
tul::Ref<tul::PCSCSystem> ListReaders();

}  // namespace test
