/*
 * Holds a curve, a private value and a public point, and keeps them together through setting,
 * generating, importing and exporting. The curve has to be set first, because points are built on
 * the curve of that moment. The stored point is G when there is no public part, so hasPublicValue_
 * tells whether it counts. Setting the private value derives the point, and Generate takes the
 * same path.
 */
#include "lib/crypto/pk/ec/ec_key.h"

#include "lib/crypto/pk/ec/ec_algorithms.h"
#include "lib/crypto/pk/key_format.h"

namespace tul {

ECKey::ECKey(const ECKeyTraits& traits)
    : GroupKey(traits.texts), traits_(&traits), curve_("SECGp160r1"), publicPoint_(curve_.GetBasePoint()) {}

void ECKey::SetParam(KeyParam id, std::string_view text) {
    if (id != KeyParam::Curve) return GroupKey::SetParam(id, text);
    // The private value and the public point stay as they are, and the point keeps the group it
    // was built with.
    curve_ = ECPGroup(text);
}

void ECKey::SetParam(KeyParam id, int32_t value) {
    if (id != KeyParam::Curve) return GroupKey::SetParam(id, value);
    curve_ = ECPGroup(value);
}

void ECKey::SetParam(KeyParam id, const Blob& value) {
    if (id == KeyParam::CurveParameters) return SetCurveParameters(value);
    if (id != KeyParam::PublicKey) return GroupKey::SetParam(id, value);
    SetPublicPoint(ECP(curve_, value));
}

void ECKey::SetCurveParameters(const Blob& der) {
    // Decoded into a local, so that a failed decoding or a bad cofactor leaves the present curve
    // in place.
    ECPGroup curve;
    try {
        curve = DecodeECParameters(der);
    } catch (const Exception&) {
        throw KeyException("Unknown curve parameter", Where("SetParam"));
    }
    // A cofactor that does not fit the order turns the agreement's multiplication by it against the key.
    if (!HasSoundCofactor(*curve)) throw KeyException("invalid cofactor", Where("SetParam"));
    curve_ = std::move(curve);
}

int32_t ECKey::GetParam(KeyParam id) const {
    return id == KeyParam::Curve ? curve_->GetCurveId() : GroupKey::GetParam(id);
}

void ECKey::GetParam(KeyParam id, Blob& value) const {
    if (id == KeyParam::PublicKey) {
        value = publicPoint_->Export(traits_->pointFormat);
    } else if (id == KeyParam::Curve) {
        const char* name = curve_->GetCurveName();
        // A curve without a name gives an empty value; CurveParameters describes it in full.
        value = Blob(name ? name : "");
    } else if (id == KeyParam::CurveParameters) {
        value = curve_->Export();
    } else {
        GroupKey::GetParam(id, value);
    }
}

bool ECKey::IsNumber(KeyParam id) const {
    return id == KeyParam::PrivateKey || id == KeyParam::PointX || id == KeyParam::PointY;
}

void ECKey::SetNumber(KeyParam id, const Integer& value) {
    if (id == KeyParam::PrivateKey) {
        privateValue_ = value;
        // Q is G until the factor is known: a d without an inverse leaves no public part, not the point of the last d.
        publicPoint_ = curve_.GetBasePoint();
        hasPublicValue_ = false;
        ECP point = curve_.GetBasePoint();
        // The factor need not be the private value itself: where the public point is G / d, order
        // 11 and d = 3 give 4.
        point *= PublicFactor();
        point->Normalize();
        SetPublicPoint(std::move(point));
        return;
    }
    (id == KeyParam::PointX ? pendingX_ : pendingY_) = value;
    // The coordinates may come in either order, and the old public point stays until both are
    // there. Zero is a possible coordinate, so presence is tested and not the value.
    if (!pendingX_ || !pendingY_) return;
    ECP point(curve_, *pendingX_, *pendingY_);
    // After this throw both coordinates stay pending, so setting one of them again tests the new
    // pair.
    if (!point->IsOnCurve()) throw KeyException(traits_->offCurve, Where("SetParam"));
    SetPublicPoint(std::move(point));
    pendingX_.reset();
    pendingY_.reset();
}

Integer ECKey::GetNumber(KeyParam id) const {
    if (id == KeyParam::PrivateKey) return privateValue_;
    return id == KeyParam::PointX ? publicPoint_.GetX() : publicPoint_.GetY();
}

void ECKey::Generate(IRNGAlg* generator) {
    if (!generator) return Generate(CreateKeyRNG().get());
    // Going through SetNumber also derives the public point, with the factor that fits the scheme.
    SetNumber(KeyParam::PrivateKey, pk::RandomScalar(curve_->GetOrder(), *generator));
}

void ECKey::SetPublicPoint(ECP point) {
    hasPublicValue_ = true;
    publicPoint_ = std::move(point);
}

std::unique_ptr<IAlgorithm> ECKey::CreateSigner(pk::Nonce nonce) const {
    return tulnew<pk::ECDSASign>(privateValue_, curve_, GetEMSA().Clone(), std::move(nonce));
}

std::unique_ptr<IAlgorithm> ECKey::CreateVerifier(const Blob& signature) const {
    return tulnew<pk::ECDSAVer>(publicPoint_, signature, GetEMSA().Clone());
}

// The caller passes the PKCS#8 reader, so key classes can share the choice between the two forms.
// The own form is a SEQUENCE of exactly two elements, with the body second.
void ECKey::ImportEither(const Blob& encoded, void (*importPKCS8)(IKey&, const Blob&)) {
    const BERCoder key = BERCoder::Decode(encoded);
    if (key.getTag() == tag::Sequence && pk::BeginsLikePKCS8(key)) return importPKCS8(*this, encoded);
    if (key.getTag() != tag::Sequence || key.getSize() != 2) throw KeyException("wrong format", Where("Import"));
    ImportBody(key[1]);
}

// The body holds the component, the domain, x, y and d, and may end after the domain or after y.
// The curve is read before the coordinates because the point is built on it.
void ECKey::ImportBody(const BERCoder& body) {
    constexpr size_t kX = kPublicValue;
    constexpr size_t kY = kX + 1;
    constexpr size_t kD = kY + 1;

    ImportComponent(body);
    if (body[kDomain].getTag() == tag::IA5String) {
        SetParam(KeyParam::Curve, body[kDomain].getValue());
    } else {
        SetCurveParameters(body[kDomain].Export());
    }
    if (body.getSize() > kX) {
        SetPublicPoint(ECP(curve_, pk::NumberOf(body[kX]), pk::NumberOf(body[kY])));
    } else {
        // Drops the point of an earlier key, which may lie on another curve.
        publicPoint_ = curve_.GetBasePoint();
        hasPublicValue_ = false;
    }
    // A body without d clears the private value, even when it has just the domain; DLKey keeps x
    // in that case.
    privateValue_ = body.getSize() > kD ? pk::NumberOf(body[kD]) : Integer();
}

BERCoder ECKey::ExportDomain() const {
    const char* name = curve_->GetCurveName();
    // ImportBody tells the two forms apart by the tag: an IA5String is a name, and anything else
    // is read as full parameters.
    return name ? BERCoder(tag::IA5String, AsBytes(name)) : BERCoder::Decode(curve_->Export());
}

bool ECKey::ExportPublicValue(BERCoder& body) const {
    // G is a placeholder here and must not be written as if it were the public key.
    if (!hasPublicValue_) return false;
    body.append(pk::NumberElement(publicPoint_.GetX()));
    body.append(pk::NumberElement(publicPoint_.GetY()));
    return true;
}

Blob ECKey::ExportSignatureKey(KeyExportType type) const {
    if (type == KeyExportType::Secret) throw KeyException("Unsupported type SECRET", Where("Export"));
    // Default counts as a private export, so a key without a private value has to be exported as
    // Public or Parameters.
    if ((type == KeyExportType::Default || type == KeyExportType::Private) && privateValue_.IsZero()) {
        throw KeyException("Unsupported type PRIVATE and private key == 0", Where("Export"));
    }
    return ExportOwnForm(type);
}

void ECKey::RequirePrivateValueForPKCS8() const {
    // Zero means that there is no private value.
    if (privateValue_.IsZero()) throw KeyException("Unsupported type PKCS8_TYPE and private key == 0", Where("Export"));
}

}  // namespace tul
