#include "lib/x509/key_info.h"

#include "lib/core/x509_registries.h"
#include "lib/math/integer.h"

namespace tul::x509 {
namespace {

/// The key parameters that make up a SEQUENCE of INTEGERs.
using Layout = std::span<const KeyParam>;

constexpr KeyParam kRsaPublicKey[] = {KeyParam::Modulus, KeyParam::PublicKey};
constexpr KeyParam kDsaDomain[] = {KeyParam::DomainP, KeyParam::DomainQ, KeyParam::DomainG};
constexpr KeyParam kDhDomain[] = {KeyParam::DomainP, KeyParam::DomainG, KeyParam::DomainQ};

BERCoder IntegerOf(const IKey& key, KeyParam id) {
    return BERCoder(tag::Integer, key.GetBlobParam(id));
}

BERCoder IntegersOf(const IKey& key, Layout layout) {
    BERCoder numbers = ber::Sequence();
    for (const KeyParam id : layout) numbers.append(IntegerOf(key, id));
    return numbers;
}

void SetIntegers(IKey& key, Layout layout, const BERCoder& numbers) {
    for (size_t i = 0; i < layout.size(); ++i) key.SetParam(layout[i], numbers[i].getValue());
}

Blob KeyInfo(const IKey& key, BERCoder parameters, const Blob& publicKey) {
    const char* oid = X509KeyReg::GetOID(key.GetCreatePointer());
    return ber::Sequence(ber::Sequence(ber::Oid(oid), std::move(parameters)), ber::BitString(publicKey)).Export();
}

const BERCoder& Parameters(const BERCoder& keyInfo) {
    return keyInfo[0][1];
}

void SetPublicInteger(IKey& key, const BERCoder& keyInfo) {
    key.SetParam(KeyParam::PublicKey, BERCoder::Decode(SubjectPublicKey(keyInfo)).getValue());
}

}  // namespace

Blob SubjectPublicKey(const BERCoder& keyInfo) {
    return keyInfo[1].getValue().slice(1);
}

Blob RSAGetKeyInfo(const IKey& key) {
    return KeyInfo(key, ber::Null(), IntegersOf(key, kRsaPublicKey).Export());
}

void RSASetKeyInfo(const Blob& keyInfo, IKey& key) {
    SetIntegers(key, kRsaPublicKey, BERCoder::Decode(SubjectPublicKey(BERCoder::Decode(keyInfo))));
}

Blob DSAGetKeyInfo(const IKey& key) {
    return KeyInfo(key, IntegersOf(key, kDsaDomain), IntegerOf(key, KeyParam::PublicKey).Export());
}

void DSASetKeyInfo(const Blob& keyInfo, IKey& key) {
    const BERCoder info = BERCoder::Decode(keyInfo);
    if (info[0].getSize() > 1) SetIntegers(key, kDsaDomain, Parameters(info));
    SetPublicInteger(key, info);
}

Blob DHGetKeyInfo(const IKey& key) {
    BERCoder domain = IntegersOf(key, kDhDomain);
    BERCoder cofactor = IntegerOf(key, KeyParam::DomainCofactor);
    if (Integer::FromTwosComplement(cofactor.getValue()).Sign() > 0) domain.append(std::move(cofactor));
    return KeyInfo(key, std::move(domain), IntegerOf(key, KeyParam::PublicKey).Export());
}

void DHSetKeyInfo(const Blob& keyInfo, IKey& key) {
    const BERCoder info = BERCoder::Decode(keyInfo);
    SetIntegers(key, kDhDomain, Parameters(info));
    // j is optional, so the fourth component may also be the validationParms.
    const BERCoder& cofactor = Parameters(info)[std::size(kDhDomain)];
    if (cofactor.getTag() == tag::Integer) {
        key.SetParam(KeyParam::DomainCofactor, cofactor.getValue());
    } else {
        key.SetParam(KeyParam::DomainCofactor, "0");
    }
    SetPublicInteger(key, info);
}

Blob ECGetKeyInfo(const IKey& key) {
    return KeyInfo(key, BERCoder::Decode(key.GetBlobParam(KeyParam::CurveParameters)),
                   key.GetBlobParam(KeyParam::PublicKey));
}

void ECSetKeyInfo(const Blob& keyInfo, IKey& key) {
    const BERCoder info = BERCoder::Decode(keyInfo);
    if (Parameters(info).getTag() != tag::Null) key.SetParam(KeyParam::CurveParameters, Parameters(info).Export());
    key.SetParam(KeyParam::PublicKey, SubjectPublicKey(info));
}

}  // namespace tul::x509
