/*
 * Supplies the card-specific steps for replacing the profile of a CardOS M4 card by a script's.
 * Prepare checks the card and records in hasProfile_ whether there is a profile to erase;
 * AskParameters puts the chosen path in script_, which Install reads. No card object is kept
 * between steps: each that needs one creates it anew.
 */
#include "manager/families/gdo/profile_creation.h"

#include <filesystem>

#include "lib/cards/os/card_os_kind.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_os.h"
#include "lib/os/profile_probe.h"
#include "manager/families/gdo/csf_runner.h"
#include "platform/folders.h"

namespace manager {
namespace {

constexpr auto kNoOS = "Error getting OS.";

std::string LogPath() {
    std::error_code error;
    std::filesystem::path folder(platform::HomeFolder());
    // The error_code overloads don't throw on a file system error. If the current folder can't be
    // found either, the path is just the file name.
    if (folder.empty() || !std::filesystem::is_directory(folder, error)) folder = std::filesystem::current_path(error);
    return (folder / "CardOSInit.log").string();
}

}  // namespace

ProfileCreation::Step GDOProfileCreation::Prepare() {
    const std::unique_ptr<tul::ISCardOS> os = GetSlot().CreateCardOS();
    if (!os || !tul::IsExactly<tul::CardOS_M4>(*os)) return Fail(kNoOS);
    const tul::TokenProfileType type = os->GetTokenProfileType();
    // The probe takes a failed selection for no profile; the script runs without an erase only on the card's word
    // that the application is not there.
    hasProfile_ = type == tul::TokenProfileType::GDO ||
                  (type == tul::TokenProfileType::Unknown && tul::HasApplication(*os, tul::kCardOSGDOApplication));
    return Step::GoOn;
}

void GDOProfileCreation::Erase(const Blob& secret) {
    CreateCardOS<tul::CardOS_M4>()->Erase_Profile(secret);
}

ProfileCreation::Step GDOProfileCreation::AskParameters() {
    const std::optional<std::string> path = GetPrompts().ChooseFile(
        "Choose a CardOS Command Sequence File to process", "Command Sequence File (.csf)|*.csf|All Files (*.*)|*.*");
    if (!path) return Step::Cancelled;
    std::error_code error;
    // The path is read as UTF-8, as CsfParser::Open does, so that both mean the same file. A
    // folder or a missing file gives false.
    if (!std::filesystem::is_regular_file(std::filesystem::path(reinterpret_cast<const char8_t*>(path->c_str())),
                                          error)) {
        return Fail("File not found");
    }
    script_ = *path;
    return Step::GoOn;
}

void GDOProfileCreation::Install() {
    constexpr auto kWhere = "M4SiemensItemData::initTokenProfile";
    csf::CsfParser parser;
    if (!parser.Open(script_)) throw tul::Exception("Error opening the file.", kWhere);
    const std::unique_ptr<tul::ISCardOS> os = GetSlot().CreateCardOS();
    // The card is checked again, since this is a new object and not the one that Prepare saw.
    if (!os || !tul::IsExactly<tul::CardOS_M4>(*os)) throw tul::Exception(kNoOS, kWhere);
    // The runner keeps a reference to the card access, so os has to live until the run ends.
    csf::CsfRunner(os->GetCardAccess(), LogPath()).Run(parser);
}

}  // namespace manager
