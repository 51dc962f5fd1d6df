#pragma once

#include <map>
#include <optional>
#include <set>

#include "sim/core/archive.h"

namespace sim {

/// The PINs and keys whose presentation a card honours in this session: each by the path of the DF that holds it
/// (empty where the card keeps them in one place) and its reference there.
using Login = std::pair<Bytes, uint8_t>;

/// Orders logins by the length of their path first. Compared as a plain pair, GCC 12's optimiser warns of a read
/// past the end of an empty path.
struct LoginOrder {
    bool operator()(const Login& a, const Login& b) const {
        if (a.first.size() != b.first.size()) return a.first.size() < b.first.size();
        for (size_t i = 0; i < a.first.size(); ++i) {
            if (a.first[i] != b.first[i]) return a.first[i] < b.first[i];
        }
        return a.second < b.second;
    }
};

using Logins = std::set<Login, LoginOrder>;

/// Who may do something: anyone, no one, or whoever has presented one of some PINs.
struct Access {
    static Access Always() { return {true, {}}; }
    static Access Never() { return {false, {}}; }
    static Access After(Bytes anyOfThesePins) { return {false, std::move(anyOfThesePins)}; }

    void Persist(Archive& archive) { archive(always, pins); }

    bool always = true;
    Bytes pins{};
};

struct Pin {
    /// Takes the value, without its fill, if that keeps to the limits of the length.
    bool Assign(ByteView field);

    Bytes value{};
    uint8_t maxTries = 3;
    uint8_t triesLeft = maxTries;
    size_t minLength = 4;
    size_t maxLength = 16;
    /// If set, this byte is dropped from the end of every value that is presented.
    std::optional<uint8_t> fill{};
    /// The reference of the PIN that may unblock this one and give it a new value.
    std::optional<uint8_t> unblocker{};
    /// Presented as an ISO 9564 format-2 block; the value holds the digits as text.
    bool format2 = false;

    void Persist(Archive& archive) {
        archive(value, maxTries, triesLeft, minLength, maxLength, fill, unblocker, format2);
    }
};

inline constexpr size_t kFormat2BlockSize = 8;

/// The digits as text out of an ISO 9564 format-2 block: 2N, then N digits from 4 to 12, filled up with F. Refuses
/// any other block with `sw::WrongData`.
Bytes Format2Digits(ByteView block);

/// The PINs of one application, by reference, and which of them have been presented in this session.
class Pins {
public:
    void Add(uint8_t reference, Pin pin) { pins_[reference] = std::move(pin); }
    /// Refuses with `sw::ReferenceNotFound`.
    Pin& At(uint8_t reference);

    /// A wrong value costs a try, ends the login and refuses with 63Cx; with no try left it is `sw::Blocked`.
    void Verify(uint8_t reference, ByteView value);
    /// Sets the value and restores the tries, without asking who may. Refuses a length outside the PIN's limits.
    void Set(uint8_t reference, ByteView value);
    /// 63Cx with the tries that are left.
    uint16_t TriesStatus(uint8_t reference);

    bool IsVerified(uint8_t reference) const { return verified_.contains(reference); }
    /// Every PIN that has been presented, as held by one place.
    Logins Held() const;
    /// Refuses with `sw::NotAuthorised` unless the rule is met.
    void Demand(const Access& access) const;
    /// For a login that is proved in another way than by the PIN's value.
    void LogIn(uint8_t reference) { verified_.insert(reference); }
    void LogOut(uint8_t reference) { verified_.erase(reference); }
    void LogOutAll() { verified_.clear(); }

    /// Every PIN, by reference.
    const std::map<uint8_t, Pin>& All() const { return pins_; }

    void Persist(Archive& archive) { archive(pins_); }

private:
    std::map<uint8_t, Pin> pins_;
    std::set<uint8_t> verified_;
};

}  // namespace sim
