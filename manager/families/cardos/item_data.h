#pragma once

#include "manager/families/zr/item_data.h"

namespace tul {
class CardOS_V4;
}

namespace manager {

/// The commands for CardOS V4 cards, blank or with the zr profile: a new profile erases the card after its card PIN.
class CardOSV4ItemData : public qvItemData {
public:
    CardOSV4ItemData(tzObject& node, ObjectTree& tree);

protected:
    bool CreateTokenProfile() override;

    /// RSA from 512 to 1024 bits, and to 2048 with the card's package.
    KeyAlgorithmTable GetKeyPairAlgorithms();
};

/// The commands for CardOS M4 cards, blank or with the zr profile: as on V4, but with the corporate profile alone.
class CardOSM4ItemData : public qvItemData {
public:
    CardOSM4ItemData(tzObject& node, ObjectTree& tree);

protected:
    bool CreateTokenProfile() override;
};

/// CardOS M4 EC: also EC key pairs, which sign only.
class CardOSM4ECItemData : public CardOSM4ItemData {
public:
    CardOSM4ECItemData(tzObject& node, ObjectTree& tree);
};

}  // namespace manager
