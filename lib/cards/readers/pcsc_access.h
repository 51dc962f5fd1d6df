#pragma once

#include <memory>

#include "lib/cards/card_access.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/readers/pcsc_system.h"

namespace tul {

/// The connection to the card in a PC/SC reader. It outlasts a reset by another program and a restart of the reader
/// service, but it never passes on to another card: once its own is removed, every command fails with the code of
/// ReaderResult::RemovedCard.
class PCSCAccess : public SCardAccess {
public:
    /// Keeps the slot and its subsystem alive. It does not connect.
    explicit PCSCAccess(PCSCSlot& slot) : subsystem_(&slot.GetSystem()), slot_(&slot) {}
    /// Also notes in `failures`, while it lives, each device failure that its commands meet.
    PCSCAccess(PCSCSlot& slot, std::weak_ptr<DeviceFailureLog> failures) : PCSCAccess(slot) {
        failures_ = std::move(failures);
    }

    CardProtocol GetProtocol() const override { return protocol_; }
    void SetProtocol(CardProtocol protocol) override { protocol_ = protocol; }

    void Open() override;
    void Close() override;
    void ResetCard() override;
    ReaderResult BeginTransaction() override;
    ReaderResult EndTransaction(CardDisposition disposition) override;
    /// An answer holds at most 65536 bytes of data, as much as an extended command asks for.
    StatusWord SendCard(const Blob& apdu, Blob& response) override;

    ISlot& GetSlot() const override { return *slot_; }
    CardHandle GetCardHandle() override;

private:
    void RequireConnected(const char* where) const;
    void Connect(const char* where);
    ReaderResult Reconnect(CardDisposition disposition);
    ReaderResult ReOpen();
    /// The command goes on without a transaction that was refused: what refuses one (a card gone or reset without
    /// end, a service gone) fails the transmit too, and the caller hears that.
    ReaderResult TakeTransaction();
    ReaderResult Transmit(ByteView apdu, Blob& answer);
    StatusWord Exchange(const Blob& apdu, Blob& response);

    const Ref<PCSCSystem> subsystem_;
    const Ref<PCSCSlot> slot_;
    std::unique_ptr<platform::CardConnection> card_;
    CardProtocol protocol_ = CardProtocol::Undefined;
    /// Tells our card from one that has taken its place.
    platform::ReaderStatus identity_;

    /// The service sees only the outermost transaction, so it can be taken again after a recovery. It is taken when the
    /// first command, reset or PIN-pad dialogue in it reaches the card.
    size_t transactionDepth_ = 0;
    bool holdsTransaction_ = false;

    std::weak_ptr<DeviceFailureLog> failures_;
};

}  // namespace tul
