#pragma once

#include "manager/dialogs/key_entry.h"
#include "manager/dialogs/profile_form.h"
#include "manager/families/zr/item_data.h"
#include "manager/families/zr/token.h"
#include "manager/shell/commands/profile_creation.h"

// The Italian CNS applet on Gemalto and Tarn cards: its zr records as on any zr card, and a profile that is erased and
// written with the card's TripleDES administration key.

namespace tul {
class GemCNSProfile;
}

namespace manager {

/// Shows no secret keys, which the applet does not keep.
class GemaltoCNSToken : public qvToken {
public:
    static constexpr char kProfileName[] = "Gemalto CNS Profile";

    explicit GemaltoCNSToken(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }

    /// The key pairs that the applet has room for, by what each is for: the card maker's signature and decryption
    /// pairs while the card lacks them, and two pairs of the token's own that sign. Empty where there is no room.
    KeyAlgorithmTable GetKeyRoles() const;
    /// Takes the names of those rows.
    ContainerNode* GenerateKeyPair(const std::string& role, const std::string& bits) override;

private:
    tul::GemCNSProfile& GetCNSProfile() const;
};

class GemaltoCNSItemData : public qvItemData {
public:
    /// Generates the key pairs that the applet takes.
    GemaltoCNSItemData(tzObject& node, ObjectTree& tree);

protected:
    bool CreateTokenProfile() override;
};

/// Erases a CNS profile with the administration key that the user types, which is then kept in BSO_ROOT_KAUT for the
/// module; a key that the card refuses is not kept. The new profile is written only on a Gemalto card.
class GemaltoCNSProfileCreation : public ProfileCreation {
public:
    explicit GemaltoCNSProfileCreation(tzTreeItemData& itemData) : ProfileCreation(itemData) {}

private:
    bool HasProfile() override;
    Step AskEraseSecret(Blob& secret) override;
    void Erase(const Blob& secret) override;
    Step AskParameters() override;
    void Install() override;

    ProfileEntries entries_;
    Blob key_;
};

}  // namespace manager
