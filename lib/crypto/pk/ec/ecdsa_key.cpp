/*
 * Implements two signature keys on the shared curve key. The ECDSA class adds only the choice
 * between PKCS#8 and the own form and inherits its signer and verifier; the EC-GDSA class has the
 * own form alone and creates its own pair of algorithms.
 */
#include "lib/crypto/pk/ec/ecdsa_key.h"

#include "lib/crypto/pk/ec/ec_algorithms.h"
#include "lib/crypto/pk/pkcs8.h"

namespace tul {
namespace {

// The two classes differ here in nothing but the name that their errors carry.
constexpr ECKeyTraits SignatureKeyTraits(const char* className) {
    return {.texts = {.className = className,
                      .unknownTextToSet = "Unknown parameter id",
                      .unknownIntToSet = "unknown parameter id",
                      .unknownToGet = "Unknown parameter id",
                      .unnamedComponent = "bad emsa"},
            .offCurve = "bad curve",
            .pointFormat = PointFormat::Compressed};
}

constexpr ECKeyTraits kECDSA = SignatureKeyTraits("ECDSAKey");
constexpr ECKeyTraits kECGDSA = SignatureKeyTraits("ECGDSAKey");

}  // namespace

ECDSAKey::ECDSAKey() : ECKey(kECDSA) {}

void ECDSAKey::Import(const Blob& encoded) {
    ImportEither(encoded, PKCS8::importToEcdsaKey);
}

Blob ECDSAKey::Export(KeyExportType type) const {
    // PKCS#8 is the one type handled here; ExportSignatureKey decides which of the others it
    // refuses.
    if (type != KeyExportType::PKCS8) return ExportSignatureKey(type);
    RequirePrivateValueForPKCS8();
    return PKCS8::exportEcdsaKey(*this);
}

ECGDSAKey::ECGDSAKey() : ECKey(kECGDSA) {}

void ECGDSAKey::Import(const Blob& encoded) {
    SetEMSA(nullptr);
    // Element 1 is the body, which EncodeKey writes after the class name.
    ImportBody(BERCoder::Decode(encoded)[1]);
}

std::unique_ptr<IAlgorithm> ECGDSAKey::CreateSigner(pk::Nonce nonce) const {
    // GroupKey::CreateAlgorithm has already refused a key whose d is zero. The signer gets a clone
    // of the encoder, so a later change of the key's hash does not reach it.
    return tulnew<pk::ECGDSASign>(privateValue_, Curve(), GetEMSA().Clone(), std::move(nonce));
}

std::unique_ptr<IAlgorithm> ECGDSAKey::CreateVerifier(const Blob& signature) const {
    // The curve is not passed, since the point stays on the curve on which it was made.
    return tulnew<pk::ECGDSAVer>(PublicPoint(), signature, GetEMSA().Clone());
}

}  // namespace tul
