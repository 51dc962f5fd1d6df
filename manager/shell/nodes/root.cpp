/*
 * Keeps the list of slot nodes, filled from the reader service and from the families' other slots.
 * An event from the service is only posted to the queue here; the list changes when AddNewSlot,
 * ReleaseSlot or Rescan is called. AddNewSlot and FindVanishedSlot use subsystem_ unchecked, so
 * they need HasReaderService to be true. A vanished slot's node stays listed until ReleaseSlot.
 */
#include "manager/shell/nodes/root.h"

#include "manager/shell/families.h"

namespace manager {

using tul::SlotEvent;

tzManager::tzManager(const Families& families, EventQueue& events)
    : tzObject(TypeName::Manager, nullptr, Translate("Slots")), families_(families), events_(events) {
    Enable({Command::UserPinTimeout, Command::SupportedOs, Command::Exit}, When::Always);
    Rescan();
}

tzManager::~tzManager() {
    if (subsystem_) subsystem_->StopMonitor();
}

void tzManager::OnEvent(SlotEvent event) {
    // Other events, such as CardInserted, are dropped here; each tzSlot posts those of its own
    // reader.
    if (event == SlotEvent::ReaderAdded || event == SlotEvent::ReaderRemoved || event == SlotEvent::SessionUnlocked) {
        events_.Post({event});
    }
}

tzSlot* tzManager::FindSlot(std::string_view readerName) const {
    for (const auto& slot : slots_) {
        if (slot->GetReaderName() == readerName) return slot.get();
    }
    return nullptr;
}

tzSlot* tzManager::AddSlot(const tul::ISlot& slot) {
    // The list holds pointers to the nodes, so the one returned stays valid when the list grows.
    return slots_.emplace_back(std::make_unique<tzSlot>(slot, families_, events_)).get();
}

void tzManager::AddListedSlots() {
    for (size_t i = 0; i < subsystem_->GetSlotCount(); ++i) AddSlot(*subsystem_->GetSlot(i));
}

void tzManager::AddOtherSlots() {
    for (const SlotOpener open : families_.otherSlots) {
        // The node keeps a clone of the slot, so the opened reference may end here.
        if (const tul::Ref<tul::ISlot> slot = open()) AddSlot(*slot);
    }
}

tzSlot* tzManager::AddNewSlot() {
    const tul::Ref<tul::ISlot> slot = subsystem_->AddNewSlot();
    return slot ? AddSlot(*slot) : nullptr;
}

tzSlot* tzManager::FindVanishedSlot() {
    return FindSlot(subsystem_->RemoveVanishedSlot());
}

void tzManager::ReleaseSlot(const tzSlot& slot) {
    std::erase_if(slots_, [&slot](const auto& listed) { return listed.get() == &slot; });
}

bool tzManager::ConnectReaderService() {
    if (subsystem_) return true;
    return Attempt([this] {
        tul::Ref<tul::PCSCSystem> subsystem = tul::PCSCSystem::Create();
        subsystem->Refresh();
        subsystem->NotifyEvent(*this);
        // Assigned last: if a step before it throws, subsystem_ stays null and the next call tries
        // again.
        subsystem_ = std::move(subsystem);
    });
}

void tzManager::Rescan() {
    // Any tzSlot pointer handed out earlier is invalid from here on. The nodes go first, so their
    // destructors stop monitoring before the service is restarted.
    slots_.clear();
    // Without the reader service the other slots are there all the same.
    const bool connected = subsystem_ ? Attempt([this] { subsystem_->RestartSystem(); }) : ConnectReaderService();
    // If listing fails part-way, the readers added so far stay, and the other slots still follow.
    if (connected) Attempt([this] { AddListedSlots(); });
    AddOtherSlots();
}

}  // namespace manager
