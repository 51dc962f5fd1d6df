#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "lib/cards/readers/pcsc_slot.h"
#include "lib/cards/readers/subsystem.h"

namespace tul {

class USBMonitor;

/// The PC/SC readers.
class PCSCSystem : public Subsystem {
public:
    /// Throws a SmartcardException if the reader service is not running. There are no slots until Refresh.
    /// With `noMonitor`, NotifyEvent does nothing, here and in the slots.
    static Ref<PCSCSystem> Create(bool noMonitor = false) { return MakeRef<PCSCSystem>(noMonitor); }

    explicit PCSCSystem(bool noMonitor);
    ~PCSCSystem() override;

    void Refresh() override;
    std::string GetName() const override { return "PCSC"; }
    size_t GetSlotCount() const override;
    Ref<ISlot> GetSlot(size_t index) const override;
    Ref<ISlot> GetSlotByName(std::string_view readerName) const override;

    /// Reports ReaderAdded for each reader that comes and has no slot, and ReaderRemoved for each slot whose reader
    /// goes. A stopped service has no readers. The list of slots changes only with AddNewSlot and RemoveVanishedSlot,
    /// which the handler may call at once or leave for later. The first handler stays the only one, and must live until
    /// StopMonitor or the subsystem's end.
    void NotifyEvent(IEventHandler& handler);
    /// Once it returns, the handler is not called any more and the monitor's thread has ended.
    void StopMonitor();
    /// Passes an event of the user's session to that handler, on the caller's thread.
    void ReportSessionEvent(SlotEvent event);

    /// The names of the attached readers; none if the service can't be asked.
    std::vector<std::string> ListReaders() const;
    /// False while the reader service is stopped, when ListReaders can't tell which readers are attached.
    bool IsServiceRunning() const;
    /// The listed slot itself, or null.
    Ref<PCSCSlot> FindSlotByName(std::string_view readerName) const;

    /// The first attached reader without a slot.
    std::optional<std::string> FindNewReader() const;
    /// The first slot's reader that is not attached any more.
    std::optional<std::string> FindRemovedReader() const;
    /// Appends a slot for the first new reader. Null if there is none.
    Ref<ISlot> AddNewSlot();
    /// Drops the slot of the first removed reader and returns its name, which is empty if there is none.
    std::string RemoveVanishedSlot();

    void ReleaseAllSlots();
    /// Starts over with a new context and new slots. False, with no slots, if the service is not running.
    bool RestartSystem();

    std::shared_ptr<PCSCContext> GetContext() const { return context_; }
    /// The readers that have slots, in their order.
    std::vector<std::string> GetSlotNames() const;

protected:
    void ReplaceSlots(const std::vector<std::string>& readerNames);

private:
    virtual Ref<PCSCSlot> CreateSlot(const std::string& readerName);

    const bool noMonitor_;
    const std::shared_ptr<PCSCContext> context_;
    std::vector<Ref<PCSCSlot>> slots_;
    std::shared_ptr<USBMonitor> usbMonitor_;
};

}  // namespace tul
