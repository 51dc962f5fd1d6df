#pragma once

#include <string>

#include "lib/cards/os/card_os.h"

namespace tul {
class SCardToken;
}

namespace PKCS11 {

class Token;

/// What a card is to be personalised with.
struct ProfileRequest {
    enum class Caller { InitToken, CreateProfile };

    /// Some card systems check or choose differently for the two.
    Caller caller;
    tul::TokenProfileType kind;
    tul::Blob serialNumber;  ///< Empty: the card's own.
    tul::Blob cardPin;
    tul::Blob soPin;
    tul::Blob userPin;
    std::string label;
    uint16_t userPinRetries;
};

/// How the module personalises and erases the cards of one class of card OS. A null operation is not supported.
/// A PKCS11Exception reaches the application, and any other failure is CKR_FUNCTION_FAILED.
struct Installer {
    bool (*accepts)(const tul::ISCardOS& os);
    void (*install)(tul::ISCardOS& os, const ProfileRequest& request);
    /// Whether the card holds a profile for Erase_Profile to erase.
    bool (*holdsProfile)(tul::ISCardOS& os);
};

/// The first row that accepts the card OS, or null.
const Installer* FindInstaller(const tul::ISCardOS& os);

/// C_InitToken on a card that has a token: afterwards it has no objects, and the default user PIN.
void ResetToken(Token& token, tul::SCardToken& card, const ProfileRequest& request);

// For the rows.

template <class OS>
bool IsCardOS(const tul::ISCardOS& os) {
    return dynamic_cast<const OS*>(&os) != nullptr;
}

/// Not empty: on a CardOS chip, out of MANUFACTURING, whatever it holds.
bool HoldsAnyProfile(tul::ISCardOS& os);

/// Logs the SO in, gives the user this PIN, and logs the user in.
void ResetUserPin(Token& token, const tul::Blob& soPin, const tul::Blob& userPin);

}  // namespace PKCS11
