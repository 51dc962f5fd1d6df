/*
 * Checks the list of readers and the monitors that report changes of readers and cards, against a
 * simulated reader service. A change made on the reader is noticed by a monitor, which calls the
 * handler; EventQueue is that handler, and the tests take the events from it in order. PCSCSystem
 * reports readers and its slots report cards, each with a monitor of its own. Monitors work
 * alongside the test, so a check that nothing more arrives comes after the monitor has been
 * stopped or its slot released.
 */
#include "lib/cards/readers/slot_monitor.h"
#include "tests/lib/cards/iso_card_fixture.h"
#include "tests/support/held_looks.h"

namespace tul {
namespace {

using test::EventQueue;
using test::SimulatedReader;

class Readers : public testing::Test {
protected:
    // The order of the members matters: the reader must exist before the system lists it. On
    // destruction slot and system go first, so the queue outlives the monitors that report to it.
    SimulatedReader reader;
    EventQueue events;
    Ref<PCSCSystem> system = test::ListReaders();
    Ref<ISlot> slot = system->GetSlotByName(SimulatedReader::kName);
};

TEST_F(Readers, NeedTheService) {
    reader.StopService();
    EXPECT_EQ(test::CardErrorOf([] { PCSCSystem::Create(); }), "cannot establish context., PCSCSystem::PCSCSystem, 0");
}

TEST_F(Readers, GetAndLoseSlotsOneAtATime) {
    // The two names differ only in case and must be kept as two readers.
    reader.Plug("b");
    reader.Plug("B");
    reader.Unplug(SimulatedReader::kName);
    // Only names the reader that is gone. The slot stays in the list until RemoveVanishedSlot,
    // which drops one slot per call and returns an empty name when none is left to drop.
    EXPECT_EQ(system->FindRemovedReader(), SimulatedReader::kName);
    EXPECT_TRUE(system->AddNewSlot());
    EXPECT_TRUE(system->AddNewSlot());
    EXPECT_FALSE(system->AddNewSlot());
    EXPECT_EQ(system->RemoveVanishedSlot(), SimulatedReader::kName);
    EXPECT_EQ(system->RemoveVanishedSlot(), "");
    // New readers join the end of the list, in the order of the reader service.
    EXPECT_THAT(system->GetSlotNames(), testing::ElementsAre("b", "B"));

    // Two slots are left, with the indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_EQ(test::ErrorOf<OutOfRangeException>([&] { system->GetSlot(2); }), "wrong parameter");
    EXPECT_FALSE(system->GetSlotByName(SimulatedReader::kName));
    // The slot held by the fixture has left the list but stays usable: it reports no card and an
    // empty ATR instead of failing.
    EXPECT_FALSE(slot->IsTokenPresent());
    EXPECT_TRUE(slot->GetATR().empty());
}

TEST_F(Readers, KeepTheirSubsystemThroughAClone) {
    slot->SetParameter(SlotParameter::PinPad, "yes");
    // Gives up the test's own reference, so the slot alone must keep the subsystem alive.
    system = nullptr;
    reader.Insert(sim::iso::MakeCard());
    EXPECT_EQ(slot->GetSubsystem().GetSlotCount(), 1u);
    EXPECT_EQ(blob2hex(slot->GetHistoricalBytes()), sim::iso::kHistoricalBytes);
    EXPECT_EQ(slot->GetParameter(SlotParameter::PinPad), "yes");
    // Parameters belong to the one slot object, so a clone starts without them.
    EXPECT_EQ(slot->Clone()->GetParameter(SlotParameter::PinPad), "");
}

TEST_F(Readers, ReportEveryCardChangeUntilStopped) {
    slot->NotifyEvent(events);
    reader.Insert(sim::iso::MakeCard());
    EXPECT_EQ(events.Next(), SlotEvent::CardInserted);
    reader.Reinsert();
    EXPECT_EQ(events.Next(), SlotEvent::CardRemoved);
    EXPECT_EQ(events.Next(), SlotEvent::CardInserted);

    // Releasing the slot ends its monitor, so the removal that follows must not be told.
    slot = nullptr;
    reader.Remove();
    EXPECT_TRUE(events.IsEmpty());
}

/// The card in the reader at a monitor's look, what happens to it before the next look, and what the monitor tells.
struct ChangesBetweenLooks {
    bool presentBefore;
    /// Whether the card is in the reader after each step.
    std::vector<bool> steps;
    std::vector<SlotEvent> told;
    /// Where the platform keeps no count: only what the two looks show, and a card that is there at both may be
    /// another one.
    std::vector<SlotEvent> toldWithoutCount;
};

constexpr SlotEvent kIn = SlotEvent::CardInserted;
constexpr SlotEvent kOut = SlotEvent::CardRemoved;

// The told events are shortened. They start from the state at the first look, end with that at the
// second and never exceed three: four or six steps from empty to empty still give one insertion
// and one removal.
const ChangesBetweenLooks kChangesBetweenLooks[] = {
    {false, {true, false}, {kIn, kOut}, {}},
    {true, {false, true}, {kOut, kIn}, {kOut, kIn}},
    {false, {true, false, true}, {kIn, kOut, kIn}, {kIn}},
    {true, {false, true, false}, {kOut, kIn, kOut}, {kOut}},
    {false, {true, false, true, false}, {kIn, kOut}, {}},
    {false, {true, false, true, false, true, false}, {kIn, kOut}, {}},
};

// The reader's count of insertions and removals shows what the two looks do not, also where it wraps.
TEST_F(Readers, TellOfACardThatCameAndWentBetweenTwoLooks) {
    reader.Insert(sim::iso::MakeCard());
    for (const auto count :
         {test::HeldLooks::Count::AsItIs, test::HeldLooks::Count::Wrapping, test::HeldLooks::Count::Frozen}) {
        for (const auto& [presentBefore, steps, told, toldWithoutCount] : kChangesBetweenLooks) {
            SCOPED_TRACE(testing::PrintToString(steps) + " with count " + std::to_string(static_cast<int>(count)));
            // Each round begins with the card inserted, which the Reinsert at the end of the loop
            // restores.
            if (!presentBefore) reader.Remove();
            test::HeldLooks looks(count);
            EventQueue seen;
            const Ref<ISlot> watched = system->GetSlotByName(SimulatedReader::kName);
            watched->NotifyEvent(seen);
            // The first look must be over before the card moves, otherwise the monitor would have
            // no earlier state to compare with. The second wait below lets it finish before the
            // events are collected.
            looks.AwaitMonitor(1);
            for (const bool present : steps) present ? reader.Reinsert() : reader.Remove();
            looks.LetLook();
            looks.AwaitMonitor(2);
            std::vector<SlotEvent> events;
            while (!seen.IsEmpty()) events.push_back(*seen.Next());
            EXPECT_THAT(events,
                        testing::ElementsAreArray(count == test::HeldLooks::Count::Frozen ? toldWithoutCount : told));
            reader.Reinsert();
        }
    }
}

TEST_F(Readers, WatchACardThatIsPutBackAsItWasWhileTheyLookAtIt) {
    slot->NotifyEvent(events);
    sim::Card& card = reader.Insert(sim::iso::MakeCard());
    const sim::Bytes snapshot = card.Snapshot();
    for (int round = 0; round < 20; ++round) {
        reader.Reinsert();
        card.Restore(snapshot);
    }
    // Only the first event is checked, because the number of rounds that the monitor notices
    // depends on timing.
    EXPECT_EQ(events.Next(), SlotEvent::CardInserted);
}

TEST_F(Readers, WatchAReaderAgainThatHasComeBack) {
    reader.Insert(sim::iso::MakeCard());
    slot->NotifyEvent(events);
    reader.StopService();
    EXPECT_EQ(events.Next(), SlotEvent::ReaderRemoved);
    EXPECT_FALSE(slot->IsTokenPresent());

    reader.StartService();
    // The card's removal is made up for once the reader is back, so a handler sees a removal
    // before the new insertion and can drop what it held.
    EXPECT_EQ(events.Next(), SlotEvent::CardRemoved);
    EXPECT_EQ(events.Next(), SlotEvent::CardInserted);
    EXPECT_TRUE(slot->IsTokenPresent());
}

TEST_F(Readers, ReportEachReaderOnceToAHandlerThatActsLater) {
    reader.Plug("early");
    system->NotifyEvent(events);
    EXPECT_EQ(events.Next(), SlotEvent::ReaderAdded);
    EventQueue later;
    system->NotifyEvent(later);  // The first handler stays the only one.
    reader.Plug("late");
    EXPECT_EQ(events.Next(), SlotEvent::ReaderAdded);
    while (system->AddNewSlot()) continue;

    reader.StopService();
    // Three readers are listed by now: the simulated one, early and late. No slot is dropped
    // between the events, so the monitor itself must remember which readers it has already told.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(events.Next(), SlotEvent::ReaderRemoved);
    system->ReportSessionEvent(SlotEvent::SessionLocked);
    EXPECT_EQ(events.Next(), SlotEvent::SessionLocked);
    system->StopMonitor();
    EXPECT_TRUE(events.IsEmpty());
    EXPECT_TRUE(later.IsEmpty());
}

TEST_F(Readers, LetAHandlerDropSlotsAndThrow) {
    struct Dropper : EventQueue {
        void OnEvent(SlotEvent event) override {
            // Drops the slot from within the callback, while that slot has a monitor of its own
            // running.
            if (event == SlotEvent::ReaderRemoved) system->RemoveVanishedSlot();
            EventQueue::OnEvent(event);
            // Throws only after the event is queued, so the test can still see it. The monitor
            // must survive the exception, as the later ReaderAdded shows.
            throw BadException("dropped", "Dropper");
        }
        PCSCSystem* system;
    } dropper;
    dropper.system = system.get();
    system->GetSlot(0)->NotifyEvent(events);
    system->NotifyEvent(dropper);

    reader.Unplug(SimulatedReader::kName);
    EXPECT_EQ(dropper.Next(), SlotEvent::ReaderRemoved);
    EXPECT_EQ(system->GetSlotCount(), 0u);
    reader.Plug("next");
    EXPECT_EQ(dropper.Next(), SlotEvent::ReaderAdded);
    // The dropper is local and is destroyed before the fixture's system, so the monitor must stop
    // calling it first.
    system->StopMonitor();
}

TEST_F(Readers, StopAMonitorThatHasOnlyJustStarted) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) {
        const auto other = test::ListReaders();
        other->NotifyEvent(events);
        other->GetSlot(0)->NotifyEvent(events);
    }
    // Twenty seconds for a hundred rounds allow 0.2 seconds each, so stopping must not wait for a
    // long look at the readers to run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(events.IsEmpty());
}

TEST_F(Readers, CanBePolled) {
    const auto monitor = std::make_shared<SlotMonitor>(*slot);
    monitor->start(events);
    reader.Insert(sim::iso::MakeCard());
    EXPECT_EQ(events.Next(), SlotEvent::CardInserted);

    EventQueue successor;
    // A second start hands the monitor over to the new handler; the first one must not hear of the
    // removal.
    monitor->start(successor);
    reader.Remove();
    EXPECT_EQ(successor.Next(), SlotEvent::CardRemoved);
    monitor->Dispose();
    EXPECT_TRUE(events.IsEmpty());
}

}  // namespace
}  // namespace tul
