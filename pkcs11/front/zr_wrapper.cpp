#include "pkcs11/front/zr_wrapper.h"

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/tables/library.h"
#include "pkcs11/families/family_slots.h"
#include "pkcs11/front/zr_slot.h"
#include "platform/process.h"

namespace PKCS11 {
namespace {

constexpr std::string_view kExcludedReaderName = "iTarrow Reader1 00 00";
constexpr uint8_t kLogFlags = tul::log_flag::Banners | tul::log_flag::Milliseconds | tul::log_flag::Timestamp;

bool IsExcludedReader(std::string_view readerName) {
    return readerName == kExcludedReaderName;
}

void LoadUserDefinedCards() {
    try {
        const auto path = tul::UserCardsPath();
        if (path && !tul::CardOSReg::ReadUserCardsXML(*path)) tul::CardOSReg::ReadUserCardsINI(*path);
    } catch (const std::exception&) {
        // The built-in cards work without the list.
    }
}

}  // namespace

zrWrapper& GlobalWrapper() {
    struct Instance {
        const uint64_t process = platform::ProcessId();
        Instance* inherited = nullptr;  ///< Kept only so that leak checkers stay quiet.
        zrWrapper wrapper;
    };
    // No lock, because a fork could leave it locked.
    static constinit std::atomic<Instance*> current = nullptr;

    Instance* instance = current;
    if (instance && instance->process == platform::ProcessId()) return instance->wrapper;

    auto fresh = std::make_unique<Instance>();
    fresh->inherited = instance;
    return current.compare_exchange_strong(instance, fresh.get()) ? fresh.release()->wrapper : instance->wrapper;
}

CK_RV zrWrapper::getInfo(CK_INFO_PTR pInfo) const {
    if (!pInfo) return CKR_ARGUMENTS_BAD;
    *pInfo = {.cryptokiVersion = kCryptokiVersion, .libraryVersion = kLibraryVersion};
    CopyBlankPadded(pInfo->manufacturerID, tul::AsBytes("quorrelvantix gmbh"));
    CopyBlankPadded(pInfo->libraryDescription, tul::AsBytes("qv PKCS#11 module"));
    return CKR_OK;
}

void zrWrapper::setupLogging() {
    if (logInstalled_) return;
    try {
        const auto fileName = tul::ReadRegistryString("PKCS11_LogFile_name");
        const bool enabled = tul::ReadRegistryDword("LogFile_mode").value_or(0) != 0;
        // The child of a fork goes on with its parent's log: opening the file again would empty it.
        if (fileName && enabled && !tul::HasLogger()) {
            installLogger(std::make_unique<tul::FileLogger>(fileName->c_str(), kLogFlags | tul::log_flag::Flush));
        }
    } catch (const std::exception&) {
        // The module works without a log.
    }
    logInstalled_ = tul::HasLogger();
    tul::LogMessage(tul::log_level::Trace, "P11 library built on " __DATE__ " at " __TIME__);
}

void zrWrapper::installLogger(std::unique_ptr<tul::Logger> logger) {
    logger->SetLevel(tul::log_level::All);
    tul::SetLogger(std::move(logger));
    logInstalled_ = true;
}

CK_RV zrWrapper::SetLogCallback(tul::CallbackLogger::Callback callback) {
    const std::lock_guard lock(lock_);
    tul::ResetLogger();
    logInstalled_ = false;
    callback ? installLogger(std::make_unique<tul::CallbackLogger>(callback, kLogFlags)) : setupLogging();
    return CKR_OK;
}

CK_RV zrWrapper::GetSupportedCards(const char** ppXml) {
    return handOutList(tul::CardOSReg::GetSupportedCardsXML, ppXml);
}

CK_RV zrWrapper::GetSupportedFamilies(const char** ppXml) {
    return handOutList(tul::CardOSReg::GetSupportedFamiliesXML, ppXml);
}

CK_RV zrWrapper::handOutList(const char* (*list)(), const char** ppXml) {
    if (!ppXml) return CKR_ARGUMENTS_BAD;
    const std::lock_guard lock(lock_);
    if (!subsystem_) tul::InitializeLibrary();
    *ppXml = list();
    return *ppXml ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV zrWrapper::AddUserdefinedCards() {
    const std::lock_guard lock(lock_);
    if (!subsystem_) tul::InitializeLibrary();
    LoadUserDefinedCards();
    return CKR_OK;
}

void zrWrapper::initLibrary() {
    tul::InitializeLibrary();
    subsystem_ = tul::PCSCSystem::Create();
    subsystem_->Refresh();
    subsystem_->NotifyEvent(*this);
}

void zrWrapper::releaseLibrary() {
    if (subsystem_) subsystem_->StopMonitor();
    subsystem_ = nullptr;
}

void zrWrapper::buildSlots() {
    LoadUserDefinedCards();
    matchReaderSlots();
    addFamilySlots();
}

void zrWrapper::addFamilySlots() {
    for (const SlotFactory create : FamilySlotFactories()) {
        try {
            if (auto slot = create(*this)) slots().add(std::move(slot));
        } catch (const std::exception&) {
            // The readers work without it.
        }
    }
}

void zrWrapper::OnEvent(tul::SlotEvent event) {
    if (event != tul::SlotEvent::ReaderAdded && event != tul::SlotEvent::ReaderRemoved) return;
    readersChanged_ = true;
    wakeWaiters();
}

void zrWrapper::refreshSlots() {
    if (!readersChanged_.exchange(false)) return;
    // A stopped service lists no readers, though they are still attached. Their slots stay, empty, so that clients
    // see the tokens go, and find them again in the same slots once the service is back.
    if (!subsystem_->IsServiceRunning()) {
        readersChanged_ = true;
        return;
    }
    while (!subsystem_->RemoveVanishedSlot().empty()) continue;
    while (subsystem_->AddNewSlot()) continue;
    matchReaderSlots();
}

void zrWrapper::matchReaderSlots() {
    std::vector<std::string> withoutSlot = subsystem_->GetSlotNames();
    std::erase_if(withoutSlot, IsExcludedReader);

    for (const CK_SLOT_ID slotID : slots().handles()) {
        auto* slot = dynamic_cast<zrSlot*>(slots().at(slotID));
        if (!slot || std::erase(withoutSlot, slot->getReaderName()) > 0) continue;
        sessions().closeAllSessions(slotID);
        slots().remove(slotID);
    }
    for (const std::string& readerName : withoutSlot) {
        slots().add(std::make_unique<zrSlot>(*this, subsystem_->GetSlotByName(readerName)));
    }
}

}  // namespace PKCS11
