#include "platform/certificate_store.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>

#include "platform/entropy.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/linux/descriptor.h"

// A store is a folder in which NAME.cer holds a certificate and NAME.ini its key-provider record.

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr char kSection[] = "KeyProvider";

std::string StoreFolder(Scope scope) {
    const std::string folder = DataFolder(scope);
    return folder.empty() ? "" : folder + "/certificates/MY";
}

std::string ContentOf(const fs::path& path) {
    return Descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)).ReadAll().value_or("");
}

fs::path RecordOf(fs::path certificate) {
    return certificate.replace_extension(".ini");
}

std::optional<fs::path> FileOf(Scope scope, std::span<const uint8_t> der) {
    const std::string wanted(der.begin(), der.end());
    std::error_code error;
    for (fs::directory_iterator file(StoreFolder(scope), error), end; file != end; file.increment(error)) {
        if (file->path().extension() == ".cer" && ContentOf(file->path()) == wanted) return file->path();
    }
    return std::nullopt;
}

std::optional<std::string> Encode(const KeyProviderInfo& key) {
    IniText record("");
    const bool whole = record.Set(kSection, "ContainerName", key.containerName) &&
                       record.Set(kSection, "ProviderName", key.providerName) &&
                       record.Set(kSection, "ProviderType", std::to_string(key.providerType)) &&
                       record.Set(kSection, "Flags", std::to_string(key.flags)) &&
                       record.Set(kSection, "KeySpec", std::to_string(key.keySpec));
    return whole ? std::optional(record.Text()) : std::nullopt;
}

KeyProviderInfo Decode(const IniText& record) {
    const auto text = [&](const char* name) { return record.Find(kSection, name).value_or(""); };
    const auto number = [&](const char* name) { return uint32_t(std::strtoul(text(name).c_str(), nullptr, 10)); };
    return {text("ContainerName"), text("ProviderName"), number("ProviderType"), number("Flags"), number("KeySpec")};
}

class FolderStore : public CertificateStore {
public:
    std::optional<KeyProviderInfo> Find(Scope scope, std::span<const uint8_t> der) override {
        const std::optional<fs::path> file = FileOf(scope, der);
        if (!file) return std::nullopt;
        return Decode(IniText(ContentOf(RecordOf(*file))));
    }

    bool Add(Scope scope, std::span<const uint8_t> der, const KeyProviderInfo& key) override {
        const ReadableBy readers = scope == Scope::User ? ReadableBy::Owner : ReadableBy::Everyone;
        const std::optional<std::string> record = Encode(key);
        if (!record || !CreateFolders(StoreFolder(scope), readers)) return false;
        if (const auto known = FileOf(scope, der)) return ReplaceFileContent(RecordOf(*known), *record, readers);

        // The record comes first: a certificate is never there without it.
        const std::optional<std::string> name = NewUuid();
        if (!name) return false;
        const fs::path file = fs::path(StoreFolder(scope)) / (*name + ".cer");
        if (ReplaceFileContent(RecordOf(file), *record, readers) && ReplaceFileContent(file, der, readers)) return true;
        unlink(RecordOf(file).c_str());
        return false;
    }

    bool Remove(Scope scope, std::span<const uint8_t> der) override {
        const std::optional<fs::path> file = FileOf(scope, der);
        if (!file || unlink(file->c_str()) != 0) return false;
        unlink(RecordOf(*file).c_str());
        return true;
    }
};

}  // namespace

CertificateStore& CertificateStore::Native() {
    static CertificateStore& store = *new FolderStore;
    return store;
}

}  // namespace platform
