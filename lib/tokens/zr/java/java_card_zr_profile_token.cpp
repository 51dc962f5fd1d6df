/*
 * Stores the zr profile on a Java card by dividing the work: the base class handles directory and
 * info records, while the applet holds the keys in slots numbered by the low byte of the key
 * reference. The constructor opens the applet, reads the directory, and then adds the PINs and
 * loads the keys. To create a key, a method settles size or type first and hands the base a
 * callback, which fills the slot that the base has chosen. Reading a public key, encrypting and
 * decrypting hold a Guard and select the record file before they address a slot.
 */
#include "lib/tokens/zr/java/java_card_zr_profile_token.h"

#include <typeinfo>

#include "lib/core/conversions.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/java/layout.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/zr/java/java_card_pin.h"
#include "lib/tokens/zr/java/java_card_zr_profile_key.h"
#include "lib/tokens/zr/zr_profile_block_cipher.h"

namespace tul {
namespace {

constexpr auto kVerifyTemplate = "809C00";
constexpr size_t kTemplateBlockSize = 200;

// Keeps the low byte: 0x0003 gives slot 3, and so would 0x0103. Key references on this card
// therefore have to stay below 256 to remain distinct.
uint8_t Slot(uint16_t keyReference) {
    return static_cast<uint8_t>(keyReference);
}

}  // namespace

// The exact type is compared first, so a class derived from JavaCardOS is not detected, and the
// cast and the question to the card happen only for a JavaCardOS itself.
bool DetectJavaCardzrProfileToken(ISCardOS& os) {
    return typeid(os) == typeid(JavaCardOS) && static_cast<JavaCardOS&>(os).HasZrProfile();
}

// Accepts derived classes too, unlike the detection. The token has to be built before its record
// can be tested, because ReadTokenInfo finds the record through the directory that the constructor
// reads.
std::unique_ptr<SCardToken> CreateJavaCardzrProfileToken(ISCardOS& os) {
    auto* javaCard = dynamic_cast<JavaCardOS*>(&os);
    if (!javaCard) throw SmartcardException("wrong OS type", "JavaCardzrProfileToken");
    auto token = tulnew<JavaCardzrProfileToken>(*javaCard);
    // Until the installation has written the token's record, which it does last, the card holds the applet's own.
    if (!token->ReadTokenInfo().hadChangeDates) {
        throw SmartcardException("no token info.", "JavaCardzrProfileToken");
    }
    return token;
}

// LoadKeys needs the directory, so it follows ReadDirectory. It also has to run in this class's
// constructor: during the base's, the virtual call of MakeProfileKey would reach the base version,
// which returns null, and no private key would be listed.
JavaCardzrProfileToken::JavaCardzrProfileToken(JavaCardOS& os) : zrProfile(os), os_(os), applet_(*this, os) {
    const Guard guard(*this);
    applet_.Open();
    ReadDirectory();
    AddPins<JavaCardPIN>(java_layout::kUserPin, java_layout::kSoPin);
    LoadKeys();
}

void JavaCardzrProfileToken::SelectRecordFile() {
    applet_.SelectDF(java_layout::kZrDirectory);
}

void JavaCardzrProfileToken::ResetAppletState(const Blob& data) {
    const Guard guard(*this);
    os_.ResetAppletState(data);
}

void JavaCardzrProfileToken::ResetSecurityState() {
    const Guard guard(*this);
    applet_.ResetSecurityState(VendorApplet::ResetForm::WithoutLe);
}

StatusWord JavaCardzrProfileToken::SendSecureCmd(const Blob& apdu) {
    const Guard guard(*this);
    return applet_.SendSecured(apdu);
}

// A PIN object that is not an SCardPIN has no reference to ask the card about; it yields -1 in
// place of a count.
int32_t JavaCardzrProfileToken::GetPinRetries(const ITokenPIN& pin) {
    const Guard guard(*this);
    const auto* onCard = dynamic_cast<const SCardPIN*>(&pin);
    return onCard ? os_.GetPinRetryCounter(onCard->GetReference()) : -1;
}

// Sends the template in blocks of at most 200 bytes, then the bare header to finish. A template of
// 450 bytes goes out as 200, 200 and 50 bytes and a fourth command without data. The first command
// that the card refuses ends the sequence with an exception. Empty data would send the final
// command alone.
void JavaCardzrProfileToken::VerifyBioData(const Blob& data) {
    const Guard guard(*this);
    const Blob header = hex2blob(kVerifyTemplate) + Blob{java_layout::kUserPin};
    for (size_t offset = 0; offset < data.size(); offset += kTemplateBlockSize) {
        const Blob block = data.slice(offset, std::min(kTemplateBlockSize, data.size() - offset));
        Require(GetCardAccess().SendAPDU(header, block), "bio data verify failed", "");
    }
    Require(GetCardAccess().SendAPDU(header), "bio data verify final failed", "");
}

std::unique_ptr<IKey> JavaCardzrProfileToken::NewKey(KeyKind kind) {
    if (kind == KeyKind::Private) return tulnew<JavaCardzrProfileKey>(*this);
    if (kind == KeyKind::PrivateEC) return tulnew<zrECKey>(*this);
    if (kind == KeyKind::Secret) return tulnew<zrProfileBlockCipherKey>(*this);
    return nullptr;
}

// An EC key is given Sign whatever usage the caller passes, since GetKeyUsage reports Sign and
// Decrypt together for a record that sets neither attribute. For other key types the null result
// makes AddProfileKey leave the entry out of the key list.
std::unique_ptr<IKey> JavaCardzrProfileToken::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                             size_t index) {
    if (keyType == CKK_RSA) return tulnew<JavaCardzrProfileKey>(*this, usage, keyReference, index);
    if (keyType == CKK_EC) return tulnew<zrECKey>(*this, key_usage::Sign, keyReference, index);
    return nullptr;
}

void JavaCardzrProfileToken::CheckImportKeySize(size_t bits) const {
    applet_.CheckKeySize(bits, "JavaCardzrProfileToken::ImportRSAKeyPair");
}

// The size is checked before StoreKeyPair starts, so a refused size leaves directory and slots as
// they were.
size_t JavaCardzrProfileToken::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                                  const PublicKeyInfoRecord& publicInfo, size_t bits) {
    CheckImportKeySize(bits);
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t key) { applet_.GenerateRSAKeyPair(Slot(key), bits); });
}

size_t JavaCardzrProfileToken::GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                                 const PublicKeyInfoRecord& publicInfo, size_t bits) {
    bits = VendorApplet::GetFieldSize(privateInfo.attributes, publicInfo.attributes, bits,
                                      "JavaCardzrProfileToken::GenerateECKeyPair");
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t key) { applet_.GenerateECKeyPair(Slot(key), bits); });
}

size_t JavaCardzrProfileToken::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo,
                                                   const PublicKeyInfoRecord& publicInfo, const Blob& p, const Blob& q,
                                                   const Blob& d, const Blob& e) {
    RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    // Rounds up to whole bytes, because the product of two 512-bit primes can have 1023 bits:
    // (1023 + 7) / 8 * 8 is 1024, and 1024 stays 1024. Without this, the size check would see an
    // odd length for an ordinary key.
    parts.modulusBits = (parts.modulusBits + 7) / 8 * 8;
    CheckImportKeySize(parts.modulusBits);
    return StoreKeyPair(privateInfo, publicInfo,
                        [&](uint16_t key) { applet_.ImportRSAKeyPair(parts, {.slot = Slot(key)}); });
}

// The applet gives modulus and exponent as separate values; they are packed here into a sequence
// of two unsigned integers, the form of a PKCS #1 public key.
Blob JavaCardzrProfileToken::ReadPublicKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    SelectRecordFile();
    const auto key = applet_.ReadRSAPublicKey(Slot(keyReference), "JavaCardzrProfileToken::ReadPublicKeyObj");
    return ber::Sequence(ber::UnsignedInteger(key->GetBlobParam(KeyParam::Modulus)),
                         ber::UnsignedInteger(key->GetBlobParam(KeyParam::PublicKey)))
        .Export();
}

Blob JavaCardzrProfileToken::ReadECPublicKey(uint16_t keyReference) {
    const Guard guard(*this);
    SelectRecordFile();
    return applet_.ReadECPoint(Slot(keyReference));
}

// Cipher name and value length decide the type before StoreSecretKey is called, so the callback
// only has to write the value into the chosen slot.
size_t JavaCardzrProfileToken::ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) {
    const uint8_t type =
        VendorApplet::GetSecretKeyType(os_, info.cipherName, value.size(), "JavaCardzrProfileToken::ImportSecretKey");
    return StoreSecretKey(info, [&](uint16_t key) { VendorApplet::ImportSecretKey(os_, Slot(key), type, value); });
}

Blob JavaCardzrProfileToken::Encrypt(uint16_t keyReference, const Blob& data) {
    const Guard guard(*this);
    SelectRecordFile();
    return applet_.Encrypt(Slot(keyReference), data, "JavaCardzrProfileToken::Encrypt");
}

Blob JavaCardzrProfileToken::Decrypt(uint16_t keyReference, const Blob& data) {
    const Guard guard(*this);
    SelectRecordFile();
    return applet_.Decrypt(Slot(keyReference), data);
}

// The cached copy is emptied before the file is touched. If the deletion fails halfway, the cache
// then cannot go on presenting contents that the card may have lost.
void JavaCardzrProfileToken::DeleteRecord(uint16_t number) {
    CacheRecord(number, {});
    pkcs15::UnlessGone([&] {
        os_.SelectFile(SelectType::EF, number);
        os_.DeleteEF(number);
    });
}

// Secret keys are deleted through this method as well, since both kinds occupy slots of the
// applet.
void JavaCardzrProfileToken::DeletePrivateKeyObj(uint16_t keyReference) {
    pkcs15::UnlessGone([&] { applet_.DeleteKey(Slot(keyReference)); });
}

}  // namespace tul
