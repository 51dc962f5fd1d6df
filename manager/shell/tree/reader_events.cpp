// How the ObjectTree follows readers and cards.

#include "manager/shell/commands/item_data.h"

namespace manager {

using tul::SlotEvent;

ObjectTree::Hold::~Hold() {
    if (tree_.holds_ == 1) {
        tree_.root_->Attempt([&] { tree_.RefreshSelection(); });
        // Not here and now: the view may be amid a click or a key, and go on using the item that an event deletes.
        if (!tree_.events_.IsEmpty()) tree_.view_.WakeUp();
    }
    --tree_.holds_;
}

void ObjectTree::FillTree() {
    const Hold hold(*this);
    root_ = std::make_unique<tzManager>(families_, events_);
    selection_ = &AddItem(nullptr, root_.get());
    for (const auto& slot : root_->GetSlots()) AddReaderItem(*slot);
    ShowReaderNotice();
}

void ObjectTree::ApplyEvents() {
    if (IsHeld() || (events_.IsEmpty() && root_->HasReaderService())) return;
    const Hold hold(*this);
    // The other slots stay open until the service answers.
    if (!root_->HasReaderService()) {
        if (root_->ConnectReaderService()) RebuildReaders();
        ShowReaderNotice();
    }
    while (const auto event = events_.Take()) root_->Attempt([&] { Apply(*event); });
}

void ObjectTree::Apply(const EventQueue::Event& event) {
    if (!event.reader.empty()) {
        tzSlot* slot = root_->FindSlot(event.reader);
        if (slot) event.what == SlotEvent::CardInserted ? OnCardInserted(*slot) : OnCardRemoved(*slot);
        return;
    }
    if (event.what == SlotEvent::SessionUnlocked) RebuildReaders();
    while (tzSlot* gone = root_->FindVanishedSlot()) {
        Delete(*gone);
        root_->ReleaseSlot(*gone);
    }
    while (tzSlot* added = root_->AddNewSlot()) AddReaderItem(*added);
    ShowReaderNotice();
}

void ObjectTree::OnCardInserted(tzSlot& slot) {
    // The user was quicker than the event.
    if (slot.GetToken()) return;
    SelectItem(slot);
    ShowTokenNotPresent(slot);
    RenewItemData(*selection_);
    RefreshItem(slot);
}

void ObjectTree::OnCardRemoved(tzSlot& slot) {
    SelectItem(slot);
    if (slot.GetToken()) ShowTokenNotPresent(slot);
    slot.CloseToken();
    RefreshItem(slot);
}

void ObjectTree::RebuildReaders() {
    DeleteChildItems(*rootItem_);
    root_->Rescan();
    for (const auto& slot : root_->GetSlots()) AddReaderItem(*slot);
}

void ObjectTree::AddReaderItem(tzSlot& slot) {
    AppendObject(root_.get(), slot);
    ShowTokenNotPresent(slot);
}

void ObjectTree::ShowReaderNotice() {
    if (!root_->HasReaderService()) {
        view_.ShowNotice("The smart card service is not running. Start it, and then come back to this window.");
    } else {
        view_.ShowNotice(root_->GetSlots().empty() ? "No card reader found." : "");
    }
}

}  // namespace manager
