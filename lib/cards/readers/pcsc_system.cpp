/*
 * Keeps one slot for each reader name that the context lists, and runs at most one monitor that
 * reports changes to a handler. Refresh rebuilds the whole list, while AddNewSlot and
 * RemoveVanishedSlot change it by one entry. Slots and the monitor pointer are shared under the
 * lock, and the monitor itself is called only after the lock is released. Several methods call
 * each other with the lock held, so the lock must be re-entrant.
 */
#include "lib/cards/readers/pcsc_system.h"

#include "lib/cards/readers/pcsc_context.h"
#include "lib/cards/readers/pcsc_monitor.h"
#include "lib/cards/readers/trace.h"

// Ending a slot or a monitor waits for its handler, which may be calling this class. So whatever is dropped here is
// declared before the lock, and ends after the lock is released.

namespace tul {
namespace {

// With the names A, B, C and a `from` of A, C the result is B. The order of `names` decides which
// of several missing ones comes first.
std::optional<std::string> FirstMissing(const std::vector<std::string>& names, const std::vector<std::string>& from) {
    for (const std::string& name : names) {
        if (std::find(from.begin(), from.end(), name) == from.end()) return name;
    }
    return std::nullopt;
}

}  // namespace

PCSCSystem::PCSCSystem(bool noMonitor) : noMonitor_(noMonitor), context_(std::make_shared<PCSCContext>()) {
    if (!context_->Renew()) {
        throw SmartcardException("cannot establish context.", "PCSCSystem::PCSCSystem", 0,
                                 SmartcardException::OfReader{});
    }
}

PCSCSystem::~PCSCSystem() {
    // The monitor goes first: it refers to this object, and its handler may still be using the
    // slots.
    StopMonitor();
    ReleaseAllSlots();
}

void PCSCSystem::Refresh() {
    ReplaceSlots(ListReaders());
}

void PCSCSystem::ReleaseAllSlots() {
    ReplaceSlots({});
}

bool PCSCSystem::RestartSystem() {
    // The context object stays the same and is renewed in place, so whoever got it from GetContext
    // shares the renewal.
    const bool running = context_->Renew();
    running ? Refresh() : ReleaseAllSlots();
    return running;
}

void PCSCSystem::ReplaceSlots(const std::vector<std::string>& readerNames) {
    std::vector<Ref<PCSCSlot>> slots;
    slots.reserve(readerNames.size());
    for (const std::string& name : readerNames) slots.push_back(CreateSlot(name));
    const Lock lock(lock_);
    // After the swap the local list holds the old slots, which end once the lock is gone.
    slots_.swap(slots);
}

Ref<PCSCSlot> PCSCSystem::CreateSlot(const std::string& readerName) {
    // A listed slot must not hold the subsystem, or the two would keep each other alive for ever.
    return MakeRef<PCSCSlot>(*this, readerName, /*holdsSubsystem=*/false, noMonitor_);
}

size_t PCSCSystem::GetSlotCount() const {
    const Lock lock(lock_);
    return slots_.size();
}

Ref<ISlot> PCSCSystem::GetSlot(size_t index) const {
    const Lock lock(lock_);
    if (index >= slots_.size()) throw OutOfRangeException("wrong parameter", "PCSCSystem::GetSlot");
    return slots_[index];
}

Ref<ISlot> PCSCSystem::GetSlotByName(std::string_view readerName) const {
    const Ref<PCSCSlot> slot = FindSlotByName(readerName);
    // The reference in `slot` keeps it alive for cloning, even if another thread drops it from the
    // list meanwhile.
    return slot ? slot->Clone() : nullptr;
}

Ref<PCSCSlot> PCSCSystem::FindSlotByName(std::string_view readerName) const {
    const Lock lock(lock_);
    for (const auto& slot : slots_) {
        if (slot->GetReaderName() == readerName) return slot;
    }
    return nullptr;
}

std::vector<std::string> PCSCSystem::GetSlotNames() const {
    const Lock lock(lock_);
    std::vector<std::string> names;
    for (const auto& slot : slots_) names.push_back(slot->GetReaderName());
    return names;
}

std::vector<std::string> PCSCSystem::ListReaders() const {
    return context_->ListReaders().value;
}

bool PCSCSystem::IsServiceRunning() const {
    return !IsServiceGone(context_->ListReaders().result);
}

std::optional<std::string> PCSCSystem::FindNewReader() const {
    const Lock lock(lock_);
    return FirstMissing(ListReaders(), GetSlotNames());
}

std::optional<std::string> PCSCSystem::FindRemovedReader() const {
    const Lock lock(lock_);
    return FirstMissing(GetSlotNames(), ListReaders());
}

Ref<ISlot> PCSCSystem::AddNewSlot() {
    // Held from the search to the insertion, so that two callers can't both add a slot for the
    // same reader.
    const Lock lock(lock_);
    const auto name = FindNewReader();
    if (!name) return nullptr;
    return slots_.emplace_back(CreateSlot(*name));
}

std::string PCSCSystem::RemoveVanishedSlot() {
    Ref<PCSCSlot> dropped;
    const Lock lock(lock_);
    const auto name = FindRemovedReader();
    if (!name) return {};
    dropped = FindSlotByName(*name);
    std::erase(slots_, dropped);
    return *name;
}

void PCSCSystem::NotifyEvent(IEventHandler& handler) {
    Trace("PCSCSystem::NotifyEvent called");
    TraceNoMonitor(noMonitor_);

    const auto monitor = std::make_shared<USBMonitor>(*this);
    {
        const Lock lock(lock_);
        if (noMonitor_ || usbMonitor_) return;
        usbMonitor_ = monitor;
    }
    monitor->start(handler);
}

void PCSCSystem::StopMonitor() {
    std::unique_lock lock(lock_);
    // Moving the pointer out leaves null, so only one caller disposes of the monitor and a later
    // NotifyEvent can start another.
    const auto monitor = std::move(usbMonitor_);
    lock.unlock();
    if (monitor) monitor->Dispose();
}

void PCSCSystem::ReportSessionEvent(SlotEvent event) {
    std::unique_lock lock(lock_);
    // The copy keeps the monitor alive during OnMessage if StopMonitor takes it meanwhile.
    const auto monitor = usbMonitor_;
    lock.unlock();
    if (monitor) monitor->OnMessage(event);
}

}  // namespace tul
