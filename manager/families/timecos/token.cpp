#include "manager/families/timecos/token.h"

#include "lib/tokens/feitian/feitian_p15_token.h"

namespace manager {

FtP15Token::FtP15Token(std::unique_ptr<tul::IToken> cardToken) : PKCS15GenToken(std::move(cardToken)) {
    auto& card = GetCardTokenAs<tul::FeitianP15Token>();
    EnableIf({Command::CreateTokenProfile}, [&card] { return card.GetSOPinRetries() == 0; });
    Enable({Command::GenerateSecretKey}, When::Never);
}

TimeOSP15Token::TimeOSP15Token(std::unique_ptr<tul::IToken> cardToken) : PKCS15GenToken(std::move(cardToken)) {
    GetCardTokenAs<tul::TimeCOSP15Token>();
    Enable({Command::GenerateSecretKey, Command::ChangeSOPin}, When::Never);
}

TimeCOSFamilyItemData::TimeCOSFamilyItemData(tzObject& node, ObjectTree& tree) : PKCS15GenItemData(node, tree) {
    UseKeyCommands().options.privateKeyTest = [](tul::IKey& key) {
        return std::make_unique<GeneralTestPrivateKeyDlg>(key);
    };
}

}  // namespace manager
