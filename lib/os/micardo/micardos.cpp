/*
 * Turns each key operation of the card into one command sent through PerformMicardoOperation, and
 * each file read into a call of ReadMicardoFile. Signing from an encoder cuts the encoded block
 * down to its DigestInfo and then joins the path of signing from bytes. Key agreement throws
 * without sending anything.
 */
#include "lib/os/micardo/micardos.h"
#include "lib/cards/apdu_builder.h"

#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"
#include "lib/os/micardo/micardo_files.h"

namespace tul {
namespace {

using iso7816::kInternalAuthenticate;
constexpr uint8_t kPaddingIndicator = 0x00;

}  // namespace

Blob MicardOS::ComputeDigitalSignature(IEMSAAlg& encoder) {
    Blob block;
    encoder.Read(block, 0);
    return ComputeDigitalSignature(TakeDigestInfo(block, "MicardOS::ComputeDigitalSignature"));
}

Blob MicardOS::ComputeDigitalSignature(const Blob& data) {
    return PerformMicardoOperation(GetCardAccess(), kInternalAuthenticate, data, "Sign error",
                                   "MicardOS::ComputeDigitalSignature");
}

Blob MicardOS::Decipher(const Blob& cryptogram) {
    // The indicator makes the command data one byte longer than the cryptogram: 256 bytes from a
    // 2048-bit key are sent as 257.
    return PerformMicardoOperation(GetCardAccess(), iso7816::kDecipher, Blob{kPaddingIndicator} + cryptogram,
                                   "Decipher error", "MicardOS::Decipher");
}

Blob MicardOS::AgreeKey(const Blob& /*input*/) {
    throw SmartcardException("function not supported by token", "MicardOS::AgreeKey");
}

Blob MicardOS::ReadBinary(const Blob& path) {
    return ReadMicardoFile(*this, path);
}

std::unique_ptr<ISCardOS> CreateMicardOS(std::unique_ptr<ISCardAccess> access) {
    return tulnew<MicardOS>(std::move(access));
}

}  // namespace tul
