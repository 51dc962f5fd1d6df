#pragma once

#include <memory>
#include <string_view>

#include "lib/core/blob.h"
#include "lib/math/ec/named_curves.h"
#include "lib/math/integer.h"

namespace tul {

class ECP;

/// The point encodings of X9.62 and SEC 1. The numbers are those of the key parameters.
enum class PointFormat : std::int32_t {
    Compressed = 608,    ///< 02 or 03, x
    Uncompressed = 609,  ///< 04, x, y
    Hybrid = 610,        ///< 06 or 07, x, y
};

/// Fields with more bits, and orders that no such field allows, are refused with OutOfRangeException. Parameters arrive
/// in certificates, and their size decides how long everything else takes.
constexpr std::size_t kMaxFieldBits = 2048;
constexpr std::size_t kMaxOrderBits = kMaxFieldBits + 1;

/// The numbers that make up a curve domain.
struct DomainParameters {
    Integer modulus;
    Integer a;
    Integer b;
    Integer baseX;
    Integer baseY;
    Integer order;
    Integer cofactor;

    bool operator==(const DomainParameters&) const = default;
};

/// A curve domain: field, coefficients, base point G, its order and the cofactor. Threads may share a const domain.
class ECPGroupImpl {
public:
    virtual ~ECPGroupImpl() = default;
    virtual std::unique_ptr<ECPGroupImpl> Clone() const = 0;

    /// Replaces the domain by explicit DER ECParameters over the same kind of field; if it throws, nothing has changed.
    /// The cofactor must be present and G must lie on the curve. Primality and the order of G are not tested.
    virtual void Import(const Blob& der) = 0;
    /// Explicit DER ECParameters without a seed, for a named curve too.
    virtual Blob Export(PointFormat format = PointFormat::Uncompressed) const = 0;

    /// The same field and coefficients. G, its order and the cofactor are not compared.
    virtual bool operator==(const ECPGroupImpl& other) const = 0;

    virtual const DomainParameters& GetParameters() const = 0;
    /// The prime, or the reduction polynomial with bit i for x^i.
    const Integer& GetModulus() const { return GetParameters().modulus; }
    const Integer& GetA() const { return GetParameters().a; }
    const Integer& GetB() const { return GetParameters().b; }
    const Integer& GetBaseX() const { return GetParameters().baseX; }
    const Integer& GetBaseY() const { return GetParameters().baseY; }
    const Integer& GetOrder() const { return GetParameters().order; }
    const Integer& GetCofactor() const { return GetParameters().cofactor; }

    /// Null, and 0, unless the domain is a named curve or was recognised as one on import.
    virtual const char* GetCurveName() const = 0;
    virtual std::int32_t GetCurveId() const = 0;

    /// The number of field elements: p or 2^m.
    virtual Integer GetFieldSize() const = 0;
    virtual FieldType GetType() const = 0;
};

/// A shared handle on a curve domain, which no longer changes. Use the domain through `->`.
///
/// Named curves are cheap to construct: their arithmetic and base-point tables are set up once for the process.
class ECPGroup {
public:
    /// No domain: `->` throws NullPointerException.
    ECPGroup() = default;
    /// A named curve. An unknown name (case matters) or number throws LogicalException.
    explicit ECPGroup(std::string_view name);
    explicit ECPGroup(std::int32_t number);
    /// From explicit DER ECParameters; see ECPGroupImpl::Import, and ExpandNamedCurve for an object identifier.
    explicit ECPGroup(const Blob& der);
    /// An unnamed domain over GF(p), validated in full. Throws BadException with the first test that fails.
    ECPGroup(const Integer& p, const Integer& a, const Integer& b, const Integer& baseX, const Integer& baseY,
             const Integer& order, const Integer& cofactor);
    explicit ECPGroup(std::unique_ptr<ECPGroupImpl> domain) : domain_(std::move(domain)) {}

    explicit operator bool() const { return domain_ != nullptr; }
    const ECPGroupImpl& operator*() const;
    const ECPGroupImpl* operator->() const { return &**this; }

    /// See ECPGroupImpl::operator==. Two empty handles are equal.
    bool operator==(const ECPGroup& other) const;
    /// Equal in every part: field, coefficients, base point, order and cofactor.
    bool IsSameDomain(const ECPGroup& other) const;

    ECP GetBasePoint() const;

private:
    std::shared_ptr<const ECPGroupImpl> domain_;
};

/// Whether the cofactor is positive and, where the order leaves room for only one, the one that Hasse's bound gives:
/// floor((sqrt(q) + 1)^2 / n). Import checks neither; a key checks it of the parameters that it reads.
bool HasSoundCofactor(const ECPGroupImpl& domain);

/// The explicit DER ECParameters for the DER object identifier of a named curve; empty for anything else.
Blob ExpandNamedCurve(const Blob& namedCurve);
/// The curve of DER ECParameters, explicit or named.
ECPGroup DecodeECParameters(const Blob& der);

}  // namespace tul
