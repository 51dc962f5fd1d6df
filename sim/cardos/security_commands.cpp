#include "sim/cardos/cardos.h"
#include "sim/cardos/data_objects.h"
#include "sim/core/cipher.h"

namespace sim::cardos {
namespace {

/// A PIN reference with this bit names a PIN of the current DF or of a DF above it, without it one of the MF.
constexpr uint8_t kLocal = 0x80;
/// The byte of the control parameters that holds the shortest length of a PIN.
constexpr size_t kShortestLength = 7;
constexpr size_t kLongestPin = 16;

enum ChangeMode : uint8_t { kOldAndNewValue = 0x00, kNewValueOnly = 0x01 };
enum EnvironmentMode : uint8_t { kSet = 0x01, kRestore = 0x03 };
constexpr uint8_t kModeBits = 0x0F;

uint16_t TriesStatus(const Object& pin) {
    return static_cast<uint16_t>(sw::TriesLeft | std::min<uint8_t>(pin.triesLeft, 0x0F));
}

}  // namespace

CardOs::Found CardOs::FindAuthenticationObject(uint8_t reference, uint8_t kind) {
    const bool local = (reference & kLocal) != 0;
    const auto number = static_cast<uint8_t>(reference & ~kLocal);
    const Bytes start = PathOf(local ? Files().CurrentDirectory() : Files().Root());
    Found found = FindObject(start, ObjectKey(object_class::Pin, number), local);
    Require(found.object != nullptr && found.object->control[2] == kind, sw::ReferenceNotFound);
    return found;
}

CardOs::Found CardOs::FindPin(uint8_t reference) {
    return FindAuthenticationObject(reference, object_kind::Pin);
}

Answer CardOs::VerifyPin(const Command& command) {
    RequireFormatted();
    Require(command.p1 == 0, sw::WrongParameters);
    const Found pin = FindPin(command.p2);
    DemandObject(pin, operation::Use);
    const std::pair<Bytes, uint8_t> login{pin.directory, static_cast<uint8_t>(command.p2 & ~kLocal)};
    Object& object = *pin.object;
    Require(object.triesLeft > 0, sw::Blocked);
    if (command.data.empty()) {
        Require(verified_.contains(login), TriesStatus(object));
        return {};
    }
    verified_.erase(login);
    if (!std::equal(command.data.begin(), command.data.end(), object.value.begin(), object.value.end())) {
        --object.triesLeft;
        throw Refusal{TriesStatus(object)};
    }
    object.triesLeft = object.control[1];
    verified_.insert(login);
    return {};
}

Answer CardOs::ChangePin(const Command& command) {
    RequireFormatted();
    const Found pin = FindPin(command.p2);
    Object& object = *pin.object;
    Bytes newValue = command.data;
    if (command.p1 == kOldAndNewValue) {
        Require(command.data.size() > object.value.size(), sw::WrongLength);
        Cursor in(command.data);
        VerifyPin({.cla = command.cla, .ins = ins::Verify, .p2 = command.p2, .data = in.Take(object.value.size())});
        newValue = in.TakeRest();
    } else {
        Require(command.p1 == kNewValueOnly, sw::WrongParameters);
    }
    DemandObject(pin, operation::Change);
    Require(newValue.size() >= std::max<size_t>(1, object.control[kShortestLength]) && newValue.size() <= kLongestPin,
            sw::WrongLength);
    if (newValue.size() > object.value.size()) Charge(newValue.size() - object.value.size());
    if (newValue.size() < object.value.size()) Release(object.value.size() - newValue.size());
    object.value = std::move(newValue);
    object.triesLeft = object.control[1];
    return {};
}

Answer CardOs::SetEnvironment(const Command& command) {
    RequireFormatted();
    const Bytes here = PathOf(Files().CurrentDirectory());
    switch (command.p1 & kModeBits) {
        case kRestore: {
            Require(command.data.empty(), sw::WrongLength);
            for (Bytes directory = here;; directory.resize(directory.size() - 2)) {
                const auto node = nodes_.find(directory);
                if (node != nodes_.end() && node->second.environments.contains(command.p2)) return {};
                Require(!directory.empty(), sw::ReferenceNotFound);
            }
        }
        case kSet: {
            constexpr uint8_t kSecretKey = 0x83;
            constexpr uint8_t kPrivateKey = 0x84;
            Require(
                command.p2 == mse::Authentication || command.p2 == mse::Signature || command.p2 == mse::Confidentiality,
                sw::WrongParameters);
            const auto objects = SimpleObjects(command.data);
            Require(objects.size() == 1, sw::WrongData);
            const auto& [tag, reference] = *objects.begin();
            Require((tag == kSecretKey || tag == kPrivateKey) && reference.size() == 1, sw::WrongData);
            Require(FindObject(here, ObjectKey(object_class::KeyPart, reference[0]), false).object != nullptr,
                    sw::ReferenceNotFound);
            chosen_[command.p2] = {here, reference[0]};
            return {};
        }
        default:
            throw Refusal{sw::WrongParameters};
    }
}

Answer CardOs::Challenge(const Command& command) {
    RequireFormatted();
    Answer answer = GetChallenge(command);
    challenge_ = answer.data;
    return answer;
}

Answer CardOs::Authenticate(const Command& command) {
    RequireFormatted();
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == kDesBlockSize, sw::WrongLength);
    // A challenge serves one answer, right or wrong.
    const Bytes challenge = std::exchange(challenge_, {});
    Require(challenge.size() == kDesBlockSize, sw::ConditionsNotMet);
    const Found key = FindAuthenticationObject(command.p2, object_kind::AuthenticationKey);
    DemandObject(key, operation::Use);
    const Bytes& value = key.object->value;
    Require(key.object->control[0] == kSecretKeyKind && (value.size() == 16 || value.size() == 24),
            sw::ConditionsNotMet);
    const std::pair<Bytes, uint8_t> proof{key.directory, static_cast<uint8_t>(command.p2 & ~kLocal)};
    verified_.erase(proof);
    // Its control parameters count no tries: a wrong answer only fails.
    Require(Ecb(Cipher::Des, Direction::Encrypt, value, challenge) == command.data, sw::VerificationFailed);
    verified_.insert(proof);
    return {};
}

}  // namespace sim::cardos
