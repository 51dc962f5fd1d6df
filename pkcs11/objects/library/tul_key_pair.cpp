/*
 * Gives both halves of a key pair their attributes and the objects that compute with them. Each
 * class has a table that ties an attribute to a getter and, where it can be written, a setter,
 * with a condition on the key type that hides numbers of other algorithms. The table goes into the
 * list first and the rows of the base class follow. The create methods hand a library key over to
 * a new mechanism object, which then owns it.
 */
#include "pkcs11/objects/library/tul_key_pair.h"

#include "lib/math/ec/ecp.h"
#include "pkcs11/objects/library/key_generators.h"
#include "pkcs11/objects/library/key_pair_mechanisms.h"

namespace PKCS11 {
namespace {

constexpr auto kSecret = AttributeRow::Rule::Secret;

// Makes one predicate for any set of key types: the fold expands to a comparison per type joined
// by "or", so IsOfType<CKK_DSA, CKK_X9_42_DH> is true for either. The cast to Key is unchecked, so
// the predicate may only stand in rows of key classes.
template <CK_KEY_TYPE... Types>
bool IsOfType(Object& key) {
    const CK_KEY_TYPE type = static_cast<Key&>(key).getKeyType();
    return ((type == Types) || ...);
}

constexpr auto kRSA = IsOfType<CKK_RSA>;
constexpr auto kDSA = IsOfType<CKK_DSA>;
constexpr auto kDSAOrDH = IsOfType<CKK_DSA, CKK_X9_42_DH>;
constexpr auto kEC = IsOfType<CKK_EC>;

}  // namespace

// The key may be null. CKA_ALWAYS_SENSITIVE starts true together with CKA_SENSITIVE, as it states
// that the latter has never been false.
TulPrivateKey::TulPrivateKey(std::unique_ptr<tul::IKey> key) : TulKeyHalf(std::move(key)) {
    setBools({CKA_SENSITIVE, CKA_DECRYPT, CKA_SIGN, CKA_SIGN_RECOVER, CKA_UNWRAP, CKA_ALWAYS_SENSITIVE,
              CKA_NEVER_EXTRACTABLE},
             true);
}

void TulPrivateKey::listAttributes(Rows& rows) const {
    using Self = TulPrivateKey;
    // The order matters to the library: a modulus clears the primes, exponents are checked against the primes, and a
    // private value belongs to the domain that is set.
    static constexpr AttributeRow kRows[] = {
        Attribute<&Self::getModulus, &Self::setModulus>(CKA_MODULUS).onlyIf(kRSA),
        Attribute<&Self::getPrime1, &Self::setPrime1>(CKA_PRIME_1, kSecret).onlyIf(kRSA),
        Attribute<&Self::getPrime2, &Self::setPrime2>(CKA_PRIME_2, kSecret).onlyIf(kRSA),
        Attribute<&Self::getPrivateExponent, &Self::setPrivateExponent>(CKA_PRIVATE_EXPONENT, kSecret).onlyIf(kRSA),
        Attribute<&Self::getPublicExponent, &Self::setPublicExponent>(CKA_PUBLIC_EXPONENT).onlyIf(kRSA),
        Attribute<&Self::getPrime, &Self::setPrime>(CKA_PRIME).onlyIf(kDSAOrDH),
        Attribute<&Self::getSubprime, &Self::setSubprime>(CKA_SUBPRIME).onlyIf(kDSAOrDH),
        Attribute<&Self::getBase, &Self::setBase>(CKA_BASE).onlyIf(kDSAOrDH),
        Attribute<&Self::getEcParams, &Self::setEcParams>(CKA_EC_PARAMS).onlyIf(kEC),
        Attribute<&Self::getValue, &Self::setValue>(CKA_VALUE, kSecret),
        Attribute<&Self::getValueBits>(CKA_VALUE_BITS),
    };
    // The rows of this class have to come before those of the base class, and kRows is static, so
    // the table outlives the call.
    rows.push_back(kRows);
    PrivateKey::listAttributes(rows);
}

std::unique_ptr<Mechanism> TulPrivateKey::createSignMechanism(const CK_MECHANISM&, const MechanismInfo& info) {
    return std::make_unique<TulPrivateKeyMechanismSign>(info, getKeyForUse());
}

std::unique_ptr<Mechanism> TulPrivateKey::createSignRecoverMechanism(const CK_MECHANISM& mechanism,
                                                                     const MechanismInfo& info) {
    // This call is virtual: a subclass that overrides createSignMechanism changes signing with
    // recovery as well.
    return createSignMechanism(mechanism, info);
}

std::unique_ptr<Mechanism> TulPrivateKey::createDecryptMechanism(const CK_MECHANISM&, const MechanismInfo& info) {
    return std::make_unique<TulPrivateKeyMechanismDecrypt>(info, getKeyForUse());
}

std::unique_ptr<Mechanism> TulPrivateKey::createDeriveMechanism(const CK_MECHANISM&, const MechanismInfo&) {
    // The mechanism works on a clone, so it does not depend on how long this object lives.
    return std::make_unique<TulMechanismDerive>(requireKey().Clone());
}

TulPublicKey::TulPublicKey(std::unique_ptr<tul::IKey> key) : TulKeyHalf(std::move(key)) {
    setBools({CKA_ENCRYPT, CKA_VERIFY, CKA_VERIFY_RECOVER, CKA_WRAP}, true);
}

void TulPublicKey::listAttributes(Rows& rows) const {
    using Self = TulPublicKey;
    // CKA_PUBLIC_EXPONENT, CKA_VALUE and CKA_EC_POINT all reach the same library parameter,
    // PublicKey. The conditions let just one of them apply to a key type. The domain numbers and
    // the curve stand before the value and the point that belong to them. CKA_MODULUS_BITS has no
    // setter because it is worked out from the modulus.
    static constexpr AttributeRow kRows[] = {
        Attribute<&Self::getModulus, &Self::setModulus>(CKA_MODULUS).onlyIf(kRSA),
        Attribute<&Self::getModulusBits>(CKA_MODULUS_BITS).onlyIf(kRSA),
        Attribute<&Self::getPublicExponent, &Self::setPublicExponent>(CKA_PUBLIC_EXPONENT).onlyIf(kRSA),
        Attribute<&Self::getPrime, &Self::setPrime>(CKA_PRIME).onlyIf(kDSA),
        Attribute<&Self::getSubprime, &Self::setSubprime>(CKA_SUBPRIME).onlyIf(kDSA),
        Attribute<&Self::getBase, &Self::setBase>(CKA_BASE).onlyIf(kDSA),
        Attribute<&Self::getValue, &Self::setValue>(CKA_VALUE).onlyIf(kDSA),
        Attribute<&Self::getEcParams, &Self::setEcParams>(CKA_EC_PARAMS).onlyIf(kEC),
        Attribute<&Self::getEcPoint, &Self::setEcPoint>(CKA_EC_POINT).onlyIf(kEC),
    };
    rows.push_back(kRows);
    PublicKey::listAttributes(rows);
}

Blob TulPublicKey::getEcPoint() {
    Blob point = getParameter(tul::KeyParam::PublicKey);
    // The library's signing keys give their point compressed; a caller gets it whole.
    if (point.empty() || (point.front() != 0x02 && point.front() != 0x03)) return point;
    // The first byte 0x02 or 0x03 marks a point that has only its x coordinate and the parity of
    // y, so the curve is needed to find y. On a 256-bit curve, 33 bytes become 65: the marker
    // 0x04, then x and y with 32 bytes each. Other points return earlier and never need the curve.
    const tul::ECPGroup curve(getParameter(tul::KeyParam::CurveParameters));
    return tul::ECP(curve, point)->Export(tul::PointFormat::Uncompressed);
}

std::unique_ptr<Mechanism> TulPublicKey::createVerifyMechanism(const CK_MECHANISM&, const MechanismInfo& info) {
    return std::make_unique<TulPublicKeyMechanismVerify>(info, getKeyForUse());
}

std::unique_ptr<Mechanism> TulPublicKey::createVerifyRecoverMechanism(const CK_MECHANISM& mechanism,
                                                                      const MechanismInfo& info) {
    // Virtual as well, so an override of createVerifyMechanism also serves this operation.
    return createVerifyMechanism(mechanism, info);
}

std::unique_ptr<Mechanism> TulPublicKey::createEncryptMechanism(const CK_MECHANISM&, const MechanismInfo& info) {
    return std::make_unique<TulPublicKeyMechanismEncrypt>(info, getKeyForUse());
}

}  // namespace PKCS11
