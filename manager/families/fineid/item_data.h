#pragma once

#include "manager/families/pkcs15/jcop.h"

namespace tul {
class FinEIDToken;
}

namespace manager {

/// The commands for FINEID cards, whose signature key has a PIN of its own: PIN 2. That is asked for each command that
/// uses the key, and the PIN dialogs offer it beside the user PIN.
class FinEidItemData : public PKCS15JCOPItemData {
public:
    FinEidItemData(tzObject& node, ObjectTree& tree);

protected:
    std::unique_ptr<PrivateKeyTest> MakePrivateKeyTest(tul::IKey& key) override;
    bool DeleteContainer() override { return Fail("Unsupported function for this token profile."); }

    PinChangeRequest MakePinChangeRequest(const tzToken& token, PinChangeKind kind) override;
    /// With PIN 2 chosen, that is what changes, even under "Change SO PIN".
    bool ApplyPinChange(tzToken& token, PinChangeKind kind, const PinChange& change) override;
    void ConcludePinChange(tzToken& token, PinChangeKind kind, const PinChange& change) override;

private:
    tul::FinEIDToken& GetCard() const;
    PinEntryMode GetPinEntryMode() const;
    bool IsSignatureKeySelected() const;
    bool PrepareKey(tul::IKey& key, Command command);
    /// Has the card verify it, and gives it to the key.
    bool AskSignaturePin(tul::IKey& key);
};

/// SHA1, MD5 and MD2.
struct FinEidPrivKeyDlg : PrivateKeyTest {
    /// With `needsSignaturePin` the dialog asks for PIN 2, verifies it before each signature, and does not encrypt.
    FinEidPrivKeyDlg(const tul::IKey& key, tul::FinEIDToken& card, bool needsSignaturePin);
};

}  // namespace manager
