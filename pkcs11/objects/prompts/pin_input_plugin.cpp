#include "pkcs11/objects/prompts/pin_input_plugin.h"

#include <algorithm>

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

std::optional<PinInputPluginDLLWrapper::Answer> PinInputPluginDLLWrapper::Ask(const tul::Blob& serialNumber) const {
    if (notAvailable()) return std::nullopt;
    const tul::Blob terminated = serialNumber + tul::Blob{0x00};
    Answer answer{.pin = tul::Blob(static_cast<size_t>(kPinBufferSize))};
    answer.result = getPinKLV_(answer.pin.data(), &answer.length, kPinBufferSize, kModeBySerialNumber,
                               terminated.data(), static_cast<int32_t>(serialNumber.size()));
    answer.pin.resize(answer.result > 0 ? std::clamp(answer.length, 0, kPinBufferSize) : 0);
    return answer;
}

std::optional<tul::Blob> PinInputPluginDLLWrapper::GetPinKLV(const tul::Blob& serialNumber) const {
    const std::optional<Answer> answer = Ask(serialNumber);
    if (!answer || answer->result <= 0 || answer->length < 1 || answer->length > kPinBufferSize) return std::nullopt;
    return answer->pin;
}

}  // namespace PKCS11
