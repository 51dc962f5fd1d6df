#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/cards/token/key_limits.h"
#include "lib/tpm/tss_api.h"

// The kinds and sizes of the keys of a TPM user, which the module and the manager offer and show.

namespace tul {

/// A TSS key type: the bits 0xF0 of a key's flags.
struct TpmKeyKind {
    tss::Flag type;
    std::string_view name;  ///< As the manager shows it, and offers it for a new key. Never translated here.
    bool signs;
    bool deciphers;
};

inline constexpr TpmKeyKind kTpmKeyKinds[] = {
    {tss::key_flag::TypeDefault, "Sign and Bind Key", true, true},
    {tss::key_flag::TypeSigning, "Sign Key", true, false},
    {tss::key_flag::TypeStorage, "Storage and Seal Key", false, false},
    {tss::key_flag::TypeIdentity, "Identity Key", false, false},
    {tss::key_flag::TypeAuthChange, "Ephemeral key", false, false},
    {tss::key_flag::TypeBind, "Bind Key", false, true},
    {tss::key_flag::TypeLegacy, "Sign and Bind Key", true, true},
};

/// The types of the keys that a user generates, in the order in which the manager offers them. A PKCS #11 key is of
/// the first.
inline constexpr tss::Flag kGeneratedKeyTypes[] = {tss::key_flag::TypeLegacy, tss::key_flag::TypeSigning,
                                                   tss::key_flag::TypeBind};

/// Null for a type that no row has.
constexpr const TpmKeyKind* FindTpmKeyKind(tss::Flag type) {
    for (const TpmKeyKind& kind : kTpmKeyKinds) {
        if (kind.type == type) return &kind;
    }
    return nullptr;
}

/// A modulus size and the bits 0xF00 of a key's flags that name it.
struct TpmKeySize {
    int32_t bits;
    tss::Flag flag;
};

inline constexpr TpmKeySize kTpmKeySizes[] = {{512, 0x100},  {1024, 0x200}, {2048, 0x300},
                                              {4096, 0x400}, {8192, 0x500}, {16384, 0x600}};

/// The sizes of a new key, smallest first: the first three of kTpmKeySizes, 512, 1024 and 2048 bits.
inline constexpr auto kGeneratedKeyBits = [] {
    std::array<size_t, 3> bits{};
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<size_t>(kTpmKeySizes[i].bits);
    return bits;
}();

/// Of every user's keys, for the module's mechanisms and the manager's choice.
inline constexpr KeyLimits kTpmKeyLimits{.rsaBits = SizeRange{kGeneratedKeyBits.front(), kGeneratedKeyBits.back()},
                                         .offeredRSABits = kGeneratedKeyBits};

constexpr std::optional<tss::Flag> TpmSizeFlag(int32_t bits) {
    for (const TpmKeySize& size : kTpmKeySizes) {
        if (size.bits == bits) return size.flag;
    }
    return std::nullopt;
}

/// 0 for flags that name no size.
constexpr int32_t TpmKeyBits(tss::Flag flags) {
    for (const TpmKeySize& size : kTpmKeySizes) {
        if (size.flag == (flags & tss::key_flag::SizeMask)) return size.bits;
    }
    return 0;
}

}  // namespace tul
