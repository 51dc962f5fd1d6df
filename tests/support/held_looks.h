#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/readers.h"

namespace test {

/// While it lives, a card monitor looks into its reader only when the test lets it: each wait for a card's change
/// first stops at a gate. Whatever the test does to the card in between falls between two looks, however fast the
/// monitor would have been. Install it over the service that it holds up.
///
///     test::HeldLooks looks;
///     looks.AwaitMonitor(1);     // the monitor has seen the empty reader
///     reader.Reinsert(); ...; reader.Remove();
///     looks.LetLook();
///     looks.AwaitMonitor(2);     // and has reported all that it saw
class HeldLooks : public platform::ReaderService {
public:
    /// How the monitor sees the reader's count of insertions and removals.
    enum class Count {
        AsItIs,
        /// The count that the monitor first sees is the highest, so the next change wraps it to 0.
        Wrapping,
        /// The count stays 0, as on a platform that keeps none.
        Frozen,
    };

    explicit HeldLooks(Count count = Count::AsItIs);
    /// Opens the gate for good, to monitors that outlive it too.
    ~HeldLooks() override;

    /// Waits until monitors have come to the gate this often in all. The test fails if that takes longer than
    /// `kWaitLimit`. A monitor delivers every event of a look before it comes to the gate again.
    void AwaitMonitor(size_t arrivals);
    /// Lets one monitor at the gate look once.
    void LetLook();

    platform::ReaderAnswer<std::unique_ptr<platform::ReaderContext>> EstablishContext() override;
    platform::ReaderAnswer<std::unique_ptr<platform::CardConnection>> Connect(const std::string& reader) override;

private:
    class Context;
    /// Shared with the contexts, which may outlive the gate.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        size_t arrivals = 0;
        size_t looksLet = 0;
        bool open = false;
        Count count = Count::AsItIs;
        /// What the count that the monitor sees differs by, once it has seen one.
        std::optional<uint16_t> offset;
    };

    platform::ReaderService& held_;
    const std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    platform::Replacement<platform::ReaderService> installed_{*this};
};

}  // namespace test
