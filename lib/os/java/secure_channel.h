#pragma once

#include "lib/cards/card_access.h"
#include "lib/os/java/card_manager_keys.h"

namespace tul {

/// What protects the commands after the mutual authentication.
enum class SecurityLevel : uint8_t { None = 0, Mac = 1, MacAndEncryption = 3 };

/// The host's side of SCP01 and SCP02 (GlobalPlatform 2.1.1, appendices D and E). It finds the card's keys by trying
/// those of the settings against the card's cryptogram, which costs the card no attempt. It does not notice that the
/// card has closed the channel: callers open it anew for each group of commands, within one transaction.
class SecureChannel {
public:
    explicit SecureChannel(ISCardAccess& card) : card_(card) {}

    /// With whatever application is selected. A card that refuses the level None is asked again for Mac.
    void Open(int32_t cardType, uint8_t keyId, SecurityLevel level);

    /// Sends a short command, protected as the last successful Open settled; before that, as it is. A protected command
    /// loses its Le. Throws if the protection does not fit into a short command.
    StatusWord Send(const Blob& command);

private:
    struct Handshake;

    Handshake InitializeUpdate(uint8_t keyId);
    /// The session keys from the first static keys that give the card's cryptogram.
    static KeySet CreateSessionKey(const Handshake& handshake, const std::vector<KeySet>& candidates, bool scp02);
    StatusWord ExternalAuthenticate(const Handshake& handshake, SecurityLevel level, bool scp02);
    Blob CommandMac(const Blob& message) const;
    Blob Encipher(const Blob& data) const;

    ISCardAccess& card_;
    SecurityLevel level_ = SecurityLevel::None;
    bool scp02_ = false;
    KeySet session_;
    /// The MAC of the last command that the card accepted.
    Blob macChain_;
};

}  // namespace tul
