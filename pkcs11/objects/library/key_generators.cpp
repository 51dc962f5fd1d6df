/*
 * Makes keys in software: a DES or triple DES key, a key pair, or a secret agreed with a peer's
 * public value. Each method checks the mechanism first, lets the library generate or derive, and
 * puts the result and the caller's template into new storage objects. The calls share no state
 * except the key that a derivation holds, which is changed by the agreement and then read for its
 * secret.
 */
#include "pkcs11/objects/library/key_generators.h"

#include "pkcs11/objects/library/library_names.h"
#include "pkcs11/objects/library/tul_key_pair.h"
#include "pkcs11/objects/library/tul_secret_key.h"

namespace PKCS11 {
namespace {

using tul::KeyParam;

constexpr int32_t kDefaultModulusBits = 1024;

Blob PeerValueOf(const CK_MECHANISM& mechanism) {
    X942DeriveParameters parameters{};
    if (mechanism.ulParameterLen < sizeof parameters) throw PKCS11Exception(CKR_MECHANISM_PARAM_INVALID);
    // The copy avoids reading through a caller's pointer that may not be aligned for the
    // structure. A longer parameter is accepted, and its tail ignored.
    std::memcpy(&parameters, mechanism.pParameter, sizeof parameters);
    if (!parameters.pPublicData) throw PKCS11Exception(CKR_MECHANISM_PARAM_INVALID);
    return Blob(ByteView(parameters.pPublicData, parameters.ulPublicDataLen));
}

}  // namespace

std::unique_ptr<Storage> TulMechanismGenerateKey::generateKey(const CK_MECHANISM& mechanism, Template attributes) {
    const CK_MECHANISM_TYPE type = mechanism.mechanism;
    if (type != CKM_DES_KEY_GEN && type != CKM_DES3_KEY_GEN) throw PKCS11Exception(CKR_MECHANISM_INVALID);
    tul::Key generated("BlockCipher");
    generated.SetParam(KeyParam::Cipher, AlgorithmNameOf(type));
    generated.Generate();

    // The check above leaves two types, so whatever is not DES here is triple DES.
    auto key = std::make_unique<TulSecretKey>(type == CKM_DES_KEY_GEN ? CKK_DES : CKK_DES3);
    key->setValue(generated.GetBlobParam(KeyParam::RawKey));
    key->initializeGenerated(attributes);
    return key;
}

int32_t RequestedModulusBits(Template publicTemplate, Template privateTemplate) {
    // The public template wins: 2048 there and 4096 in the private one give 2048.
    if (const auto bits = TemplateGetSize(CKA_MODULUS_BITS, publicTemplate)) return *bits;
    return TemplateGetSize(CKA_MODULUS_BITS, privateTemplate).value_or(kDefaultModulusBits);
}

std::optional<Blob> RequestedCurve(Template publicTemplate, Template privateTemplate) {
    if (auto curve = TemplateGetBlob(CKA_EC_PARAMS, privateTemplate)) return curve;
    return TemplateGetBlob(CKA_EC_PARAMS, publicTemplate);
}

KeyPair TulMechanismGenerateKeyPair::generateKeyPair(const CK_MECHANISM& mechanism, Template publicTemplate,
                                                     Template privateTemplate) {
    const CK_MECHANISM_TYPE type = mechanism.mechanism;
    const bool hasDomain = type == CKM_DSA_KEY_PAIR_GEN || type == CKM_DH_PKCS_KEY_PAIR_GEN;
    if (mechanism.ulParameterLen != 0 ||
        !(type == CKM_RSA_PKCS_KEY_PAIR_GEN || type == CKM_EC_KEY_PAIR_GEN || hasDomain)) {
        throw PKCS11Exception(CKR_ARGUMENTS_BAD, nullptr, "TulMechanismGenerateKeyPair::generateKeyPair");
    }

    const auto key = tul::KeyReg::CreateKey(AlgorithmNameOf(type));
    if (type == CKM_RSA_PKCS_KEY_PAIR_GEN) {
        key->SetParam(KeyParam::ModulusSize, RequestedModulusBits(publicTemplate, privateTemplate));
    } else if (type == CKM_EC_KEY_PAIR_GEN) {
        // Without a curve in either template the parameter is not set, and the choice is left to
        // the library's key.
        if (const auto curve = RequestedCurve(publicTemplate, privateTemplate))
            key->SetParam(KeyParam::CurveParameters, *curve);
    }
    key->Generate(nullptr);

    // Each half owns a clone, so the two objects can be changed and destroyed independently.
    auto privateKey = std::make_unique<TulPrivateKey>(key->Clone());
    auto publicKey = std::make_unique<TulPublicKey>(key->Clone());
    privateKey->initializeGenerated(privateTemplate);
    publicKey->initializeGenerated(publicTemplate);
    return {.publicKey = std::move(publicKey), .privateKey = std::move(privateKey)};
}

std::unique_ptr<Storage> TulMechanismDerive::deriveKey(const CK_MECHANISM& mechanism, Template attributes) {
    if (mechanism.mechanism != CKM_X9_42_DH_DERIVE) throw PKCS11Exception(CKR_TEMPLATE_INCONSISTENT);
    if (mechanism.ulParameterLen == 0 || !mechanism.pParameter) throw PKCS11Exception(CKR_ARGUMENTS_BAD);
    // The template has to name the key type, because the agreed secret does not tell it. Asking
    // here refuses a template without one before any agreement is made.
    auto derived = std::make_unique<TulSecretKey>(Required(TemplateGetUlong(CKA_KEY_TYPE, attributes)));

    key_->Derive(PeerValueOf(mechanism), {});
    derived->initialize(attributes);
    // Export reads the secret that Derive has just left in the key, so the agreement has to come
    // first.
    derived->setValue(key_->Export(tul::KeyExportType::Secret));
    derived->recordOrigin(Origin::Imported);
    return derived;
}

}  // namespace PKCS11
