#pragma once

#include "manager/families/cardos/item_data.h"
#include "manager/families/pkcs15/token.h"

// The PKCS#15 layout of HiPath cards on CardOS V4.

namespace manager {

class PKCS15SiemensHiPathToken : public PKCS15GenToken {
public:
    static constexpr char kProfileName[] = "PKCS15HiPathToken";

    /// Throws unless the library token is a tul::PKCS15HiPathToken.
    explicit PKCS15SiemensHiPathToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
};

/// The PKCS#15 commands, and those of CardOS V4 for a new profile and for the sizes of RSA keys.
class PKCS15HiPathItemData : public CardOSV4ItemData {
public:
    PKCS15HiPathItemData(tzObject& node, ObjectTree& tree);
};

}  // namespace manager
