#pragma once

#include <memory>
#include <string>

#include "sim/readers/readers.h"

namespace test {

/// While it lives, the process sees these simulated readers in place of the machine's: at first one, named `kName`.
/// The test fails if it did something that would hang on the real service.
///
///     test::SimulatedReader reader;
///     auto& card = reader.Insert(sim::iso::MakeCard());
///     card.InjectOn("00b0", sim::fault::Pull());
class SimulatedReader : public sim::Readers {
public:
    static constexpr char kName[] = "Simulated reader 0";

    SimulatedReader();
    explicit SimulatedReader(sim::PinPad::Mode pinPad);
    ~SimulatedReader() override;

    /// Puts the card into the first reader. It lives, in or out of the reader, until the next one is put there.
    template <class CardType>
    CardType& Insert(std::unique_ptr<CardType> card) {
        CardType& inserted = *card;
        card_ = std::move(card);
        Reinsert();
        return inserted;
    }
    void Remove() { Remove(kName); }
    /// Takes the card out, if it is in, and puts it back.
    void Reinsert() { Insert(kName, card_); }
    void ResetByAnotherHandle() { ResetByAnotherHandle(kName); }
    void ResetAfterReconnections(size_t count) { ResetAfterReconnections(kName, count); }
    size_t TransactionDepth() const { return TransactionDepth(kName); }
    size_t TransactionDepthInCommand() const { return TransactionDepthInCommand(kName); }

    /// Only if the reader was made with one.
    sim::PinPad& Pad() { return *pad_; }

    using Readers::Insert;
    using Readers::Remove;
    using Readers::ResetAfterReconnections;
    using Readers::ResetByAnotherHandle;
    using Readers::TransactionDepth;
    using Readers::TransactionDepthInCommand;

private:
    std::shared_ptr<sim::Card> card_;
    sim::PinPad* pad_ = nullptr;
    platform::Replacement<platform::ReaderService> installed_{*this};
};

/// Sends a command, in hexadecimal, straight to a card. The answer has its status word and is in lower case.
std::string Send(sim::Card& card, const std::string& command);

}  // namespace test
