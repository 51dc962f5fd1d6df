/*
 * Fetches a challenge from the card and sends it back encrypted at once, so that the second
 * command answers the bytes of the first.
 */
#include "lib/os/challenge_authentication.h"

#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/des.h"

namespace tul {

void AuthenticateWithChallenge(ISCardAccess& card, const Blob& key, uint8_t reference, std::string_view where) {
    if (!des::IsTripleDESKey(key)) throw SmartcardException("wrong TripleDES key", where);
    Require(card.SendAPDU(hex2blob(iso7816::kGetChallenge), {}, static_cast<uint8_t>(des::kBlockSize)),
            "Get Challenge failed", where);
    const Blob challenge = card.GetResponse();
    // EncryptEcb adds no padding, so a response of any other length ends here, before the second
    // command.
    if (challenge.size() != des::kBlockSize) throw SmartcardException("Get Challenge failed", where);
    Blob header = hex2blob("00820000");
    header[apdu::kP2] = reference;
    Require(card.SendAPDU(header, des::EncryptEcb(key, challenge)), "External authenticate failed", where);
}

}  // namespace tul
