/*
 * Translates between the hash set in a key's encoding and the AlgorithmIdentifier of a signature.
 * The Get functions read the key and produce DER; the Set functions take DER and change the key.
 * GetAlgID and SetAlgID rely on X509SignHashReg, which must be filled beforehand, while the RSA
 * pair handles PSS itself and passes the rest on to them.
 */
#include "lib/x509/signature_algorithms.h"

#include "lib/core/asn_util.h"
#include "lib/core/x509_registries.h"
#include "lib/crypto/emsa/pkcs1_pss_emsa.h"
#include "lib/crypto/pk/key_interfaces.h"

namespace tul::x509 {
namespace {

constexpr std::string_view kPssEncoding = "PKCS1_PSS_EMSA";

const IEMSAWithHashAlg& EncodingOf(const IKey& key, std::string_view what, std::string_view where) {
    const auto* signer = dynamic_cast<const ISignatureKey*>(&key);
    // Either cast can fail: the key may be unable to sign, or its encoding may not be one with a
    // hash. Both cases end in the same exception.
    const auto* encoding = signer ? dynamic_cast<const IEMSAWithHashAlg*>(&signer->GetEMSA()) : nullptr;
    if (!encoding) throw InvalidKeyException(what, where);
    return *encoding;
}

IEMSAWithHashAlg& EncodingOf(IKey& key, std::string_view what, std::string_view where) {
    auto* signer = dynamic_cast<ISignatureKey*>(&key);
    auto* encoding = signer ? dynamic_cast<IEMSAWithHashAlg*>(&signer->GetEMSA()) : nullptr;
    if (!encoding) throw InvalidKeyException(what, where);
    return *encoding;
}

Blob OidOf(const Blob& algorithmId) {
    return BERCoder::Decode(algorithmId)[0].getValue();
}

}  // namespace

Blob GetAlgID(const SignatureKeyType& type, const IKey& key) {
    const std::string where = std::string(type.name) + "GetAlgID";
    const char* hash = HashReg::GetName(EncodingOf(key, "unknown key", where).GetHash().GetCreatePointer());
    const Blob oid = X509SignHashReg::GetOID(hash ? hash : "", type.name);
    if (oid.empty()) throw CertificateException("unknown hash function", where);

    BERCoder algorithm = ber::Sequence(BERCoder(tag::Oid, oid));
    // RSA with SHA1 gives 30 0D: 11 octets for the OID and 2 for the NULL. DSA with SHA1 ends
    // after the OID and gives 30 09.
    if (type.hasNullParameters) algorithm.append(ber::Null());
    return algorithm.Export();
}

void SetAlgID(const SignatureKeyType& type, const Blob& algorithmId, IKey& key) {
    const std::string where = std::string(type.name) + "SetAlgID";
    IEMSAWithHashAlg& encoding = EncodingOf(key, type.unfitKey, where);
    const char* hash = X509SignHashReg::GetHashAlg(OidOf(algorithmId), type.name);
    if (!hash) throw CertificateException("unknown or invalid OID", where);
    encoding.SetHash(HashReg::CreateHashAlg(hash));
}

Blob RSAGetAlgID(const IKey& key) {
    const auto* pss = dynamic_cast<const PKCS1_PSS_EMSA*>(&EncodingOf(key, "unknown key", "RSAGetAlgID"));
    return pss ? pss->Export() : GetAlgID(kRsa, key);
}

void RSASetAlgID(const Blob& algorithmId, IKey& key) {
    // With an OID other than that of PSS only the hash is changed, so the key keeps the encoding
    // it has.
    if (OidOf(algorithmId) != AsnUtil::encode_oid(PKCS1_PSS_EMSA::kOID)) return SetAlgID(kRsa, algorithmId, key);

    auto* signer = dynamic_cast<ISignatureKey*>(&key);
    if (!signer) throw InvalidKeyException(kRsa.unfitKey, "RSASetAlgID");
    // The key must be switched to PSS before GetEMSA is called, so that the calls below reach the
    // new encoding. It is given the modulus size first and the parameters from the identifier
    // last.
    key.SetParam(KeyParam::Encoding, kPssEncoding);
    signer->GetEMSA().Reset(static_cast<size_t>(key.GetParam(KeyParam::ModulusSize)));
    signer->GetEMSA().Import(algorithmId);
}

}  // namespace tul::x509
