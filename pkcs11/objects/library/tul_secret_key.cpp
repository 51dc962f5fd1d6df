/*
 * Connects secret keys of PKCS#11 with the library's block ciphers. One table ties a key type to
 * the library's cipher name and to its ECB, CBC and padded CBC mechanisms, and the name lookups
 * and the mechanism check all search it. For a cipher, getCipherKey checks the mechanism and sets
 * mode and padding on the key, and a CipherStream then does the work. MACs take another path:
 * createMAC builds a separate key from the raw value.
 */
#include "pkcs11/objects/library/tul_secret_key.h"

#include "pkcs11/objects/library/library_names.h"
#include "pkcs11/objects/library/secret_key_mechanisms.h"

namespace PKCS11 {
namespace {

using tul::KeyParam;

struct Cipher {
    CK_KEY_TYPE keyType;
    std::string_view name;
    CK_MECHANISM_TYPE ecb;
    CK_MECHANISM_TYPE cbc;
    CK_MECHANISM_TYPE cbcPad;

    bool chains(CK_MECHANISM_TYPE type) const { return type == cbc || type == cbcPad; }
};

// A cipher added here also needs rows in kPaddings of library_names.cpp, or getCipherKey would set
// an empty padding.
constexpr Cipher kCiphers[] = {
    {CKK_RC2, "RC2", CKM_RC2_ECB, CKM_RC2_CBC, CKM_RC2_CBC_PAD},
    {CKK_DES, "DES", CKM_DES_ECB, CKM_DES_CBC, CKM_DES_CBC_PAD},
    {CKK_DES3, "TripleDES", CKM_DES3_ECB, CKM_DES3_CBC, CKM_DES3_CBC_PAD},
    {CKK_CAST128, "CAST128", CKM_CAST128_ECB, CKM_CAST128_CBC, CKM_CAST128_CBC_PAD},
    {CKK_AES, "AES", CKM_AES_ECB, CKM_AES_CBC, CKM_AES_CBC_PAD},
};

// Returns a pointer into the static table, or null if no row fits, so every caller has to test it.
template <class Condition>
const Cipher* FindCipher(Condition condition) {
    const Cipher* cipher = std::find_if(std::begin(kCiphers), std::end(kCiphers), condition);
    return cipher == std::end(kCiphers) ? nullptr : cipher;
}

}  // namespace

TulSecretKey::TulSecretKey(CK_KEY_TYPE keyType, std::unique_ptr<tul::IKey> key) : TullibraryKey(std::move(key)) {
    // The type has to be known before bindKey runs, which chooses the cipher by it.
    SecretKey::setKeyType(keyType);
    setBools({CKA_ENCRYPT, CKA_DECRYPT, CKA_SIGN, CKA_VERIFY, CKA_WRAP, CKA_UNWRAP, CKA_ALWAYS_SENSITIVE,
              CKA_NEVER_EXTRACTABLE},
             true);
}

std::string_view TulSecretKey::getCipherName(CK_KEY_TYPE keyType) {
    const Cipher* cipher = FindCipher([&](const Cipher& row) { return row.keyType == keyType; });
    return cipher ? cipher->name : "";
}

std::optional<CK_KEY_TYPE> TulSecretKey::getKeyTypeOfCipher(std::string_view name) {
    const Cipher* cipher = FindCipher([&](const Cipher& row) { return row.name == name; });
    return cipher ? std::optional(cipher->keyType) : std::nullopt;
}

std::string_view TulSecretKey::getModeName(CK_MECHANISM_TYPE type) {
    // Anything that is not CBC in the table gives "ECB", even an unknown type. The answer means
    // something only after checkMechanism has accepted the type.
    return FindCipher([&](const Cipher& row) { return row.chains(type); }) ? "CBC" : "ECB";
}

void TulSecretKey::checkMechanism(CK_MECHANISM_TYPE type) {
    const Cipher* cipher = FindCipher([&](const Cipher& row) { return row.ecb == type || row.chains(type); });
    // Being in the table is not enough: CKM_DES3_CBC is found, but an AES key still refuses it.
    if (!cipher || cipher->keyType != getKeyType()) throw PKCS11Exception(CKR_MECHANISM_INVALID);
}

std::unique_ptr<tul::IKey> TulSecretKey::bindKey() {
    auto key = tul::KeyReg::CreateKey("BlockCipher");
    key->SetParam(KeyParam::Cipher, getCipherName(getKeyType()));
    return key;
}

void TulSecretKey::setValue(const Blob& value) {
    requireKey().SetParam(KeyParam::RawKey, value);
    // The library's key size is the one for the next generation, and does not follow the value.
    if (!value.empty()) setValueLen(value.size());
}

CK_ULONG TulSecretKey::getValueLen() {
    return static_cast<CK_ULONG>(requireKey().GetParam(KeyParam::KeySize));
}

void TulSecretKey::setValueLen(CK_ULONG length) {
    requireKey().SetParam(KeyParam::KeySize, CheckedKeySize(length));
}

std::unique_ptr<tul::IKey> TulSecretKey::getCipherKey(CK_MECHANISM_TYPE type) {
    // Comes first, so a mechanism that does not fit fails before a key is fetched. For an AES key,
    // CKM_AES_CBC then gives "CBC" and "NOPAD", and CKM_AES_CBC_PAD gives "CBC" and "PKCS5".
    checkMechanism(type);
    auto key = getKeyForUse();
    key->SetParam(KeyParam::Mode, getModeName(type));
    key->SetParam(KeyParam::Padding, PaddingNameOf(type));
    return key;
}

std::unique_ptr<Mechanism> TulSecretKey::createEncryptMechanism(const CK_MECHANISM& mechanism, const MechanismInfo&) {
    return LibraryErrorsAs(CKR_FUNCTION_FAILED, nullptr, [&] {
        return std::make_unique<TulSecretKeyMechanismEncrypt>(mechanism, getCipherKey(mechanism.mechanism));
    });
}

std::unique_ptr<Mechanism> TulSecretKey::createDecryptMechanism(const CK_MECHANISM& mechanism, const MechanismInfo&) {
    return LibraryErrorsAs(CKR_FUNCTION_FAILED, nullptr, [&] {
        return std::make_unique<TulSecretKeyMechanismDecrypt>(mechanism, getCipherKey(mechanism.mechanism));
    });
}

tul::Algorithm TulSecretKey::createMAC() {
    // Stands outside the block below, which would turn a failed authorization into
    // CKR_KEY_UNEXTRACTABLE.
    authorizeUse();
    return AllErrorsAs(CKR_KEY_UNEXTRACTABLE, [&] {
        tul::Key key("CBCMAC");
        key.SetParam(KeyParam::Cipher, getCipherName(getKeyType()));
        // The MAC needs the raw bytes of the key. If they cannot be read, the caller gets
        // CKR_KEY_UNEXTRACTABLE.
        key.SetParam(KeyParam::RawKey, getValue());
        return tul::Algorithm(key, tul::AlgorithmMode::MAC);
    });
}

std::unique_ptr<Mechanism> TulSecretKey::createSignMechanism(const CK_MECHANISM&, const MechanismInfo&) {
    return std::make_unique<TulMechanismSignMAC>(createMAC());
}

// Uses the same createMAC as signing, so both sides compute the same MAC from the same key and
// data.
std::unique_ptr<Mechanism> TulSecretKey::createVerifyMechanism(const CK_MECHANISM&, const MechanismInfo&) {
    return std::make_unique<TulMechanismVerifyMAC>(createMAC());
}

}  // namespace PKCS11
