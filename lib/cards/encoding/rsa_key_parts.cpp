#include "lib/cards/encoding/rsa_key_parts.h"

#include "lib/core/key.h"
#include "lib/math/integer.h"

namespace tul {
namespace {

constexpr size_t kLongestSignedModulus = 128;

Blob PublicExponentOf(const Integer& p, const Integer& q, const Integer& d) {
    Key key("RSA");
    key.SetParam(KeyParam::PrimeP, p.Export());
    key.SetParam(KeyParam::PrimeQ, q.Export());
    key.SetParam(KeyParam::PrivateKey, d.Export());
    return key.GetBlobParam(KeyParam::PublicKey);
}

}  // namespace

RSAKeyParts ComputeRSACRTParams(const Blob& primeP, const Blob& primeQ, const Blob& privateExponent,
                                const Blob& publicExponent) {
    const Integer p = Integer::FromOctetString(primeP);
    const Integer q = Integer::FromOctetString(primeQ);
    const Integer d = Integer::FromOctetString(privateExponent);
    const Integer n = p * q;
    const size_t lenP = p.ByteLength();
    const size_t lenQ = q.ByteLength();
    return {
        .primeP = p.GetOctetString(lenP),
        .primeQ = q.GetOctetString(lenQ),
        .dP = (d % (p - 1)).GetOctetString(lenP),
        .dQ = (d % (q - 1)).GetOctetString(lenQ),
        .qInv = q.InverseMod(p).GetOctetString(lenP),
        .modulus = lenP + lenQ > kLongestSignedModulus ? n.GetOctetString(lenP + lenQ) : n.Export(),
        .publicExponent = publicExponent.empty() ? PublicExponentOf(p, q, d) : publicExponent,
        .modulusBits = n.BitLength(),
        .lenP = lenP,
        .lenQ = lenQ,
    };
}

}  // namespace tul
