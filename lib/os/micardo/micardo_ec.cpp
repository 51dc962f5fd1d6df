#include "lib/os/micardo/micardo_ec.h"
#include "lib/cards/apdu_builder.h"

#include "lib/core/allocation.h"
#include "lib/core/exceptions.h"
#include "lib/os/micardo/micardo_files.h"

namespace tul {
MicardoEC::MicardoEC(std::unique_ptr<ISCardAccess> cardAccess, std::string_view name, std::string_view className)
    : SCardOS(std::move(cardAccess)), name_(name), className_(className) {}

std::string MicardoEC::Where(std::string_view operation) const {
    return std::string(className_) + "::" + std::string(operation);
}

Blob MicardoEC::ComputeDigitalSignature(IEMSAAlg& /*encoder*/) {
    throw SmartcardException("function not supported.", Where("ComputeDigitalSignature(IEMSAAlg*)"));
}

Blob MicardoEC::ComputeDigitalSignature(const Blob& data) {
    return PerformMicardoOperation(GetCardAccess(), iso7816::kComputeSignature, data, "Sign error",
                                   Where("ComputeDigitalSignature"));
}

Blob MicardoEC::Decipher(const Blob& /*cryptogram*/) {
    throw SmartcardException("function not supported.", Where("Decipher"));
}

Blob MicardoEC::AgreeKey(const Blob& input) {
    return PerformMicardoOperation(GetCardAccess(), iso7816::kDecipher, input, "key agreement error",
                                   Where("AgreeKey"));
}

Blob MicardoEC::ReadBinary(const Blob& path) {
    return ReadMicardoFile(*this, path);
}

Micardo23E::Micardo23E(std::unique_ptr<ISCardAccess> cardAccess)
    : MicardoEC(std::move(cardAccess), "Micardo 23E", "Micardo23E") {}

Micardo20E::Micardo20E(std::unique_ptr<ISCardAccess> cardAccess)
    : MicardoEC(std::move(cardAccess), "Micardo 20E", "Micardo20E") {}

std::unique_ptr<ISCardOS> CreateMicardo23E(std::unique_ptr<ISCardAccess> access) {
    return tulnew<Micardo23E>(std::move(access));
}

std::unique_ptr<ISCardOS> CreateMicardo20E(std::unique_ptr<ISCardAccess> access) {
    return tulnew<Micardo20E>(std::move(access));
}

}  // namespace tul
