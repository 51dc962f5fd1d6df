#pragma once

#include <memory>
#include <optional>

#include "lib/core/blob.h"
#include "platform/libraries.h"

namespace PKCS11 {

/// The library that the setting PinInputPlugin names by its absolute path, which supplies a PIN in place of the dialog.
/// One that is missing or unfit is no error: it just gives no PIN.
class PinInputPluginDLLWrapper {
public:
    /// The plug-in's export GetPinKLV. A result above 0 means that `pin` holds `*pinLength` bytes.
    using EntryPoint = int32_t(uint8_t* pin, int32_t* pinLength, int32_t bufferSize, int32_t mode, const uint8_t* data,
                               int32_t dataLength);

    PinInputPluginDLLWrapper();
    ~PinInputPluginDLLWrapper();

    bool notAvailable() const { return !getPinKLV_; }

    /// Asks for the PIN of the card with this serial number. It has 1 to 8 bytes.
    std::optional<tul::Blob> GetPinKLV(const tul::Blob& serialNumber) const;

    /// What the plug-in answered: its result, and the PIN as long as it said (up to its buffer) if that was above 0.
    struct Answer {
        int32_t result = 0;
        int32_t length = 0;
        tul::Blob pin;
    };
    /// Null if there is no plug-in.
    std::optional<Answer> Ask(const tul::Blob& serialNumber) const;

    /// Unloads the library.
    void Release();

private:
    std::unique_ptr<platform::Library> module_;
    EntryPoint* getPinKLV_ = nullptr;
};

}  // namespace PKCS11
