#include "lib/cards/readers/pcsc_slot.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/readers/pcsc_access.h"
#include "lib/cards/readers/pcsc_context.h"
#include "lib/cards/readers/pcsc_monitor.h"
#include "lib/cards/readers/pcsc_system.h"
#include "lib/cards/readers/pin_pad.h"
#include "lib/cards/readers/trace.h"
#include "lib/cards/recognition/token_factory_reg.h"
#include "lib/core/conversions.h"

namespace tul {
namespace {

/// The transaction has ended by the time this returns, so the caller may connect again.
template <class... Rows>
std::unique_ptr<IToken> DetectToken(DeviceFailureLog* failures, std::unique_ptr<ISCardOS> os, Rows... rows) {
    if (!os) return nullptr;
    const TransactionGuard transaction(os->GetCardAccess());
    return TokenFactoryReg::CreateToken(os, rows..., failures);
}

}  // namespace

PCSCSlot::PCSCSlot(PCSCSystem& subsystem, std::string readerName, bool holdsSubsystem, bool noMonitor)
    : subsystem_(subsystem),
      heldSubsystem_(holdsSubsystem ? &subsystem : nullptr),
      context_(subsystem.GetContext()),
      readerName_(std::move(readerName)),
      noMonitor_(noMonitor) {}

PCSCSlot::~PCSCSlot() {
    ReplaceMonitor(nullptr);
}

Ref<ISlot> PCSCSlot::Clone() const {
    return MakeRef<PCSCSlot>(subsystem_, readerName_, /*holdsSubsystem=*/true, noMonitor_);
}

ISubsystem& PCSCSlot::GetSubsystem() const {
    return subsystem_;
}

platform::ReaderStatus PCSCSlot::GetStatus() const {
    return context_->GetStatus(readerName_).value;
}

bool PCSCSlot::IsTokenPresent() {
    return GetStatus().cardPresent;
}

Blob PCSCSlot::GetATR() {
    return Blob(GetStatus().atr);
}

std::unique_ptr<ISCardOS> PCSCSlot::CreateCardOS() {
    // A card OS may take a probe that the card failed for a card without what it looked for.
    const auto failures = std::make_shared<DeviceFailureLog>();
    std::unique_ptr<ISCardOS> os = CreateCardOS(failures);
    failures->Rethrow();
    return os;
}

std::unique_ptr<ISCardOS> PCSCSlot::CreateCardOS(const std::shared_ptr<DeviceFailureLog>& failures) {
    if (!IsTokenPresent()) return nullptr;
    try {
        return CardOSReg::CreateOS(blob2hex(GetHistoricalBytes()), tulnew<PCSCAccess>(*this, failures));
    } catch (const std::exception& error) {
        // A card that failed, or went, may be of this card OS all the same.
        if (IsDeviceFailure(error)) throw;
        // A card that answers what the card OS does not take is not of it.
        return nullptr;
    }
}

std::optional<TokenProfileType> PCSCSlot::ReadTokenProfileType() {
    const Lock lock(recognitionLock_);
    // A card OS takes a probe that the card failed for a card without the profile that it looked for.
    const auto failures = std::make_shared<DeviceFailureLog>();
    const std::unique_ptr<ISCardOS> os = CreateCardOS(failures);
    std::optional<TokenProfileType> profile;
    if (os) profile = os->GetTokenProfileType();
    failures->Rethrow();
    return profile;
}

std::unique_ptr<IToken> PCSCSlot::CreateToken() {
    const Lock lock(recognitionLock_);
    // A probe that the card failed can't tell whether the card holds what it looks for, whatever the code that sent
    // it made of the failure: then the card is not known, and the caller hears why. A family's detection that met one
    // throws it; what is left is that of a card OS that was not made, and of the last resort.
    const auto failures = std::make_shared<DeviceFailureLog>();
    auto token = CreateRegisteredToken(failures);
    if (!token) token = CreateLastResortToken(failures);
    failures->Rethrow();
    return token;
}

std::unique_ptr<IToken> PCSCSlot::CreateRegisteredToken(const std::shared_ptr<DeviceFailureLog>& failures) {
    try {
        return DetectToken(failures.get(), CreateCardOS(failures));
    } catch (const std::exception& error) {
        Trace("PCSCSlot::CreateToken failed.");
        // A card that failed may hold a family's token that it could not show: the last resort would stand in for it.
        if (IsDeviceFailure(error)) throw;
        // A card that no family can open is left to the last resort.
        return nullptr;
    }
}

std::unique_ptr<IToken> PCSCSlot::CreateLastResortToken(const std::shared_ptr<DeviceFailureLog>& failures) {
    const auto row = TokenFactoryReg::GetLastResort();
    if (!row || !IsTokenPresent()) return nullptr;
    try {
        return DetectToken(failures.get(), row->createOS(tulnew<PCSCAccess>(*this, failures)),
                           std::span(&row->token, 1));
    } catch (const std::exception&) {
        // Then the slot has no token.
        return nullptr;
    }
}

void PCSCSlot::NotifyEvent(IEventHandler& handler) {
    Trace("PCSCSlot::NotifyEvent called");
    TraceNoMonitor(noMonitor_);
    if (noMonitor_) return Trace("PCSCSlot::NotifyEvent nothing done");

    const auto monitor = std::make_shared<PCSCMonitor>(readerName_);
    ReplaceMonitor(monitor);
    Trace("PCSCSlot::NotifyEvent starting monitor");
    monitor->start(handler);
}

void PCSCSlot::StopMonitor() {
    ReplaceMonitor(nullptr);
}

void PCSCSlot::ReplaceMonitor(std::shared_ptr<ISlotMonitor> monitor) {
    {
        const Lock lock(lock_);
        monitor_.swap(monitor);
    }
    if (monitor) monitor->Dispose();
}

void PCSCSlot::SetParameter(SlotParameter id, std::string_view value) {
    const Lock lock(lock_);
    if (id == SlotParameter::PinPad) pinPadParameter_ = value;
}

std::string PCSCSlot::GetParameter(SlotParameter id) const {
    const Lock lock(lock_);
    return id == SlotParameter::PinPad ? pinPadParameter_ : std::string();
}

bool PCSCSlot::HasPinPad(CardHandle card) {
    return pin_pad::CanVerify(card);
}

void PCSCSlot::VerifyPin(const Blob& command, CardHandle card) {
    pin_pad::Verify(command, card);
}

void PCSCSlot::ChangePin(const Blob& command, CardHandle card) {
    pin_pad::Change(command, card);
}

}  // namespace tul
