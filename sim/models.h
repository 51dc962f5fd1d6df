#pragma once

#include <memory>
#include <string>

#include "sim/core/card.h"

namespace sim {

/// A new card of a model that can be kept in a file, such as "iso" or "java". Throws `std::invalid_argument` for an
/// unknown name.
std::unique_ptr<Card> MakeModel(std::string_view model);

/// A card of one of those models, and the file that keeps its state between programs.
class CardFile {
public:
    /// Writes the state of a card that is of the same class as `MakeModel(model)`. Throws if it cannot.
    static void Write(const std::string& path, std::string_view model, Card& card);

    /// Throws `std::runtime_error` if the file is missing or damaged.
    explicit CardFile(std::string path);

    Card& Get() { return *card_; }
    /// Replaces the file, in one step, if the card has changed.
    void Flush();

private:
    std::string path_;
    std::string model_;
    Bytes saved_;
    std::unique_ptr<Card> card_;
};

}  // namespace sim
