#pragma once

#include <optional>

#include "sim/core/card.h"

namespace sim::java {

/// Historical bytes of cards that the product treats differently.
namespace chip {
inline constexpr std::string_view kTarn = "0073c84012009000";  ///< the card of the default tables
inline constexpr std::string_view kJcop21 = "4a434f503231563232";
inline constexpr std::string_view kJcop41 = "4a434f50343156323231";
inline constexpr std::string_view kGemalto = "80318065b08311d0a983009000";
inline constexpr std::string_view kGemaltoCns = "006b0e070101024954494420203180";
inline constexpr std::string_view kInfineon = "80318066409093060f1783019000";
inline constexpr std::string_view kSmartCafe5 = "53462d3443432d3031";
}  // namespace chip

inline constexpr std::string_view kDefaultManagerKey = "a7c21e9f50d83b64e9017fca28b5d36e";
inline constexpr std::string_view kSampleMasterKey = "d91b6e03a7f4c258b06e3d9a147f8c2b";

enum class Scp : uint8_t { Scp01 = 1, Scp02 = 2 };

/// How a Java card left its factory. `{.scp = Scp::Scp01}` names just what differs from the default card.
struct Profile {
    /// A Gemalto card: its own card manager, SCP01, and keys diversified from the sample master key.
    static Profile Gemalto();

    Bytes historicalBytes = Hex(chip::kTarn);
    Protocol protocol = Protocol::T1;
    /// Four bytes. They are in the CPLC data and in the key diversification data.
    Bytes chipSerial = Hex("1a2b3c4d");

    /// If set, the card has no card manager and no keys until it has been pre-personalised with this key.
    std::optional<Bytes> transportKey{};
    Bytes managerAid = Hex("a000000003000000");
    Scp scp = Scp::Scp02;
    Bytes managerKey = Hex(kDefaultManagerKey);
    /// If set, `managerKey` is a master key, and the diversification data begins with these two bytes.
    std::optional<Bytes> diversification{};
    /// EXTERNAL AUTHENTICATE at a lower security level gets 6985.
    uint8_t lowestLevel = 0;

    bool loadsCap21 = true;
    bool loadsCap22 = true;
    /// Whether DELETE can remove a package together with its applets.
    bool deletesRelated = true;

    /// An applet that is asked to make a larger file system refuses.
    size_t largestFileSystem = 49152;
    /// Whether that refusal leaves an applet that has its directories but cannot be personalised again.
    bool refusalSpoilsApplet = false;
    Bytes appletVersion = Hex("0201");
    bool hasEllipticCurves = true;
    /// If not, the FinEID applet answers 6AA7 when it is asked for a key that needs its PIN at every use.
    bool knowsUserConsent = true;

    void Persist(Archive& archive) {
        archive(chipSerial, transportKey, managerAid, scp, managerKey, diversification, lowestLevel, loadsCap21,
                loadsCap22, deletesRelated, largestFileSystem, refusalSpoilsApplet, appletVersion, hasEllipticCurves,
                knowsUserConsent);
    }
};

inline Profile Profile::Gemalto() {
    return {.historicalBytes = Hex(chip::kGemalto),
            .managerAid = Hex("a000000018434d00"),
            .scp = Scp::Scp01,
            .managerKey = Hex(kSampleMasterKey),
            .diversification = Hex("4d00")};
}

}  // namespace sim::java
