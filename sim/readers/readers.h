#pragma once

#include "platform/readers.h"
#include "sim/core/card.h"
#include "sim/readers/pin_pad.h"

namespace sim {

struct ReaderBay;

/// A reader service inside the process that behaves as pcsc-lite does. Thread-safe; its contexts and connections may
/// outlive it. Naming a reader that is not plugged in throws `std::out_of_range`.
class Readers : public platform::ReaderService {
public:
    Readers();

    void Plug(const std::string& reader);
    /// The pad lives as long as the reader stays plugged in.
    PinPad& PlugWithPinPad(const std::string& reader, PinPad::Mode mode = PinPad::Mode::Direct);
    void Unplug(const std::string& reader);

    /// Takes out any card that is there, and powers this one up.
    void Insert(const std::string& reader, std::shared_ptr<Card> card);
    void Remove(const std::string& reader);
    /// As another program would: every connection gets `ResetCard` until it reconnects.
    void ResetByAnotherHandle(const std::string& reader);
    /// As another program that resets the card after each of its commands: the next `count` reconnections of any
    /// connection are each followed by such a reset.
    void ResetAfterReconnections(const std::string& reader, size_t count);

    /// Contexts and connections made so far give `NoService` for good; cards lose their power.
    void StopService();
    void StartService();

    size_t OpenConnections() const;
    /// How deep the open transaction on the reader's card is nested.
    size_t TransactionDepth(const std::string& reader) const;
    /// The same for a fault, which runs while its command holds the readers' lock.
    size_t TransactionDepthInCommand(const std::string& reader) const;
    /// How often a thread used a card while it held a transaction on it through another connection. The real service
    /// would never return; this one gives `SharingViolation`.
    size_t Deadlocks() const;

    platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> EstablishContext() override;
    platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> Connect(const std::string& reader) override;

private:
    std::shared_ptr<ReaderBay> bay_;
};

}  // namespace sim
