/*
 * Shows the user PIN time-out in minutes and stores a newly chosen one in seconds. The setting is
 * read through the library's configuration and written under the product's key, with an elevated
 * helper program as the second way.
 */
#include "manager/shell/pin_timeout.h"

#include "lib/cards/configuration.h"
#include "manager/libext/catalogue.h"
#include "manager/libext/registry.h"
#include "platform/child_process.h"
#include "platform/process.h"

namespace manager {
namespace {

constexpr char kSetting[] = "USER_PIN_TIMEOUT_SECONDS";
constexpr char kCaption[] = "User PIN Timeout";
constexpr uint32_t kSecondsPerChoice = 300;

bool Store(uint32_t seconds) {
    // The helper runs only if the direct write fails, and gets the same key, name and value as
    // text.
    return WriteRegistryDword(platform::kProductKey, kSetting, seconds) ||
           platform::Elevation::Get().Run(
               platform::InstalledProgram("pellora"),
               {std::string(platform::kProductKey), kSetting, "REG_DWORD", std::to_string(seconds)});
}

}  // namespace

bool HasUserPinTimeout() {
    return tul::ReadRegistryDword(kSetting).has_value();
}

void ChangeUserPinTimeout(Prompts& prompts) {
    const uint32_t seconds = tul::ReadRegistryDword(kSetting).value_or(0);
    const std::string minutes = Translate(" minutes.");
    // A missing value and a stored 0 read the same here. Division drops the rest: 90 seconds show
    // as 1 minute.
    const std::string state = seconds == 0 ? Translate("User PIN timeout is not set.")
                                           : Translate("User PIN timeout is ") + std::to_string(seconds / 60) + minutes;
    if (!prompts.AskYesOrNo(kCaption, state + Translate(" Do you wish to select new one?"))) return;

    std::vector<std::string> choices;
    for (const char* number : {"5  ", "10 ", "15 ", "20 ", "25 ", "30 "}) choices.push_back(number + minutes);
    const std::optional<size_t> choice = prompts.AskChoice(kCaption, "Select new PIN timeout interval", choices);
    // The list's steps must match kSecondsPerChoice: index 0 stores 300 seconds, index 5 stores
    // 1800.
    if (choice && !Store(kSecondsPerChoice * static_cast<uint32_t>(*choice + 1))) {
        prompts.ShowError("The user PIN timeout could not be saved.");
    }
}

}  // namespace manager
