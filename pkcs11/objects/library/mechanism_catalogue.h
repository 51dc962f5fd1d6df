#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lib/cards/os/card_os.h"
#include "lib/core/parameters.h"
#include "pkcs11/objects/model/mechanism_list.h"

namespace PKCS11 {

/// A mechanism with the names under which the library knows its parts.
class TulMechanismInfo : public MechanismInfo {
public:
    using MechanismInfo::MechanismInfo;

    void widenKeySizes(CK_ULONG maxKeySize, CK_ULONG minKeySize);
    void addFlags(CK_FLAGS flags) { info_.flags |= flags; }
    void removeFlags(CK_FLAGS flags) { info_.flags &= ~flags; }

    // For Encoding, Hash and Padding. Any other id is CKR_ARGUMENTS_BAD.
    void setParam(tul::KeyParam id, std::string_view name) { this->*NameOf(id) = name; }
    const std::string& getParam(tul::KeyParam id) const { return this->*NameOf(id); }

    /// CKR_ARGUMENTS_BAD for an entry of another class.
    static const TulMechanismInfo& From(const MechanismInfo& info);

private:
    static std::string TulMechanismInfo::*NameOf(tul::KeyParam id);

    std::string encoderName_;
    std::string hashName_;
    std::string paddingName_;
};

/// The entry for a type that some token offers, with the flags that cards usually give it unless others are given.
/// Sizes are as a token reports them: bits for RSA and EC and, on cards, bytes for ciphers.
TulMechanismInfo DescribeMechanism(CK_MECHANISM_TYPE type, tul::SizeRange keySizes, std::optional<CK_FLAGS> flags = {});

using MechanismTypes = std::vector<CK_MECHANISM_TYPE>;

/// The runs of types that many lists have.
namespace mechanisms {
/// CKM_RSA_PKCS, and the same with SHA-1, the four SHA-2 hashes, MD5 and MD2.
MechanismTypes RSASigning();
// Each in CBC with padding, in CBC and in ECB.
MechanismTypes DES();
MechanismTypes DES3();
MechanismTypes AES();
}  // namespace mechanisms

namespace mechanism_flags {
inline constexpr CK_FLAGS Signs = CKF_SIGN | CKF_VERIFY;
inline constexpr CK_FLAGS Enciphers = CKF_ENCRYPT | CKF_DECRYPT;
inline constexpr CK_FLAGS Wraps = CKF_WRAP | CKF_UNWRAP;
inline constexpr CK_FLAGS Recovers = CKF_SIGN_RECOVER | CKF_VERIFY_RECOVER;
/// Every flag that names something that a mechanism does.
inline constexpr CK_FLAGS Functions =
    Signs | Enciphers | Wraps | Recovers | CKF_DIGEST | CKF_GENERATE | CKF_GENERATE_KEY_PAIR | CKF_DERIVE;
/// Prime curves, by name or by parameters, with points in either form.
inline constexpr CK_FLAGS Curves =
    CKF_EC_F_P | CKF_EC_ECPARAMETERS | CKF_EC_NAMEDCURVE | CKF_EC_UNCOMPRESS | CKF_EC_COMPRESS;
}  // namespace mechanism_flags

}  // namespace PKCS11
