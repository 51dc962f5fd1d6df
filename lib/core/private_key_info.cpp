/*
 * Recognises the key type inside an encoded PKCS#8 private key and pulls out one raw component,
 * working on the decoded BER tree without building a key object.
 */
#include "lib/core/private_key_info.h"

#include "lib/core/asn_util.h"
#include "lib/core/exceptions.h"

namespace tul {

bool IsPrivateKeyInfo(const BERCoder& element) {
    return element.getTag() == tag::Sequence &&                                           //
           element[0].getTag() == tag::Integer && element[0].getValue() == Blob{0} &&     //
           element[1].getTag() == tag::Sequence && element[1][0].getTag() == tag::Oid &&  //
           element[2].getTag() == tag::OctetString;
}

const char* PrivateKeyAlgorithm(const Blob& privateKeyInfo) {
    constexpr char kWhere[] = "PKCS8::getAlgorithm";
    constexpr std::pair<const char*, const char*> kNames[] = {
        {pkcs8::kRsaOid, "RSA"}, {pkcs8::kDsaOid, "DSA"}, {pkcs8::kEcOid, "ECDSA"}, {pkcs8::kDhOid, "DH"}};

    const BERCoder info = BERCoder::Decode(privateKeyInfo);
    // The form is checked before the algorithm OID at [1][0] is read, so a wrong layout and an
    // unknown OID give different messages.
    if (!IsPrivateKeyInfo(info)) throw InvalidKeyException("wrong format", kWhere);
    for (const auto& [oid, name] : kNames) {
        if (info[1][0].getValue() == AsnUtil::encode_oid(oid)) return name;
    }
    throw InvalidKeyException("not implemented", kWhere);
}

Blob ExtractPkcs8KeyElement(const Blob& privateKeyInfo) {
    try {
        // Decodes twice, since outer component 2 is an octet string holding another encoding; in
        // an RSA key, version and modulus precede the exponent at index 2.
        const BERCoder privateKey = BERCoder::Decode(BERCoder::Decode(privateKeyInfo)[2].getValue());
        return privateKey[2].getValue();
    } catch (const Exception&) {
        // Only the bytes are decoded: a key info that does not hold the element gives none.
        return {};
    }
}

}  // namespace tul
