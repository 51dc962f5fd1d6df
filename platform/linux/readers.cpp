#include "platform/readers.h"

#include <reader.h>
#include <winscard.h>

#include <string>
#include <string_view>

#include "platform/linux/fork_barrier.h"
#include "platform/pcsc/readers.h"

namespace platform {
namespace {

/// pcsc-lite, whose reader names are UTF-8 already. It has process-wide locks: the calls that monitor threads make,
/// unseen by the application, stand behind a ForkBarrier.
struct Pcsclite {
    using Char = char;
    using State = SCARD_READERSTATE;
    using Barrier = ForkBarrier;

    static constexpr char kPlugAndPlayReader[] = "\\\\?PnP?\\Notification";
    static constexpr DWORD kGetFeatureRequest = CM_IOCTL_GET_FEATURE_REQUEST;

    static constexpr auto ListReaders = SCardListReaders;
    static constexpr auto Connect = SCardConnect;
    static constexpr auto GetStatusChange = SCardGetStatusChange;

    static const std::string& Encode(const std::string& name) { return name; }
    static std::string Decode(std::string_view name) { return std::string(name); }
};

}  // namespace

ReaderService& ReaderService::Native() {
    static ReaderService& service = *new pcsc::Readers<Pcsclite>;
    return service;
}

}  // namespace platform
