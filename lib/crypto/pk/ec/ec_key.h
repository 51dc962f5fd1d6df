#pragma once

#include <optional>

#include "lib/crypto/pk/group_key.h"
#include "lib/math/ec/ecp.h"

namespace tul {

/// How the classes of elliptic-curve keys differ in what they say and give.
struct ECKeyTraits {
    KeyTexts texts;
    const char* offCurve;
    PointFormat pointFormat;  ///< Of KeyParam::PublicKey as it is read.
};

/// What the keys on elliptic curves share: a curve, at first SECGp160r1, the private d and the public point Q.
///
/// Set the curve first, for Q stays on the curve on which it was made. Setting d computes Q. KeyParam::PointX and
/// KeyParam::PointY take effect together, once both are set. Until Q is set or computed the key has no public value;
/// Q may be the base point, the public key of d = 1.
class ECKey : public GroupKey {
public:
    void SetParam(KeyParam id, std::string_view text) override;
    void SetParam(KeyParam id, int32_t value) override;
    /// KeyParam::CurveParameters may also be the object identifier of a named curve. Explicit parameters whose cofactor
    /// does not fit their order are refused with "invalid cofactor".
    void SetParam(KeyParam id, const Blob& value) override;
    int32_t GetParam(KeyParam id) const override;
    void GetParam(KeyParam id, Blob& value) const override;

    void Generate(IRNGAlg* generator) final;

protected:
    explicit ECKey(const ECKeyTraits& traits);

    const ECPGroup& Curve() const { return curve_; }
    const ECP& PublicPoint() const { return publicPoint_; }
    bool HasPublicValue() const final { return hasPublicValue_; }

    /// The factor that makes Q of the base point; by default d.
    virtual Integer PublicFactor() const { return privateValue_; }
    /// By default ECDSA.
    std::unique_ptr<IAlgorithm> CreateSigner(pk::Nonce nonce) const override;
    std::unique_ptr<IAlgorithm> CreateVerifier(const Blob& signature) const override;

    /// Reads the library's own form or, with the given function, PKCS#8.
    void ImportEither(const Blob& encoded, void (*importPKCS8)(IKey&, const Blob&));
    /// Takes Q and d as they come.
    void ImportBody(const BERCoder& body);
    /// The own form of a key that only signs: it refuses Secret, and Private without a d.
    Blob ExportSignatureKey(KeyExportType type) const;
    void RequirePrivateValueForPKCS8() const;

private:
    bool IsNumber(KeyParam id) const final;
    void SetNumber(KeyParam id, const Integer& value) final;
    Integer GetNumber(KeyParam id) const final;
    BERCoder ExportDomain() const final;
    bool ExportPublicValue(BERCoder& body) const final;
    void SetCurveParameters(const Blob& der);
    void SetPublicPoint(ECP point);

    const ECKeyTraits* traits_;
    ECPGroup curve_;
    ECP publicPoint_;  ///< The base point while there is no public value.
    bool hasPublicValue_ = false;
    std::optional<Integer> pendingX_;
    std::optional<Integer> pendingY_;
};

}  // namespace tul
