/*
 * Adapts the PKCS#15 token and the CardOS V4 commands to HiPath cards, mainly in the key sizes
 * offered.
 */
#include "manager/families/cardos/hipath.h"

#include "lib/os/cardos/cardos_key_limits.h"
#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "manager/dialogs/key_entry.h"

namespace manager {

PKCS15SiemensHiPathToken::PKCS15SiemensHiPathToken(std::unique_ptr<tul::IToken> cardToken)
    : PKCS15GenToken(std::move(cardToken)) {
    // Called only for its check of the class; the result is not needed.
    GetCardTokenAs<tul::PKCS15HiPathToken>();
    Enable({Command::CreateTokenProfile}, When::Always);
}

PKCS15HiPathItemData::PKCS15HiPathItemData(tzObject& node, ObjectTree& tree) : CardOSV4ItemData(node, tree) {
    KeyCommandOptions& options = UseKeyCommands().options;
    options.commands.erase(Command::SetDefaultContainer);
    options.keyPairAlgorithms = [this] {
        auto* token = dynamic_cast<tul::PKCS15HiPathToken*>(RequireToken().GetProfile());
        // Without a HiPath profile the cast gives null, and the short RSA limits apply.
        return OfferedKeyPairs(token ? token->GetKeyLimits() : tul::cardos_limits::kHiPathShortRSA);
    };
}

}  // namespace manager
