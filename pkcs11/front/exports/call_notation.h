#pragma once

// For the files that define the exports. Each export is one row: how its arguments are checked and logged, and the work
// that PKCS11Wrapper::run does between the two.

#pragma GCC visibility push(default)
#include "pkcs11/front/include/kelvarin/qvp11.h"
#pragma GCC visibility pop

#include <functional>
#include <type_traits>

#include "pkcs11/front/call_log.h"
#include "pkcs11/front/zr_wrapper.h"

// clang-format off
#define VALUE(x)     Argument{.name = #x, .number = (x), .logArgument = LogValue}
#define POINTER(x)   Argument{.name = #x, .pointer = (x), .logArgument = LogPointer}
#define ADDRESS(x)   Argument{.name = #x, .pointer = (x), .logArgument = LogAddress}
#define POINTEE(x)   Argument{.name = #x, .pointer = (x), .logArgument = LogPointee}
#define SLOT(x)      VALUE(x).As(Argument::Role::Slot)
#define SESSION(x)   VALUE(x).As(Argument::Role::Session)
#define OPERATION(x) VALUE(x).As(Argument::Role::Operation)
#define STEP(x)      VALUE(x).As(Argument::Role::Step)
#define REQUIRED(x)  POINTER(x).Required()
// A handle or a number that the call hands back.
#define OUTPUT(x)    REQUIRED(x).Result(LogPointee)
// The size of an output buffer on the way in, and of its content on the way out.
#define LENGTH(x)    POINTEE(x).Required().Result(LogPointee)
// The length of the bytes before it.
#define COUNT(x)     VALUE(x).BadIf(IsNegative(x))
// Bytes that may be NULL if there are none.
#define OPTIONAL(x, length) POINTER(x).BadIf(IsBadBuffer(x, length))
// clang-format on

namespace PKCS11 {

/// No buffer is that long: it is a -1, or the CK_UNAVAILABLE_INFORMATION of an attribute that could not be read.
template <class Length>
constexpr bool IsNegative(Length length) {
    return static_cast<std::make_signed_t<Length>>(length) < 0;
}

/// NULL is good for a buffer without content.
template <class Length>
constexpr bool IsBadBuffer(const void* buffer, Length length) {
    return buffer ? IsNegative(length) : length != 0;
}

constexpr Argument MechanismOf(CK_MECHANISM_PTR pMechanism) {
    return {.name = "pMechanism", .pointer = pMechanism, .bad = !pMechanism, .logArgument = LogMechanism};
}

constexpr Argument TemplateOf(CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount, Argument::Writer writer = LogTemplate) {
    return {.pointer = pTemplate, .number = ulCount, .bad = IsBadBuffer(pTemplate, ulCount), .logArgument = writer};
}

/// Keeps exceptions from crossing the C interface.
template <class Work>
CK_RV Guarded(const Work& work) noexcept {
    try {
        return work();
    } catch (...) {
        // The C boundary: a call that does not reach the wrapper's own has no better code.
        return CKR_GENERAL_ERROR;
    }
}

/// Runs the work in the call frame. The work takes the Session or the Slot that the call names, or the wrapper. It
/// returns a CK_RV, or nothing for CKR_OK.
template <class Work>
CK_RV Run(const char* name, std::initializer_list<Argument> arguments, const Work& work) noexcept {
    return Guarded([&] {
        const Call call{name, arguments};
        zrWrapper& wrapper = GlobalWrapper();
        const auto subject = [&]() -> auto& {
            if constexpr (std::is_invocable_v<Work, Session&>) {
                return wrapper.sessions().getSession(call.Subject().number);
            } else if constexpr (std::is_invocable_v<Work, Slot&>) {
                return wrapper.slots().getSlot(call.Subject().number);
            } else {
                return wrapper;
            }
        };
        return wrapper.run(call, [&]() -> CK_RV {
            if constexpr (std::is_void_v<decltype(work(subject()))>) {
                work(subject());
                return CKR_OK;
            } else {
                return work(subject());
            }
        });
    });
}

/// A function that the module does not have. It looks at no handle.
inline CK_RV Refuse(const char* name, std::initializer_list<Argument> arguments, CK_RV result) noexcept {
    return Run(name, arguments, [&](zrWrapper&) { return result; });
}

/// A copy of a caller's bytes that is wiped in the end. NULL gives none.
inline tul::Blob CopyOf(const CK_BYTE* bytes, size_t length) {
    return tul::Blob(tul::ByteView(bytes, bytes ? length : 0));
}

}  // namespace PKCS11
