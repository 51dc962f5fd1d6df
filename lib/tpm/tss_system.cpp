/*
 * Makes a TPM available as a subsystem with one slot, from a provider library, a host name and a
 * store folder that the settings name. OpenTSSSlot builds the system, refreshes it to create the
 * slot and hands out a clone. The system owns its slot without being counted by it, while each
 * clone holds a reference to the system, so the system lives as long as the last clone.
 */
#include "lib/tpm/tss_system.h"

#include "lib/core/text.h"
#include "lib/tpm/tss_token.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/libraries.h"
#include "platform/protected_files.h"
#include "platform/settings.h"

namespace tul {

TSSSystem::TSSSystem(const std::string& libraryPath, const std::u16string& hostName, const std::string& filePath)
    : provider_(platform::Libraries::Get().Load(libraryPath)),
      filePath_(filePath.ends_with('/') ? filePath : filePath + "/") {
    // For "/data/store" filePath_ is "/data/store/", folder "/data/store" and parent "/data". For
    // "/store" the parent is empty, and no parent is created.
    const std::string folder = filePath_.substr(0, filePath_.size() - 1);
    const std::string parent = folder.substr(0, folder.find_last_of('/'));
    if (!parent.empty() && !platform::CreateFolders(parent, platform::ReadableBy::Everyone)) {
        throw Exception("Could not create the given directory", "TSSSystem::TSSSystem");
    }
    if (!platform::CreateProtectedFolder(folder, nullptr, true)) {
        throw Exception("Could not create the given directory", "TSSSystem::TSSSystem");
    }
    // The terminator is stored as part of the string, because the TSS gets a bare pointer without
    // a length.
    if (!hostName.empty()) hostName_ = hostName + u'\0';
}

TSSSystem::~TSSSystem() {
    const Lock guard(lock_);
    slot_ = nullptr;
}

void TSSSystem::Refresh() {
    const Lock guard(lock_);
    // With true, system and slot would hold each other and neither would ever be freed.
    slot_ = MakeRef<TSSSlot>(*this, false);
}

Ref<ISlot> TSSSystem::GetSlot(size_t /*index*/) const {
    const Lock guard(lock_);
    return slot_;
}

Ref<ISlot> TSSSystem::GetSlotByName(std::string_view /*readerName*/) const {
    const Lock guard(lock_);
    return slot_ ? slot_->Clone() : nullptr;
}

Ref<TSSSystem> CreateTSSSystem(const std::string& libraryPath, const std::u16string& hostName,
                               const std::string& filePath) {
    try {
        return MakeRef<TSSSystem>(libraryPath, hostName, filePath);
    } catch (const Exception&) {
        // A provider that can't be bound, or a store that can't be made, means no TPM slot.
        return nullptr;
    }
}

std::string TSSFilePath() {
    const std::optional<std::string> path = platform::TextSetting("TSS_FILE_PATH");
    if (path && !path->empty()) return *path;
    return platform::DataFolder(platform::Scope::Machine) + "/SCTPM_FILES";
}

Ref<ISlot> OpenTSSSlot() {
    const std::optional<std::string> library = platform::TextSetting("TSS_LIBRARY");
    if (!library || library->empty()) return nullptr;
    std::u16string host;
    // A host that can't be named is not this machine: connecting here would use another TPM than the one set.
    if (!Utf8ToWide(platform::TextSetting("TSS_HOSTNAME").value_or(""), host)) return nullptr;
    const Ref<TSSSystem> system = CreateTSSSystem(*library, host, TSSFilePath());
    if (!system) return nullptr;
    system->Refresh();
    const Ref<ISlot> slot = system->GetSlot(0);
    // The local reference to the system ends here. The clone keeps the system alive, whereas the
    // system's own slot would be left with a dangling reference.
    return slot ? slot->Clone() : nullptr;
}

TSSSlot::TSSSlot(TSSSystem& system, bool holdsSystem) : system_(system), holdsSystem_(holdsSystem) {
    if (holdsSystem_) system_.AddRef();
}

TSSSlot::~TSSSlot() {
    // This may be the last reference and destroy the system, so nothing may use system_
    // afterwards.
    if (holdsSystem_) system_.Release();
}

Ref<ISlot> TSSSlot::Clone() const {
    return MakeRef<TSSSlot>(system_, true);
}

std::unique_ptr<IToken> TSSSlot::CreateToken() {
    return tulnew<TSSToken>(*this);
}

}  // namespace tul
