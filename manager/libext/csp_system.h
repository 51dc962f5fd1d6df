#pragma once

#include "lib/cards/readers/pcsc_system.h"
#include "platform/crypto_api.h"

namespace tul {

/// The readers as CryptoAPI providers see them, with the calls that reach a provider.
class CSPSystem : public PCSCSystem {
public:
    /// The name of the slot that stands for the TPM.
    static constexpr char kTpmReader[] = "qvTSS";

    /// Throws if the reader service is not running, or if the system lacks CryptoAPI or one of the calls.
    /// `isTspAvailable` tells whether the machine has a TPM service provider.
    explicit CSPSystem(bool (*isTspAvailable)() = nullptr);

    /// The readers, and then kTpmReader if there is a TPM service provider.
    void Refresh() override;
    std::string GetName() const override { return "CSP"; }

    /// None of them is null.
    const platform::capi::Calls& GetCalls() const { return calls_; }

private:
    Ref<PCSCSlot> CreateSlot(const std::string& readerName) override;

    const platform::capi::Calls calls_;
    bool (*const isTspAvailable_)();
};

/// A reader that knows which provider serves its card. The TPM's slot always has a token, and no ATR.
class CSPSlot : public PCSCSlot {
public:
    CSPSlot(CSPSystem& subsystem, std::string readerName, bool holdsSubsystem);

    Ref<ISlot> Clone() const override;
    bool IsTokenPresent() override;
    Blob GetATR() override;
    /// A CSPToken while a card is present; null if the provider refuses the card.
    std::unique_ptr<IToken> CreateToken() override;

    CSPSystem& GetCSPSystem() const { return system_; }
    /// Never empty: a card for which no provider is registered gets ours.
    std::string GetCSPName();

private:
    bool IsTpm() const { return GetReaderName() == CSPSystem::kTpmReader; }

    CSPSystem& system_;
};

}  // namespace tul
