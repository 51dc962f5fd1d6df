/*
 * Turns a peer's exported key into a shared value, and reads and writes the key in two encodings.
 * Derive in the base class calls SharedValue, which parses the peer as a whole DHKey, compares the
 * domains and raises the peer's value to the power from CofactorExponent. The derived result then
 * comes out through Export as the Secret type.
 */
#include "lib/crypto/pk/dl/dh_key.h"

#include "lib/crypto/pk/dl/dsa_algorithms.h"
#include "lib/crypto/pk/pkcs8.h"

namespace tul {
namespace {

constexpr char kUnknownId[] = "Unknown parameter id";
constexpr KeyTexts kTexts{.className = "DHKey",
                          .unknownTextToSet = kUnknownId,
                          .unknownIntToSet = kUnknownId,
                          .unknownToGet = kUnknownId,
                          .unnamedComponent = "Derivator not found"};

constexpr int32_t kLargestModulusSize = 8192;

void Require(bool condition, const char* what, const char* where) {
    if (!condition) throw InvalidKeyException(what, where);
}

}  // namespace

DHKey::DHKey() : AgreementKey(kTexts) {}

DHKey::DHKey(const Blob& encoded) : DHKey() {
    Import(encoded);
}

void DHKey::Import(const Blob& encoded) {
    const BERCoder key = BERCoder::Decode(encoded);
    Require(key.getTag() == tag::Sequence, "wrong format", "DHKey::Import");
    if (pk::BeginsLikePKCS8(key)) return PKCS8::importToDHKey(*this, encoded);
    Require(key.getSize() == 2, "wrong format", "DHKey::Import");
    ImportBody(key[1]);
}

Blob DHKey::Export(KeyExportType type) const {
    if (type == KeyExportType::Secret) return Secret();
    if (type == KeyExportType::PKCS8) return PKCS8::exportDHKey(*this);
    return ExportOwnForm(type);
}

void DHKey::SetParam(KeyParam id, int32_t value) {
    if (id != KeyParam::ModulusSize) return AgreementKey::SetParam(id, value);
    // The limit is itself a multiple of 64, so rounding up cannot pass it: 8191 becomes 8192.
    SetModulusSize<KeyException>(value, kLargestModulusSize);
}

Blob DHKey::SharedValue(const Blob& peer) const {
    const DHKey other(peer);
    Require(!privateValue_.IsZero(), "this is not a private key", "DHKey::Derive");
    Require(!other.PublicValue().IsZero(), "no public key", "DHKey::Derive");
    Require(other.Domain() == Domain(), "wrong domain parameter", "DHKey::Derive");

    Modulo value(Domain().GetRing(), other.PublicValue());
    Require(value.GetValue() > 1, "Invalid public key", "DHKey::derive");

    // A domain from PKCS#8 has no cofactor.
    const Integer& p = Domain().GetModulus();
    const Integer& q = Domain().GetOrder();
    // With p = 23, q = 11, j = 2 and x = 3, the compatible exponent is 2 * (6 * 3 mod 11) = 14,
    // which acts as 3 inside the subgroup.
    value.Power(CofactorExponent(Domain().GetCofactor().IsZero() ? (p - 1) / q : Domain().GetCofactor(), q));
    // A value of small order passes the first test but ends as 1 here: with the same numbers,
    // 22^14 mod 23 = 1.
    Require(value.GetValue() > 1, "Invalid public key", "DHKey::svdp");
    // The length is that of p, so a small value keeps its leading zeros and both sides give the
    // derivator equal input.
    return value.GetValue().GetOctetString(p.ByteLength());
}

std::unique_ptr<IAlgorithm> DHKey::CreateVerifier(const Blob& signature) const {
    return tulnew<pk::DSAPOPVer>(Domain(), PublicValue(), signature, GetEMSA().Clone());
}

}  // namespace tul
