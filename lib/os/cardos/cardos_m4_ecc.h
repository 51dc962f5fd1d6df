#pragma once

#include "lib/math/ec/ecp_group.h"
#include "lib/os/cardos/cardos_m4.h"

namespace tul {

/// The DF of an EC key: EF 0003 with the curve as the profile passes it, record EF 0002 with the domain parameters,
/// record EF 0001 with the public point, and the private key 01 as an OCI object with its option byte.
namespace cardos_ec_key_df {
inline constexpr uint16_t kPointFile = 0x0001;
inline constexpr uint16_t kDomainFile = 0x0002;
inline constexpr uint16_t kParametersFile = 0x0003;
inline constexpr uint8_t kKeyNumber = 0x01;
inline constexpr uint8_t kKeyOption = 0x04;
}  // namespace cardos_ec_key_df

/// CardOS M4.01a with the elliptic-curve package. An EC key lives in a DF of its own, `cardos_ec_key_df`. The files
/// are created in ADMINISTRATION; nothing here switches the phase.
class CardOS_M4_ECC : public CardOS_M4 {
public:
    using CardOS_M4::CardOS_M4;
    using CardOS_M4::ComputeDigitalSignature;

    /// The zr profile is reported as its EC variant.
    TokenProfileType GetTokenProfileType() override;

    void CreateECTransparentEF(uint16_t fileId);
    void CreateECRecordEF(uint16_t fileId);
    void CreateECSmallRecordEF(uint16_t fileId);
    void CreateECPrivkeyOCIs(uint8_t keyId, uint8_t option);
    /// The private key as an OCI object that holds its value, of as many bytes as the curve's order.
    void PutECPrivateKey(uint8_t keyId, uint8_t option, const ECPGroup& curve, const Blob& privateValue);
    /// Appends the key's header record and the point, in any encoding of the curve's, to the current record EF in the
    /// form that generation leaves.
    void AppendECPublicPoint(const ECPGroup& curve, const Blob& point);

    /// Writes the curve as records 81 to 85 of the current record EF: p, a, b, the base point and the order.
    void SetECDomainParam(const ECPGroup& curve);
    /// The curve from EF 0002 of the current DF, with cofactor 1.
    ECPGroup ReadPublicKeyObj();
    /// The public point from EF 0001 of the current DF, as 04, x, y.
    Blob ReadECPublicY();
    /// ECDSA with the key of the security environment, over the data as given.
    Blob ComputeECSignature(const Blob& data);
};

/// Whether the chip takes the domain: one whose order is as long as its prime, in whole bytes.
bool CardOSTakesECDomain(const ECPGroup& curve);

std::unique_ptr<ISCardOS> CreateCardOS_M4_ECC(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
