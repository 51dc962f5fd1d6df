#include "manager/families/plusid/plusid_bio_pin_generator.h"

#include "lib/core/exceptions.h"

namespace tul {

bool PlusIDBioPinGenerator::GeneratePin() {
    retryCounter_ = kRetriesUnknown;
    pin_.clear();
    if (!device_) return false;
    try {
        pin_ = device_->GetBIOPIN();
        return true;
    } catch (const InvalidPinException& error) {
        // A low nibble of F tells nothing of the tries.
        if ((error.code() & 0x0F) != 0x0F) retryCounter_ = static_cast<int32_t>(error.code() & 0x0F);
        return false;
    } catch (const SmartcardException&) {
        // No PIN: the prompt ends unconfirmed, and the login fails as a failed match does.
        return false;
    }
}

}  // namespace tul
