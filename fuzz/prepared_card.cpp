#include "fuzz/prepared_card.h"

#include <map>

#include "sim/models.h"
#include "tests/support/card_kinds.h"
#include "tests/support/personalisation.h"

namespace fuzz {

struct PreparedCard::Original {
    explicit Original(const test::CardKind& kind) : model(kind.model), userPin(test::UserPinOf(kind.name)) {
        const test::ScopedEnvironment environment("KELVARIN_ROOT", root.Path());
        const test::InstantClock clock;
        snapshot = test::PrepareCard(kind, root.Path())->Snapshot();
    }

    std::unique_ptr<sim::Card> Copy() const {
        auto card = sim::MakeModel(model);
        card->Restore(snapshot);
        return card;
    }

    test::TempFolder root;
    std::string_view model;
    std::string_view userPin;
    sim::Bytes snapshot;
};

const PreparedCard::Original& PreparedCard::OriginalOf(std::string_view kind) {
    static std::map<std::string_view, Original> originals;
    const test::CardKind& row = test::FindCardKind(kind);
    return originals.try_emplace(row.name, row).first->second;
}

PreparedCard::PreparedCard(std::string_view kind) : PreparedCard(OriginalOf(kind)) {}

PreparedCard::PreparedCard(const Original& original)
    : root_("KELVARIN_ROOT", original.root.Path()), user_(original.userPin), card_(reader_.Insert(original.Copy())) {}

PreparedCard::~PreparedCard() {
    while (C_Finalize(nullptr) == CKR_OK) continue;
}

platform::Prompts::PinAnswer PreparedCard::User::AskPin(const std::string& /*prompt*/) {
    return {PinOutcome::Entered, platform::Secret(pin_)};
}

}  // namespace fuzz
