/*
 * Splits data that are too long for one command and joins answers that come in parts. SendInPieces
 * leaves all but the last piece to SendLeadingPieces, then sends the remainder under its own
 * header. CollectResponse starts from the answer that the card access kept from the last SendAPDU,
 * so no other command may come between the two.
 */
#include "lib/cards/chaining.h"

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

using iso7816::kGetResponse;
constexpr uint8_t kChainingBit = 0x10;
constexpr size_t kMaxResponseSize = 64 * 1024;
constexpr size_t kMaxRounds = 512;

}  // namespace

StatusWord SendInPieces(ISCardAccess& card, const Blob& more, const Blob& last, const Blob& data, size_t pieceSize) {
    Blob rest = data;
    // This shortens rest to the last piece. With 600 bytes and pieces of 255, two go out under
    // `more` and 90 bytes are left; with 510, one goes out and a full 255 are left.
    const StatusWord status = SendLeadingPieces(card, more, rest, pieceSize);
    return sw::IsSuccess(status) ? card.SendAPDU(last, rest) : status;
}

StatusWord SendLeadingPieces(ISCardAccess& card, const Blob& header, Blob& data, size_t pieceSize) {
    // The piece size must be above 0, or the data would never get shorter. After a refusal the
    // data still begin with the refused piece.
    for (; data.size() > pieceSize; data = data.slice(pieceSize)) {
        const StatusWord status = card.SendAPDU(header, data.slice(0, pieceSize));
        if (!sw::IsSuccess(status)) return status;
    }
    return sw::Ok;
}

Blob ChainedHeader(Blob header) {
    header[apdu::kCla] |= kChainingBit;
    return header;
}

CollectedResponse CollectResponse(ISCardAccess& card, StatusWord status, std::string_view where,
                                  std::string_view fallbackHeader) {
    Blob data = card.GetResponse();
    for (size_t round = 1; sw::HasMoreData(status); ++round) {
        const Blob le{sw::SW2(status)};
        Blob piece;
        // SendCard rather than SendAPDU: under T=0 the latter would follow a 61xx itself and keep
        // only the later piece.
        status = card.SendCard(hex2blob(kGetResponse) + le, piece);
        if (piece.empty() && !fallbackHeader.empty() && card.GetProtocol() == CardProtocol::T0) {
            status = card.SendCard(hex2blob(fallbackHeader) + le, piece);
        }
        data += piece;

        // An empty piece with an error status is no stall: the loop ends and the caller gets that
        // status with the data collected so far.
        const bool stalled = piece.empty() && sw::IsSuccessOrMoreData(status);
        // Without these limits a card that kept saying 61xx would hold the loop forever. Round 513
        // throws even if it brought the last piece.
        if (stalled || round > kMaxRounds || data.size() > kMaxResponseSize) {
            throw SmartcardException("wrong response length", where, status);
        }
    }
    return {std::move(data), status};
}

}  // namespace tul
