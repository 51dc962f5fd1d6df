/*
 * Keeps PKCS#15 objects on a Java card whose keys sit in numbered applet slots, while directory
 * files describe them. Making or importing a key takes the same path each time: pick a free slot,
 * select the PKCS#15 directory, send the applet command, then store a description that names the
 * slot. The slot number links the two sides, and encryption, decryption and erasure address a key
 * by it alone. The generating and importing methods hold a Guard over these steps.
 */
#include "lib/tokens/jcop/pkcs15_jcop_token.h"

#include <typeinfo>

#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/java/layout.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/tokens/jcop/pkcs15_jcop_token_key.h"

namespace tul {
namespace {

constexpr uint8_t kFirstSlot = 1;

bool IsLimitedCard(const JavaCardOS& os) {
    return os.GetTypeTraits().isLimited;
}

}  // namespace

bool DetectPKCS15JCOPToken(ISCardOS& os) {
    // The exact type is compared, so a class derived from JavaCardOS is not taken here. The test
    // comes first because it also makes the cast valid.
    return typeid(os) == typeid(JavaCardOS) && static_cast<JavaCardOS&>(os).HasPKCS15Profile();
}

std::unique_ptr<SCardToken> CreatePKCS15JCOPToken(ISCardOS& os) {
    return tulnew<PKCS15JCOPToken>(RequireJavaCardOS(os, "JavaCardzrProfileToken"));
}

PKCS15JCOPToken::PKCS15JCOPToken(JavaCardOS& os, const PKCS15Layout& layout)
    : PKCS15Token(os, layout), os_(os), applet_(*this, os) {}

PKCS15JCOPToken::PKCS15JCOPToken(JavaCardOS& os) : PKCS15JCOPToken(os, kLayout) {
    const Guard guard(*this);
    // Returning here leaves pkcs15Present_ false and the directories unread. FinEID is sorted out
    // first, without asking for the profile.
    if (os_.GetCardType() == java_type::FinEID || !os_.HasPKCS15ProfileTellingFailures()) return;
    applet_.Open();
    PKCS15JCOPToken::SelectPKCS15Application();
    ReadPKCS15Structure();
    // Set only after the whole structure has been read. SelectPinContext selects the applet again
    // only when this is true.
    pkcs15Present_ = true;
}

void PKCS15JCOPToken::SelectPKCS15Application() {
    const TransactionGuard transaction(GetCardAccess());
    applet_.SelectDF(java_layout::kPkcs15Directory);
}

void PKCS15JCOPToken::ResetAppletState(const Blob& data) {
    const Guard guard(*this);
    os_.ResetAppletState(data);
}

void PKCS15JCOPToken::ResetSecurityState() {
    const Guard guard(*this);
    applet_.ResetSecurityState(VendorApplet::ResetForm::WithLe);
}

StatusWord PKCS15JCOPToken::SendSecureCmd(const Blob& apdu) {
    const Guard guard(*this);
    return IsLimitedCard(os_) ? GetCardAccess().SendAPDU(apdu) : applet_.SendSecured(apdu);
}

Blob PKCS15JCOPToken::ReadObjectValueByFid(uint16_t fileId) {
    return ReadEF(short2blob(fileId));
}

uint16_t PKCS15JCOPToken::GetBlankDirectorySize() const {
    constexpr uint16_t kLengthOnly = 2;
    return IsLimitedCard(os_) ? kLengthOnly : PKCS15Token::GetBlankDirectorySize();
}

std::unique_ptr<IKey> PKCS15JCOPToken::NewKey(KeyKind kind) {
    // A new key starts with an empty key info, so it is not tied to a slot yet. Kinds other than
    // these two give null.
    if (kind == KeyKind::Private) return tulnew<PKCS15JCOPTokenKey>(*this, PKCS15KeyInfo());
    if (kind == KeyKind::Secret) return tulnew<PKCS15BlockCipherKey>(*this, PKCS15SecretKeyInfo());
    return nullptr;
}

std::unique_ptr<IKey> PKCS15JCOPToken::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    if (object.keyReference.empty()) return nullptr;
    PKCS15KeyInfo info = GetKeyInfo(object);
    if (object.keyType == PKCS15PrivateKeyObject::Type::RSA) return tulnew<PKCS15JCOPTokenKey>(*this, info);
    if (object.keyType != PKCS15PrivateKeyObject::Type::EC) return nullptr;
    // Whatever usage the directory entry states, an EC key is offered for signing only.
    info.usage = key_usage::Sign;
    return tulnew<PKCS15JCOPTokenECCKey>(*this, info);
}

uint8_t PKCS15JCOPToken::FindFreeSlot() {
    return FindFreeKeyRef(kFirstSlot);
}

PKCS15KeyPlace PKCS15JCOPToken::PlaceOfSlot(uint8_t reference) const {
    // Slot 3 becomes the one-byte key reference 03. The slots share one directory path and the
    // user PIN's id, so only the reference tells their keys apart.
    return {.keyReference = {reference}, .path = short2blob(java_layout::kPkcs15Directory), .pinId = layout_.userPinId};
}

void PKCS15JCOPToken::CheckKeySize(size_t bits) const {
    applet_.CheckKeySize(bits, "PKCS15JCOPToken::ImportRSAKeyPair");
}

uint8_t PKCS15JCOPToken::GenerateKeyPair(size_t bits) {
    const Guard guard(*this);
    CheckKeySize(bits);
    const uint8_t slot = FindFreeSlot();
    SelectPKCS15Application();
    applet_.GenerateRSAKeyPair(slot, bits);
    return slot;
}

uint8_t PKCS15JCOPToken::GenerateECCKeyPairOnCard(size_t bits) {
    const Guard guard(*this);
    const uint8_t slot = FindFreeSlot();
    SelectPKCS15Application();
    applet_.GenerateECKeyPair(slot, bits);
    return slot;
}

void PKCS15JCOPToken::GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                      size_t bits) {
    const Guard guard(*this);
    // The inner call is the one-argument overload, which makes the key and returns its slot. It
    // takes a Guard again under this one, so Guard has to nest.
    const PKCS15KeyPlace place = PlaceOfSlot(GenerateKeyPair(bits));
    StoreKeyPair(DescribeGeneratedKeyPair(privateAttributes, publicAttributes, place, bits));
}

void PKCS15JCOPToken::GenerateECCKeyPair(size_t bits) {
    const AttributeList name = NewKeyName();
    GenerateECCKeyPair(name, name, bits);
}

void PKCS15JCOPToken::GenerateECCKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                         size_t bits) {
    const Guard guard(*this);
    // From here on `bits` is the settled curve size, and both the key and its description must use
    // it.
    bits = VendorApplet::GetFieldSize(privateAttributes, publicAttributes, bits, "PKCS15JCOPToken::GenerateECCKeyPair");
    const PKCS15KeyPlace place = PlaceOfSlot(GenerateECCKeyPairOnCard(bits));
    StoreKeyPair(
        DescribeGeneratedKeyPair(privateAttributes, publicAttributes, place, bits, PKCS15PrivateKeyObject::Type::EC));
}

void PKCS15JCOPToken::ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                          const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    const Guard guard(*this);
    // The modulus size comes out of this computation, so the size check has to follow it.
    const RSAKeyParts key = ComputeRSACRTParams(p, q, d, e);
    CheckKeySize(key.modulusBits);
    const uint8_t slot = FindFreeSlot();
    SelectPKCS15Application();
    applet_.ImportRSAKeyPair(key, {.slot = slot, .publicPartWhere = "PKCS15JCOPToken::ImportRSAKeyPairCRT"});
    StoreKeyPair(DescribeImportedKeyPair(privateAttributes, publicAttributes, PlaceOfSlot(slot), key.modulusBits));
}

void PKCS15JCOPToken::EraseKey(const PKCS15KeyObject& key) {
    const std::optional<uint8_t> slot = ReferenceByte(key.keyReference);
    // A key whose reference gives no slot byte has nothing to erase in the applet.
    if (!slot) return;
    SelectPKCS15Application();
    pkcs15::UnlessGone([&] { applet_.DeleteKey(*slot); });
}

void PKCS15JCOPToken::DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    const IKey* key = FindKeyOfEntry(entry);
    // The public entry has to share the key object as well as the id. If no key belongs to
    // `entry`, `key` is null, and only a public entry that has none either can match.
    const auto publicKey = puKDF_.Find(
        [&](const PKCS15PrivateKeyObject& half) { return half.iD == entry.iD && FindKeyOfEntry(half) == key; });
    // Checked before the private entry goes, so that a failed check stops the deletion while both
    // halves are still listed.
    if (publicKey) RequireUnchanged(DirectoryKind::PuKDF);
    PKCS15Token::DeletePrKeyEntry(entry);
    if (publicKey) RemoveFromDirectory(DirectoryKind::PuKDF, *publicKey);
}

void PKCS15JCOPToken::ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value) {
    const Guard guard(*this);
    const uint8_t type =
        VendorApplet::GetSecretKeyType(os_, record.cipherName, value.size(), "PKCS15JCOPToken::ImportSecretKey");
    const uint8_t slot = FindFreeSlot();
    SelectPKCS15Application();
    VendorApplet::ImportSecretKey(os_, slot, type, value);
    CreateSecretKeyObject(slot, record);
}

void PKCS15JCOPToken::CreateSecretKeyObject(uint8_t reference, const BlockCipherKeyInfoRecord& record) {
    StoreSecretKey(DescribeSecretKey(record, PlaceOfSlot(reference)));
}

// The path goes unused because the keys lie in the one directory selected here; the slot number
// picks the key.
Blob PKCS15JCOPToken::Encrypt(const Blob& /*keyPath*/, uint8_t keyReference, const Blob& data) {
    const Guard guard(*this);
    SelectPKCS15Application();
    return applet_.Encrypt(keyReference, data, "PKCS15JCOPToken::Encrypt");
}

Blob PKCS15JCOPToken::Decrypt(const Blob& /*keyPath*/, uint8_t keyReference, const Blob& data) {
    const Guard guard(*this);
    SelectPKCS15Application();
    return applet_.Decrypt(keyReference, data);
}

}  // namespace tul
