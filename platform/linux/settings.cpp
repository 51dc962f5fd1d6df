#include "platform/settings.h"

#include <fcntl.h>
#include <sys/file.h>

#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/linux/descriptor.h"

namespace platform {
namespace {

constexpr char kFileName[] = "/settings.ini";

/// A file that does not exist is empty. One that can't be read gives nothing, so that it is not overwritten.
std::optional<IniText> Load(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    const Descriptor file(open((folder + kFileName).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return errno == ENOENT ? std::optional(IniText("")) : std::nullopt;
    const std::optional<std::string> text = file.ReadAll();
    return text ? std::optional(IniText(*text)) : std::nullopt;
}

class SettingsFiles : public Settings {
public:
    std::optional<std::string> Read(std::string_view key, std::string_view name) override {
        for (const Scope scope : {Scope::User, Scope::Machine}) {
            const std::optional<IniText> file = Load(SettingsFolder(scope));
            if (auto value = file ? file->Find(key, name) : std::nullopt) return value;
        }
        return std::nullopt;
    }

    bool Write(Scope scope, std::string_view key, std::string_view name, std::string_view value) override {
        const std::string folder = SettingsFolder(scope);
        const ReadableBy readers = scope == Scope::User ? ReadableBy::Owner : ReadableBy::Everyone;
        if (!CreateFolders(folder, readers)) return false;

        // Two writers at once would each drop the other's value. Only who may write can open the lock file.
        const Descriptor lock(open((folder + "/.settings.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!lock || TEMP_FAILURE_RETRY(flock(lock.get(), LOCK_EX)) != 0) return false;

        std::optional<IniText> file = Load(folder);
        if (!file || !file->Set(key, name, value)) return false;
        return ReplaceFileContent(folder + kFileName, file->Text(), readers);
    }
};

}  // namespace

Settings& Settings::Native() {
    static Settings& settings = *new SettingsFiles;
    return settings;
}

}  // namespace platform
