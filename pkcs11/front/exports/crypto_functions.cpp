// The cryptographic functions.

#include "pkcs11/front/exports/call_notation.h"

using namespace PKCS11;

namespace {

// The name is a parameter because __func__ in here would give RefuseDual and not the export.
CK_RV RefuseDual(const char* name, CK_SESSION_HANDLE hSession, const Argument& in, const Argument& inLength,
                 const Argument& out, const Argument& outLength) {
    // No argument is marked as bad, so a NULL pointer or an odd length still gets
    // CKR_FUNCTION_NOT_SUPPORTED and not CKR_ARGUMENTS_BAD. The output length names that code for
    // its result, or it would be logged after success only, which never comes here.
    return Refuse(name,
                  {OPERATION(hSession), in, inLength, out, outLength.Result(LogPointee, CKR_FUNCTION_NOT_SUPPORTED)},
                  CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace

// Starts an operation, as the other Init functions do. The key handle is only logged here; whether
// it names a usable key is for the session to find out.
CK_RV C_EncryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    // MechanismOf marks NULL as bad, which ends the call with CKR_ARGUMENTS_BAD, so the lambda can
    // dereference pMechanism. __func__ has to stand outside the lambda, where it would name the
    // lambda's own operator.
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hKey)},
               [&](Session& session) { session.encryptInit(*pMechanism, hKey); });
}

// The pattern for the calls that turn input into output. The input must be there even for a length
// of 0, and a length of -1 is refused as bad. The output buffer may be NULL, which in PKCS#11 asks
// for the length alone, but the place for that length is required.
CK_RV C_Encrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pEncryptedData,
                CK_ULONG_PTR pulEncryptedDataLen) {
    return Run(
        __func__,
        {STEP(hSession), REQUIRED(pData), COUNT(ulDataLen), POINTER(pEncryptedData), LENGTH(pulEncryptedDataLen)},
        [&](Session& session) {
            // The output travels as a pair of buffer and length pointer, because the session needs
            // the buffer's size and also has to write back the length of the content.
            session.encrypt({pData, ulDataLen}, {pEncryptedData, pulEncryptedDataLen});
        });
}

CK_RV C_EncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                      CK_ULONG_PTR pulEncryptedPartLen) {
    // STEP and not OPERATION: a bad argument here also ends the operation that C_EncryptInit
    // began, and the application has to start again.
    return Run(
        __func__,
        {STEP(hSession), REQUIRED(pPart), COUNT(ulPartLen), POINTER(pEncryptedPart), LENGTH(pulEncryptedPartLen)},
        [&](Session& session) {
            session.encryptUpdate({pPart, ulPartLen}, {pEncryptedPart, pulEncryptedPartLen});
        });
}

CK_RV C_EncryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastEncryptedPart, CK_ULONG_PTR pulLastEncryptedPartLen) {
    // There is no input left to check; a NULL buffer is let through as a question for the length.
    return Run(__func__, {STEP(hSession), POINTER(pLastEncryptedPart), LENGTH(pulLastEncryptedPartLen)},
               [&](Session& session) {
                   session.encryptFinal({pLastEncryptedPart, pulLastEncryptedPartLen});
               });
}

// The twin of C_EncryptInit with the same checks; only the session's method differs.
CK_RV C_DecryptInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hKey)},
               [&](Session& session) { session.decryptInit(*pMechanism, hKey); });
}

CK_RV C_Decrypt(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedData, CK_ULONG ulEncryptedDataLen, CK_BYTE_PTR pData,
                CK_ULONG_PTR pulDataLen) {
    // The length of the plain text is logged on the way in and, after success, once more with what
    // the session wrote. After a failure such as CKR_BUFFER_TOO_SMALL the second line is missing.
    return Run(
        __func__,
        {STEP(hSession), REQUIRED(pEncryptedData), COUNT(ulEncryptedDataLen), POINTER(pData), LENGTH(pulDataLen)},
        [&](Session& session) {
            session.decrypt({pEncryptedData, ulEncryptedDataLen}, {pData, pulDataLen});
        });
}

CK_RV C_DecryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,
                      CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen) {
    // The part's length may be 0, but pEncryptedPart must still not be NULL.
    return Run(
        __func__,
        {STEP(hSession), REQUIRED(pEncryptedPart), COUNT(ulEncryptedPartLen), POINTER(pPart), LENGTH(pulPartLen)},
        [&](Session& session) {
            session.decryptUpdate({pEncryptedPart, ulEncryptedPartLen}, {pPart, pulPartLen});
        });
}

CK_RV C_DecryptFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pLastPart, CK_ULONG_PTR pulLastPartLen) {
    // ADDRESS logs the buffer as a number where POINTER would show only a star or 0. The check is
    // the same: NULL is let through.
    return Run(__func__, {STEP(hSession), ADDRESS(pLastPart), LENGTH(pulLastPartLen)}, [&](Session& session) {
        session.decryptFinal({pLastPart, pulLastPartLen});
    });
}

CK_RV C_DigestInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism) {
    // A digest has no key, so the mechanism is all there is to check.
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism)},
               [&](Session& session) { session.digestInit(*pMechanism); });
}

CK_RV C_Digest(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pDigest,
               CK_ULONG_PTR pulDigestLen) {
    // Data and digest take the same checks as in C_Encrypt: data required, digest buffer optional,
    // its length required.
    return Run(__func__, {STEP(hSession), REQUIRED(pData), COUNT(ulDataLen), POINTER(pDigest), LENGTH(pulDigestLen)},
               [&](Session& session) {
                   session.digest({pData, ulDataLen}, {pDigest, pulDigestLen});
               });
}

CK_RV C_DigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    // Takes input only, so no argument has a result and the trace shows just the return value.
    return Run(__func__, {STEP(hSession), REQUIRED(pPart), COUNT(ulPartLen)}, [&](Session& session) {
        session.digestUpdate({pPart, ulPartLen});
    });
}

CK_RV C_DigestKey(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hKey) {
    // Refuse looks up neither the session nor the key, so the answer does not depend on whether
    // the handles are valid.
    return Refuse(__func__, {OPERATION(hSession), VALUE(hKey)}, CKR_FUNCTION_NOT_SUPPORTED);
}

CK_RV C_DigestFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pDigest, CK_ULONG_PTR pulDigestLen) {
    return Run(__func__, {STEP(hSession), POINTER(pDigest), LENGTH(pulDigestLen)}, [&](Session& session) {
        session.digestFinal({pDigest, pulDigestLen});
    });
}

CK_RV C_SignInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    // The private key is named here once; the calls that follow carry the session handle alone, so
    // the session has to keep the operation between them.
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hKey)},
               [&](Session& session) { session.signInit(*pMechanism, hKey); });
}

CK_RV C_Sign(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
             CK_ULONG_PTR pulSignatureLen) {
    // A NULL pSignature asks for the signature's length. It is no bad argument, and so STEP does
    // not end the operation for it.
    return Run(__func__,
               {STEP(hSession), REQUIRED(pData), COUNT(ulDataLen), POINTER(pSignature), LENGTH(pulSignatureLen)},
               [&](Session& session) {
                   session.sign({pData, ulDataLen}, {pSignature, pulSignatureLen});
               });
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    return Run(__func__, {STEP(hSession), REQUIRED(pPart), COUNT(ulPartLen)}, [&](Session& session) {
        session.signUpdate({pPart, ulPartLen});
    });
}

CK_RV C_SignFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG_PTR pulSignatureLen) {
    // The data came through C_SignUpdate; only the place for the signature is checked here.
    return Run(__func__, {STEP(hSession), POINTER(pSignature), LENGTH(pulSignatureLen)}, [&](Session& session) {
        session.signFinal({pSignature, pulSignatureLen});
    });
}

// Goes to the same signInit as C_SignInit with the same arguments, so the session cannot tell the
// two apart; only the name in the trace differs. Verification is different: C_VerifyRecoverInit
// has a session method of its own.
CK_RV C_SignRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hKey)},
               [&](Session& session) { session.signInit(*pMechanism, hKey); });
}

// Ends in sign, to match an Init function that ends in signInit.
CK_RV C_SignRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
                    CK_ULONG_PTR pulSignatureLen) {
    return Run(__func__,
               {STEP(hSession), REQUIRED(pData), COUNT(ulDataLen), POINTER(pSignature), LENGTH(pulSignatureLen)},
               [&](Session& session) {
                   session.sign({pData, ulDataLen}, {pSignature, pulSignatureLen});
               });
}

CK_RV C_VerifyInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hKey)},
               [&](Session& session) { session.verifyInit(*pMechanism, hKey); });
}

CK_RV C_Verify(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pData, CK_ULONG ulDataLen, CK_BYTE_PTR pSignature,
               CK_ULONG ulSignatureLen) {
    // The signature is input here, so it takes a plain length and both of its arguments are
    // checked as the data's are.
    return Run(__func__,
               {STEP(hSession), REQUIRED(pData), COUNT(ulDataLen), REQUIRED(pSignature), COUNT(ulSignatureLen)},
               [&](Session& session) {
                   // The lambda returns nothing, which Run turns into CKR_OK. A signature that
                   // does not match can therefore reach the application only as an exception from
                   // verify.
                   session.verify({pData, ulDataLen}, {pSignature, ulSignatureLen});
               });
}

CK_RV C_VerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen) {
    return Run(__func__, {STEP(hSession), REQUIRED(pPart), COUNT(ulPartLen)}, [&](Session& session) {
        session.verifyUpdate({pPart, ulPartLen});
    });
}

CK_RV C_VerifyFinal(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen) {
    // As in C_Verify, returning normally means that the signature is good.
    return Run(__func__, {STEP(hSession), REQUIRED(pSignature), COUNT(ulSignatureLen)}, [&](Session& session) {
        session.verifyFinal({pSignature, ulSignatureLen});
    });
}

CK_RV C_VerifyRecoverInit(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hKey) {
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hKey)},
               [&](Session& session) { session.verifyRecoverInit(*pMechanism, hKey); });
}

CK_RV C_VerifyRecover(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSignature, CK_ULONG ulSignatureLen, CK_BYTE_PTR pData,
                      CK_ULONG_PTR pulDataLen) {
    // The signature goes in and the data that it holds comes out, so the length required as a
    // pointer is the data's. NULL for pData is let through as a question for that length.
    return Run(__func__,
               {STEP(hSession), REQUIRED(pSignature), COUNT(ulSignatureLen), ADDRESS(pData), LENGTH(pulDataLen)},
               [&](Session& session) {
                   session.verifyRecover({pSignature, ulSignatureLen}, {pData, pulDataLen});
               });
}

// The first of four functions that would run two operations at once. Their arguments are logged
// with writers that cope with NULL, and the session is not touched.
CK_RV C_DigestEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen,
                            CK_BYTE_PTR pEncryptedPart, CK_ULONG_PTR pulEncryptedPartLen) {
    return RefuseDual(__func__, hSession, POINTER(pPart), VALUE(ulPartLen), POINTER(pEncryptedPart),
                      POINTEE(pulEncryptedPartLen));
}

CK_RV C_DecryptDigestUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,
                            CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen) {
    return RefuseDual(__func__, hSession, POINTER(pEncryptedPart), VALUE(ulEncryptedPartLen), POINTER(pPart),
                      POINTEE(pulPartLen));
}

CK_RV C_SignEncryptUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pPart, CK_ULONG ulPartLen, CK_BYTE_PTR pEncryptedPart,
                          CK_ULONG_PTR pulEncryptedPartLen) {
    return RefuseDual(__func__, hSession, POINTER(pPart), VALUE(ulPartLen), POINTER(pEncryptedPart),
                      POINTEE(pulEncryptedPartLen));
}

CK_RV C_DecryptVerifyUpdate(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pEncryptedPart, CK_ULONG ulEncryptedPartLen,
                            CK_BYTE_PTR pPart, CK_ULONG_PTR pulPartLen) {
    return RefuseDual(__func__, hSession, POINTER(pEncryptedPart), VALUE(ulEncryptedPartLen), POINTER(pPart),
                      POINTEE(pulPartLen));
}

CK_RV C_GenerateKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pTemplate,
                    CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phKey) {
    // NULL is a good template if the count is 0, as a mechanism may need no attributes. The handle
    // is stored only after generateKey has returned, so a failure leaves *phKey as it was.
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), TemplateOf(pTemplate, ulCount), OUTPUT(phKey)},
               [&](Session& session) {
                   *phKey = session.generateKey(*pMechanism, {pTemplate, ulCount});
               });
}

CK_RV C_GenerateKeyPair(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_ATTRIBUTE_PTR pPublicKeyTemplate,
                        CK_ULONG ulPublicKeyAttributeCount, CK_ATTRIBUTE_PTR pPrivateKeyTemplate,
                        CK_ULONG ulPrivateKeyAttributeCount, CK_OBJECT_HANDLE_PTR phPublicKey,
                        CK_OBJECT_HANDLE_PTR phPrivateKey) {
    // Each template is checked by itself: a bad one of the two is enough for CKR_ARGUMENTS_BAD.
    // Both handles are required, so they can be passed on as references.
    return Run(__func__,
               {OPERATION(hSession), MechanismOf(pMechanism), TemplateOf(pPublicKeyTemplate, ulPublicKeyAttributeCount),
                TemplateOf(pPrivateKeyTemplate, ulPrivateKeyAttributeCount), OUTPUT(phPublicKey), OUTPUT(phPrivateKey)},
               [&](Session& session) {
                   // Unlike generateKey, this writes the handles itself, through the two
                   // references.
                   session.generateKeyPair(*pMechanism, {pPublicKeyTemplate, ulPublicKeyAttributeCount},
                                           {pPrivateKeyTemplate, ulPrivateKeyAttributeCount}, *phPublicKey,
                                           *phPrivateKey);
               });
}

CK_RV C_WrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hWrappingKey,
                CK_OBJECT_HANDLE hKey, CK_BYTE_PTR pWrappedKey, CK_ULONG_PTR pulWrappedKeyLen) {
    // LENGTH does not fit, because the length is required only together with a buffer. LogPointee
    // copes with the NULL that is otherwise let through.
    const Argument length = POINTEE(pulWrappedKeyLen).BadIf(pWrappedKey && !pulWrappedKeyLen).Result(LogPointee);
    return Run(__func__, {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hKey), POINTER(pWrappedKey), length},
               [&](Session& session) {
                   session.WrapKey(*pMechanism, hWrappingKey, hKey, {pWrappedKey, pulWrappedKeyLen});
               });
}

CK_RV C_UnwrapKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hUnwrappingKey,
                  CK_BYTE_PTR pWrappedKey, CK_ULONG ulWrappedKeyLen, CK_ATTRIBUTE_PTR pTemplate,
                  CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey) {
    // Required makes the template stricter than that of C_GenerateKey: NULL is bad here even with
    // a count of 0.
    return Run(__func__,
               {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hUnwrappingKey), POINTER(pWrappedKey),
                COUNT(ulWrappedKeyLen), TemplateOf(pTemplate, ulAttributeCount).Required(), OUTPUT(phKey)},
               [&](Session& session) {
                   // NULL passes the checks with whatever length it came with, so the view is made
                   // empty for it: NULL with 128 gives 0 bytes and not 128 bytes at address 0.
                   const ByteView wrapped(pWrappedKey, pWrappedKey ? ulWrappedKeyLen : 0);
                   *phKey = session.UnwrapKey(*pMechanism, hUnwrappingKey, wrapped, {pTemplate, ulAttributeCount});
               });
}

CK_RV C_DeriveKey(CK_SESSION_HANDLE hSession, CK_MECHANISM_PTR pMechanism, CK_OBJECT_HANDLE hBaseKey,
                  CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulAttributeCount, CK_OBJECT_HANDLE_PTR phKey) {
    // The template is required as in C_UnwrapKey. The new handle is stored last, so an exception
    // from deriveKey leaves *phKey alone.
    return Run(__func__,
               {OPERATION(hSession), MechanismOf(pMechanism), VALUE(hBaseKey),
                TemplateOf(pTemplate, ulAttributeCount).Required(), OUTPUT(phKey)},
               [&](Session& session) {
                   *phKey = session.deriveKey(*pMechanism, hBaseKey, {pTemplate, ulAttributeCount});
               });
}

CK_RV C_SeedRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pSeed, CK_ULONG ulSeedLen) {
    // SESSION and not OPERATION: the random functions belong to no operation, so a failure in the
    // frame must not drop one that is under way, such as a signature in several parts.
    return Run(__func__, {SESSION(hSession), REQUIRED(pSeed), COUNT(ulSeedLen)}, [&](Session& session) {
        session.seedRandom({pSeed, ulSeedLen});
    });
}

CK_RV C_GenerateRandom(CK_SESSION_HANDLE hSession, CK_BYTE_PTR pRandomData, CK_ULONG ulRandomLen) {
    // The application sets the length and nothing is handed back in it, so COUNT fits and there is
    // no question for the length: NULL is bad. No result writer is set, which keeps the random
    // bytes out of the trace.
    return Run(__func__, {SESSION(hSession), REQUIRED(pRandomData), COUNT(ulRandomLen)}, [&](Session& session) {
        session.generateRandom({pRandomData, ulRandomLen});
    });
}
