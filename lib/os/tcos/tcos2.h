#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// The TCOS 2 cards, the NetKey cards among them. Files, records and selections are those of ISO 7816-4; it signs a
/// DigestInfo and deciphers with the key of the current security environment, and agrees no keys.
class TCOS2 : public SCardOS {
public:
    /// DECIPHER with the key of the current security environment, for any length of answer.
    static constexpr std::string_view kDecipher = "002a8084";

    explicit TCOS2(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

    std::string GetName() override { return "TCOS"; }
    TokenProfileType GetTokenProfileType() override { return TokenProfileType::NetKey; }

    /// Of a PKCS #1 v1.5 block, the DigestInfo after the separator: the card pads.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& digestInfo) override;
    /// The data goes as it is, without a padding indicator.
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;
};

std::unique_ptr<ISCardOS> CreateTCOS2(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
