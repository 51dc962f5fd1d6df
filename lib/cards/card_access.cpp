/*
 * Brings every form of a command, text or bytes, short or extended, to one whole APDU and sends
 * it. The convenience overloads convert and assemble, then call the virtual SendAPDU, which
 * SCardAccess implements over the transport's SendCard. There the status word decides whether a
 * further exchange follows, and the last answer stays in response_ until the next command.
 * TransactionGuard brackets such calls with a begin and an end.
 */
#include "lib/cards/card_access.h"

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

using iso7816::kGetResponse;

/// The command with another Le, or with its first. Its data stay as they are.
Blob WithLe(const Blob& command, uint8_t le) {
    constexpr size_t kExtendedLengthSize = 3;
    const ByteView body = ByteView(command).subspan(apdu::kHeaderSize);
    // Extended lengths start with a 00 and two more bytes. A lone 00 after the header, as in 00 B0
    // 00 00 00, is a short Le.
    const bool extended = body.size() >= kExtendedLengthSize && body.front() == 0x00;
    const size_t lengthSize = extended ? kExtendedLengthSize : 1;
    // An le of 0 means 256, which is 00 in the short form but 01 00 in the extended one. The
    // leading 00 of an extended command is not part of this field and stays in place.
    const Blob field = extended ? short2blob(le == 0 ? apdu::kMaxData + 1 : le) : Blob{le};

    // If the length matches all that follows it, there is no Le yet and one is appended: 00 A4 00
    // 00 02 3F 00 gains a byte. With one byte more after the data, that byte is Le and is
    // replaced. A body that is only a length field is itself Le.
    const bool endsInData = body.size() > lengthSize && body.size() - lengthSize == blob2long(body.first(lengthSize));
    const bool hasLe = !body.empty() && !endsInData;
    return command.slice(0, command.size() - (hasLe ? field.size() : 0)) + field;
}

Blob ExtendedCommand(const Blob& header, const Blob& data) {
    return header + Blob{0x00} + short2blob(static_cast<uint16_t>(data.size())) + data;
}

}  // namespace

StatusWord ISCardAccess::SendAPDU(const Blob& header, const Blob& data) {
    return SendAPDU(ShortCommand(header, data));
}

StatusWord ISCardAccess::SendAPDU(const Blob& header, const Blob& data, uint8_t le) {
    return SendAPDU(ShortCommand(header, data) + Blob{le});
}

StatusWord ISCardAccess::SendExtendedAPDU(const Blob& header, const Blob& data) {
    return SendAPDU(ExtendedCommand(header, data));
}

StatusWord ISCardAccess::SendExtendedAPDU(const Blob& header, const Blob& data, uint16_t le) {
    // The 00 that marks extended lengths appears once, before Lc or, without data, before Le.
    return SendAPDU((data.empty() ? header + Blob{0x00} : ExtendedCommand(header, data)) + short2blob(le));
}

StatusWord ISCardAccess::SendAPDU(std::string_view apdu) {
    return SendAPDU(hex2blob(apdu));
}

StatusWord ISCardAccess::SendAPDU(std::string_view header, std::string_view data) {
    return SendAPDU(hex2blob(header), hex2blob(data));
}

StatusWord ISCardAccess::SendAPDU(std::string_view header, std::string_view data, uint8_t le) {
    return SendAPDU(hex2blob(header), hex2blob(data), le);
}

StatusWord ISCardAccess::SendExtendedAPDU(std::string_view header, std::string_view data) {
    return SendExtendedAPDU(hex2blob(header), hex2blob(data));
}

StatusWord ISCardAccess::SendExtendedAPDU(std::string_view header, std::string_view data, uint16_t le) {
    return SendExtendedAPDU(hex2blob(header), hex2blob(data), le);
}

StatusWord SCardAccess::SendAPDU(const Blob& apdu) {
    StatusWord status = SendCard(apdu, response_);
    // WithLe cuts off the four header bytes, so anything shorter must not reach it. For 6C1A the
    // command goes out again with Le 1A.
    if (sw::IsWrongLe(status) && apdu.size() >= apdu::kHeaderSize) {
        status = SendCard(WithLe(apdu, sw::SW2(status)), response_);
    }
    // This looks at the status of the repeated command, so one call can take three exchanges. The
    // new answer replaces response_; if the status is 61xx again, the caller has to fetch the
    // rest, as CollectResponse does.
    if (sw::HasMoreData(status) && GetProtocol() == CardProtocol::T0) {
        status = SendCard(WithLe(hex2blob(kGetResponse), sw::SW2(status)), response_);
    }
    return status;
}

TransactionGuard::TransactionGuard(ISCardAccess& card) noexcept : card_(card) {
    try {
        card_.BeginTransaction();
    } catch (const std::exception&) {
        // Not connected.
    }
}

// Runs even if the begin failed, which keeps the pairs matched. An exception that left a
// destructor would end the program, so it is caught here.
TransactionGuard::~TransactionGuard() {
    try {
        card_.EndTransaction(CardDisposition::Leave);
    } catch (const std::exception&) {
        // Not connected.
    }
}

}  // namespace tul
