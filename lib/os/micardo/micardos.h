#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// The Micardo P2.1 RSA card: it signs a DigestInfo with INTERNAL AUTHENTICATE, deciphers with PSO, reads a file by
/// the size that its control information gives, and agrees no keys.
class MicardOS : public SCardOS {
public:
    explicit MicardOS(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

    std::string GetName() override { return "MicardOS P2.1"; }
    TokenProfileType GetTokenProfileType() override { return TokenProfileType::PKCS15; }

    /// Of a PKCS #1 v1.5 block, the DigestInfo after the separator: the card pads. A block without one, the empty
    /// block among them, is refused before any command.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& data) override;
    /// The cryptogram goes after a padding indicator 00.
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;

    using SCardOS::ReadBinary;
    Blob ReadBinary(const Blob& path) override;
};

std::unique_ptr<ISCardOS> CreateMicardOS(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
