/*
 * Gives the elliptic-curve agreement key its wording, its two import and export forms and the
 * shared x coordinate that two keys agree on. Import and Export choose between PKCS#8 and the
 * library's own form, and the base classes do the reading and writing. SharedValue reads the peer
 * into a temporary key of the same class, checks both sides and only then multiplies.
 */
#include "lib/crypto/pk/ec/ecdh_key.h"

#include "lib/crypto/pk/pkcs8.h"

namespace tul {
namespace {

// The base class keeps a pointer to these traits, so they must outlive every key.
constexpr ECKeyTraits kTraits{.texts = {.className = "ECDHKey",
                                        .unknownTextToSet = "unknown id",
                                        .unknownIntToSet = "unknown parameter id",
                                        .unknownToGet = "unknown parameter id",
                                        .unnamedComponent = "bad derivator"},
                              .offCurve = "bad mCurve",
                              .pointFormat = PointFormat::Uncompressed};

}  // namespace

ECDHKey::ECDHKey() : AgreementKey(kTraits) {}

void ECDHKey::Import(const Blob& encoded) {
    ImportEither(encoded, PKCS8::importToEcdhKey);
}

Blob ECDHKey::Export(KeyExportType type) const {
    switch (type) {
        case KeyExportType::Secret:
            return Secret();
        case KeyExportType::PKCS8:
            // Checked first, so the PKCS#8 encoder is not called for a key without d.
            RequirePrivateValueForPKCS8();
            return PKCS8::exportEcdhKey(*this);
        case KeyExportType::Default:
        case KeyExportType::Private:
        case KeyExportType::Public:
        case KeyExportType::Parameters:
            return ExportOwnForm(type);
    }
    return {};
}

Blob ECDHKey::SharedValue(const Blob& peer) const {
    ECDHKey other;
    other.Import(peer);
    if (privateValue_.IsZero()) throw InvalidKeyException("no private key", "ECDHKey::Derive");
    if (!other.HasPublicValue()) throw InvalidKeyException("no public key", "ECDHKey::Derive");
    // The multiplier below is made from this key's cofactor and order, so it fits the peer's point
    // only if both domains agree.
    if (!other.Curve().IsSameDomain(Curve())) throw InvalidKeyException("wrong elliptic curve", "ECDHKey::Derive");
    if (!other.PublicPoint()->IsOnCurve()) throw KeyException("invalid public key", "ECDHKey::derive");

    const ECP point = other.PublicPoint() * CofactorExponent(Curve()->GetCofactor(), Curve()->GetOrder());
    // The point at infinity has no x to return, so it must be refused before the next line.
    if (point->IsZero()) throw KeyException(IsCompatible() ? "error" : "invalid public key", "ECDHKey::svdp");
    // The length comes from the field, not from x: with a 160-bit prime p, p - 1 takes 20 bytes,
    // so 20 are asked for even when x is small.
    return point.GetX().GetOctetString((Curve()->GetFieldSize() - 1).ByteLength());
}

}  // namespace tul
