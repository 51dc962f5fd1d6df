/*
 * Carries out the commands that fill a DF with security objects and then put them to use: storing
 * environments, PINs and keys, checking and changing PINs, generating or reading RSA keys, and
 * deciphering. Objects are accepted only while the DF is in its initialisation state, and they
 * draw on the memory reserved for it. PINs are looked for from the current DF up to the root,
 * whereas keys and environments count only in the current DF. The rules stored with a PIN or key
 * are judged for the directory that holds it, and logins are kept by directory and reference.
 */
#include <algorithm>

#include "sim/abacos/abacos.h"
#include "sim/core/der.h"
#include "sim/core/security_attributes.h"

namespace sim::abacos {
namespace {

/// P1 P2 of PUT DATA: the tag of the object.
constexpr uint8_t kPutObject = 0x01;
enum ObjectTag : uint8_t { kEnvironment = 0x7B, kPin = 0xC8, kKey = 0xC7 };
// What 87 holds depends on the object around it: the value of a PIN, the size field of a key, the
// 13 bytes of an environment.
enum ObjectPart : uint32_t {
    kReference = 0x83,
    kControl = 0x85,
    kValue = 0x87,
    kRules = 0xAB,
    kPrivateKey = 0x30,
};
constexpr size_t kEnvironmentSize = 13;
// Place, counted from 0, of the key reference in an environment; 00 there means that it names no
// key. Compute reads it without a length check, relying on PutEnvironment to take exactly 13
// bytes.
constexpr size_t kEnvironmentKey = 11;
/// The control bytes of a PIN: retry counter, reference, FF, shortest and longest value, 01, 00.
constexpr size_t kPinControlSize = 7;
// Keeps the low five bits, so that 81 and 01 both mean object 01.
constexpr size_t kReferenceMask = 0x1F;
/// Tag 87 of a key: its size in bits, FFF4 and half its size.
constexpr size_t kKeySizeField = 6;

enum ChangeMode : uint8_t { kOldAndNew = 0x00, kNewOnly = 0x01 };
enum KeyOperation : uint8_t { kGenerate = 0x86, kReadPublicKey = 0x83 };

size_t KeyBits(const KeyObject& key) {
    Require(key.parameters.size() >= kKeySizeField, sw::ReferenceNotFound);
    return Cursor(key.parameters).U16();
}

}  // namespace

Answer Abacos::PutData(const Command& command) {
    Require(command.p1 == kPutObject, sw::WrongParameters);
    Require(!command.data.empty(), sw::WrongLength);
    Node& node = NodeOf(Files().CurrentDirectory());
    // Objects go into a DF while it is being set up.
    Require(node.lifeCycle == LifeCycle::Initialisation, sw::NotAuthorised);
    // With 1000 bytes reserved and 900 used, an object of 100 bytes still fits and one of 101 does
    // not.
    Require(node.used + command.data.size() <= node.reserved, sw::NoMemory);
    const TlvList object(command.data);
    switch (command.p2) {
        case kEnvironment:
            PutEnvironment(node, object);
            break;
        case kPin:
            PutPin(node, object);
            break;
        case kKey:
            PutKey(node, object);
            break;
        default:
            throw Refusal{sw::NotSupported};
    }
    // Charged only once the object is stored, so a refused one takes up no memory. Tags and
    // lengths count as well.
    node.used += command.data.size();
    return {};
}

void Abacos::PutEnvironment(Node& node, const TlvList& object) {
    const auto number = static_cast<uint8_t>(object.Number(kReference, 1) & kReferenceMask);
    const Bytes& names = object.Get(kValue);
    Require(names.size() == kEnvironmentSize && !node.environments.contains(number), sw::WrongData);
    node.environments[number] = names;
}

// The PIN is built and checked as a local object and enters the DF last, so a bad control field or
// value leaves nothing behind.
void Abacos::PutPin(Node& node, const TlvList& object) {
    const auto reference = static_cast<uint8_t>(object.Number(kReference, 1) & kReferenceMask);
    Cursor control(object.Get(kControl));
    Require(control.Left() == kPinControlSize, sw::WrongData);
    PinObject pin;
    pin.maxTries = pin.triesLeft = control.U8();
    // The control bytes repeat the reference in its masked form: if tag 83 holds 81, the byte here
    // must be 01.
    Require(control.U8() == reference && control.U8() == 0xFF, sw::WrongData);
    pin.minLength = control.U8();
    pin.maxLength = control.U8();
    pin.rules = object.Get(kRules);
    Require(pin.maxTries > 0 && pin.minLength <= pin.maxLength && !node.pins.contains(reference), sw::WrongData);
    Assign(pin, object.Get(kValue));
    node.pins[reference] = std::move(pin);
}

// A key keeps all eight bits of its reference, so 81 and 01 are different keys. Without a private
// part, the entry holds just attributes, rules and size until Generate fills it.
void Abacos::PutKey(Node& node, const TlvList& object) {
    const auto reference = static_cast<uint8_t>(object.Number(kReference, 1));
    Require(!node.keys.contains(reference), sw::WrongData);
    KeyObject key{.attributes = object.Get(kControl), .rules = object.Get(kRules), .parameters = object.Get(kValue)};
    if (object.Has(kPrivateKey)) {
        // Version, modulus and private exponent empty, then e, the empty d, p and q: the card computes the rest.
        const auto parts = TlvObjects(object.Get(kPrivateKey));
        Require(parts.size() == 6 && std::all_of(parts.begin(), parts.end(),
                                                 [](const auto& part) { return part.first == der::kInteger; }),
                sw::WrongData);
        Require(parts[0].second == Bytes{0x00} && parts[1].second.empty() && parts[3].second.empty(), sw::WrongData);
        key.rsa = RsaKey::FromPrimes(parts[4].second, parts[5].second, parts[2].second);
        // The modulus computed from p and q must have the size that tag 87 announces: 1024 bits
        // call for 128 bytes.
        Require(key.rsa->modulus.size() * 8 == KeyBits(key), sw::WrongData);
    }
    node.keys[reference] = std::move(key);
}

// Also refills the try counter, so a new value unblocks a blocked PIN. The length is checked
// first, and a refused value changes nothing.
void Abacos::Assign(PinObject& pin, ByteView value) {
    Require(value.size() >= pin.minLength && value.size() <= pin.maxLength, sw::WrongData);
    pin.value = Join({value});
    pin.triesLeft = pin.maxTries;
}

// Each level of a path takes two bytes, so cutting two off leads to the parent: a path of four
// bytes is tried at lengths 4, 2 and 0. The empty path is the root, which is still searched before
// the PIN counts as missing. The nearest directory with the reference wins.
Abacos::FoundPin Abacos::FindPin(uint8_t reference) {
    Bytes directory = Files().PathOf(Files().CurrentDirectory());
    for (;; directory.resize(directory.size() - 2)) {
        auto node = nodes_.find(directory);
        if (node != nodes_.end() && node->second.pins.contains(reference)) {
            return {directory, &node->second.pins.at(reference)};
        }
        Require(!directory.empty(), sw::ReferenceNotFound);
    }
}

void Abacos::DemandRules(const Bytes& directory, const Bytes& rules, const Command& command) {
    const Authentications authenticated{
        .environment = [&](uint8_t environment) { return Authenticated(directory, environment); }};
    Require(ExpandedAllows(rules, command, authenticated), sw::NotAuthorised);
}

void Abacos::Present(const FoundPin& found, ByteView value) {
    PinObject& pin = *found.pin;
    const Bytes presented = pin.format2 ? Format2Digits(value) : Join({value});
    Require(pin.triesLeft > 0, sw::Blocked);
    // Counted down before the comparison, so that a wrong value has already cost its try when the
    // refusal is thrown. With 3 tries left, a wrong value leaves 2 and the status says 2; the
    // right one restores the maximum. The status has one nibble for the count, hence the cap at
    // 15.
    --pin.triesLeft;
    Require(presented == pin.value, static_cast<uint16_t>(sw::TriesLeft | std::min<uint8_t>(pin.triesLeft, 0x0F)));
    pin.triesLeft = pin.maxTries;
}

Answer Abacos::VerifyPin(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    const auto reference = static_cast<uint8_t>(command.p2 & kReferenceMask);
    const FoundPin found = FindPin(reference);
    const std::pair<Bytes, uint8_t> login{found.directory, reference};
    // Without data the command only asks whether the PIN is logged in; it spends no try and skips
    // the rules.
    if (command.data.empty()) {
        Require(found.pin->triesLeft > 0, sw::Blocked);
        Require(verified_.contains(login),
                static_cast<uint16_t>(sw::TriesLeft | std::min<uint8_t>(found.pin->triesLeft, 0x0F)));
        return {};
    }
    DemandRules(found.directory, found.pin->rules, command);
    // The old login goes before the value is tried, so a wrong value logs out. A refusal by the
    // rules comes earlier and leaves the login alone.
    verified_.erase(login);
    Present(found, command.data);
    verified_.insert(login);
    return {};
}

Answer Abacos::ChangePin(const Command& command) {
    Require(command.p1 == kOldAndNew || command.p1 == kNewOnly, sw::WrongParameters);
    Require(!command.data.empty(), sw::WrongLength);
    const auto reference = static_cast<uint8_t>(command.p2 & kReferenceMask);
    const FoundPin found = FindPin(reference);
    PinObject& pin = *found.pin;
    DemandRules(found.directory, pin.rules, command);
    ByteView newValue = command.data;
    if (command.p1 == kOldAndNew) {
        // The old value has no length of its own in the data, so the stored one tells where it
        // ends: with a stored PIN of 6 bytes, 10 bytes of data split into 6 old and 4 new.
        const size_t oldSize = pin.format2 ? 8 : pin.value.size();
        Require(command.data.size() > oldSize, sw::WrongLength);
        verified_.erase({found.directory, reference});
        Present(found, ByteView(command.data).first(oldSize));
        newValue = ByteView(command.data).subspan(oldSize);
    }
    // If the new value has a forbidden length, the old one stays valid, but a login dropped above
    // is not restored. With P1 01 the login is left as it was.
    Assign(pin, pin.format2 ? ByteView(Format2Digits(newValue)) : newValue);
    return {};
}

KeyObject& Abacos::KeyOfCurrentDf(uint8_t reference) {
    Node& node = NodeOf(Files().CurrentDirectory());
    Require(node.keys.contains(reference), sw::ReferenceNotFound);
    return node.keys.at(reference);
}

Answer Abacos::Generate(const Command& command) {
    Require(command.p1 == kGenerate || command.p1 == kReadPublicKey, sw::WrongParameters);
    Require(command.data.empty(), sw::WrongLength);
    File& here = Files().CurrentDirectory();
    Node& node = NodeOf(here);
    KeyObject& key = KeyOfCurrentDf(command.p2);
    // While the DF is being set up, the key can be generated and read without regard to its rules.
    if (node.lifeCycle == LifeCycle::Operational) DemandRules(Files().PathOf(here), key.rules, command);
    if (command.p1 == kReadPublicKey) {
        Require(key.rsa.has_value(), sw::ReferenceNotFound);
        Require(command.le && command.extended, sw::WrongLe);
        return key.rsa->PublicKeyObject();
    }
    Require(!command.le, sw::WrongLength);
    const size_t bits = KeyBits(key);
    Require(bits >= 512 && bits <= 2048 && bits % 8 == 0, sw::WrongData);
    // The private key in CRT form and the modulus.
    const size_t cost = key.rsa ? 0 : 5 * bits / 16;
    Require(node.used + cost <= node.reserved, sw::NoMemory);
    key.rsa = RsaKey::Generate(bits);
    node.used += cost;
    return {};
}

Answer Abacos::Compute(const Command& command) {
    Require(command.P1P2() == pso::Decipher, sw::WrongParameters);
    File& here = Files().CurrentDirectory();
    const Bytes directory = Files().PathOf(here);
    const Node& node = NodeOf(here);
    // The command itself names no key; the first environment whose key byte is not 00 supplies it.
    const auto named = std::find_if(node.environments.begin(), node.environments.end(),
                                    [](const auto& environment) { return environment.second[kEnvironmentKey] != 0; });
    Require(named != node.environments.end(), sw::ReferenceNotFound);
    KeyObject& key = KeyOfCurrentDf(named->second[kEnvironmentKey]);
    Require(key.rsa.has_value(), sw::ReferenceNotFound);
    if (node.lifeCycle == LifeCycle::Operational) DemandRules(directory, key.rules, command);
    // A block as long as the modulus, or one byte short of it with the leading 00 left out.
    const size_t size = key.rsa->modulus.size();
    Require(command.data.size() == size || command.data.size() + 1 == size, sw::WrongLength);
    // For a modulus of 128 bytes, 127 bytes of data get one 00 in front and 128 bytes get none.
    return key.rsa->Apply(Join({Bytes(size - command.data.size(), 0x00), command.data}));
}

}  // namespace sim::abacos
