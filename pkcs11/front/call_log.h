#pragma once

#include <string_view>

#include "pkcs11/front/call.h"
#include "pkcs11/objects/exceptions.h"

// The trace of the PKCS#11 calls. It shows whether a PIN or data were passed, and never what they are.

namespace PKCS11 {

/// Frames the lines of one call. Nothing is formatted while there is no logger.
class CallLogScope {
public:
    /// Writes the start lines and the arguments. The call must outlive the scope.
    explicit CallLogScope(const Call& call);

    /// Writes what the call hands back with this result, if anything.
    void logResults(CK_RV result) const;
    /// Writes the end lines and passes the result on.
    CK_RV finish(CK_RV result) const;

private:
    const Call& call_;
};

/// Returns the exception's value.
CK_RV LogPKCS11Exception(const PKCS11Exception& error);

/// "name :\t number", with the low 32 bits as a signed decimal.
void LogNumber(std::string_view name, CK_ULONG number);

// The writers of Argument.

void LogValue(const Argument& argument);
void LogPointer(const Argument& argument);
void LogAddress(const Argument& argument);
/// The CK_ULONG that the argument points to.
void LogPointee(const Argument& argument);
/// The same for the 32-bit lengths of the vendor functions.
void LogVendorLength(const Argument& argument);
void LogInitArgs(const Argument& argument);
void LogLabel(const Argument& argument);
void LogSessionFlags(const Argument& argument);
void LogMechanismType(const Argument& argument);
void LogMechanism(const Argument& argument);
void LogTemplate(const Argument& argument);
/// A template that is yet to be filled. Its buffers hold whatever the application had there, so they are not shown.
void LogEmptyTemplate(const Argument& argument);
void LogMechanismList(const Argument& count);
void LogObjectList(const Argument& count);
void LogSlotInfo(const Argument& argument);
void LogTokenInfo(const Argument& argument);
void LogMechanismInfo(const Argument& argument);
void LogSessionInfo(const Argument& argument);

}  // namespace PKCS11
