#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// A card of which only the ISO 7816-4 commands are known. Its key operations throw.
class ISO7816OS : public SCardOS {
public:
    explicit ISO7816OS(std::unique_ptr<ISCardAccess> cardAccess) : SCardOS(std::move(cardAccess)) {}

    std::string GetName() override { return "ISO7816OS"; }
    TokenProfileType GetTokenProfileType() override { return TokenProfileType::SigG; }

    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& hash) override;
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;
};

}  // namespace tul
