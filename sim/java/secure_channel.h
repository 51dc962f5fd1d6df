#pragma once

#include <array>

#include "sim/java/profile.h"

namespace sim::java {

/// The card's end of GlobalPlatform 2.1.1 SCP01 (i = 05) and SCP02 (i = 15), at security levels 0, 1 and 3.
class SecureChannel {
public:
    enum KeyKind { kEnc, kMac, kDek };

    explicit SecureChannel(const Profile& profile);

    void SetStaticKey(KeyKind kind, Bytes key) { staticKeys_[kind] = std::move(key); }

    Answer InitializeUpdate(const Command& command);
    Answer ExternalAuthenticate(const Command& command);
    /// The plain command inside a secured one. Without a channel that asks for MACs it refuses with 6985; a bad MAC
    /// gets 6982 and closes the channel.
    Command Unwrap(const Command& secured);
    /// Chains the next MAC to that of the last `Unwrap`. A refused command leaves the chain where it was.
    void Accept() { chain_ = lastMac_; }
    void Close() { state_ = State::Closed; }

    bool IsOpen() const { return state_ == State::Open; }
    bool AsksForMac() const;

    void Persist(Archive& archive) { archive(staticKeys_[kEnc], staticKeys_[kMac], staticKeys_[kDek], sequence_); }

private:
    enum class State { Closed, Challenged, Open };

    Bytes DiversificationData() const;
    Bytes SessionKey(KeyKind kind) const;
    Bytes Mac(const Command& secured, const Bytes& plainData, const Bytes& iv) const;
    std::optional<Bytes> Decipher(const Bytes& data) const;

    const Profile& profile_;
    std::array<Bytes, 3> staticKeys_;
    uint16_t sequence_ = 0;

    State state_ = State::Closed;
    uint8_t level_ = 0;
    Bytes hostChallenge_, cardChallenge_;
    Bytes encKey_, macKey_;
    Bytes chain_, lastMac_;
};

}  // namespace sim::java
