#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "pkcs11/front/call.h"
#include "pkcs11/front/session_list.h"
#include "pkcs11/front/slot_list.h"

namespace PKCS11 {

class CallLogScope;

/// The object behind every PKCS#11 call: the state of initialisation, the slots, the sessions and the call frame.
///
/// One lock is held through each call, except while C_WaitForSlotEvent waits. Monitor threads never take it: they set
/// flags, and the next call acts on them.
class PKCS11Wrapper : public SlotOwner {
public:
    virtual ~PKCS11Wrapper() = default;

    /// A repeated call is refused and counted: n calls need n of C_Finalize. Of the arguments only pReserved is looked
    /// at: one that is not NULL is CKR_ARGUMENTS_BAD, and the call changes nothing.
    CK_RV C_Initialize(CK_VOID_PTR pInitArgs);
    /// A pReserved that is not NULL is CKR_ARGUMENTS_BAD, and the call changes nothing.
    CK_RV C_Finalize(CK_VOID_PTR pReserved);
    CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList, CK_FUNCTION_LIST& functionList);
    virtual CK_RV getInfo(CK_INFO_PTR pInfo) const = 0;

    /// The frame of every other call. It logs, checks the arguments and then the initialisation, does the work, turns
    /// an exception into a code, and closes the sessions of a slot whose token has gone.
    CK_RV run(const Call& call, const std::function<CK_RV()>& work);

    // For the work inside the frame.

    SlotList& slots() { return *slots_; }
    SessionList& sessions() { return *sessions_; }
    CK_SLOT_ID waitForSlotEvent(CK_FLAGS flags);

protected:
    virtual void setupLogging() = 0;
    virtual void initLibrary() = 0;
    virtual void releaseLibrary() = 0;
    /// Fills the empty list of slots.
    virtual void buildSlots() = 0;
    /// Brings the list up to date at the start of a call.
    virtual void refreshSlots() = 0;

    void wakeWaiters() override;

    std::mutex lock_;
    bool logInstalled_ = false;

private:
    uint64_t currentCall() const override { return currentCall_; }
    SessionCounts countSessions(const Slot& slot) const override { return sessions_->count(slot); }
    void closeSessionsOfSlot(const Slot& slot) override { sessions_->closeSlotSessions(slot); }
    void endOperationsOfSlot(const Slot& slot) override { sessions_->abortSlotOperations(slot); }

    bool initialized() const { return initCount_ > 0; }
    void tearDown();

    CK_RV perform(const Call& call, const CallLogScope& log, const std::function<CK_RV()>& work);
    /// The slot that a call is about, if there is one.
    Slot* slotOf(const Call& call);
    CK_RV onSlotError(Slot& slot, CK_RV result);
    void abortOperation(CK_SESSION_HANDLE hSession);

    uint64_t wakeUps();
    /// Lets go of the module's lock until wakeUps differs from `seen`.
    void awaitWakeUp(uint64_t seen);

    std::unique_ptr<SlotList> slots_;
    std::unique_ptr<SessionList> sessions_;
    uint64_t initCount_ = 0;
    uint64_t tearDowns_ = 0;
    uint64_t currentCall_ = 1;

    std::mutex wakeLock_;
    std::condition_variable wakeSignal_;
    uint64_t wakeUps_ = 0;
};

}  // namespace PKCS11
