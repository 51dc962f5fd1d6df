/*
 * Signs and deciphers by sending one command each through a shared helper, which turns a refused
 * status into an exception and hands back the card's answer. An encoder's block is first cut down
 * to its DigestInfo and then takes the same path as a DigestInfo passed in directly.
 */
#include "lib/os/tcos/tcos2.h"
#include "lib/cards/apdu_builder.h"

#include "lib/core/allocation.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"

namespace tul {
namespace {

// As Le, 00 asks for up to 256 bytes, so one value serves answers of differing length.
constexpr uint8_t kAnyLength = 0x00;

Blob Perform(ISCardAccess& card, std::string_view header, const Blob& data, std::string_view what,
             std::string_view where) {
    const StatusWord status = card.SendAPDU(hex2blob(header), data, kAnyLength);
    if (!sw::IsSuccess(status)) throw SmartcardException(what, where, status);
    return card.GetResponse();
}

}  // namespace

Blob TCOS2::ComputeDigitalSignature(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    return ComputeDigitalSignature(TakeDigestInfo(block, "TCOS2::ComputeDigitalSignature"));
}

Blob TCOS2::ComputeDigitalSignature(const Blob& digestInfo) {
    return Perform(GetCardAccess(), iso7816::kComputeSignature, digestInfo, "Sign error",
                   "TCOS2::ComputeDigitalSignature");
}

Blob TCOS2::Decipher(const Blob& cryptogram) {
    return Perform(GetCardAccess(), kDecipher, cryptogram, "decipher error", "TCOS2::Decipher");
}

Blob TCOS2::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("Not implemented", "TCOS2::AgreeKey");
}

std::unique_ptr<ISCardOS> CreateTCOS2(std::unique_ptr<ISCardAccess> access) {
    return tulnew<TCOS2>(std::move(access));
}

}  // namespace tul
