// Generating, deriving, wrapping and unwrapping keys.

#include "lib/crypto/pk/rsa/rsa_key.h"
#include "pkcs11/front/session.h"

namespace PKCS11 {
namespace {

using KeyMaterial = std::vector<std::pair<CK_ATTRIBUTE_TYPE, Blob>>;

constexpr std::pair<CK_ATTRIBUTE_TYPE, tul::KeyParam> kRSAParts[] = {
    {CKA_MODULUS, tul::KeyParam::Modulus},
    {CKA_PRIVATE_EXPONENT, tul::KeyParam::PrivateKey},
    {CKA_PUBLIC_EXPONENT, tul::KeyParam::PublicKey},
    {CKA_PRIME_1, tul::KeyParam::PrimeP},
    {CKA_PRIME_2, tul::KeyParam::PrimeQ},
};

KeyMaterial MaterialOf(CK_OBJECT_CLASS keyClass, const Blob& unwrapped) {
    if (keyClass == CKO_SECRET_KEY) return {{CKA_VALUE, unwrapped}};
    if (keyClass != CKO_PRIVATE_KEY) throw PKCS11Exception(CKR_FUNCTION_NOT_SUPPORTED, nullptr, "Session::UnwrapKey");

    const tul::RSAKey key(unwrapped);
    KeyMaterial material;
    for (const auto& [type, parameter] : kRSAParts) key.GetParam(parameter, material.emplace_back(type, Blob()).second);
    return material;
}

/// The key that a handle names; `unknown` for a handle that names no key.
Key& KeyOr(Token& token, CK_OBJECT_HANDLE handle, CK_RV unknown, const char* where) {
    Storage* object = nullptr;
    try {
        object = &token.getObject(handle);
    } catch (const PKCS11Exception& error) {
        // A handle that names no object names no key: the caller hears the key's own code for it.
        if (error.value() != CKR_OBJECT_HANDLE_INVALID) throw;
    }
    if (auto* key = dynamic_cast<Key*>(object)) return *key;
    throw PKCS11Exception(unknown, nullptr, where);
}

/// The whole output of a single-part operation.
Blob Process(Mechanism& operation, void (Mechanism::*step)(ByteView, Output), ByteView in) {
    CK_ULONG length = 0;
    (operation.*step)(in, {nullptr, &length});
    Blob out(length);
    if (!out.empty()) (operation.*step)(in, {out.data(), &length});
    out.resize(length);
    return out;
}

}  // namespace

Key& Session::getKey(CK_OBJECT_HANDLE hKey) {
    if (auto* key = dynamic_cast<Key*>(&getToken().getObject(hKey))) return *key;
    throw PKCS11Exception(CKR_KEY_HANDLE_INVALID, nullptr, "Session::getKey");
}

CK_OBJECT_HANDLE Session::generateKey(const CK_MECHANISM& mechanism, Template attributes) {
    constexpr auto kWhere = "Session::generateKey";
    Token& token = getToken();
    if (TemplateIsTrue(CKA_TOKEN, attributes)) requireReadWrite(kWhere);
    requireLogin(nullptr, kWhere);
    requireNoOperation(kWhere);
    return addObject(
        token.writeToCard([&] { return token.createKeyGenerator(mechanism)->generateKey(mechanism, attributes); }));
}

void Session::generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate, Template privateTemplate,
                              CK_OBJECT_HANDLE& hPublicKey, CK_OBJECT_HANDLE& hPrivateKey) {
    constexpr auto kWhere = "Session::generateKeyPair";
    Token& token = getToken();
    requireReadWrite(kWhere);
    requireLogin(nullptr, kWhere);
    requireNoOperation(kWhere);
    KeyPair pair = token.writeToCard([&] {
        return token.createKeyPairGenerator(mechanism)->generateKeyPair(mechanism, publicTemplate, privateTemplate);
    });
    hPrivateKey = addObject(std::move(pair.privateKey));
    hPublicKey = addObject(std::move(pair.publicKey));
}

CK_OBJECT_HANDLE Session::deriveKey(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hBaseKey, Template attributes) {
    Token& token = getToken();
    requireNoOperation(nullptr);
    const MechanismInfo& info = token.getMechanismList().getMechanism(mechanism.mechanism);
    if (!info.canDerive()) throw PKCS11Exception(CKR_MECHANISM_INVALID);
    Key& baseKey = getKey(hBaseKey);
    if (!baseKey.getDerive()) throw PKCS11Exception(CKR_KEY_FUNCTION_NOT_PERMITTED);
    return addObject(baseKey.createDeriveMechanism(mechanism, info)->deriveKey(mechanism, attributes));
}

void Session::WrapKey(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hWrappingKey, CK_OBJECT_HANDLE hKey,
                      Output wrapped) {
    constexpr auto kWhere = "Session::WrapKey";
    auto* key = dynamic_cast<SecretKey*>(&getToken().getObject(hKey));
    KeyOr(getToken(), hWrappingKey, CKR_WRAPPING_KEY_HANDLE_INVALID, kWhere);
    if (!key) throw PKCS11Exception(CKR_KEY_NOT_WRAPPABLE, nullptr, kWhere);
    // As the key reads it, so that one that never had CKA_EXTRACTABLE stays in. Its value is not even read.
    if (!key->getExtractable()) throw PKCS11Exception(CKR_KEY_UNEXTRACTABLE, nullptr, kWhere);
    const Blob value = key->getValueLen() == 0 ? Blob() : key->getValue();
    if (value.empty()) throw PKCS11Exception(CKR_KEY_SIZE_RANGE, nullptr, kWhere);

    // The encrypt rules alone, as for unwrapping. Its CKA_WRAP is not read: any caller may make a session key that
    // reads it true, so it would guard nothing; what keeps a key in is its own CKA_EXTRACTABLE.
    const auto operation = createOperation(kEncrypting, mechanism, hWrappingKey);
    const Blob cryptogram = Process(*operation, &Mechanism::encrypt, value);
    if (wrapped.length) wrapped.deliver(cryptogram, kWhere);
}

CK_OBJECT_HANDLE Session::UnwrapKey(const CK_MECHANISM& mechanism, CK_OBJECT_HANDLE hUnwrappingKey, ByteView wrapped,
                                    Template attributes) {
    constexpr auto kWhere = "Session::UnwrapKey";
    KeyOr(getToken(), hUnwrappingKey, CKR_UNWRAPPING_KEY_HANDLE_INVALID, kWhere);
    if (!wrapped.data()) throw PKCS11Exception(CKR_WRAPPED_KEY_INVALID, nullptr, kWhere);
    if (wrapped.empty()) throw PKCS11Exception(CKR_WRAPPED_KEY_LEN_RANGE, nullptr, kWhere);

    // The decrypt rules alone: a key that may decipher the wrapped bytes gives nothing more by unwrapping them, so
    // its CKA_UNWRAP is not read.
    const auto operation = createOperation(kDecrypting, mechanism, hUnwrappingKey);
    const Blob unwrapped = Process(*operation, &Mechanism::decrypt, wrapped);
    if (unwrapped.empty()) throw PKCS11Exception(CKR_WRAPPED_KEY_INVALID, nullptr, kWhere);

    KeyMaterial material = MaterialOf(Required(TemplateGetUlong(CKA_CLASS, attributes)), unwrapped);
    std::vector<CK_ATTRIBUTE> completed(attributes.begin(), attributes.end());
    for (auto& [type, value] : material) completed.push_back({type, value.data(), static_cast<CK_ULONG>(value.size())});
    return createObject(completed);
}

}  // namespace PKCS11
