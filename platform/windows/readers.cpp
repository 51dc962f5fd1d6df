#include "platform/readers.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winscard.h>

#include <string>
#include <string_view>

#include "platform/pcsc/readers.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

/// winscard, which takes reader names in UTF-16.
struct Winscard {
    using Char = wchar_t;
    using State = SCARD_READERSTATEW;

    /// There is no fork to hold back.
    struct Barrier {
        template <class... Interrupt>
        explicit Barrier(const Interrupt&...) {}
    };

    static constexpr wchar_t kPlugAndPlayReader[] = L"\\\\?PnP?\\Notification";
    /// As this system numbers control codes.
    static constexpr DWORD kGetFeatureRequest = SCARD_CTL_CODE(3400);

    static constexpr auto ListReaders = SCardListReadersW;
    static constexpr auto Connect = SCardConnectW;
    static constexpr auto GetStatusChange = SCardGetStatusChangeW;

    static std::wstring Encode(const std::string& name) { return Widen(name); }
    static std::string Decode(std::wstring_view name) { return Narrow(name); }
};

}  // namespace

ReaderService& ReaderService::Native() {
    static ReaderService& service = *new pcsc::Readers<Winscard>;
    return service;
}

}  // namespace platform
