/*
 * Shows the machine's TPM as a slot whose description, flags and versions are set once at
 * construction. loadToken asks the library slot for a token and hands it to a TSSUserToken if the
 * TPM has a current user. A failure there clears the present flag, which isTokenPresent reports
 * and nothing here sets again.
 */
#include "pkcs11/families/tpm/tpm_slot.h"

#include "lib/tpm/tss_system.h"
#include "lib/tpm/tss_token.h"
#include "pkcs11/families/tpm/tpm_token.h"

namespace PKCS11 {
namespace {

constexpr CK_VERSION kHardwareVersion{1, 1};
constexpr CK_VERSION kFirmwareVersion{1, 0};

}  // namespace

TSSp11Slot::TSSp11Slot(SlotOwner& owner, tul::Ref<tul::ISlot> librarySlot)
    : Slot(owner), librarySlot_(std::move(librarySlot)) {
    CopyBlankPadded(slotInfo_.slotDescription, tul::AsBytes(librarySlot_->GetReaderName()));
    CopyBlankPadded(slotInfo_.manufacturerID, tul::AsBytes("quorrelvantix"));
    slotInfo_.flags = CKF_TOKEN_PRESENT | CKF_REMOVABLE_DEVICE | CKF_HW_SLOT;
    slotInfo_.hardwareVersion = kHardwareVersion;
    slotInfo_.firmwareVersion = kFirmwareVersion;
}

void TSSp11Slot::initToken(const Blob& /*pin*/, const std::string& /*label*/) {
    NotSupported();
}

std::unique_ptr<Token> TSSp11Slot::loadToken() {
    try {
        std::unique_ptr<tul::IToken> token = librarySlot_->CreateToken();
        auto* tpm = dynamic_cast<tul::TSSToken*>(token.get());
        if (!tpm || !tpm->GetCurrentUser()) return nullptr;
        // Ownership moves only after the type and the user are checked; on the early return above,
        // the first pointer still frees the token.
        std::unique_ptr<tul::TSSToken> owned(static_cast<tul::TSSToken*>(token.release()));
        return std::make_unique<TSSUserToken>(std::move(owned));
    } catch (const PKCS11Exception&) {
        // An error that already has a PKCS#11 code keeps it, and the slot still counts as
        // occupied.
        throw;
    } catch (...) {
        slotInfo_.flags &= ~CKF_TOKEN_PRESENT;
        throw PKCS11Exception(CKR_TOKEN_NOT_PRESENT);
    }
}

std::unique_ptr<Slot> MakeTpmSlot(SlotOwner& owner) {
    tul::Ref<tul::ISlot> slot = tul::OpenTSSSlot();
    return slot ? std::make_unique<TSSp11Slot>(owner, std::move(slot)) : nullptr;
}

}  // namespace PKCS11
