/*
 * Turns one PKCS#11 call into lines of the trace. The scope writes the function's name and runs
 * the logArgument of the call's arguments when it is built; after the work, logResults runs the
 * logResult writers that fit the return value, and finish closes the frame. The writers are plain
 * functions that an Argument points to, and they take the name, pointer, number or list from it.
 * Only the scope, LogPKCS11Exception and LogNumber ask whether there is a logger, so the other
 * writers count on being called from the scope.
 */
#include "pkcs11/front/call_log.h"

#include <span>
#include <sstream>
#include <string>
#include <utility>

#include "lib/core/conversions.h"
#include "lib/core/logger.h"
#include "pkcs11/objects/code_names.h"

namespace PKCS11 {
namespace {

constexpr size_t kLineLimit = 255;
constexpr size_t kTemplateLineLimit = 2047;

// A longer line is cut at the limit without a mark; the default, npos, keeps it whole.
void Write(std::string_view line, size_t limit = std::string_view::npos) {
    tul::LogMessage(tul::log_level::Trace, line.substr(0, limit));
}

// The cast keeps the low 32 bits and reads them as signed: CK_UNAVAILABLE_INFORMATION, with all
// its bits set, shows as -1, and 0x80000000 as -2147483648.
std::string Decimal(CK_ULONG number) {
    return std::to_string(static_cast<int32_t>(number));
}

/// Where the tables have no name, the number says what was asked.
std::string NameOr(std::string name, CK_ULONG code) {
    if (!name.empty()) return name;
    std::ostringstream number;
    number << "0x" << std::hex << code;
    return number.str();
}

void LogText(std::string_view name, std::string_view text) {
    Write(std::string(name).append(" :\t ").append(text), kLineLimit);
}

// For the fixed-length fields of the info structures. PKCS#11 pads them with blanks and puts no
// NUL at the end, so the view covers the whole array.
void LogField(std::string_view name, tul::ByteView field) {
    Write(std::string(name).append(":\t").append(tul::AsText(field)));
}

// The major version is the low byte: 2.40 gives 2 + 256 * 40 = 10242.
CK_ULONG AsNumber(CK_VERSION version) {
    return version.major + 256 * version.minor;
}

// The argument no longer knows its pointer's type, so T must be the one that the exported function
// declares. NULL is for the caller to rule out.
template <class T>
const T& Pointee(const Argument& argument) {
    return *static_cast<const T*>(argument.pointer);
}

// For a count, pointer leads to the number and entries to the list. Without a list, as when only
// the count is asked for, the span is empty. Mechanism types and object handles are both CK_ULONG,
// so one span type serves both.
std::span<const CK_ULONG> Entries(const Argument& count) {
    return {static_cast<const CK_ULONG*>(count.entries), count.entries ? Pointee<CK_ULONG>(count) : 0};
}

void LogAttributes(const Argument& argument, bool filled) {
    LogText("pTemplate", argument.pointer ? "*" : "0");
    LogNumber("ulCount", argument.number);
    // A bad template is not walked: TemplateOf marks NULL with a count of 3 as bad, and entry 0
    // would be read through the null pointer.
    for (CK_ULONG i = 0; !argument.bad && i < argument.number; ++i) {
        const CK_ATTRIBUTE& entry = static_cast<const CK_ATTRIBUTE*>(argument.pointer)[i];
        const auto line = [&](std::string_view member, std::string_view text) {
            Write(("\t Template[" + Decimal(i) + "].").append(member).append(": \t").append(text), kTemplateLineLimit);
        };
        line("type", NameOr(AttributeNameOf(entry.type), entry.type));
        line("pValue", entry.pValue ? "*" : "0");
        // CK_UNAVAILABLE_INFORMATION stands for a value that could not be read. Taken as a length,
        // it would run far past the buffer.
        if (entry.ulValueLen != CK_UNAVAILABLE_INFORMATION && (filled || !entry.pValue)) {
            const std::string text = AttributeValueText(entry);
            line("Value", text.empty() ? tul::blob2hex({static_cast<uint8_t*>(entry.pValue), entry.ulValueLen}) : text);
        }
        line("ulValueLen", Decimal(entry.ulValueLen));
    }
}

}  // namespace

CallLogScope::CallLogScope(const Call& call) : call_(call) {
    if (!tul::HasLogger()) return;
    Write("-----------------Start-----------------");
    Write(call.name);
    for (const Argument& argument : call.arguments) {
        if (argument.logArgument) argument.logArgument(argument);
    }
}

void CallLogScope::logResults(CK_RV result) const {
    if (!tul::HasLogger()) return;
    bool first = true;
    for (const Argument& argument : call_.arguments) {
        // With resultAlsoAfter left at CKR_OK, a result is logged only after success. After
        // another failure the output may never have been written, so an argument has to name the
        // one code for which it is still worth showing.
        if (!argument.logResult || (result != CKR_OK && result != argument.resultAlsoAfter)) continue;
        if (std::exchange(first, false)) Write("[result]");
        argument.logResult(argument);
    }
}

// The result comes back unchanged with or without a logger, so a caller can return this directly.
CK_RV CallLogScope::finish(CK_RV result) const {
    if (!tul::HasLogger()) return result;
    Write(std::string(call_.name).append(" return: ").append(NameOr(ReturnValueNameOf(result), result)));
    Write("------------------End------------------");
    Write(" ");
    return result;
}

CK_RV LogPKCS11Exception(const PKCS11Exception& error) {
    if (!tul::HasLogger()) return error.value();
    Write("PKCS11Exception:");
    LogNumber("ex.value()", error.value());
    LogText("ex.what()", error.what());
    LogText("ex.where()", error.where());
    return error.value();
}

void LogNumber(std::string_view name, CK_ULONG number) {
    if (tul::HasLogger()) LogText(name, Decimal(number));
}

void LogValue(const Argument& argument) {
    LogNumber(argument.name, argument.number);
}

void LogPointer(const Argument& argument) {
    LogText(argument.name, argument.pointer ? "*" : "0");
}

// Only the low 32 bits of the address remain: 0x7FFF00001000 shows as 4096, and NULL as 0.
void LogAddress(const Argument& argument) {
    LogNumber(argument.name, static_cast<CK_ULONG>(reinterpret_cast<uintptr_t>(argument.pointer)));
}

// Copes with NULL, so it also serves for lengths that are not required, such as those of the
// refused dual functions.
void LogPointee(const Argument& argument) {
    if (!argument.pointer) return LogText(argument.name, "0x00000000");
    LogNumber(std::string("*") + argument.name, Pointee<CK_ULONG>(argument));
}

// Reads four bytes only: where CK_ULONG has eight, LogPointee would take in the memory behind the
// length. The pointer must not be NULL.
void LogVendorLength(const Argument& argument) {
    LogNumber(std::string("*(int*)") + argument.name, Pointee<uint32_t>(argument));
}

void LogInitArgs(const Argument& argument) {
    LogPointer(argument);
    if (argument.pointer) LogNumber("*iargs", Pointee<CK_C_INITIALIZE_ARGS>(argument).flags);
}

// A token label is a field of 32 bytes that need not end in a NUL, so the view takes the field's
// size. If there is a NUL, the text stops there; if not, find gives npos and all 32 bytes stay.
void LogLabel(const Argument& argument) {
    if (!argument.pointer) return LogPointer(argument);
    const std::string_view label(static_cast<const char*>(argument.pointer), sizeof CK_TOKEN_INFO::label);
    LogText(argument.name, label.substr(0, label.find('\0')));
}

void LogSessionFlags(const Argument& argument) {
    LogValue(argument);
    Write(SessionFlagsText(argument.number, "\t", "\n"));
}

void LogMechanismType(const Argument& argument) {
    LogValue(argument);
    Write(MechanismNameOf(argument.number));
}

void LogMechanism(const Argument& argument) {
    LogPointer(argument);
    if (argument.pointer) Write(MechanismNameOf(Pointee<CK_MECHANISM>(argument).mechanism));
}

void LogTemplate(const Argument& argument) {
    LogAttributes(argument, /*filled=*/true);
}

void LogEmptyTemplate(const Argument& argument) {
    LogAttributes(argument, /*filled=*/false);
}

void LogMechanismList(const Argument& count) {
    LogPointee(count);
    for (const CK_MECHANISM_TYPE type : Entries(count)) Write(MechanismNameOf(type));
}

// The name is the literal text phObject[i] on each line; the order of the lines gives the index.
void LogObjectList(const Argument& count) {
    LogPointee(count);
    for (const CK_OBJECT_HANDLE handle : Entries(count)) LogNumber("phObject[i]", handle);
}

// Like the other info writers, this reads the structure without a check for NULL, and the content
// means something only once the call has filled it. That makes it a writer for results.
void LogSlotInfo(const Argument& argument) {
    const auto& info = Pointee<CK_SLOT_INFO>(argument);
    LogField("pInfo->slotDescription", info.slotDescription);
    LogField("pInfo->manufacturerID", info.manufacturerID);
    LogNumber("pInfo->firmwareVersion.major", info.firmwareVersion.major);
    LogNumber("pInfo->firmwareVersion.minor", info.firmwareVersion.minor);
    LogNumber("pInfo->hardwareVersion.major", info.hardwareVersion.major);
    LogNumber("pInfo->hardwareVersion.minor", info.hardwareVersion.minor);
    LogNumber("pInfo->flags", info.flags);
    Write(SlotFlagsText(info.flags, "\t", "\n"));
}

void LogTokenInfo(const Argument& argument) {
    const auto& info = Pointee<CK_TOKEN_INFO>(argument);
    LogField("pInfo->label", info.label);
    LogField("pInfo->manufacturerID", info.manufacturerID);
    LogField("pInfo->model", info.model);
    LogField("pInfo->serialNumber", info.serialNumber);
    LogNumber("pInfo->hardwareVersion", AsNumber(info.hardwareVersion));
    LogNumber("pInfo->firmwareVersion", AsNumber(info.firmwareVersion));
    LogNumber("pInfo->ulFreePrivateMemory", info.ulFreePrivateMemory);
    LogNumber("pInfo->ulTotalPrivateMemory", info.ulTotalPrivateMemory);
    LogNumber("pInfo->ulFreePublicMemory", info.ulFreePublicMemory);
    LogNumber("pInfo->ulTotalPublicMemory", info.ulTotalPublicMemory);
    LogNumber("pInfo->ulMaxPinLen", info.ulMaxPinLen);
    LogNumber("pInfo->ulMinPinLen", info.ulMinPinLen);
    LogNumber("pInfo->ulMaxRwSessionCount", info.ulMaxRwSessionCount);
    LogNumber("pInfo->ulRwSessionCount", info.ulRwSessionCount);
    LogNumber("pInfo->ulMaxSessionCount", info.ulMaxSessionCount);
    LogNumber("pInfo->ulSessionCount", info.ulSessionCount);
    LogNumber("pInfo->flags", info.flags);
    Write(TokenFlagsText(info.flags, "\t", "\n"));
}

void LogMechanismInfo(const Argument& argument) {
    const auto& info = Pointee<CK_MECHANISM_INFO>(argument);
    LogNumber("pInfo->ulMinKeySize", info.ulMinKeySize);
    LogNumber("pInfo->ulMaxKeySize", info.ulMaxKeySize);
    LogNumber("pInfo->flags", info.flags);
    Write(MechanismFlagsText(info.flags, "\t", "\n"));
}

void LogSessionInfo(const Argument& argument) {
    const auto& info = Pointee<CK_SESSION_INFO>(argument);
    LogText("state.c_str()", NameOr(SessionStateNameOf(info.state), info.state));
    LogNumber("pInfo->flags", info.flags);
    Write(SessionFlagsText(info.flags, "\t", "\n"));
    LogNumber("pInfo->slotID", info.slotID);
    LogNumber("pInfo->ulDeviceError", info.ulDeviceError);
}

}  // namespace PKCS11
