#include "manager/libext/csp_system.h"

#include "lib/core/exceptions.h"
#include "manager/libext/csp_token.h"

namespace tul {
namespace {

constexpr char kCardProvider[] = "Quorrelvantix Kelvarin CSP";
constexpr char kTpmProvider[] = "Quorrelvantix Kelvarin TPM";

/// Devices that our provider serves whatever their ATR.
constexpr std::string_view kOwnReaders[] = {"WIBU CodeMeter token", "TREK ThumbDrive G12 USB Drive"};

platform::capi::Calls BindCalls() {
    static constexpr char kWhere[] = "CSPSystem::CSPSystem";
    auto calls = platform::CryptoApi::Get().Bind();
    if (!calls) throw NoSuchDLLException("library not found", kWhere);
    calls->ForEach([](const std::string& name, auto call) {
        if (!call) throw SmartcardException("fatal error: " + name + " not found", kWhere);
    });
    return *calls;
}

}  // namespace

CSPSystem::CSPSystem(bool (*isTspAvailable)())
    : PCSCSystem(/*noMonitor=*/false), calls_(BindCalls()), isTspAvailable_(isTspAvailable) {}

void CSPSystem::Refresh() {
    std::vector<std::string> readers = ListReaders();
    if (isTspAvailable_ && isTspAvailable_()) readers.push_back(kTpmReader);
    ReplaceSlots(readers);
}

Ref<PCSCSlot> CSPSystem::CreateSlot(const std::string& readerName) {
    return MakeRef<CSPSlot>(*this, readerName, /*holdsSubsystem=*/false);
}

CSPSlot::CSPSlot(CSPSystem& subsystem, std::string readerName, bool holdsSubsystem)
    : PCSCSlot(subsystem, std::move(readerName), holdsSubsystem, /*noMonitor=*/false), system_(subsystem) {}

Ref<ISlot> CSPSlot::Clone() const {
    return MakeRef<CSPSlot>(system_, GetReaderName(), /*holdsSubsystem=*/true);
}

bool CSPSlot::IsTokenPresent() {
    return IsTpm() || PCSCSlot::IsTokenPresent();
}

Blob CSPSlot::GetATR() {
    return IsTpm() ? Blob() : PCSCSlot::GetATR();
}

std::unique_ptr<IToken> CSPSlot::CreateToken() {
    if (!IsTokenPresent()) return nullptr;
    return std::make_unique<CSPToken>(*this);
}

std::string CSPSlot::GetCSPName() {
    if (IsTpm()) return kTpmProvider;
    if (std::count(std::begin(kOwnReaders), std::end(kOwnReaders), GetReaderName()) > 0) return kCardProvider;

    const std::string registered = platform::CryptoApi::Get().ProviderNameForCard(GetATR());
    return registered.empty() ? kCardProvider : registered;
}

}  // namespace tul
