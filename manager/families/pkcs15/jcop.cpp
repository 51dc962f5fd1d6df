#include "manager/families/pkcs15/jcop.h"

#include "lib/tokens/aet/java_aet_token.h"
#include "lib/tokens/ias/ias_token.h"

namespace manager {

PKCS15JCOPtzToken::PKCS15JCOPtzToken(std::unique_ptr<tul::IToken> cardToken) : PKCS15GenToken(std::move(cardToken)) {
    auto& card = GetCardTokenAs<tul::PKCS15JCOPToken>();
    if (auto* aet = dynamic_cast<tul::P15JCOPAETToken*>(&card)) {
        // The AET layout is made by its issuer, which we are not.
        Enable({Command::CreateTokenProfile}, When::Never);
        AddFreeMemoryParam([aet] {
            const tul::SCardToken::Guard guard(*aet);
            return aet->GetFreePublicMemory();
        });
        return;
    }
    EnableIf({Command::CreateTokenProfile}, [&card] { return card.GetSOPinRetries() == 0; });
}

PKCS15JCOPItemData::PKCS15JCOPItemData(tzObject& node, ObjectTree& tree) : JCOPItemData(node, tree) {
    UseKeyCommands().options.commands.erase(Command::SetDefaultContainer);
}

bool PKCS15JCOPItemData::IsIAS() const {
    return dynamic_cast<const tul::IASToken*>(RequireToken().GetProfile()) != nullptr;
}

std::vector<std::string> PKCS15JCOPItemData::GetRsaKeySizes(int32_t cardType) {
    if (IsIAS()) return {"1024", "1536", "2048"};
    if (auto* aet = dynamic_cast<tul::P15JCOPAETToken*>(RequireToken().GetProfile())) {
        return SizeTexts(aet->NextKeyPairLimits().offeredRSABits);
    }
    return JCOPItemData::GetRsaKeySizes(cardType);
}

std::unique_ptr<PrivateKeyTest> PKCS15JCOPItemData::MakePrivateKeyTest(tul::IKey& key) {
    if (IsIAS()) return std::make_unique<IASTestPrivateKeyDlg>(key);
    return JCOPItemData::MakePrivateKeyTest(key);
}

}  // namespace manager
