#pragma once

#include <cstdint>

namespace tul {

/// The layout of a card's content.
enum class TokenProfileType : int32_t {
    Empty = 0,
    Corporate = 1,  ///< The zr profile.
    CNS = 2,
    GDO = 3,
    ZrEC = 4,
    SigG = 5,
    CAC = 6,
    MicardoEC = 7,
    StarCOS = 8,
    NetKey = 9,
    AcosZrRsaEcc = 10,
    PKCS15 = 11,
    ActivIdentity = 12,
    FinEID = 13,
    PKCS15AET = 14,
    QvMiniDriver = 15,
    KLVD = 16,
    RaakMiniDriver = 17,
    IAS = 18,
    PIV = 19,
    GemSafe = 20,
    GemaltoCNS = 21,
    SiemensCNS = 22,
    Unknown = 255,
};

/// The values of an installation that have a range.
enum class ProfileParameterKind : int32_t {
    UserPin = 0,
    SOPin = 1,
    CardPin = 2,
    SerialNumber = 16,
    RetryCounter = 17,
};

}  // namespace tul
