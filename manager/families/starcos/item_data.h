#pragma once

#include "manager/families/pkcs15/item_data.h"
#include "manager/families/zr/item_data.h"

namespace manager {

/// The commands for STARCOS 3.0 cards, blank or with the zr profile: a new profile, zr or PKCS#15, erases the card
/// after its card PIN; key pairs are RSA keys of the card's six sizes; the private-key check also takes EC keys.
class StarCOS30ItemData : public qvItemData {
public:
    StarCOS30ItemData(tzObject& node, ObjectTree& tree);

protected:
    bool CreateTokenProfile() override;
};

/// The commands for STARCOS 3.0 cards with a PKCS#15 application: those of PKCS#15 tokens, with the profile and the
/// key sizes of StarCOS30ItemData.
class PKCS15StarCOS30ItemData : public StarCOS30ItemData {
public:
    PKCS15StarCOS30ItemData(tzObject& node, ObjectTree& tree);
};

/// The commands for StarCOS SPK 2.x cards, blank or with the zr profile: a new zr profile erases the card after its
/// card PIN; key pairs are RSA keys of 1024 bits.
class StarCOS20ItemData : public qvItemData {
public:
    StarCOS20ItemData(tzObject& node, ObjectTree& tree);

protected:
    bool CreateTokenProfile() override;
};

/// The commands for StarCOS SPK 2.x cards in the AET layout. The PIN pad changes a PIN where the reader has the slot
/// parameter for it, but never unlocks one; the PIN rules never apply.
class PKCS15StarCOS20ItemData : public PKCS15GenItemData {
public:
    PKCS15StarCOS20ItemData(tzObject& node, ObjectTree& tree) : PKCS15GenItemData(node, tree) {}

protected:
    KeyAlgorithmTable GetKeyPairAlgorithms() override;
    PinChangeRequest MakePinChangeRequest(const tzToken& token, PinChangeKind kind) override;
    /// Says so; there is nothing for the card to record.
    void ConcludePinChange(tzToken& token, PinChangeKind kind, const PinChange& change) override;
};

}  // namespace manager
