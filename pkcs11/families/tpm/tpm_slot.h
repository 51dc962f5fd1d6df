#pragma once

#include "lib/cards/readers/slot.h"
#include "pkcs11/objects/slot.h"

namespace PKCS11 {

/// The TPM of the machine, after the readers. Its token is the TPM user of the account that runs the module.
class TSSp11Slot : public Slot {
public:
    TSSp11Slot(SlotOwner& owner, tul::Ref<tul::ISlot> librarySlot);

    bool isTokenPresent() override { return slotInfo_.flags & CKF_TOKEN_PRESENT; }
    void initToken(const Blob& pin, const std::string& label) override;
    void stopEventMonitor() override {}

protected:
    /// Null when the account has no TPM user. A TPM that cannot be used is CKR_TOKEN_NOT_PRESENT from then on.
    std::unique_ptr<Token> loadToken() override;

private:
    tul::Ref<tul::ISlot> librarySlot_;
};

/// The slot of the TPM that the settings name; null when they name no usable provider.
std::unique_ptr<Slot> MakeTpmSlot(SlotOwner& owner);

}  // namespace PKCS11
