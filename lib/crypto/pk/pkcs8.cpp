#include "lib/crypto/pk/pkcs8.h"

#include <array>
#include <optional>

#include "lib/core/asn_util.h"
#include "lib/crypto/pk/key_format.h"
#include "lib/crypto/pk/rsa/rsa_key.h"
#include "lib/math/ec/ecp.h"
#include "lib/math/modulo.h"

namespace tul {
namespace {

using namespace pkcs8;

using DomainOrder = std::array<KeyParam, 3>;
constexpr DomainOrder kDsaDomain = {KeyParam::DomainP, KeyParam::DomainQ, KeyParam::DomainG};
constexpr DomainOrder kDhDomain = {KeyParam::DomainP, KeyParam::DomainG, KeyParam::DomainQ};

/// The components of RSAPrivateKey.
enum RsaField : size_t { kVersion, kN, kE, kD, kP, kQ, kExponent1, kExponent2, kCoefficient, kRsaFieldCount };

constexpr uint8_t kEcPublicKeyField = 1;

BERCoder IntegerOrZero(const Blob& value) {
    return value.empty() ? ber::Integer(0) : BERCoder(tag::Integer, value);
}

BERCoder Parameter(const IKey& key, KeyParam id) {
    return BERCoder(tag::Integer, key.GetBlobParam(id));
}

Blob Encode(const char* algorithm, BERCoder parameters, const BERCoder& privateKey) {
    return ber::Sequence(ber::Integer(0), ber::Sequence(ber::Oid(algorithm), std::move(parameters)),
                         ber::OctetString(privateKey.Export()))
        .Export();
}

Blob EncodeWithDomain(const IKey& key, const char* algorithm, const DomainOrder& order) {
    BERCoder domain = ber::Sequence();
    for (const KeyParam id : order) domain.append(Parameter(key, id));
    return Encode(algorithm, std::move(domain), Parameter(key, KeyParam::PrivateKey));
}

Blob EncodeWithCurve(const IKey& key, const BERCoder& privateKey) {
    return Encode(kEcOid, BERCoder::Decode(key.GetBlobParam(KeyParam::CurveParameters)), privateKey);
}

/// A PrivateKeyInfo of the right frame and algorithm.
class PrivateKeyInfo {
public:
    PrivateKeyInfo(const Blob& der, const char* algorithm, const char* where)
        : info_(BERCoder::Decode(der)), where_(where) {
        Require(IsPrivateKeyInfo(info_));
        if (info_[1][0].getValue() != AsnUtil::encode_oid(algorithm))
            throw InvalidKeyException("wrong algorithm", where);
    }

    void Require(bool condition) const {
        if (!condition) throw InvalidKeyException("wrong format", where_);
    }

    const Blob& IntegerOf(const BERCoder& element) const {
        Require(element.getTag() == tag::Integer);
        return element.getValue();
    }

    const BERCoder& Parameters() const {
        Require(info_[1][1].getTag() == tag::Sequence);
        return info_[1][1];
    }

    void ImportDomain(IKey& key, const DomainOrder& order) const {
        const BERCoder& domain = Parameters();
        const Blob values[] = {IntegerOf(domain[0]), IntegerOf(domain[1]), IntegerOf(domain[2])};
        for (size_t i = 0; i < order.size(); ++i) key.SetParam(order[i], values[i]);

        // Damage to any of the three numbers shows in the order of g.
        const auto number = [&](KeyParam id) { return Integer::FromTwosComplement(key.GetBlobParam(id)); };
        const Modulo g(CreateModuloRing(number(KeyParam::DomainP)), number(KeyParam::DomainG));
        Require(g.Pow(number(KeyParam::DomainQ).Abs()).GetValue().IsOne());
    }

    const Blob& PrivateKey() const { return info_[2].getValue(); }

    /// The private key if it is one whole element with that tag. A bare number may begin like one.
    std::optional<BERCoder> PrivateKeyAs(uint8_t tag) const {
        try {
            BERCoder element;
            if (element.Import(PrivateKey()) == PrivateKey().size() && element.getTag() == tag) return element;
        } catch (const ASN1Exception&) {
            // Only bytes are decoded here: bytes that don't decode are not the element, but a bare number.
        } catch (const OutOfRangeException&) {
        }
        return std::nullopt;
    }

    /// The private key as a bare number. Damaged DER is longer than the order, and so is not taken for one.
    Blob BarePrivateValue(const Integer& order) const {
        const Integer value = Integer::FromOctetString(PrivateKey());
        Require(!value.IsZero() && value < order);
        return value.Export();
    }

private:
    const BERCoder info_;
    const char* where_;
};

/// The public point of an ECPrivateKey, in its standard field or as the bare BIT STRING that an ECDH key writes.
std::optional<Blob> PublicPointOf(const BERCoder& privateKey) {
    for (const BERCoder& field : privateKey) {
        if (field.getTag() == tag::ContextConstructed(kEcPublicKeyField)) return field[0].getValue().slice(1);
        if (field.getTag() == tag::BitString) return field.getValue().slice(1);
    }
    return std::nullopt;
}

void ImportCurveKey(IKey& key, const Blob& der, const char* where) {
    const PrivateKeyInfo info(der, kEcOid, where);
    const Blob parameters = info.Parameters().Export();
    key.SetParam(KeyParam::CurveParameters, parameters);
    const ECPGroup curve(parameters);

    const std::optional<BERCoder> privateKey = info.PrivateKeyAs(tag::Sequence);
    const bool isStructured =
        privateKey && (*privateKey)[0].getTag() == tag::Integer && (*privateKey)[1].getTag() == tag::OctetString;
    // The octets are unsigned, and the key reads two's complement.
    key.SetParam(KeyParam::PrivateKey, isStructured ? Integer::FromOctetString((*privateKey)[1].getValue()).Export()
                                                    : info.BarePrivateValue(curve->GetOrder()));

    // The point that the key has computed shows damage to the order and, if the file has a point too, to the value.
    const ECP point(curve, key.GetBlobParam(KeyParam::PublicKey));
    info.Require(!point->IsZero() && (point * curve->GetOrder())->IsZero());
    if (const auto given = isStructured ? PublicPointOf(*privateKey) : std::nullopt) {
        info.Require(ECP(curve, *given) == point);
    }
}

}  // namespace

Blob PKCS8::exportRsaKey(const RSAKey& key) {
    return Encode(kRsaOid, ber::Null(),
                  ber::Sequence(ber::Integer(0), Parameter(key, KeyParam::Modulus), Parameter(key, KeyParam::PublicKey),
                                Parameter(key, KeyParam::PrivateKey), Parameter(key, KeyParam::PrimeP),
                                Parameter(key, KeyParam::PrimeQ), IntegerOrZero(key.GetExponent1()),
                                IntegerOrZero(key.GetExponent2()), IntegerOrZero(key.GetCoefficient())));
}

Blob PKCS8::exportDsaKey(const IKey& key) {
    return EncodeWithDomain(key, kDsaOid, kDsaDomain);
}

Blob PKCS8::exportDHKey(const IKey& key) {
    return EncodeWithDomain(key, kDhOid, kDhDomain);
}

Blob PKCS8::exportEcdsaKey(const IKey& key) {
    return EncodeWithCurve(key,
                           ber::Sequence(ber::Integer(1), ber::OctetString(key.GetBlobParam(KeyParam::PrivateKey))));
}

Blob PKCS8::exportEcdhKey(const IKey& key) {
    return EncodeWithCurve(key, ber::Sequence(ber::Integer(0), ber::OctetString(key.GetBlobParam(KeyParam::PrivateKey)),
                                              ber::BitString(key.GetBlobParam(KeyParam::PublicKey))));
}

void PKCS8::importToRsaKey(IKey& key, const Blob& der) {
    const PrivateKeyInfo info(der, kRsaOid, "PKCS8::importToRsaKey");
    const BERCoder fields = BERCoder::Decode(info.PrivateKey());
    info.Require(fields.getTag() == tag::Sequence && fields.getSize() == kRsaFieldCount);
    for (const BERCoder& field : fields) info.Require(field.getTag() == tag::Integer);

    // A zero stands for a value that the writer did not have.
    const auto given = [&](RsaField field) { return !pk::NumberOf(fields[field]).IsZero(); };
    const auto set = [&](KeyParam id, RsaField field) {
        if (given(field)) key.SetParam(id, fields[field].getValue());
    };
    set(KeyParam::Modulus, kN);
    set(KeyParam::PrimeP, kP);
    set(KeyParam::PrimeQ, kQ);
    set(KeyParam::PublicKey, kE);
    key.SetParam(KeyParam::PrivateKey, fields[kD].getValue());

    // The key has computed another e if the file's does not fit its d and its primes: one of the four is damaged.
    info.Require(!given(kE) || key.GetBlobParam(KeyParam::PublicKey) == pk::NumberOf(fields[kE]).Export());
}

void PKCS8::importToDsaKey(IKey& key, const Blob& der) {
    const PrivateKeyInfo info(der, kDsaOid, "PKCS8::importToDsaKey");
    info.ImportDomain(key, kDsaDomain);
    const std::optional<BERCoder> x = info.PrivateKeyAs(tag::Integer);
    key.SetParam(KeyParam::PrivateKey, x ? x->getValue() : info.BarePrivateValue(pk::NumberOf(info.Parameters()[1])));
}

void PKCS8::importToDHKey(IKey& key, const Blob& der) {
    const PrivateKeyInfo info(der, kDhOid, "PKCS8::importToDHKey");
    info.ImportDomain(key, kDhDomain);
    key.SetParam(KeyParam::PrivateKey, info.IntegerOf(BERCoder::Decode(info.PrivateKey())));
}

void PKCS8::importToEcdsaKey(IKey& key, const Blob& der) {
    ImportCurveKey(key, der, "PKCS8::importToEcdsaKey");
}

void PKCS8::importToEcdhKey(IKey& key, const Blob& der) {
    ImportCurveKey(key, der, "PKCS8::importToEcdhKey");
}

}  // namespace tul
