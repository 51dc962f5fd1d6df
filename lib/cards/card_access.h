#pragma once

#include <string_view>

#include "lib/cards/status_words.h"
#include "lib/core/blob.h"
#include "platform/readers.h"

namespace tul {

class ISlot;

using platform::CardDisposition;
using platform::CardProtocol;
using platform::ReaderResult;

/// The connection that a reader's PIN pad is driven over; null when there is none.
using CardHandle = platform::CardConnection*;

/// The APDU channel to the card in one reader. Status words are returned, never thrown; a failure of the transport is a
/// SmartcardException. It has no lock: callers hold their token's or card OS's, and then a TransactionGuard.
class ISCardAccess {
public:
    virtual ~ISCardAccess() = default;

    virtual CardProtocol GetProtocol() const = 0;
    virtual void SetProtocol(CardProtocol protocol) = 0;

    /// Connects, unless it is connected.
    virtual void Open() = 0;
    virtual void Close() = 0;
    /// A warm reset, after which no PIN is verified and no file selected. An open transaction stays open.
    virtual void ResetCard() = 0;

    /// Transactions nest. Pair every begin with an end, whatever its result; the disposition of the outermost counts.
    /// Other programs may use the card until the first command of a transaction reaches it.
    virtual ReaderResult BeginTransaction() = 0;
    virtual ReaderResult EndTransaction(CardDisposition disposition) = 0;

    /// One bare exchange. `response` becomes the answer without its status word.
    virtual StatusWord SendCard(const Blob& apdu, Blob& response) = 0;

    /// Sends a whole command. After 6Cxx it is sent once more with that Le; under T=0 one GET RESPONSE follows 61xx.
    virtual StatusWord SendAPDU(const Blob& apdu) = 0;
    /// The data of the last answer to a SendAPDU or SendExtendedAPDU.
    virtual Blob GetResponse() const = 0;

    virtual ISlot& GetSlot() const = 0;
    /// Inside a transaction, what goes through it is part of the transaction.
    virtual CardHandle GetCardHandle() { return nullptr; }

    // The header is CLA INS P1 P2. Lc is left out for empty data and is otherwise the low byte of their length.
    StatusWord SendAPDU(const Blob& header, const Blob& data);
    StatusWord SendAPDU(const Blob& header, const Blob& data, uint8_t le);

    // With lengths of two bytes. Without Le, empty data still get an Lc.
    StatusWord SendExtendedAPDU(const Blob& header, const Blob& data);
    StatusWord SendExtendedAPDU(const Blob& header, const Blob& data, uint16_t le);

    // The same from hexadecimal text.
    StatusWord SendAPDU(std::string_view apdu);
    StatusWord SendAPDU(std::string_view header, std::string_view data);
    StatusWord SendAPDU(std::string_view header, std::string_view data, uint8_t le);
    StatusWord SendExtendedAPDU(std::string_view header, std::string_view data);
    StatusWord SendExtendedAPDU(std::string_view header, std::string_view data, uint16_t le);
};

/// The part of a card access that is the same for every transport.
class SCardAccess : public ISCardAccess {
public:
    using ISCardAccess::SendAPDU;
    StatusWord SendAPDU(const Blob& apdu) override;
    Blob GetResponse() const override { return response_; }

private:
    Blob response_;
};

/// Keeps other programs away from the card until the end of the scope. It never throws: without a connection, the
/// first command reports the error.
class TransactionGuard {
public:
    explicit TransactionGuard(ISCardAccess& card) noexcept;
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

private:
    ISCardAccess& card_;
};

}  // namespace tul
