#pragma once

#include "lib/tokens/timecos/timecos_p15_token.h"
#include "manager/families/pkcs15/item_data.h"
#include "manager/families/pkcs15/token.h"

// Our PKCS#15 application on TimeCOS/PK cards and on the Feitian cards, whose layout is TimeCOS's with hooks. Both are
// personalised with the family's own secret, a card PIN or a card key, that the user is never asked for.

namespace manager {

/// A new profile is offered only once the SO PIN is blocked, since the card PIN that erases every card is the same.
class FtP15Token : public PKCS15GenToken {
public:
    static constexpr char kProfileName[] = "Feitian P15";

    /// Throws unless the library token is a tul::FeitianP15Token.
    explicit FtP15Token(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    /// The card keeps a secret key for good.
    bool CanDeleteSecretKey() const override { return false; }
};

/// The card checks the SO PIN only when it unblocks the user PIN, so the SO PIN can't be changed here.
class TimeOSP15Token : public PKCS15GenToken {
public:
    static constexpr char kProfileName[] = "TimeCOS P15";

    /// Throws unless the library token is a tul::TimeCOSP15Token.
    explicit TimeOSP15Token(std::unique_ptr<tul::IToken> cardToken);

    std::string GetProfileName() const override { return kProfileName; }
    /// The card keeps a secret key for good.
    bool CanDeleteSecretKey() const override { return false; }
};

/// The commands of both: RSA keys of the offered sizes, secret keys of Triple-DES or AES, and a new profile.
class TimeCOSFamilyItemData : public PKCS15GenItemData {
protected:
    TimeCOSFamilyItemData(tzObject& node, ObjectTree& tree);

    KeyAlgorithmTable GetKeyPairAlgorithms() override { return OfferedKeyPairs(tul::TimeCOSP15Token::kKeyLimits); }
    SecretKeyRequest MakeSecretKeyRequest() override { return FtSecretKeyDlg(tul::TimeCOSP15Token::kKeyLimits); }
};

/// Erases a card that has a profile with the card PIN of the setting FEITIAN_CARD_PIN, and gives the new one the same.
class FeitianP15ItemData : public TimeCOSFamilyItemData {
public:
    FeitianP15ItemData(tzObject& node, ObjectTree& tree) : TimeCOSFamilyItemData(node, tree) {}

protected:
    bool CreateTokenProfile() override;
};

/// Erases every card before it creates a profile, with the card key of the setting Watchdata_3DES. Without that
/// setting the card is not touched.
class TimeCOSP15ItemData : public TimeCOSFamilyItemData {
public:
    TimeCOSP15ItemData(tzObject& node, ObjectTree& tree) : TimeCOSFamilyItemData(node, tree) {}

protected:
    bool CreateTokenProfile() override;
};

}  // namespace manager
