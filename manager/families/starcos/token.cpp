#include "manager/families/starcos/token.h"

#include <cstdlib>

#include "lib/core/conversions.h"
#include "lib/tokens/aet/starcos20_aet_token.h"
#include "lib/tokens/starcos/pkcs15_starcos30_token.h"

namespace manager {

PKCS15StarCOS30Token::PKCS15StarCOS30Token(std::unique_ptr<tul::IToken> cardToken)
    : PKCS15GenToken(std::move(cardToken)) {
    const tul::IToken& held = GetCardToken();
    const bool isOurs = typeid(held) == typeid(tul::PKCS15StarCOS30Token);
    // Neither layout keeps a secret key on the card. Ours refuses the calls of its row, as the module does; the AET
    // token takes secret keys and stores none.
    if (isOurs) {
        DisableRefusedCommands(tul::PKCS15StarCOS30Token::kRefusedCalls);
    } else {
        Enable({Command::GenerateSecretKey}, When::Never);
    }
    Enable({Command::StoreSecretKey}, When::Never);
    // The AET layout is made by its issuer, which we are not.
    Enable({Command::CreateTokenProfile}, isOurs ? When::Always : When::Never);
    Enable({Command::ChangeSOPin}, When::Always);
    FreezeParam(kFreeMemoryRow);
}

ContainerNode* PKCS15StarCOS30Token::GenerateKeyPair(const std::string& algorithm, const std::string& parameter) {
    if (algorithm != "RSA") {
        Fail("Unknown algorithmus!");
        return nullptr;
    }
    return Attempt([&] {
        const auto bits = static_cast<int32_t>(std::strtoul(parameter.c_str(), nullptr, 10));
        const std::unique_ptr<tul::IKey> key = GetProfile()->NewKey(tul::KeyKind::Private);
        key->SetParam(tul::KeyParam::Pin, GetCachedPin());
        key->SetParam(tul::KeyParam::ModulusSize, bits);
        key->Generate(nullptr);
        return AddContainerForNewestKey();
    });
}

PKCS15StarCOS20Token::PKCS15StarCOS20Token(std::unique_ptr<tul::IToken> cardToken)
    : PKCS15GenToken(std::move(cardToken)) {
    auto& card = GetCardTokenAs<tul::PKCS15StarCOS20AETToken>();
    Enable({Command::GenerateSecretKey, Command::StoreSecretKey, Command::CreateTokenProfile}, When::Never);
    SetParam("Serial Number", tul::blob2string(card.SerialNumberAsText()));
}

std::unique_ptr<DataNode> PKCS15StarCOS20Token::MakeData(DataObject object) {
    return std::make_unique<PKCS15StarCOS20Data>(*this, std::move(object));
}

Blob PKCS15StarCOS20Data::ReadValue() {
    return card_.ReadDataObjectValue(*object_);
}

void PKCS15StarCOS20Data::WriteValue(const Blob& value) {
    card_.UpdateDataObject(*object_, value, nullptr, true);
}

void PKCS15StarCOS20Data::DeleteObject() {
    GetToken()->RequireCachedPin();
    card_.DeleteDataObject(*object_);
}

}  // namespace manager
