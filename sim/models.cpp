/*
 * Turns a model name into a new card and keeps a card's state in a file between programs. The file
 * holds the name, a newline and the raw snapshot; loading reads the name, makes a fresh card of
 * that model and restores the snapshot into it. The bytes last read or written are remembered, so
 * that a flush touches the file only when the card's snapshot differs from them.
 */
#include "sim/models.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/files.h"
#include "sim/abacos/abacos_card.h"
#include "sim/acos/acos_card.h"
#include "sim/cardos/cardos_card.h"
#include "sim/feitian/feitian.h"
#include "sim/iso/iso_card.h"
#include "sim/java/cns_applet.h"
#include "sim/java/java_card.h"
#include "sim/micardo/micardo_card.h"
#include "sim/piv/standard_card.h"
#include "sim/plusid/plusid_card.h"
#include "sim/starcos/starcos2.h"
#include "sim/starcos/starcos3.h"
#include "sim/tcos/tcos_card.h"
#include "sim/timecos/timecos.h"

namespace sim {
namespace {

struct Model {
    std::string_view name;
    std::unique_ptr<Card> (*make)();
};

// The names are written into card files, so a file saved under a name that is later changed here
// can no longer be loaded. A name must not contain a newline, which ends it in the file. The
// lambdas capture nothing and so convert to plain function pointers; their explicit return type
// turns a pointer to a particular card class into one to Card.
constexpr Model kModels[] = {
    {"iso", []() -> std::unique_ptr<Card> { return iso::MakeCard(); }},
    {"java", []() -> std::unique_ptr<Card> { return java::MakeBlankCard(); }},
    {"jcop",
     []() -> std::unique_ptr<Card> { return java::MakeBlankCard({.historicalBytes = Hex(java::chip::kJcop41)}); }},
    {"infineon",
     []() -> std::unique_ptr<Card> { return java::MakeBlankCard({.historicalBytes = Hex(java::chip::kInfineon)}); }},
    {"gemalto-cns", []() -> std::unique_ptr<Card> { return java::MakeBlankGemaltoCns(); }},
    {"piv-standard", []() -> std::unique_ptr<Card> { return piv::MakeUnissuedCard(); }},
    {"acos", []() -> std::unique_ptr<Card> { return acos::MakeBlankCard(); }},
    {"starcos2", []() -> std::unique_ptr<Card> { return starcos::MakeBlankStarcos2(); }},
    {"starcos3", []() -> std::unique_ptr<Card> { return starcos::MakeBlankStarcos3(); }},
    {"cardos-v4", []() -> std::unique_ptr<Card> { return cardos::MakeBlankCard(cardos::kV4); }},
    {"cardos-v4.3", []() -> std::unique_ptr<Card> { return cardos::MakeBlankCard(cardos::kV43); }},
    {"cardos-m4.01", []() -> std::unique_ptr<Card> { return cardos::MakeBlankCard(cardos::kM401); }},
    {"cardos-m4.01a", []() -> std::unique_ptr<Card> { return cardos::MakeBlankCard(cardos::kM401a); }},
    {"abacos", []() -> std::unique_ptr<Card> { return abacos::MakeBlankCard(); }},
    {"plusid", []() -> std::unique_ptr<Card> { return plusid::MakeBlankCard(); }},
    {"timecos", []() -> std::unique_ptr<Card> { return timecos::MakeBlankCard(); }},
    {"feitian", []() -> std::unique_ptr<Card> { return feitian::MakeBlankCard(); }},
    {"cardos-m4.01a-ec", []() -> std::unique_ptr<Card> { return cardos::MakeBlankCard(cardos::kM401aEc); }},
    {"tcos", []() -> std::unique_ptr<Card> { return tcos::MakeCard(); }},
    {"micardo", []() -> std::unique_ptr<Card> { return micardo::MakeCard(); }},
};

/// The name of the model is the first line of the file.
void WriteSnapshot(const std::string& path, std::string_view model, const Bytes& snapshot) {
    if (!platform::ReplaceFileContent(path, Join({Ascii(model), Ascii("\n"), snapshot}), platform::ReadableBy::Owner)) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace

std::unique_ptr<Card> MakeModel(std::string_view model) {
    for (const Model& row : kModels) {
        if (row.name == model) return row.make();
    }
    throw std::invalid_argument("unknown card model: " + std::string(model));
}

void CardFile::Write(const std::string& path, std::string_view model, Card& card) {
    // Nothing here compares the name with the card, so the caller has to pair them rightly.
    WriteSnapshot(path, model, card.Snapshot());
}

CardFile::CardFile(std::string path) : path_(std::move(path)) {
    // Binary mode keeps the platform from translating line ends inside the snapshot.
    std::ifstream file(path_, std::ios::binary);
    // This one check covers a file that did not open and one that is empty. getline removes the
    // newline and leaves the stream at the first byte of the snapshot, which may itself contain
    // newlines.
    if (!std::getline(file, model_)) throw std::runtime_error("cannot read " + path_);
    saved_.assign(std::istreambuf_iterator<char>(file), {});
    card_ = MakeModel(model_);
    // saved_ stays what the file holds, not a new snapshot of the restored card, so the first
    // Flush compares with the file itself.
    card_->Restore(saved_);
}

void CardFile::Flush() {
    Bytes snapshot = card_->Snapshot();
    if (snapshot == saved_) return;
    WriteSnapshot(path_, model_, snapshot);
    // Updated only after the write has succeeded: if it throws, the next Flush still sees a
    // difference and tries again.
    saved_ = std::move(snapshot);
}

}  // namespace sim
