/*
 * Builds, reads, signs and checks X.509 certificates, kept as one BER tree whose body is edited in
 * place. Since an absent version field is inserted on import, the fields up to the key info have
 * fixed places, while the optional ones after them are found by tag. Setters change the tree, and
 * those for unique IDs and extensions then recompute the version. Sign fills in what is still
 * empty and signs, so it has to come after the other setters. Export and GetTBS must agree on
 * whether the version field is written, or a signature would no longer match its bytes.
 */
#include "lib/x509/x509_cert.h"

#include "lib/core/asn_util.h"
#include "lib/core/random.h"
#include "lib/core/x509_registries.h"
#include "lib/crypto/component.h"
#include "lib/math/integer.h"
#include "lib/x509/key_info.h"
#include "lib/x509/keyed_list.h"
#include "lib/x509/signed_object.h"

namespace tul {
namespace {

/// The places in a TBSCertificate.
enum Field : size_t { kVersion, kSerialNumber, kSignature, kIssuer, kValidity, kSubject, kKeyInfo, kFirstOptional };
enum ValidityField : size_t { kNotBefore, kNotAfter };

// The constructed tags wrap a complete inner value, which is why version and extensions are read
// through a further [0]. The two unique IDs carry their contents directly under the tag.
constexpr uint8_t kVersionTag = tag::ContextConstructed(0);
constexpr uint8_t kIssuerUniqueIdTag = tag::Context(1);
constexpr uint8_t kSubjectUniqueIdTag = tag::Context(2);
constexpr uint8_t kExtensionsTag = tag::ContextConstructed(3);

// Counted in octets, before the top bit is cleared.
constexpr size_t kRandomSerialSize = 16;
constexpr int32_t kDefaultYears = 2;

constexpr char kSetParam[] = "X509Cert::SetParam";
constexpr char kGetParam[] = "X509Cert::GetParam";

// The encoded number is one less than the version: version 3 becomes INTEGER 2 inside [0], the
// octets A0 03 02 01 02.
BERCoder VersionField(int32_t version) {
    return ber::Explicit(0, ber::Integer(version - 1));
}

/// Positive, and at most kRandomSerialSize octets long.
BERCoder RandomSerialNumber() {
    const auto generator = CreateAlgorithmRNG();
    Blob octets;
    do {
        octets = generator->RandomBytes(kRandomSerialSize);
        // INTEGER contents are two's complement, so clearing the top bit keeps the number
        // positive. A first octet of 0xC5 becomes 0x45. Zero is not positive either, so an
        // all-zero draw is repeated.
        octets.front() &= 0x7F;
    } while (octets == Blob(kRandomSerialSize));
    return ber::UnsignedInteger(octets);
}

}  // namespace

std::unique_ptr<ICertificate> CreateX509Cert() {
    return tulnew<X509Cert>();
}

// The seven components stand in the order of Field, so each setter can assign to its place at
// once. The INTEGER and the two times start without contents, and Sign takes that emptiness to
// mean "not set".
X509Cert::X509Cert()
    : tree_(x509::Unsigned(ber::Sequence(VersionField(1), BERCoder(tag::Integer), ber::Sequence(), ber::Sequence(),
                                         ber::Sequence(BERCoder(tag::UtcTime), BERCoder(tag::UtcTime)), ber::Sequence(),
                                         ber::Sequence(ber::Sequence(), BERCoder(tag::BitString))))) {}

std::unique_ptr<ICertificate> X509Cert::Clone() const {
    return tulnew<X509Cert>(*this);
}

Factory<ICertificate> X509Cert::GetCreatePointer() const {
    return &CreateX509Cert;
}

BERCoder& X509Cert::Body() {
    return tree_[x509::kToBeSigned];
}

const BERCoder& X509Cert::Body() const {
    return tree_[x509::kToBeSigned];
}

// The version field is erased from a copy, because the tree itself must keep it for the fixed
// places to hold.
Blob X509Cert::GetTBS() const {
    if (!WritesWithoutVersion()) return Body().Export();
    BERCoder body = Body();
    body.eraseComponent(kVersion);
    return body.Export();
}

// The answer can change with edits: adding an extension to an imported version 1 certificate
// raises the version to 3 and the field is written, and removing that extension makes it 1 again
// and the field is left out.
bool X509Cert::WritesWithoutVersion() const {
    // A field added since the import makes it a later version, which must say so.
    return versionInserted_ && GetVersion() == 1;
}

void X509Cert::Import(const Blob& der) {
    // Cleared first, because the flag may still be set from an earlier import into the same
    // object.
    versionInserted_ = false;
    tree_.Import(der);
    // Without the field, the serial number stands at place 0. This has to be settled before
    // GetVersion, which would otherwise look for a version inside the serial number.
    if (Body()[kVersion].getTag() != kVersionTag) {
        Body().insertComponent(kVersion) = VersionField(1);
        versionInserted_ = true;
    }
    // Reading these two refuses most things that are no certificate.
    GetVersion();
    GetSerialNumber();
}

Blob X509Cert::Export() const {
    if (!WritesWithoutVersion()) return tree_.Export();
    // Has to leave out the same field as GetTBS, so that a reader of the exported bytes finds the
    // body that was signed.
    BERCoder asSigned = tree_;
    asSigned[x509::kToBeSigned].eraseComponent(kVersion);
    return asSigned.Export();
}

void X509Cert::SetParam(CertParam id, std::string_view text) {
    switch (id) {
        case CertParam::Issuer:
            return SetParam(CertParam::IssuerDER, AsnUtil::dn_to_asn(text));
        case CertParam::Subject:
            return SetParam(CertParam::SubjectDER, AsnUtil::dn_to_asn(text));
        case CertParam::SerialNumber:
            return SetSerialNumber(Integer(text).Export());
        default:
            throw CertificateException("unknown id", kSetParam);
    }
}

bool X509Cert::SetParam(CertParam id, int32_t value) {
    if (id != CertParam::NullParameters) throw CertificateException("unknown id", kSetParam);
    // This only sets a flag that SetPublicKey reads, so it must be set before the key. A key
    // already in the certificate stays as it is.
    nullParameters_ = value != 0;
    return nullParameters_;
}

void X509Cert::SetParam(CertParam id, const Blob& value) {
    switch (id) {
        case CertParam::InheritedParameters:
            // Kept beside the tree and not exported. CreatePublicKey uses it when the
            // certificate's own key lacks parameters.
            inheritedParameters_ = value;
            break;
        case CertParam::SerialNumber:
            SetSerialNumber(value);
            break;
        case CertParam::IssuerDER:
            // The DER setters replace the whole component, so the value must be a complete
            // encoding with its tag and length, not just the contents.
            Body()[kIssuer] = BERCoder::Decode(value);
            break;
        case CertParam::SubjectDER:
            Body()[kSubject] = BERCoder::Decode(value);
            break;
        case CertParam::IssuerUniqueID:
            SetUniqueID(kIssuerUniqueIdTag, value);
            break;
        case CertParam::SubjectUniqueID:
            SetUniqueID(kSubjectUniqueIdTag, value);
            break;
        case CertParam::NotBefore:
            Body()[kValidity][kNotBefore] = BERCoder::Decode(value);
            break;
        case CertParam::NotAfter:
            Body()[kValidity][kNotAfter] = BERCoder::Decode(value);
            break;
        default:
            // The remaining ids are tried as text, which is how Issuer and Subject arrive here. An
            // id unknown there too ends in that overload's exception.
            SetParam(id, ParameterText(value));
    }
}

int32_t X509Cert::GetParam(CertParam id) const {
    if (id == CertParam::Version) return GetVersion();
    // Answered from the key info in the certificate, not from the flag that SetParam sets for the
    // same id.
    if (id == CertParam::NullParameters) return InheritsParameters();
    throw CertificateException("unknown id", kGetParam);
}

void X509Cert::GetParam(CertParam id, Blob& value) const {
    // The result is assigned only once the lambda has returned, so an exception leaves the
    // caller's value as it was.
    value = [&] {
        switch (id) {
            case CertParam::PublicKey:
                return x509::SubjectPublicKey(Body()[kKeyInfo]);
            case CertParam::KeyAlgorithm:
                return Blob(GetKeyAlgorithm());
            case CertParam::Issuer:
                return Blob(AsnUtil::asn_to_dn(Body()[kIssuer].Export()));
            case CertParam::Subject:
                return Blob(AsnUtil::asn_to_dn(Body()[kSubject].Export()));
            case CertParam::SerialNumber:
                return GetSerialNumber();
            case CertParam::IssuerDER:
                return Body()[kIssuer].Export();
            case CertParam::SubjectDER:
                return Body()[kSubject].Export();
            case CertParam::IssuerUniqueID:
                return GetUniqueID(kIssuerUniqueIdTag);
            case CertParam::SubjectUniqueID:
                return GetUniqueID(kSubjectUniqueIdTag);
            case CertParam::NotBefore:
                return Body()[kValidity][kNotBefore].Export();
            case CertParam::NotAfter:
                return Body()[kValidity][kNotAfter].Export();
            case CertParam::ToBeSigned:
                return GetTBS();
            default:
                throw CertificateException("unknown id", kGetParam);
        }
    }();
}

// Accepts one contents octet from 0 to 2 and returns 1 to 3. An octet of 2 therefore means version
// 3.
int32_t X509Cert::GetVersion() const {
    const Blob& number = Body()[kVersion][0].getValue();
    if (number.size() != 1) throw CertificateException("wrong size", "X509Cert::GetVersion");
    if (number.front() > 2) throw CertificateException("wrong format", "X509Cert::GetVersion");
    return number.front() + 1;
}

// Extensions need version 3, and unique IDs alone need version 2. A body of 7 components ends with
// the key info and is version 1, while one of 8 whose last is a unique ID is version 2. Must run
// after the fields have been changed.
void X509Cert::UpdateVersion() {
    const bool hasOptionalFields = Body().getSize() > kFirstOptional;
    Body()[kVersion] = VersionField(FindOptionalField(kExtensionsTag) ? 3 : hasOptionalFields ? 2 : 1);
}

// These are the contents octets without tag and length. They are empty in a new certificate until
// a number is set or Sign draws one.
const Blob& X509Cert::GetSerialNumber() const {
    return Body()[kSerialNumber].getValue();
}

void X509Cert::SetSerialNumber(const Blob& serial) {
    // The octets are stored unchanged, so one with the top bit set would read as a negative
    // number. The value 128 has to be passed as 00 80.
    if (serial.empty() || serial.front() >= 0x80) {
        throw CertificateException("wrong format", "X509Cert::SetSerialNumber");
    }
    Body()[kSerialNumber].setValue(serial);
}

void X509Cert::SetNotBefore(const Date& date) {
    SetParam(CertParam::NotBefore, date.Export());
}

void X509Cert::SetNotAfter(const Date& date) {
    SetParam(CertParam::NotAfter, date.Export());
}

Date X509Cert::GetNotBefore() const {
    return Date(GetBlobParam(CertParam::NotBefore));
}

Date X509Cert::GetNotAfter() const {
    return Date(GetBlobParam(CertParam::NotAfter));
}

bool X509Cert::IsValid(const Date& date) const {
    return !(date < GetNotBefore() || date > GetNotAfter());
}

// The fields from kFirstOptional on may each be absent, so their places shift: the extensions
// stand at 7 alone, but at 9 behind both unique IDs.
std::optional<size_t> X509Cert::FindOptionalField(uint8_t fieldTag) const {
    for (size_t place = kFirstOptional; place < Body().getSize(); ++place) {
        if (Body()[place].getTag() == fieldTag) return place;
    }
    return std::nullopt;
}

Blob X509Cert::GetUniqueID(uint8_t fieldTag) const {
    const auto place = FindOptionalField(fieldTag);
    return place ? Body()[*place].getValue() : Blob();
}

// An empty value just removes the field. The old field goes first, so a new issuer ID no longer
// finds itself and lands at 7. A subject ID goes right behind an issuer ID: with that at 7 it is
// inserted at 8, pushing extensions from 8 to 9.
void X509Cert::SetUniqueID(uint8_t fieldTag, const Blob& value) {
    if (const auto old = FindOptionalField(fieldTag)) Body().eraseComponent(*old);
    if (!value.empty()) {
        const auto issuerId = FindOptionalField(kIssuerUniqueIdTag);
        Body().insertComponent(issuerId ? *issuerId + 1 : kFirstOptional) = BERCoder(fieldTag, value);
    }
    UpdateVersion();
}

const BERCoder& X509Cert::Extensions() const {
    const auto place = FindOptionalField(kExtensionsTag);
    return place ? Body()[*place][0] : x509::EmptyList();
}

X509Extension X509Cert::GetExtension(const Blob& oid) const {
    return x509::FindExtension(Extensions(), oid);
}

X509Extension X509Cert::GetExtension(std::string_view oid) const {
    return GetExtension(AsnUtil::encode_oid(oid));
}

X509Extension X509Cert::GetNextExtension(const X509Extension& previous) const {
    return x509::NextExtension(Extensions(), previous);
}

void X509Cert::SetExtension(const X509Extension& extension) {
    const auto place = FindOptionalField(kExtensionsTag);
    // Extensions are the last field of the body, so a new one can simply be appended.
    BERCoder& field = place ? Body()[*place] : Body().append(ber::Constructed(kExtensionsTag, ber::Sequence()));
    x509::PutExtension(field[0], extension);
    UpdateVersion();
}

void X509Cert::RemoveExtension(std::string_view oid) {
    const auto place = FindOptionalField(kExtensionsTag);
    // If the OID is not present, nothing is touched, not even the version.
    if (!place || !x509::RemoveKey(Body()[*place][0], AsnUtil::encode_oid(oid))) return;
    // An empty list is not kept: the whole field goes, so that UpdateVersion can fall back to 2 or
    // 1.
    if (Extensions().getSize() == 0) Body().eraseComponent(*place);
    UpdateVersion();
}

std::string_view X509Cert::GetKeyAlgorithm() const {
    const std::string oid = AsnUtil::decode_oid(Body()[kKeyInfo][0][0].getValue());
    const char* name = KeyReg::GetName(X509KeyReg::GetCreatePointer(oid));
    // The view refers to the registry's name, not to the local OID string, which ends with this
    // call. An algorithm without a name gives an empty view.
    return name ? name : "";
}

// The two key types show it differently: a DSA algorithm has no second component at all, while an
// ECDSA one has an explicit NULL there. Other types never inherit.
bool X509Cert::InheritsParameters() const {
    const std::string_view keyType = GetKeyAlgorithm();
    const BERCoder& algorithm = Body()[kKeyInfo][0];
    if (keyType == "DSA") return algorithm.getSize() < 2;
    return keyType == "ECDSA" && algorithm[1].getTag() == tag::Null;
}

void X509Cert::SetPublicKey(const IKey& key) {
    BERCoder keyInfo = BERCoder::Decode(X509KeyReg::GetX509KeyInfo(key));
    if (nullParameters_) keyInfo[0][1] = ber::Null();
    Body()[kKeyInfo] = std::move(keyInfo);
}

std::unique_ptr<IKey> X509Cert::CreatePublicKey(std::string_view keyType) const {
    // A copy, so that the inherited parameters complete the key without entering the signed
    // certificate.
    BERCoder keyInfo = Body()[kKeyInfo];
    if (!inheritedParameters_.empty() && InheritsParameters()) keyInfo[0][1] = BERCoder::Decode(inheritedParameters_);
    // Outside ECDH the key type follows from the key info alone, and keyType is not compared with
    // it. An ECDH key is assembled by hand from the curve parameters and the public key.
    if (keyType != "ECDH") return X509KeyReg::CreateX509Key(keyInfo.Export());

    std::unique_ptr<IKey> key = KeyReg::CreateKey(keyType);
    key->SetParam(KeyParam::CurveParameters, keyInfo[0][1].Export());
    key->SetParam(KeyParam::PublicKey, x509::SubjectPublicKey(keyInfo));
    return key;
}

void X509Cert::Sign(const IKey& privateKey) {
    // Everything missing must be filled in before SignObject, since the signature covers the body.
    if (GetSerialNumber().empty()) Body()[kSerialNumber] = RandomSerialNumber();
    Date now;
    if (Body()[kValidity][kNotBefore].getSize() == 0) SetNotBefore(now);
    // Counted from now, even if notBefore was given: a start one year ahead leaves one year of
    // validity.
    if (Body()[kValidity][kNotAfter].getSize() == 0) SetNotAfter(now.AddYears(kDefaultYears));
    x509::SignObject(tree_, kSignature, privateKey);
    // The new signature covers the tree with its version field. Were the flag left set, GetTBS
    // could drop that field and Verify would fail.
    versionInserted_ = false;
}

Blob X509Cert::GetSignature() const {
    if (auto signature = x509::SignatureOf(tree_)) return std::move(*signature);
    throw CertificateException("wrong format", "X509Cert::GetSignature");
}

int32_t X509Cert::Verify(const IKey& publicKey) const {
    const auto key = x509::KeyForAlgorithm(publicKey, tree_[x509::kSignatureAlgorithm]);
    // A mismatch is reported by exception, so the return value is never anything but
    // kSignatureValid. Dates are not looked at here; IsValid does that.
    if (!x509::IsSignedBy(*key, GetTBS(), GetSignature())) {
        throw CertificateException("bad signature", "X509Cert::Verify");
    }
    return kSignatureValid;
}

}  // namespace tul
