/*
 * Sets up a minimal card library for tests, with one card family and one token, and collects slot
 * events for them. IsoTables fills two registries: one maps the family to its card OS, the other
 * pairs the check that recognises the card with the function that creates its IsoToken. EventQueue
 * passes events from the thread that reports them to the test's thread.
 */
#include "tests/support/iso_token.h"

#include "lib/cards/os/iso7816_os.h"
#include "lib/cards/recognition/token_factory_reg.h"
#include "lib/tables/card_tables.h"
#include "sim/iso/iso_card.h"
#include "tests/support/waiting.h"

namespace test {

using namespace tul;

namespace {

// A card counts as this token's as soon as it reports a non-empty first application ID.
bool DetectIsoToken(ISCardOS& os) {
    return !os.GetApplicationID(1).empty();
}

std::unique_ptr<SCardToken> CreateIsoToken(ISCardOS& os) {
    return std::make_unique<IsoToken>(os);
}

}  // namespace

IsoToken::IsoToken(ISCardOS& os, const PinScheme& scheme) : SCardToken(os) {
    pins_.push_back(tulnew<SCardPIN>(*this, PinKind::SO, pin_flag::Unblocks, sim::iso::kSoPin, Blob(), scheme));
    pins_.push_back(
        tulnew<SCardPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, sim::iso::kUserPin, Blob(), scheme));
}

IsoTables::IsoTables() {
    // Each registry is cleared before its insert, so that no entry registered earlier can claim
    // the card first.
    CardOSReg::Clear();
    CardOSReg::InsertFamilies({{{kFamily, &CreateCardOS<ISO7816OS>}}});
    TokenFactoryReg::Clear();
    TokenFactoryReg::Insert({{{&DetectIsoToken, &CreateIsoToken}}});
}

IsoTables::~IsoTables() {
    // Restores the default tables, whichever were in force before.
    RegisterCardTables("default");
}

void EventQueue::OnEvent(SlotEvent event) {
    const std::lock_guard lock(lock_);
    events_.push_back(event);
    arrived_.notify_all();
}

std::optional<SlotEvent> EventQueue::Next() {
    std::unique_lock lock(lock_);
    // The predicate is checked before waiting, so an event that came before the call is returned
    // at once.
    if (!arrived_.wait_for(lock, kWaitLimit, [this] { return !events_.empty(); })) return std::nullopt;
    const SlotEvent event = events_.front();
    events_.pop_front();
    return event;
}

bool EventQueue::IsEmpty() {
    const std::lock_guard lock(lock_);
    return events_.empty();
}

Ref<PCSCSystem> ListReaders() {
    auto system = PCSCSystem::Create();
    system->Refresh();
    return system;
}

}  // namespace test
