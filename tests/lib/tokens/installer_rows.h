#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <tuple>

#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/personalisation.h"

// Our installers, each on a blank card of the kind it is meant for, with the erasure that the module runs on such a
// card before it personalises it anew.

namespace tul::installers {

struct Row {
    const char* name;
    std::function<std::unique_ptr<test::WritableCard>()> make;
    /// What erases the profile of such a card, as the module does before it personalises it anew. Null where it does
    /// not erase it: the installer then has to take the card as a pull has left it.
    Blob (*erasure)() = nullptr;
    /// Which cards the module erases: those that hold a profile it knows, any that is not empty, or all.
    enum class Erases { Known, Any, All } erases = Erases::Known;
    /// Where the module asks the card whether it holds a profile by the files of one, not by the kind that it reads:
    /// with Erases::Known, those that this says hold one.
    bool (*holdsProfile)(ISCardOS& os) = nullptr;
    /// Where the installer finishes a first part of the token before it begins the rest, and a card pulled between
    /// opens as that part alone: how the inventory lines and the held PINs of the rest begin.
    struct Rest {
        std::string_view entries, pins;
    };
    std::optional<Rest> rest = std::nullopt;
    /// For a card that only the token manager personalises: how it erases one first, in place of `erasure`.
    void (*eraseAsTheManager)() = nullptr;
    /// The card OS through which the module erases the card.
    std::unique_ptr<ISCardOS> (*openCardOS)() = test::OpenAnyCardOS;
};

inline void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

/// One row for each installer, on a card of the kind it is meant for.
std::vector<Row> Installers();

/// Erases the card in the reader as the module does before it personalises it: if the row erases such a card and the
/// card holds a profile of the kind the row erases.
void EraseAsTheModuleDoes(const Row& row);

/// A test of one row, on a card of its family, with a way in which the card fails one command.
class InstallerTest : public testing::TestWithParam<std::tuple<Row, test::Failure>> {
protected:
    const Row& Installer() const { return std::get<0>(GetParam()); }
    const test::Failure& Failure() const { return std::get<1>(GetParam()); }

    /// Runs the row's installer on the card in the reader.
    void Personalise();
    /// Puts a new blank card in the reader, whose serial number the token takes, personalises it and notes what the
    /// token then holds. Gives the blank card.
    sim::Bytes PersonaliseBlank();
    /// Opens the card as the token that the installer makes, logged in to it, and expects it whole, under the access
    /// rules that the whole installation gives its files; or, where the row allows it, made up to the rest.
    void ExpectPersonalised(bool orUpToTheRest = false);

    const std::unique_ptr<test::WritableCard> rig = Installer().make();
    std::vector<std::string> inventory;
    std::set<std::string> pins;
    std::map<std::string, std::string> accessRules;
};

/// The rows, each with every way in which the card fails, and their names.
inline auto WithEachFailure(std::vector<Row> rows) {
    return testing::Combine(testing::ValuesIn(std::move(rows)), testing::ValuesIn(test::Failures()));
}
inline const auto kCaseName = [](const auto& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
};

}  // namespace tul::installers
