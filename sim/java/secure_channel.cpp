/*
 * Opens the channel in two commands and then checks each secured command against a running MAC.
 * `InitializeUpdate` derives the session keys and leaves the state at Challenged, which
 * `ExternalAuthenticate` uses up whether or not it succeeds. Its MAC starts the chain in `chain_`.
 * After that, each `Unwrap` needs a matching `Accept` for the chain to move on.
 */
#include "sim/java/secure_channel.h"

#include "sim/core/cipher.h"

namespace sim::java {
namespace {

enum Level : uint8_t { kPlain = 0x00, kMacOnly = 0x01, kMacAndEncryption = 0x03 };

constexpr uint8_t kKeyVersion = 0x01;
constexpr size_t kMacSize = kDesBlockSize;

Bytes Encrypt(ByteView key, ByteView blocks) {
    return Ecb(Cipher::Des, Direction::Encrypt, key, blocks);
}

/// The VISA2 scheme: bytes 0, 1 and 4 to 7 of the diversification data, and the number of the key.
Bytes Diversify(const Bytes& master, ByteView data, uint8_t keyNumber) {
    // Six card bytes and two fixed bytes fill one DES block, so the two blocks give a 16-byte key.
    // Its halves differ through F0 and 0F. `data` must have at least eight bytes.
    const Bytes card = Join({data.first(2), data.subspan(4, 4)});
    return Encrypt(master, Join({card, Bytes{0xF0, keyNumber}, card, Bytes{0x0F, keyNumber}}));
}

}  // namespace

SecureChannel::SecureChannel(const Profile& profile) : profile_(profile) {
    for (const KeyKind kind : {kEnc, kMac, kDek}) {
        // Key numbers start at 1, so `kEnc` (0) is diversified with 1 and `kDek` (2) with 3.
        const auto keyNumber = static_cast<uint8_t>(kind + 1);
        if (profile.transportKey) {
            // With a transport key, the manager key of the profile opens nothing: the keys are
            // random until `SetStaticKey` replaces them.
            staticKeys_[kind] = RandomBytes(profile.managerKey.size());
        } else if (profile.diversification) {
            staticKeys_[kind] = Diversify(profile.managerKey, DiversificationData(), keyNumber);
        } else {
            staticKeys_[kind] = profile.managerKey;
        }
    }
}

Bytes SecureChannel::DiversificationData() const {
    return Join({profile_.diversification.value_or(Bytes(2)), Hex("7042"), profile_.chipSerial, Hex("0815")});
}

// SCP02 derives from the sequence counter alone: counter 5 gives 01 82 00 05 and twelve zero bytes
// for the encryption key. SCP01 mixes halves of both challenges instead, so these must be set
// before the call.
Bytes SecureChannel::SessionKey(KeyKind kind) const {
    if (profile_.scp == Scp::Scp02) {
        const Bytes data = Join({Hex(kind == kEnc ? "0182" : "0101"), BigEndian16(sequence_), Bytes(12)});
        return Cbc(Cipher::Des, Direction::Encrypt, staticKeys_[kind], data);
    }
    const ByteView card = cardChallenge_;
    const ByteView host = hostChallenge_;
    return Encrypt(staticKeys_[kind], Join({card.last(4), host.first(4), card.first(4), host.last(4)}));
}

Answer SecureChannel::InitializeUpdate(const Command& command) {
    // A new handshake ends an open channel even if the checks below refuse it.
    Close();
    Require(command.p1 == 0 || command.p1 == kKeyVersion, sw::ReferenceNotFound);
    Require(command.p2 == 0, sw::WrongParameters);
    Require(command.data.size() == kDesBlockSize, sw::WrongLength);

    hostChallenge_ = command.data;
    cardChallenge_ = profile_.scp == Scp::Scp02 ? Join({BigEndian16(sequence_), RandomBytes(6)}) : RandomBytes(8);
    encKey_ = SessionKey(kEnc);
    macKey_ = SessionKey(kMac);
    state_ = State::Challenged;
    // The card's cryptogram covers the host challenge first, while the host's in
    // `ExternalAuthenticate` covers the card challenge first. One can therefore not be sent back
    // as the other.
    return Join({DiversificationData(), Bytes{kKeyVersion, static_cast<uint8_t>(profile_.scp)}, cardChallenge_,
                 FullMac(encKey_, Join({hostChallenge_, cardChallenge_}))});
}

Answer SecureChannel::ExternalAuthenticate(const Command& command) {
    // Each challenge allows one attempt, as the state is Closed before anything is checked.
    Require(std::exchange(state_, State::Closed) == State::Challenged, sw::ConditionsNotMet);
    const uint8_t level = command.p1;
    Require((level == kPlain || level == kMacOnly || level == kMacAndEncryption) && command.p2 == 0,
            sw::WrongParameters);
    Cursor in(command.data);
    const Bytes cryptogram = in.Take(kDesBlockSize);
    const Bytes mac = in.Take(kMacSize);
    in.ExpectEnd();

    Require(mac == Mac(command, cryptogram, {}), sw::NotAuthorised);
    Require(cryptogram == FullMac(encKey_, Join({cardChallenge_, hostChallenge_})), sw::VerificationFailed);
    Require(level >= profile_.lowestLevel, sw::ConditionsNotMet);
    // Counts only successful authentications. The session keys were derived from the old value in
    // `InitializeUpdate`, so the channel now opening is not affected.
    ++sequence_;
    level_ = level;
    chain_ = mac;
    state_ = State::Open;
    return {};
}

bool SecureChannel::AsksForMac() const {
    return IsOpen() && level_ != kPlain;
}

// The length byte counts the plain data and the MAC, not what was transmitted. Five bytes
// enciphered under SCP02 travel as 8 + 8, but are MACed with the length 0D.
Bytes SecureChannel::Mac(const Command& secured, const Bytes& plainData, const Bytes& iv) const {
    const Bytes input = Join({secured.Header(), Bytes{static_cast<uint8_t>(plainData.size() + kMacSize)}, plainData});
    return profile_.scp == Scp::Scp02 ? RetailMac(macKey_, input, iv) : FullMac(macKey_, input, iv);
}

/// Nothing if the padding is wrong.
std::optional<Bytes> SecureChannel::Decipher(const Bytes& data) const {
    if (data.empty() || data.size() % kDesBlockSize != 0) return std::nullopt;
    const Bytes padded = Cbc(Cipher::Des, Direction::Decrypt, encKey_, data);
    Bytes plain = padded;
    if (profile_.scp == Scp::Scp02) {
        while (plain.size() > 1 && plain.back() == 0) plain.pop_back();
        // Drops the marker byte unseen. Padding the rest again and comparing it with the
        // deciphered blocks shows whether the marker and the zeros were right.
        plain.pop_back();
        return Pad(plain) == padded ? std::optional(plain) : std::nullopt;
    }
    // SCP01 enciphers a length byte with the data, and pads only what does not fill its last block.
    plain.resize(1 + size_t{padded.front()});
    // A length byte that is too large makes `plain` longer than `padded`, so the comparison fails.
    // A length of 7 fills the block with its own byte and needs no padding.
    if ((plain.size() % kDesBlockSize == 0 ? plain : Pad(plain)) != padded) return std::nullopt;
    return Bytes(plain.begin() + 1, plain.end());
}

Command SecureChannel::Unwrap(const Command& secured) {
    Require(AsksForMac(), sw::ConditionsNotMet);
    // Closed until the MAC has been verified, so every refusal below ends the channel.
    Close();
    Require(secured.data.size() >= kMacSize, sw::NotAuthorised);
    Cursor in(secured.data);
    const Bytes body = in.Take(in.Left() - kMacSize);
    const std::optional<Bytes> data = level_ == kMacAndEncryption ? Decipher(body) : body;
    // SCP02 enciphers the previous MAC with single DES, under the first half of the MAC key,
    // before using it as the IV. SCP01 uses it as it is.
    const Bytes iv = profile_.scp == Scp::Scp02 ? Encrypt(ByteView(macKey_).first(kDesBlockSize), chain_) : chain_;
    lastMac_ = in.TakeRest();
    // Wrong padding and a wrong MAC get the same status.
    Require(data && lastMac_ == Mac(secured, *data, iv), sw::NotAuthorised);
    state_ = State::Open;

    Command plain = secured;
    plain.cla &= static_cast<uint8_t>(~cla::SecuredBit);
    plain.data = *data;
    return plain;
}

}  // namespace sim::java
