#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// The Micardo EC signature cards: they sign data prepared for them and agree keys with the key of the current
/// security environment, decipher nothing, and read a file by the size that its control information gives. Their two
/// versions differ only in their names.
class MicardoEC : public SCardOS {
public:
    std::string GetName() override { return std::string(name_); }
    TokenProfileType GetTokenProfileType() override { return TokenProfileType::MicardoEC; }

    /// Refused: the caller prepares the data.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    /// PSO COMPUTE DIGITAL SIGNATURE of the data as they are.
    Blob ComputeDigitalSignature(const Blob& data) override;
    Blob Decipher(const Blob& cryptogram) override;
    /// PSO of the other party's public value as the caller prepares it; the shared value as the card gives it.
    Blob AgreeKey(const Blob& input) override;

    using SCardOS::ReadBinary;
    Blob ReadBinary(const Blob& path) override;

protected:
    /// `className` names the throws.
    MicardoEC(std::unique_ptr<ISCardAccess> cardAccess, std::string_view name, std::string_view className);

private:
    std::string Where(std::string_view operation) const;

    const std::string_view name_;
    const std::string_view className_;
};

/// Micardo EC 2.3.
class Micardo23E final : public MicardoEC {
public:
    explicit Micardo23E(std::unique_ptr<ISCardAccess> cardAccess);
};

/// Micardo EC 2.0, the only one with a token of its own.
class Micardo20E final : public MicardoEC {
public:
    explicit Micardo20E(std::unique_ptr<ISCardAccess> cardAccess);
};

std::unique_ptr<ISCardOS> CreateMicardo23E(std::unique_ptr<ISCardAccess> access);
std::unique_ptr<ISCardOS> CreateMicardo20E(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
