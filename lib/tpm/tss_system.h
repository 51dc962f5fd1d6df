#pragma once

#include <optional>
#include <string>

#include "lib/cards/readers/subsystem.h"
#include "lib/tpm/tss_api.h"

namespace tul {

class TSSSlot;

/// The TPM as a subsystem of one slot, reached through a TSS service provider that is loaded at run time. The slot's
/// token is always present.
class TSSSystem : public Subsystem {
public:
    /// Binds the provider of that absolute path and makes the store folder. Throws NoSuchDLLException without the
    /// library, Exception when it lacks a function or the folder cannot be made. An empty host is this machine.
    TSSSystem(const std::string& libraryPath, const std::u16string& hostName, const std::string& filePath);
    ~TSSSystem() override;

    void Refresh() override;
    std::string GetName() const override { return "TSS"; }
    size_t GetSlotCount() const override { return 1; }
    /// The slot, whatever the index; null before the first Refresh.
    Ref<ISlot> GetSlot(size_t index) const override;
    /// A clone of the slot, whatever the name.
    Ref<ISlot> GetSlotByName(std::string_view readerName) const override;

    const tss::Provider& Tss() const { return provider_; }
    /// The store folder, ending with "/".
    const std::string& FilePath() const { return filePath_; }
    /// Null-terminated, or empty for this machine.
    const std::u16string& HostName() const { return hostName_; }

private:
    tss::Provider provider_;
    std::string filePath_;
    std::u16string hostName_;
    Ref<TSSSlot> slot_;
};

/// Null when the library cannot be bound or the store folder cannot be made.
Ref<TSSSystem> CreateTSSSystem(const std::string& libraryPath, const std::u16string& hostName,
                               const std::string& filePath);

/// The TPM's slot from the settings TSS_LIBRARY, TSS_HOSTNAME and TSS_FILE_PATH; null when there is no provider.
Ref<ISlot> OpenTSSSlot();

/// The store folder that the settings name, by default SCTPM_FILES in the machine's data folder.
std::string TSSFilePath();

class TSSSlot : public RefSlot {
public:
    /// `holdsSystem` false is the subsystem's own slot, which must not keep it alive.
    TSSSlot(TSSSystem& system, bool holdsSystem);
    ~TSSSlot() override;

    Ref<ISlot> Clone() const override;
    std::string GetReaderName() const override { return "qvTSS"; }
    ISubsystem& GetSubsystem() const override { return system_; }
    bool IsTokenPresent() override { return true; }
    Blob GetATR() override { return {}; }
    /// A new TSSToken: throws, unlike a reader's slot, so that its caller can tell why the TPM cannot be used.
    std::unique_ptr<IToken> CreateToken() override;
    /// The token never goes away, so there is nothing to report.
    void NotifyEvent(IEventHandler& /*handler*/) override {}
    void StopMonitor() override {}

    TSSSystem& System() const { return system_; }

private:
    TSSSystem& system_;
    bool holdsSystem_;
};

}  // namespace tul
