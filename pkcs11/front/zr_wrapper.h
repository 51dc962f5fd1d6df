#pragma once

#include "lib/cards/readers/pcsc_system.h"
#include "lib/core/logger.h"
#include "pkcs11/front/wrapper.h"

namespace PKCS11 {

inline constexpr CK_VERSION kCryptokiVersion{2, 11};
inline constexpr CK_VERSION kLibraryVersion{4, 9};

/// Binds the module to the card library: a slot for each PC/SC reader, and the log of the settings.
class zrWrapper final : public PKCS11Wrapper, private tul::IEventHandler {
public:
    CK_RV getInfo(CK_INFO_PTR pInfo) const override;

    // The vendor functions that have no call frame.

    /// Null goes back to the log file of the settings.
    CK_RV SetLogCallback(tul::CallbackLogger::Callback callback);
    CK_RV GetSupportedCards(const char** ppXml);
    CK_RV GetSupportedFamilies(const char** ppXml);
    CK_RV AddUserdefinedCards();

private:
    void setupLogging() override;
    void initLibrary() override;
    void releaseLibrary() override;
    void buildSlots() override;
    void refreshSlots() override;
    void OnEvent(tul::SlotEvent event) override;

    void installLogger(std::unique_ptr<tul::Logger> logger);
    CK_RV handOutList(const char* (*list)(), const char** ppXml);
    /// Adds and removes reader slots until they are those of the subsystem.
    void matchReaderSlots();
    void addFamilySlots();

    tul::Ref<tul::PCSCSystem> subsystem_;
    std::atomic<bool> readersChanged_ = false;
};

/// The wrapper of this process. It is never destroyed, because a client may call the module from its exit handlers.
/// The child of a fork gets a new one, and leaves the parent's threads, connections and logins alone.
zrWrapper& GlobalWrapper();

}  // namespace PKCS11
