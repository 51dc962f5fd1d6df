/*
 * Turns key parameters into property rows, and usage bits and key sizes into text, and builds the
 * menus that public and private keys share.
 */
#include "manager/shell/nodes/key.h"

#include "lib/cards/token/token.h"
#include "lib/core/conversions.h"

namespace manager {

using tul::KeyParam;

void KeyNode::AddRsaParams(const tul::IKey& publicKey) {
    // Without an Attempt, a failure here reaches the caller, and one at the exponent leaves
    // "Modulo" already set.
    SetParam("Modulo", tul::blob2hex(publicKey.GetBlobParam(KeyParam::Modulus)));
    SetParam("Public exponent", tul::blob2hex(publicKey.GetBlobParam(KeyParam::PublicKey)));
}

void KeyNode::AddEcParams(const tul::IKey& publicKey) {
    // Each value has its own Attempt, so a curve name that can't be read does not cost the public
    // key its row.
    Attempt([&] { SetParam("Curve Name", publicKey.GetTextParam(KeyParam::Curve)); });
    Attempt([&] { SetParam("Public key", tul::blob2hex(publicKey.GetBlobParam(KeyParam::PublicKey))); });
}

Menu PublicKeyMenu() {
    return {{Command::RequestCertificate, "Create Certificate &Request"},
            {Command::CreateSelfSignedCertificate, "Create &self signed Certificate"}};
}

Menu PrivateKeyMenu() {
    Menu menu = PublicKeyMenu();
    menu.push_back({Command::CheckPrivateKey, "Check &Private Key"});
    return menu;
}

std::string KeyUsageText(int32_t usage) {
    using namespace tul::key_usage;
    // The whole value is compared, not single bits: Sign together with a bit other than Decrypt
    // matches no line and gives an empty text.
    if (usage == (Sign | Decrypt)) return Translate("Sign and Decrypt");
    if (usage == Sign) return Translate("Sign");
    return usage == Decrypt ? Translate("Decrypt") : "";
}

std::string KeySizeText(int32_t bits) {
    return std::to_string(bits) + " bits";
}

}  // namespace manager
