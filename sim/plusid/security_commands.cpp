/*
 * Implements the PIN, fingerprint and RSA key commands. MatchFinger leaves either a match flag or
 * a session PIN, and VerifyPin accepts the user PIN on the strength of one or the other, depending
 * on FactorMode. The key commands find their files through KeyFile, pass Demand, and work on the
 * key held in the file's node. Checks go through Require, which leaves the handler with a status
 * word, so the order of checks decides both the answer and what state has changed by then.
 */
#include "sim/plusid/plusid_card.h"

namespace sim::plusid {
namespace {

enum ChangeMode : uint8_t { kNewValueOnly = 0x01 };
/// P1 of RESET RETRY COUNTER: without resetting code and without a new value.
constexpr uint8_t kResetOnly = 0x03;
enum KeyOperation : uint8_t { kGenerate = 0x80, kReadPublicKey = 0x81 };
constexpr uint16_t kPublicKeyFiles = 0xC040;
constexpr uint16_t kPrivateKeyFiles = 0xC060;
constexpr uint8_t kLastKey = 0x1F;
constexpr uint8_t kKeyBit = 0x80;
constexpr size_t kSessionPinSize = 8;
constexpr size_t kPinRecordSize = 16;
constexpr uint16_t kSensorSilent = 0x6F00;

// Tag values repeat and get their meaning from the enclosing template: 81 is the modulus inside
// 7F49 but the challenge inside 7C, and 82 is the exponent or the response in the same way.
enum Tag : uint32_t {
    kPublicKey = 0x7F49,
    kPrivateKey = 0x7F48,
    kPinRecord = 0x7F46,
    kAlgorithm = 0x80,
    kModulus = 0x81,
    kExponent = 0x82,
    kPrimeP = 0x92,
    kPrimeQ = 0x93,
    kQInverse = 0x94,
    kDp = 0x95,
    kDq = 0x96,
    kControl = 0xAC,
    kDynamicAuthentication = 0x7C,
    kChallenge = 0x81,
    kResponse = 0x82,
    kSessionPin = 0x83,
};

/// The algorithm references of RSA 1024 and 2048.
size_t KeyBits(uint32_t algorithm) {
    Require(algorithm == 6 || algorithm == 7, sw::WrongData);
    return algorithm == 6 ? 1024 : 2048;
}

}  // namespace

// Without data this only asks for the status: a PIN with no tries left gives Blocked, an
// unverified one its tries status, a verified one success. With data it either compares the
// session PIN or hands the value to the PIN store.
Answer PlusId::VerifyPin(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Pins& pins = PinStore();
    const uint8_t reference = command.p2;
    if (command.data.empty()) {
        Require(pins.At(reference).triesLeft > 0, sw::Blocked);
        Require(pins.IsVerified(reference), pins.TriesStatus(reference));
        return {};
    }
    if (reference == kUserPin && FactorMode() == 2) {
        // The finger stands in for the PIN.
        pins.LogOut(reference);
        // The user was logged out just before, so a wrong value also ends an earlier login. The
        // empty check keeps an unset session PIN from being matched. The stored user PIN and its
        // try counter are not touched on this path.
        Require(!sessionPin_.empty() && command.data == sessionPin_, sw::VerificationFailed);
        pins.LogIn(reference);
        return {};
    }
    // In three-factor mode this comes before the PIN is compared, so an attempt without a matching
    // finger does not reach Pins::Verify.
    if (reference == kUserPin) Require(fingerMatched_, sw::ConditionsNotMet);
    pins.Verify(reference, command.data);
    return {};
}

// P2 selects the PIN, 00 or 01. Logging out the user also discards the session PIN, so in
// two-factor mode a new matching finger is needed before the next login.
Answer PlusId::Logout(const Command& command) {
    Require(command.p1 == 0x01 && command.p2 <= kUserPin && command.data.empty(), sw::WrongParameters);
    PinStore().LogOut(command.p2);
    // A matching finger counts for the whole session: the user may log in again without another.
    if (command.p2 == kUserPin) sessionPin_.clear();
    return {};
}

Answer PlusId::ChangePin(const Command& command) {
    Require(command.p1 == kNewValueOnly && command.p2 <= kUserPin, sw::WrongParameters);
    Require(!command.data.empty(), sw::WrongLength);
    Pins& pins = PinStore();
    if (command.p2 == kUserPin) {
        // In two-factor mode VerifyPin compares the session PIN rather than the stored one, so
        // changing the stored value is refused there.
        Require(FactorMode() == 3, sw::ConditionsNotMet);
        pins.Demand(Access::After({kAdministratorPin, kUserPin}));
    } else {
        pins.Demand(Access::After({kAdministratorPin}));
    }
    pins.Set(command.p2, command.data);
    return {};
}

// Gives back the full number of tries and leaves the PIN value as it is; a new value goes through
// ChangePin or the PIN record.
Answer PlusId::ResetUserPin(const Command& command) {
    Require(command.p1 == kResetOnly && command.p2 == kUserPin && command.data.empty(), sw::WrongParameters);
    PinStore().Demand(Access::After({kAdministratorPin}));
    Pin& pin = PinStore().At(kUserPin);
    pin.triesLeft = pin.maxTries;
    return {};
}

// Takes a record 7F46 with the PIN length in 81, the padded PIN in 82, and the tries in 83 and
// again in 84. The PIN field is always 16 bytes: with length 6, the first six bytes become the PIN
// and the other ten are ignored. Both try counts must be equal and not zero.
void PlusId::PutUserPinRecord(ByteView record) {
    const TlvList parts = TlvList(record).Inside(kPinRecord);
    const size_t length = parts.Number(0x81, 1);
    const Bytes& padded = parts.Get(0x82);
    Require(padded.size() == kPinRecordSize && length <= kPinRecordSize, sw::WrongData);
    const auto tries = static_cast<uint8_t>(parts.Number(0x83, 1));
    Require(tries > 0 && tries == parts.Number(0x84, 1), sw::WrongData);
    Pin& pin = PinStore().At(kUserPin);
    // Assign comes before the counters are written, so a refused value leaves the tries as they
    // were.
    Require(pin.Assign(ByteView(padded).first(length)), sw::WrongData);
    pin.maxTries = pin.triesLeft = tries;
}

// Scripted results are used up first, one for each command, and only then does everyFinger_ apply.
// In two-factor mode a match answers with a fresh random PIN of eight bytes under tag 83; in
// three-factor mode it only sets the flag and the answer is empty.
Answer PlusId::MatchFinger(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty(), sw::WrongParameters);
    Require(!fingers_.empty() || everyFinger_, kSensorSilent);
    const Fingerprint finger = fingers_.empty() ? *everyFinger_ : fingers_.front();
    if (!fingers_.empty()) fingers_.pop_front();
    // Leaves before fingerMatched_ is written, so a sensor without templates does not undo an
    // earlier match, whereas NoMatch does.
    Require(finger != Fingerprint::NoTemplates, sw::UnusableData);
    fingerMatched_ = finger == Fingerprint::Match;
    Require(fingerMatched_, sw::VerificationFailed);
    if (FactorMode() == 3) return {};
    sessionPin_ = RandomBytes(kSessionPinSize);
    return Tlv(kSessionPin, sessionPin_);
}

// The reference must have its high bit set, and the lower bits are the key number from 0 to 1F.
// Reference 83 with base C040 gives file C043, and with base C060 file C063; A0 is refused because
// 20 is beyond the last key. The search covers only the current directory, so the right DF must be
// selected first.
File& PlusId::KeyFile(uint16_t base, uint8_t reference) {
    Require((reference & kKeyBit) != 0 && (reference & ~kKeyBit) <= kLastKey, sw::WrongParameters);
    File* file = Files().CurrentDirectory().Child(static_cast<uint16_t>(base + (reference & ~kKeyBit)));
    Require(file != nullptr, sw::ReferenceNotFound);
    return *file;
}

// P1 81 reads the public key back, P1 80 makes a new pair. Generation needs both files to exist
// already and checks the rules of the private one. The algorithm comes from tag 80 inside AC: 6
// for 1024 bits, 7 for 2048.
Answer PlusId::Generate(const Command& command) {
    Require(command.p1 == kGenerate || command.p1 == kReadPublicKey, sw::WrongParameters);
    File& publicFile = KeyFile(kPublicKeyFiles, command.p2);
    if (command.p1 == kReadPublicKey) {
        Require(command.data.empty(), sw::WrongLength);
        Demand(publicFile, command);
        const std::optional<RsaKey>& key = NodeOf(publicFile).key;
        Require(key.has_value(), sw::ReferenceNotFound);
        return Tlv(kPublicKey, {Tlv(kModulus, key->modulus), Tlv(kExponent, key->exponent)});
    }
    File& privateFile = KeyFile(kPrivateKeyFiles, command.p2);
    Demand(privateFile, command);
    const size_t bits = KeyBits(TlvList(command.data).Inside(kControl).Number(kAlgorithm, 1));
    const RsaKey key = RsaKey::Generate(bits);
    NodeOf(privateFile).key = key;
    // The public file gets only modulus and exponent, so the private parts stay in the private
    // file's node.
    NodeOf(publicFile).key = RsaKey{.modulus = key.modulus, .exponent = key.exponent};
    return Tlv(kPublicKey, {Tlv(kModulus, key.modulus), Tlv(kExponent, key.exponent)});
}

// Stores an imported key, telling public from private by the file identifier: below C060 it is
// public. The private template brings only the primes and the CRT values, so the public half has
// to be written first. For private file C063 the counterpart is C063 - C060 + C040 = C043.
void PlusId::PutKey(File& file, ByteView object) {
    const bool isPublic = file.id < kPrivateKeyFiles;
    const TlvList parts = TlvList(object).Inside(isPublic ? kPublicKey : kPrivateKey);
    const size_t bits = KeyBits(parts.Number(kAlgorithm, 1));
    if (isPublic) {
        RsaKey key{.modulus = parts.Get(kModulus), .exponent = parts.Get(kExponent)};
        // The stated algorithm must fit the modulus: algorithm 7 means 2048 bits and so exactly
        // 256 bytes.
        Require(key.modulus.size() * 8 == bits && !key.exponent.empty(), sw::WrongData);
        NodeOf(file).key = std::move(key);
        return;
    }
    // The modulus and exponent come from the public half in the same DF.
    File* publicFile =
        Files().CurrentDirectory().Child(static_cast<uint16_t>(file.id - kPrivateKeyFiles + kPublicKeyFiles));
    Require(publicFile != nullptr && NodeOf(*publicFile).key.has_value(), sw::ConditionsNotMet);
    const RsaKey& publicKey = *NodeOf(*publicFile).key;
    RsaKey key{.modulus = publicKey.modulus,
               .exponent = publicKey.exponent,
               .p = parts.Get(kPrimeP),
               .q = parts.Get(kPrimeQ),
               .dP = parts.Get(kDp),
               .dQ = parts.Get(kDq),
               .qInverse = parts.Get(kQInverse)};
    // The key is checked as a whole before it is stored, so a failed import leaves the previous
    // key in place.
    Require(key.modulus.size() * 8 == bits && key.IsConsistent(), sw::WrongData);
    NodeOf(file).key = std::move(key);
}

// P1 names the algorithm and P2 the key. The rules are checked before the key is looked at, so a
// caller without access does not learn whether the file holds one.
Answer PlusId::Authenticate(const Command& command) {
    File& privateFile = KeyFile(kPrivateKeyFiles, command.p2);
    Demand(privateFile, command);
    const std::optional<RsaKey>& key = NodeOf(privateFile).key;
    Require(key.has_value(), sw::ReferenceNotFound);
    // P1 07 asks for 2048 bits, so a key with a modulus of 128 bytes, 1024 bits, is refused.
    Require(KeyBits(command.p1) == key->modulus.size() * 8, sw::WrongParameters);
    const TlvList request = TlvList(command.data).Inside(kDynamicAuthentication);
    // An empty 82 in the request is how the caller asks for the response, which is returned under
    // the same tag.
    Require(request.Has(kResponse) && request.Get(kResponse).empty(), sw::WrongData);
    return Tlv(kDynamicAuthentication, {Tlv(kResponse, key->Apply(request.Get(kChallenge)))});
}

}  // namespace sim::plusid
