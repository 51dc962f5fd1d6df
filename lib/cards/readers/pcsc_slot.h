#pragma once

#include <memory>
#include <string>

#include "lib/cards/readers/slot.h"
#include "lib/core/critical_section.h"

namespace tul {

class DeviceFailureLog;
class ISlotMonitor;
class PCSCContext;
class PCSCSystem;

/// One PC/SC reader.
class PCSCSlot : public RefSlot {
public:
    /// The slots in a subsystem's own list do not hold it, or it would never end.
    PCSCSlot(PCSCSystem& subsystem, std::string readerName, bool holdsSubsystem, bool noMonitor);
    ~PCSCSlot() override;

    Ref<ISlot> Clone() const override;
    std::string GetReaderName() const override { return readerName_; }
    ISubsystem& GetSubsystem() const override;

    bool IsTokenPresent() override;
    Blob GetATR() override;

    std::unique_ptr<IToken> CreateToken() override;
    std::unique_ptr<ISCardOS> CreateCardOS() override;
    std::optional<TokenProfileType> ReadTokenProfileType() override;

    /// A card that is swapped between two looks is reported as removed and inserted. A reader that goes, or a service
    /// that stops, is reported once as ReaderRemoved; if it comes back while the slot lives, its card counts as
    /// swapped.
    void NotifyEvent(IEventHandler& handler) override;
    void StopMonitor() override;

    void SetParameter(SlotParameter id, std::string_view value) override;
    std::string GetParameter(SlotParameter id) const override;

    bool HasPinPad(CardHandle card) override;
    void VerifyPin(const Blob& command, CardHandle card) override;
    void ChangePin(const Blob& command, CardHandle card) override;

    PCSCSystem& GetSystem() const { return subsystem_; }
    /// That of an empty reader if the reader can't be asked.
    platform::ReaderStatus GetStatus() const;

    /// Its commands note the device failures that they meet in `failures`, also those that a probe takes for a no; one
    /// that reaches it is thrown.
    std::unique_ptr<ISCardOS> CreateCardOS(const std::shared_ptr<DeviceFailureLog>& failures);

private:
    // Their commands note the device failures that they meet in `failures`.
    std::unique_ptr<IToken> CreateRegisteredToken(const std::shared_ptr<DeviceFailureLog>& failures);
    std::unique_ptr<IToken> CreateLastResortToken(const std::shared_ptr<DeviceFailureLog>& failures);
    void ReplaceMonitor(std::shared_ptr<ISlotMonitor> monitor);

    PCSCSystem& subsystem_;
    const Ref<PCSCSystem> heldSubsystem_;
    const std::shared_ptr<PCSCContext> context_;
    const std::string readerName_;
    const bool noMonitor_;

    /// Lets one thread at a time recognise the card.
    CriticalSection recognitionLock_;
    /// Guards the two members below. It is never held during a call to the reader.
    mutable CriticalSection lock_;
    std::string pinPadParameter_;
    std::shared_ptr<ISlotMonitor> monitor_;
};

}  // namespace tul
