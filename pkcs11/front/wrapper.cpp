#include "pkcs11/front/wrapper.h"

#include <algorithm>

#include "pkcs11/front/call_log.h"

namespace PKCS11 {
namespace {

/// The code for the exception that is being handled.
CK_RV ResultOfException() {
    try {
        throw;
    } catch (const PKCS11Exception& error) {
        return LogPKCS11Exception(error);
    } catch (...) {
        // The C boundary: an error that no layer gave a code. Each layer that reaches the card gives its failures one.
        return CKR_FUNCTION_FAILED;
    }
}

bool MeansNoToken(CK_RV result) {
    return result == CKR_TOKEN_NOT_RECOGNIZED || result == CKR_TOKEN_NOT_PRESENT || result == CKR_DEVICE_REMOVED;
}

}  // namespace

CK_RV PKCS11Wrapper::C_Initialize(CK_VOID_PTR pInitArgs) {
    const std::lock_guard lock(lock_);
    setupLogging();
    const Call call{"C_Initialize", {{.name = "CInitArg", .pointer = pInitArgs, .logArgument = LogInitArgs}}};
    const CallLogScope log(call);
    if (pInitArgs && static_cast<const CK_C_INITIALIZE_ARGS*>(pInitArgs)->pReserved) {
        return log.finish(CKR_ARGUMENTS_BAD);
    }
    if (initialized()) {
        ++initCount_;
        return log.finish(CKR_CRYPTOKI_ALREADY_INITIALIZED);
    }
    try {
        sessions_ = std::make_unique<SessionList>();
        slots_ = std::make_unique<SlotList>();
        initLibrary();
        buildSlots();
    } catch (...) {
        // The C boundary: C_Initialize fails whole, and what it set up is torn down.
        tearDown();
        return log.finish(ResultOfException());
    }
    initCount_ = 1;
    return log.finish(CKR_OK);
}

CK_RV PKCS11Wrapper::C_Finalize(CK_VOID_PTR pReserved) {
    const std::lock_guard lock(lock_);
    const CK_RV result = pReserved ? CKR_ARGUMENTS_BAD : initialized() ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
    if (result == CKR_OK && --initCount_ == 0) tearDown();
    return logInstalled_ ? CallLogScope({"C_Finalize", {}}).finish(result) : result;
}

void PKCS11Wrapper::tearDown() {
    ++tearDowns_;
    wakeWaiters();
    // A session that closes has its slot count the others, so the list must still be whole.
    if (sessions_) sessions_->closeAll();
    sessions_.reset();
    slots_.reset();
    releaseLibrary();
}

CK_RV PKCS11Wrapper::C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList, CK_FUNCTION_LIST& functionList) {
    const std::lock_guard lock(lock_);
    setupLogging();
    const Call call{"C_GetFunctionList",
                    {{.name = "ppFunctionList", .pointer = ppFunctionList, .logArgument = LogPointer}}};
    const CallLogScope log(call);
    if (!ppFunctionList) return log.finish(CKR_ARGUMENTS_BAD);
    *ppFunctionList = &functionList;
    return log.finish(CKR_OK);
}

CK_RV PKCS11Wrapper::run(const Call& call, const std::function<CK_RV()>& work) {
    const std::lock_guard lock(lock_);
    ++currentCall_;
    try {
        const CallLogScope log(call);
        return log.finish(perform(call, log, work));
    } catch (...) {
        // The C boundary: an error outside the call's work, as in its log, ends it.
        if (const Argument subject = call.Subject();
            subject.role == Argument::Role::Operation || subject.role == Argument::Role::Step) {
            abortOperation(subject.number);
        }
        return CKR_GENERAL_ERROR;
    }
}

CK_RV PKCS11Wrapper::perform(const Call& call, const CallLogScope& log, const std::function<CK_RV()>& work) {
    if (std::any_of(call.arguments.begin(), call.arguments.end(), std::mem_fn(&Argument::bad))) {
        if (const Argument subject = call.Subject(); subject.role == Argument::Role::Step && initialized()) {
            abortOperation(subject.number);
        }
        return CKR_ARGUMENTS_BAD;
    }
    if (!initialized()) return CKR_CRYPTOKI_NOT_INITIALIZED;

    CK_RV result;
    try {
        refreshSlots();
        result = work();
    } catch (...) {
        // The C boundary: the exception becomes the call's code.
        result = ResultOfException();
        if (Slot* slot = slotOf(call)) result = onSlotError(*slot, result);
    }
    log.logResults(result);
    return result;
}

Slot* PKCS11Wrapper::slotOf(const Call& call) {
    const Argument subject = call.Subject();
    if (subject.role == Argument::Role::None) return nullptr;
    if (subject.role == Argument::Role::Slot) return slots_->at(subject.number);
    const Session* session = sessions_->at(subject.number);
    return session ? &session->getSlot() : nullptr;
}

CK_RV PKCS11Wrapper::onSlotError(Slot& slot, CK_RV result) {
    // A card that is pulled during a command shows as whatever failure the code in between makes of it.
    if (!MeansNoToken(result) && slot.lostCardDuringCall()) result = CKR_DEVICE_REMOVED;
    if (MeansNoToken(result)) sessions_->closeSlotSessions(slot);
    return result;
}

void PKCS11Wrapper::abortOperation(CK_SESSION_HANDLE hSession) {
    if (Session* session = sessions_ ? sessions_->at(hSession) : nullptr) session->abortOperation();
}

CK_SLOT_ID PKCS11Wrapper::waitForSlotEvent(CK_FLAGS flags) {
    if (slots_->highest() == 0) throw PKCS11Exception(CKR_NO_EVENT);
    const uint64_t tearDowns = tearDowns_;
    while (tearDowns_ == tearDowns) {
        const uint64_t seen = wakeUps();
        if (const auto slotID = slots_->takeEvent()) return *slotID;
        if (flags & CKF_DONT_BLOCK) throw PKCS11Exception(CKR_NO_EVENT);
        refreshSlots();
        awaitWakeUp(seen);
    }
    throw PKCS11Exception(CKR_CRYPTOKI_NOT_INITIALIZED);
}

uint64_t PKCS11Wrapper::wakeUps() {
    const std::lock_guard lock(wakeLock_);
    return wakeUps_;
}

void PKCS11Wrapper::wakeWaiters() {
    const std::lock_guard lock(wakeLock_);
    ++wakeUps_;
    wakeSignal_.notify_all();
}

void PKCS11Wrapper::awaitWakeUp(uint64_t seen) {
    lock_.unlock();
    {
        std::unique_lock lock(wakeLock_);
        wakeSignal_.wait(lock, [&] { return wakeUps_ != seen; });
    }
    lock_.lock();
}

}  // namespace PKCS11
