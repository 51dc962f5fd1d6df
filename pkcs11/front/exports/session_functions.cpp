// Sessions, logins, PINs and objects.

#include "pkcs11/front/exports/call_notation.h"

using namespace PKCS11;

// Only the slot and the flags reach openSession; pApplication and Notify go no further than the
// argument list. phSession is written after openSession has returned, so a call that throws leaves
// no new handle there.
CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR pApplication, CK_NOTIFY Notify,
                    CK_SESSION_HANDLE_PTR phSession) {
    // Built by hand instead of with VALUE so that the flags are logged by LogSessionFlags.
    const Argument sessionFlags{.name = "flags", .number = flags, .logArgument = LogSessionFlags};
    // A function pointer does not convert implicitly to an object pointer, so the address of the
    // parameter is given instead. It is valid until this function returns, and a null callback
    // stays null.
    const Argument notify{.name = "Notify", .pointer = Notify ? &Notify : nullptr, .logArgument = LogPointer};
    return Run(__func__, {SLOT(slotID), sessionFlags, POINTER(pApplication), notify, OUTPUT(phSession)},
               [&](zrWrapper& wrapper) {
                   *phSession = wrapper.sessions().openSession(wrapper.slots().getSlot(slotID), slotID, flags);
               });
}

// Works on the wrapper and not on a Session&, because the collection of sessions does the closing,
// by handle.
CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
    return Run(__func__, {SESSION(hSession)}, [&](zrWrapper& wrapper) { wrapper.sessions().closeSession(hSession); });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
    return Run("C_CloseAllSession", {VALUE(slotID)}, [&](zrWrapper& wrapper) {
        wrapper.slots().getSlot(slotID);  // An unknown slot is CKR_SLOT_ID_INVALID.
        // Reached only when getSlot has returned, so an unknown slot closes no sessions.
        wrapper.sessions().closeAllSessions(slotID);
    });
}

// The parameter type of the lambda states what the work needs: here the Session that belongs to
// the SESSION argument, elsewhere the whole wrapper.
CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    return Run(__func__, {SESSION(hSession), REQUIRED(pInfo).Result(LogSessionInfo)},
               [&](Session& session) { *pInfo = session.getSessionInfo(); });
}

CK_RV C_GetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG_PTR pulOperationStateLen) {
    // The code given to Result is the one that Refuse answers with below. Keep the two equal if
    // either changes.
    const Argument length = POINTER(pulOperationStateLen).Result(LogPointee, CKR_STATE_UNSAVEABLE);
    return Refuse(__func__, {VALUE(hSession), POINTER(pOperationState), length}, CKR_STATE_UNSAVEABLE);
}

// C_GetOperationState never hands out a state, so no state offered here can be one that this
// module saved.
CK_RV C_SetOperationState(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pOperationState, CK_ULONG ulOperationStateLen,
                          CK_OBJECT_HANDLE hEncryptionKey, CK_OBJECT_HANDLE hAuthenticationKey) {
    return Refuse(__func__,
                  {VALUE(hSession), POINTER(pOperationState), VALUE(ulOperationStateLen), VALUE(hEncryptionKey),
                   VALUE(hAuthenticationKey)},
                  CKR_SAVED_STATE_INVALID);
}

// A leftover of the parallel functions in early PKCS#11. The standard keeps the entry and has it
// answer with this fixed code, as it does for C_CancelFunction.
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE hSession) {
    return Refuse(__func__, {VALUE(hSession)}, CKR_FUNCTION_NOT_PARALLEL);
}

CK_RV C_CancelFunction(CK_SESSION_HANDLE hSession) {
    return Refuse(__func__, {VALUE(hSession)}, CKR_FUNCTION_NOT_PARALLEL);
}

// A null PIN is let through, which PKCS#11 uses for a login by PIN pad. The length is judged only
// when there is a PIN: a length of -1 cast to CK_ULONG is bad with a PIN, but is no reason to
// refuse a null one.
CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
    return Run(__func__, {SESSION(hSession), VALUE(userType), POINTER(pPin).BadIf(pPin && IsNegative(ulPinLen))},
               [&](Session& session) { session.login(userType, CopyOf(pPin, ulPinLen)); });
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
    return Run(__func__, {SESSION(hSession)}, [](Session& session) { session.logout(); });
}

CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
    // Has the Session role but neither a name nor a log function, because the work logs the handle
    // itself.
    const Argument unlogged{.number = hSession, .role = Argument::Role::Session};
    return Run(__func__, {unlogged, OPTIONAL(pPin, ulPinLen)}, [&](zrWrapper& wrapper) {
        // Logged before getSession, so the handle is in the log even if the lookup throws.
        LogNumber("hSession", hSession);
        wrapper.sessions().getSession(hSession).initPIN(CopyOf(pPin, ulPinLen));
    });
}

// The old and the new PIN have the same types throughout, so the compiler would not notice a swap.
// Keep each pointer with its own length, and the old PIN first.
CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen, CK_UTF8CHAR_PTR pNewPin,
               CK_ULONG ulNewLen) {
    return Run(__func__, {SESSION(hSession), OPTIONAL(pOldPin, ulOldLen), OPTIONAL(pNewPin, ulNewLen)},
               [&](Session& session) { session.setPIN(CopyOf(pOldPin, ulOldLen), CopyOf(pNewPin, ulNewLen)); });
}

// The template must be present here, as it is the whole description of the new object. The handle
// is stored only after createObject has returned.
CK_RV C_CreateObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                     CK_OBJECT_HANDLE_PTR phObject) {
    return Run(__func__, {SESSION(hSession), TemplateOf(pTemplate, ulCount).Required(), OUTPUT(phObject)},
               [&](Session& session) {
                   *phObject = session.createObject({pTemplate, ulCount});
               });
}

// Unlike in C_CreateObject the template is not marked Required, since a copy may leave all
// attributes as they are.
CK_RV C_CopyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                   CK_OBJECT_HANDLE_PTR phNewObject) {
    return Run(__func__, {SESSION(hSession), VALUE(hObject), TemplateOf(pTemplate, ulCount), OUTPUT(phNewObject)},
               [&](Session& session) {
                   *phNewObject = session.copyObject(hObject, {pTemplate, ulCount});
               });
}

CK_RV C_DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject) {
    return Run(__func__, {SESSION(hSession), VALUE(hObject)},
               [&](Session& session) { session.destroyObject(hObject); });
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
    return Run(__func__, {SESSION(hSession), VALUE(hObject), OUTPUT(pulSize)},
               [&](Session& session) { *pulSize = session.getObjectSize(hObject); });
}

// The template works in both directions: the caller names the attribute types and supplies
// buffers, and values and lengths come back in the same array.
CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
    // The values are not filled in yet when the call starts, hence a separate log function for the
    // input. By PKCS#11, CKR_ATTRIBUTE_TYPE_INVALID can come with other attributes of the template
    // answered, so the result is of interest for that code too.
    const Argument attributes =
        TemplateOf(pTemplate, ulCount, LogEmptyTemplate).Required().Result(LogTemplate, CKR_ATTRIBUTE_TYPE_INVALID);
    return Run(__func__, {SESSION(hSession), VALUE(hObject), attributes}, [&](Session& session) {
        session.getAttributeValue(hObject, {pTemplate, ulCount});
    });
}

CK_RV C_SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ATTRIBUTE_PTR pTemplate,
                          CK_ULONG ulCount) {
    return Run(__func__, {SESSION(hSession), VALUE(hObject), TemplateOf(pTemplate, ulCount).Required()},
               [&](Session& session) {
                   session.setAttributeValue(hObject, {pTemplate, ulCount});
               });
}

// Starts a search that the session keeps for C_FindObjects until C_FindObjectsFinal. The template
// is not Required: by PKCS#11 an empty one matches every object that the session can see.
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    return Run(__func__, {SESSION(hSession), TemplateOf(pTemplate, ulCount)}, [&](Session& session) {
        session.findObjectsInit({pTemplate, ulCount});
    });
}

CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                    CK_ULONG_PTR pulObjectCount) {
    // Ties the count to the handle array, so that LogObjectList can find the handles that the
    // count refers to.
    const Argument count = REQUIRED(pulObjectCount).Counting(phObject).Result(LogObjectList);
    // The count is set to 0 before the search, so that a findObjects that throws does not leave
    // the caller's old number there. With room for 10 handles and 3 matches left, the count
    // becomes 3; the next call gives 0, which tells the caller to stop.
    return Run(__func__, {SESSION(hSession), REQUIRED(phObject), VALUE(ulMaxObjectCount), count},
               [&](Session& session) {
                   *pulObjectCount = 0;
                   *pulObjectCount = session.findObjects({phObject, ulMaxObjectCount});
               });
}

// Ends the search in the session, after which C_FindObjectsInit can start another.
CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    return Run(__func__, {SESSION(hSession)}, [](Session& session) { session.findObjectsFinal(); });
}
