#pragma once

#include "lib/cards/card_access.h"

// Commands and answers that take more than one exchange.

namespace tul {

/// Sends the data in pieces, of which only the last has the header `last`, and stops at the first refusal.
StatusWord SendInPieces(ISCardAccess& card, const Blob& more, const Blob& last, const Blob& data, size_t pieceSize);

/// The same without the last piece, which is all that is left in `data` after a success.
StatusWord SendLeadingPieces(ISCardAccess& card, const Blob& header, Blob& data, size_t pieceSize);

/// The header with the class bit that announces a further piece.
Blob ChainedHeader(Blob header);

struct CollectedResponse {
    Blob data;
    StatusWord status;  ///< That of the last exchange.
};

/// The answer to the last SendAPDU, which returned `status`, and all that GET RESPONSE gives while the card says 61xx.
/// A card that succeeds without giving data, or goes on past 64 KiB or 512 rounds, is a SmartcardException.
///
/// Under T=0, a GET RESPONSE that gives nothing is repeated with `fallbackHeader`, if there is one.
CollectedResponse CollectResponse(ISCardAccess& card, StatusWord status, std::string_view where,
                                  std::string_view fallbackHeader = {});

}  // namespace tul
