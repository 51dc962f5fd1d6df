#include "lib/os/card_script.h"

#include <algorithm>
#include <sstream>

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

using iso7816::kCreateFile;
constexpr auto kLoadExecutable = "84200000";
constexpr uint8_t kChainingClass = 0x94;
constexpr size_t kUpdatePart = 240;
constexpr size_t kChainPart = 246;

}  // namespace

ScriptStep WholeCommand(std::string_view hex, std::string_view what, std::string_view where) {
    return {.command = hex2blob(hex), .data = std::nullopt, .what = std::string(what), .where = std::string(where)};
}

ScriptStep CommandWithData(std::string_view header, Blob data, std::string_view what, std::string_view where) {
    return {
        .command = hex2blob(header), .data = std::move(data), .what = std::string(what), .where = std::string(where)};
}

void RunScript(ISCardAccess& card, std::span<const ScriptStep> steps) {
    for (const ScriptStep& step : steps) {
        const StatusWord status = step.data ? card.SendAPDU(step.command, *step.data) : card.SendAPDU(step.command);
        if (step.unchecked || sw::IsSuccess(status)) continue;
        if (std::find(step.alsoAccepted.begin(), step.alsoAccepted.end(), status) != step.alsoAccepted.end()) continue;
        throw SmartcardException(step.what, step.where, status);
    }
}

std::string OffsetText::For(size_t offset) const {
    if (withoutOffset) return std::string(prefix);
    std::ostringstream text;
    text << prefix << "0x";
    if (offset == 0 && zeroAsTwoDigits) {
        text << "00";
    } else {
        text << std::hex << offset;
    }
    text << suffix;
    return text.str();
}

void LoadCodeFile(ISCardAccess& card, const CodeFileLoad& load) {
    // A file that exists already gets only its LOAD EXECUTABLE.
    std::vector<ScriptStep> steps;
    if (!load.controlParameters.empty()) {
        steps.push_back(CommandWithData(kCreateFile, load.controlParameters, load.createWhat, load.where));
    }
    for (size_t offset = 0; offset < load.code.size(); offset += kUpdatePart) {
        const Blob part = load.code.slice(offset, std::min(kUpdatePart, load.code.size() - offset));
        steps.push_back(CommandWithData(iso7816::UpdateBinary(static_cast<uint16_t>(offset)), part,
                                        load.updateText.For(offset), load.where));
    }
    const Blob& cryptogram = load.loadExecutable;
    const bool chained = cryptogram.size() > apdu::kMaxData;
    for (size_t offset = 0; offset < cryptogram.size(); offset += kChainPart) {
        const size_t size = chained ? std::min(kChainPart, cryptogram.size() - offset) : cryptogram.size();
        ScriptStep step = CommandWithData(kLoadExecutable, cryptogram.slice(offset, size), load.loadWhat, load.where);
        if (offset + size < cryptogram.size()) step.command[apdu::kCla] = kChainingClass;
        steps.push_back(std::move(step));
        if (!chained) break;
    }
    RunScript(card, steps);
}

}  // namespace tul
