/*
 * Changes a reader's card and transaction state and finds readers by name, taking no lock itself,
 * so its callers must hold the bay's mutex.
 */
#include "sim/readers/reader_bay.h"

namespace sim {

void Reader::SetCard(std::shared_ptr<Card> newCard) {
    // Removal and insertion count separately: a swap adds 2, filling an empty reader 1.
    if (card) ++cardEvents;
    card = std::move(newCard);
    EndAllTransactions();
    if (!card) return;
    ++cardEvents;
    card->Reset();
}

void Reader::ResetCard() {
    ++resets;
    if (card) card->Reset();
}

void Reader::EndAllTransactions() {
    transactionOwner = nullptr;
    transactionDepth = 0;
}

std::shared_ptr<Reader> ReaderBay::Find(const std::string& name) const {
    for (const auto& reader : readers) {
        if (reader->name == name) return reader;
    }
    return nullptr;
}

}  // namespace sim
