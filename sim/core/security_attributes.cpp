/*
 * Decides whether the security attributes of a file permit a command. For the compact form,
 * CompactCondition only finds the condition byte, and ConditionMet weighs it against what the
 * session has proved. For the expanded form, ExpandedAllows walks the rules, matches the command
 * with Describes and tests the conditions with SecurityConditionMet, which recurses into nested
 * templates and passes single condition bytes to ConditionMet. Proofs are asked for through the
 * callbacks of Authentications, so no state is kept here. Malformed rules end the command with a
 * Refusal.
 */
#include "sim/core/security_attributes.h"

#include <algorithm>
#include <bit>

#include "sim/core/tlv.h"

namespace sim {
namespace {

using TlvItem = std::pair<uint32_t, Bytes>;

constexpr uint8_t kAlways = 0x00;
constexpr uint8_t kNever = 0xFF;
constexpr uint8_t kAllConditions = 0x80;
constexpr uint8_t kSecureMessaging = 0x40;
constexpr uint8_t kExternalAuthentication = 0x20;
constexpr uint8_t kUserAuthentication = 0x10;
constexpr uint8_t kEnvironment = 0x0F;

/// Tags of the expanded form.
namespace expanded {
constexpr uint32_t AccessMode = 0x80;
constexpr uint32_t Authentication = 0xA4;
constexpr uint32_t LastCommandDescription = 0x8F;
constexpr uint32_t Always = 0x90;
constexpr uint32_t Never = 0x97;
constexpr uint32_t Condition = 0x9E;
constexpr uint32_t AnyOf = 0xA0;
constexpr uint32_t Not = 0xA7;
constexpr uint32_t AllOf = 0xAF;
}  // namespace expanded

bool IsCommandDescription(uint32_t tag) {
    return tag >= expanded::AccessMode && tag <= expanded::LastCommandDescription;
}

/// The bits 8, 4, 2 and 1 of the tag say which of CLA, INS, P1 and P2 each entry holds, in that order.
bool Describes(const TlvItem& description, const Command& command, uint8_t operation) {
    if (description.first == expanded::AccessMode) {
        Require(description.second.size() == 1, sw::WrongData);
        // With an operation of 0, which is the default, no access-mode byte matches, and only the
        // tags 81 to 8F can name the command.
        return (description.second[0] & operation) != 0;
    }
    const uint8_t present = description.first & 0x0F;
    // Tag 8C has the bits 8 and 4, so each entry is two bytes, CLA and INS. The size cannot be
    // zero here, because the only description tag with an empty low nibble is 80, handled above.
    const auto entrySize = static_cast<size_t>(std::popcount(static_cast<unsigned>(present)));
    Require(!description.second.empty() && description.second.size() % entrySize == 0, sw::WrongData);
    for (Cursor in(description.second); in.Left() > 0;) {
        bool matches = true;
        for (const auto& [bit, byte] :
             {std::pair{0x08, command.cla}, {0x04, command.ins}, {0x02, command.p1}, {0x01, command.p2}}) {
            // The byte is read before `matches` is tested, so that a mismatch still consumes the
            // whole entry. The other way round, `&&` would skip the read and the next entry would
            // start in the wrong place.
            if ((present & bit) != 0) matches = in.U8() == byte && matches;
        }
        if (matches) return true;
    }
    return false;
}

/// A control reference template for authentication: 83 the PIN's reference, 95 the usage, 08 for a user's.
bool PinPresented(ByteView control, const Authentications& authenticated) {
    constexpr uint32_t kReference = 0x83;
    constexpr uint32_t kUsage = 0x95;
    // Hides the constant of the same name above: that one is a bit of a condition byte, this one a
    // whole usage value.
    constexpr uint8_t kUserAuthentication = 0x08;
    const TlvList parts(control);
    // The reference is read only once the usage fits. A template without a usage, or with one
    // longer than a byte, refuses the command instead of counting as not met.
    return parts.Number(kUsage, 1) == kUserAuthentication &&
           authenticated.pin(static_cast<uint8_t>(parts.Number(kReference, 1)));
}

// Declared ahead because AnyMet and SecurityConditionMet call each other. The recursion ends
// because each nested value is shorter than the object that holds it.
bool SecurityConditionMet(const TlvItem& condition, const Authentications& authenticated);

bool AnyMet(ByteView encoded, const Authentications& authenticated) {
    const auto items = TlvObjects(encoded);
    return std::any_of(items.begin(), items.end(),
                       [&](const TlvItem& item) { return SecurityConditionMet(item, authenticated); });
}

bool SecurityConditionMet(const TlvItem& condition, const Authentications& authenticated) {
    switch (condition.first) {
        case expanded::Always:
            return true;
        case expanded::Never:
            return false;
        case expanded::Condition:
            Require(condition.second.size() == 1, sw::WrongData);
            return ConditionMet(condition.second[0], authenticated);
        case expanded::AnyOf:
            return AnyMet(condition.second, authenticated);
        case expanded::AllOf: {
            const auto items = TlvObjects(condition.second);
            return std::all_of(items.begin(), items.end(),
                               [&](const TlvItem& item) { return SecurityConditionMet(item, authenticated); });
        }
        case expanded::Not:
            // Met only if not a single item inside is met; with two items, one that holds is
            // enough to fail it.
            return !AnyMet(condition.second, authenticated);
        case expanded::Authentication:
            return PinPresented(condition.second, authenticated);
        default:
            // Other control reference templates name keys that these cards do not authenticate with.
            return false;
    }
}

}  // namespace

bool ConditionMet(uint8_t condition, const Authentications& authenticated) {
    // The two whole-byte values come before the bits are looked at: 00 names no method and would
    // otherwise end as not met.
    if (condition == kAlways) return true;
    if (condition == kNever) return false;
    const uint8_t environment = condition & kEnvironment;
    std::vector<bool> met;
    // These two can't be proved, so they enter as unmet instead of being ignored. That makes D1
    // (all of: secure messaging, user in environment 1) impossible, while 51 (any of the same) is
    // met by the user alone.
    if (condition & kSecureMessaging) met.push_back(false);
    if (condition & kExternalAuthentication) met.push_back(false);
    if (condition & kUserAuthentication) met.push_back(authenticated.environment(environment));
    // A byte such as 80 asks for all of no methods, which all_of would call true, so it has to be
    // turned down first.
    if (met.empty()) return false;
    const auto isMet = [](bool each) { return each; };
    return condition & kAllConditions ? std::all_of(met.begin(), met.end(), isMet)
                                      : std::any_of(met.begin(), met.end(), isMet);
}

std::optional<uint8_t> CompactCondition(ByteView compact, uint8_t bit) {
    Cursor in(compact);
    const uint8_t mode = in.U8();
    if ((mode & bit) == 0) return std::nullopt;
    // One condition byte for each bit of the mode above this one comes first.
    const int before = std::popcount(static_cast<unsigned>(mode & 0x7F & ~((bit << 1) - 1)));
    // `bit` must be a single bit. For mode 43 and bit 01, the bits 40 and 02 lie above it, so two
    // bytes are skipped and the third is the answer. Bit 80 of the mode is masked out of the
    // count.
    in.Take(static_cast<size_t>(before));
    return in.U8();
}

bool ExpandedAllows(ByteView rules, const Command& command, const Authentications& authenticated, uint8_t operation) {
    const auto items = TlvObjects(rules);
    // Each pass takes one rule: a run of command descriptions, then the run of conditions after
    // it. Every tag belongs to one of the two runs, so a pass always moves forward.
    for (auto item = items.begin(); item != items.end();) {
        bool named = false;
        for (; item != items.end() && IsCommandDescription(item->first); ++item)
            named = named || Describes(*item, command, operation);
        bool allowed = false;
        // The conditions of a rule are alternatives. The loop also runs for a rule that does not
        // name the command, since it must step over them to reach the next rule.
        for (; item != items.end() && !IsCommandDescription(item->first); ++item) {
            allowed = allowed || SecurityConditionMet(*item, authenticated);
        }
        // A later rule cannot widen what the first matching one refuses, and a matching rule
        // without conditions allows nothing.
        if (named) return allowed;
    }
    return false;
}

}  // namespace sim
