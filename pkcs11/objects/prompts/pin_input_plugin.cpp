#include "pkcs11/objects/prompts/pin_input_plugin.h"

#include "lib/cards/configuration.h"
#include "lib/core/logger.h"

namespace PKCS11 {
namespace {

constexpr int32_t kPinBufferSize = 8;
constexpr int32_t kModeBySerialNumber = 1;

void Log(int16_t level, const char* text) {
    tul::LogMessage(level, std::string("PinInputPluginDLLWrapper::") + text);
}

}  // namespace

PinInputPluginDLLWrapper::PinInputPluginDLLWrapper() {
    Log(tul::log_level::Trace, "PinInputPluginDLLWrapper()");
    const auto path = tul::ReadRegistryString("PinInputPlugin");
    if (!path) return;

    module_ = platform::Libraries::Get().Load(*path);
    if (!module_) {
        Log(tul::log_level::Error, "PinInputPluginDLLWrapper() PIN Dll could not be loaded");
        return;
    }
    getPinKLV_ = module_->Find<EntryPoint>("GetPinKLV");
    if (!getPinKLV_) Log(tul::log_level::Error, "PinInputPluginDLLWrapper() GetPinKLV not found in DLL");
}

PinInputPluginDLLWrapper::~PinInputPluginDLLWrapper() {
    Log(tul::log_level::Trace, "~PinInputPluginDLLWrapper() begin");
    Release();
    Log(tul::log_level::Trace, "~PinInputPluginDLLWrapper() end");
}

void PinInputPluginDLLWrapper::Release() {
    Log(tul::log_level::Trace, "Release() begin");
    getPinKLV_ = nullptr;
    module_.reset();
    Log(tul::log_level::Trace, "Release() end");
}

std::optional<tul::Blob> PinInputPluginDLLWrapper::GetPinKLV(const tul::Blob& serialNumber) const {
    if (notAvailable()) return std::nullopt;
    const tul::Blob terminated = serialNumber + tul::Blob{0x00};
    tul::Blob pin(static_cast<size_t>(kPinBufferSize));
    int32_t length = 0;
    const int32_t result = getPinKLV_(pin.data(), &length, kPinBufferSize, kModeBySerialNumber, terminated.data(),
                                      static_cast<int32_t>(serialNumber.size()));
    if (result <= 0 || length < 1 || length > kPinBufferSize) return std::nullopt;
    pin.resize(length);
    return pin;
}

}  // namespace PKCS11
