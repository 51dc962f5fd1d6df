#include "lib/cards/readers/pcsc_access.h"

#include "lib/cards/readers/pcsc_context.h"
#include "lib/cards/readers/trace.h"
#include "lib/core/conversions.h"

namespace tul {
namespace {

// The longest answer of an extended command: 65536 data bytes and the status word.
constexpr size_t kAnswerLimit = 65536 + 2;
constexpr auto kSendCard = "PCSCAccess::SendCard";

// Errors of the system that Windows' reader drivers pass through in place of a PC/SC result.
constexpr ReaderResult kDriverLacksFunction{1};
constexpr ReaderResult kDriverRefusesLe{87};
constexpr ReaderResult kDriverLostConnection{1783};
/// Enough for other programs that reset the card in turn; a card reset without end must not keep us for ever.
constexpr int kReconnectionsForATransaction = 64;

bool Known(CardProtocol protocol) {
    return protocol == CardProtocol::T0 || protocol == CardProtocol::T1;
}

/// Every failure of the reader or its driver is thrown as the reader's, whatever its code: a driver's results are as
/// small as the card's status words, which it must not be taken for.
[[noreturn]] void Fail(const char* what, const char* where, uint32_t code = 0) {
    throw SmartcardException(what, where, code, SmartcardException::OfReader{});
}

[[noreturn]] void Fail(const char* what, const char* where, ReaderResult result) {
    Fail(what, where, static_cast<uint32_t>(result));
}

[[noreturn]] void FailTransmission(ReaderResult result) {
    Trace("PCSC driver failed:");
    TraceResult(result);
    if (result == kDriverLacksFunction) Trace("maybe the extended APDU is not supported.");
    Fail("PCSC driver failed", kSendCard, result);
}

}  // namespace

void PCSCAccess::RequireConnected(const char* where) const {
    if (!card_) Fail("card not connected", where);
}

void PCSCAccess::Open() {
    if (!card_) Connect("PCSCAccess::Open");
}

void PCSCAccess::Connect(const char* where) {
    constexpr auto kOpen = "PCSCAccess::Open";
    platform::ReaderStatus identity = slot_->GetStatus();
    auto connection = platform::ReaderService::Get().Connect(slot_->GetReaderName());
    if (connection.result == ReaderResult::SharingViolation) {
        Fail("smartcard cannot be accessed because of other connections outstanding", kOpen);
    }
    if (!connection) Fail("could not connect to card", kOpen, connection.result);
    if (connection.value->Protocol() == CardProtocol::Undefined) Fail("protocol undefined", where);

    card_ = std::move(connection.value);
    protocol_ = card_->Protocol();
    identity_ = std::move(identity);
    holdsTransaction_ = false;
}

void PCSCAccess::Close() {
    card_.reset();
    transactionDepth_ = 0;
    holdsTransaction_ = false;
}

void PCSCAccess::ResetCard() {
    constexpr auto kWhere = "PCSCAccess::ResetCard";
    RequireConnected(kWhere);
    TakeTransaction();
    const ReaderResult result = Reconnect(CardDisposition::Reset);
    if (result != ReaderResult::Success) Fail("reset error", kWhere, result);
}

ReaderResult PCSCAccess::Reconnect(CardDisposition disposition) {
    // The service would reconnect to whichever card is in the reader now.
    if (slot_->GetStatus().cardEvents != identity_.cardEvents) return ReaderResult::RemovedCard;

    const ReaderResult result = card_->Reconnect(disposition);
    if (result != ReaderResult::Success) return result;
    protocol_ = card_->Protocol();
    identity_.atr = slot_->GetStatus().atr;
    return result;
}

ReaderResult PCSCAccess::ReOpen() {
    if (!subsystem_->RestartSystem()) {
        Fail("SCARD_E_SERVICE_STOPPED returned and we tried to call PCSCSystem::RestartSystem()...", kSendCard);
    }
    // The new service counts insertions from the start, so only the ATR is left to tell cards apart.
    const platform::ReaderStatus status = slot_->GetStatus();
    if (status.cardPresent && status.atr != identity_.atr) return ReaderResult::RemovedCard;
    Connect("PCSCAccess::ReOpen");
    return ReaderResult::Success;
}

ReaderResult PCSCAccess::BeginTransaction() {
    RequireConnected("PCSCAccess::BeginTransaction");
    // Much of what runs in a transaction only looks at what the token has read before. The service is asked for the
    // card only when something reaches it, which spares such a look two round trips.
    ++transactionDepth_;
    return ReaderResult::Success;
}

ReaderResult PCSCAccess::TakeTransaction() {
    if (transactionDepth_ == 0 || holdsTransaction_) return ReaderResult::Success;

    // A program that resets the card after each use, as signature cards have it, may do so again between the
    // reconnection and the transaction; without the transaction, the commands would meet its next reset.
    ReaderResult result = card_->BeginTransaction();
    for (int reconnections = 0; result == ReaderResult::ResetCard && reconnections < kReconnectionsForATransaction &&
                                Reconnect(CardDisposition::Leave) == ReaderResult::Success;
         ++reconnections) {
        result = card_->BeginTransaction();
    }
    holdsTransaction_ = result == ReaderResult::Success;
    return result;
}

ReaderResult PCSCAccess::EndTransaction(CardDisposition disposition) {
    RequireConnected("PCSCAccess::EndTransaction");
    if (transactionDepth_ == 0) return ReaderResult::NotTransacted;
    if (--transactionDepth_ > 0) return ReaderResult::Success;
    return std::exchange(holdsTransaction_, false) ? card_->EndTransaction(disposition) : ReaderResult::NotTransacted;
}

ReaderResult PCSCAccess::Transmit(ByteView apdu, Blob& answer) {
    if (!Known(protocol_)) {
        Fail("send error: unknown protocol", kSendCard);
    }
    answer.resize(kAnswerLimit);
    auto size = card_->Transmit(apdu, answer);
    if (size.result == kDriverRefusesLe && protocol_ == CardProtocol::T0 && !apdu.empty()) {
        size = card_->Transmit(apdu.first(apdu.size() - 1), answer);
    }
    answer.resize(size ? size.value : 0);
    return size.result;
}

CardHandle PCSCAccess::GetCardHandle() {
    // The reader's PIN pad talks to the card through it.
    if (card_) TakeTransaction();
    return card_.get();
}

StatusWord PCSCAccess::SendCard(const Blob& apdu, Blob& response) {
    const auto failures = failures_.lock();
    if (!failures) return Exchange(apdu, response);
    try {
        const StatusWord status = Exchange(apdu, response);
        if (sw::IsCardFailure(status)) failures->Note(SmartcardException("card failure", kSendCard, status));
        return status;
    } catch (const SmartcardException& error) {
        failures->Note(error);
        throw;
    }
}

StatusWord PCSCAccess::Exchange(const Blob& apdu, Blob& response) {
    RequireConnected(kSendCard);
    response.clear();

    Blob answer;
    TakeTransaction();
    ReaderResult result = Transmit(apdu, answer);
    if (result == ReaderResult::ResetCard || result == kDriverLostConnection || IsServiceGone(result)) {
        // Resetting the card in turn would log the other program out, and it us again.
        const ReaderResult failure = result;
        result = IsServiceGone(result) ? ReOpen() : Reconnect(CardDisposition::Leave);
        if (result != ReaderResult::Success) FailTransmission(result);
        // Nothing can be sent under no protocol; the failure that made us reconnect is what the caller hears of.
        if (!Known(protocol_)) FailTransmission(failure);
        TakeTransaction();
        result = Transmit(apdu, answer);
    }
    if (result != ReaderResult::Success) FailTransmission(result);
    if (answer.size() < sizeof(StatusWord)) FailTransmission(ReaderResult::CommunicationError);

    const size_t dataSize = answer.size() - sizeof(StatusWord);
    response = answer.slice(0, dataSize);
    return blob2short(answer.slice(dataSize));
}

}  // namespace tul
