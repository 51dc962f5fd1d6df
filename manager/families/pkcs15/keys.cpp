#include "manager/families/pkcs15/keys.h"

#include "lib/cards/token/token_key.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "manager/families/pkcs15/token.h"
#include "manager/libext/display_text.h"

namespace manager {
namespace {

using tul::KeyParam;
using KeyType = tul::PKCS15PrivateKeyObject::Type;

// Shown for a private key that the library does not know.
constexpr int32_t kUsualUsage = tul::key_usage::Sign | tul::key_usage::Decrypt;
constexpr int32_t kUsualBits = 1024;

// In a public key's file.
constexpr uint8_t kModulusTag = 0x81;
constexpr uint8_t kExponentTag = 0x82;

}  // namespace

PKCS15PairedKey::PKCS15PairedKey(PKCS15GenToken& token, TypeName type, KeyObject object, const Menu& menu)
    : KeyNode(token, type),
      card_(*token.GetProfile()),
      object_(std::move(object)),
      prefix_(type == TypeName::PrivateKey ? "private " : "public ") {
    SetLiveParam("Label", [this] { return tul::blob2string(object_->label); });
    SetParam("ID", BlobToDisplayText(object_->iD));
    SetMenus(menu);
    for (const MenuEntry& entry : menu) Enable({entry.command}, When::LoggedIn);
}

void PKCS15PairedKey::AddKeyTypeParam() {
    if (object_->keyType == KeyType::RSA) SetParam("Key type", "RSA");
    if (object_->keyType == KeyType::EC) SetParam("Key type", "ECC");
}

PKCS15PrivateKey::PKCS15PrivateKey(PKCS15GenToken& token, KeyObject object)
    : PKCS15PairedKey(token, TypeName::PrivateKey, std::move(object), PrivateKeyMenu()) {
    const auto* key = dynamic_cast<const tul::TokenKey*>(card_.FindKeyOfEntry(*object_));
    if (key && Attempt([key] { return key->GetPublicKey(); })) AddKeyTypeParam();
    SetParam("Key usage", KeyUsageText(key ? key->GetParam(KeyParam::Usage) : kUsualUsage));
    SetParam("Key size", KeySizeText(key ? key->GetParam(KeyParam::KeySize) : kUsualBits));
}

void PKCS15PrivateKey::DeleteObject() {
    GetToken()->RequireCachedPin();
    card_.DeletePrKeyEntry(*object_);
}

PKCS15PublicKey::PKCS15PublicKey(PKCS15GenToken& token, KeyObject object)
    : PKCS15PairedKey(token, TypeName::PublicKey, std::move(object), PublicKeyMenu()) {
    if (!Attempt([this] { return HasOwnRsaFile(); })) Attempt([this] { AddValueParams(); });
}

bool PKCS15PublicKey::HasOwnRsaFile() const {
    const Blob file = object_->valuePath().empty() ? Blob() : card_.ReadEF(object_->valuePath());
    if (file.empty()) return false;
    Blob modulus;
    Blob exponent;
    tul::pkcs15::ReadFields(tul::BERCoder::Decode(file), {{kModulusTag, modulus}, {kExponentTag, exponent}});
    return !modulus.empty() && !exponent.empty();
}

void PKCS15PublicKey::AddValueParams() {
    const tul::IKey* key = card_.FindKeyOfEntry(*object_);
    if (!key) return;
    AddKeyTypeParam();
    if (object_->keyType == KeyType::RSA) AddRsaParams(*key);
    if (object_->keyType == KeyType::EC) AddEcParams(*key);
}

void PKCS15PublicKey::DeleteObject() {
    // On some cards it has gone with the private key.
    if (!card_.IsListed(*object_)) return;
    GetToken()->RequireCachedPin();
    card_.DeletePuKeyEntry(*object_);
}

PKCS15SecretKey::PKCS15SecretKey(PKCS15GenToken& token, SecretKeyObject object)
    : KeyNode(token, TypeName::SecretKey), card_(*token.GetProfile()), object_(std::move(object)) {
    const tul::IKey* key = card_.FindKeyOfEntry(*object_);
    const std::string cipher = key ? key->GetTextParam(KeyParam::Cipher) : "";
    SetLabel(cipher + " key");
    SetParam("Label", tul::blob2string(object_->label));
    SetParam("Algorithm", cipher);
    SetParam("Key size", KeySizeText(key ? key->GetParam(KeyParam::KeySize) * 8 : 0));

    SetMenus({{Command::Delete, "&Delete Secret Key"}, {Command::CheckSecretKey, "Check &Secret Key"}});
    Enable({Command::CheckSecretKey}, When::LoggedIn);
    EnableIf({Command::Delete}, [&token] { return token.CanDeleteSecretKey(); });
}

void PKCS15SecretKey::DeleteObject() {
    const Blob& path = object_->valuePath();
    const bool hasOwnFile = !path.empty() && path != tul::short2blob(tul::pkcs15::kApplicationDF);
    const Blob name = hasOwnFile ? path : object_->keyReference;
    if (name.empty()) throw tul::SmartcardException("The key was not found on the token.", "PKCS15SecretKey");
    GetToken()->RequireCachedPin();
    card_.DeleteSecretKey(name);
}

}  // namespace manager
