#pragma once

#include "lib/cards/readers/pcsc_system.h"
#include "manager/shell/nodes/slot.h"

namespace manager {

/// The root node, "Slots". It owns a node for each reader, and posts an event when readers come or go.
class tzManager : public tzObject, private tul::IEventHandler {
public:
    /// It does not throw: without the reader service it has no readers, but the other slots.
    tzManager(const Families& families, EventQueue& events);
    ~tzManager() override;

    bool HasReaderService() const { return static_cast<bool>(subsystem_); }

    const NodeList<tzSlot>& GetSlots() const { return slots_; }
    /// Null if there is no node for that reader.
    tzSlot* FindSlot(std::string_view readerName) const;

    /// Makes the node of the next reader that has none; null if there is no such reader.
    tzSlot* AddNewSlot();
    /// The node of the next reader that has gone, or null. Each is given once.
    tzSlot* FindVanishedSlot();
    void ReleaseSlot(const tzSlot& slot);
    /// Deletes all nodes, connects to the reader service anew and makes new ones: those of the other slots also
    /// without it.
    void Rescan();
    /// Unless it is connected already; false with the reason if the service does not answer.
    bool ConnectReaderService();

private:
    void OnEvent(tul::SlotEvent event) override;
    void AddListedSlots();
    void AddOtherSlots();
    tzSlot* AddSlot(const tul::ISlot& slot);

    const Families& families_;
    EventQueue& events_;
    tul::Ref<tul::PCSCSystem> subsystem_;
    NodeList<tzSlot> slots_;
};

}  // namespace manager
