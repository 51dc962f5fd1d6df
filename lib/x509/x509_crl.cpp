/*
 * Keeps a certificate revocation list as one BER tree and edits its entries and extensions there.
 * Version, nextUpdate, entries and extensions may each be absent, so places in the body are worked
 * out from the tags found at the time of the call, not stored. Certificates passed in are first
 * matched against the list's issuer and then handled by serial number. Changes to extensions end
 * in UpdateVersion, which can shift every field by one, so places and references taken earlier
 * must not be used after it. Sign comes last, because its signature covers the whole body.
 */
#include "lib/x509/x509_crl.h"

#include <utility>

#include "lib/core/asn_util.h"
#include "lib/crypto/component.h"
#include "lib/x509/keyed_list.h"
#include "lib/x509/signed_object.h"
#include "lib/x509/x509_cert.h"

namespace tul {
namespace {

/// The places in an entry.
enum EntryField : size_t { kSerialNumber, kRevocationDate, kEntryExtensions };

constexpr uint8_t kExtensionsTag = tag::ContextConstructed(0);
// The encoded number is one less than the version it stands for.
constexpr int32_t kVersion2 = 1;

constexpr char kSetParam[] = "X509CRL::SetParam";
constexpr char kGetParam[] = "X509CRL::GetParam";
constexpr char kIsRevoked[] = "X509CRL::IsRevoked";
constexpr char kRemoveRevokation[] = "X509CRL::RemoveRevokation";
constexpr char kWrongCertificate[] = "wrong certificate";
constexpr char kWrongCA[] = "wrong CA";

// Hands back its own argument, so the check fits inside a call. For a temporary, the result is
// valid only until the end of that expression.
const Blob& NonEmpty(const Blob& serial, const char* where) {
    if (serial.empty()) throw CertificateException(kWrongCertificate, where);
    return serial;
}

// An entry has two components, serial number and date, and a third only if it has extensions.
bool HasEntryExtensions(const BERCoder& entry) {
    return entry.getSize() > kEntryExtensions;
}

const BERCoder& EntryExtensions(const BERCoder& entry) {
    return HasEntryExtensions(entry) ? entry[kEntryExtensions] : x509::EmptyList();
}

}  // namespace

std::unique_ptr<ICRL> CreateX509CRL() {
    return tulnew<X509CRL>();
}

// Only the three mandatory fields: signature algorithm, issuer and thisUpdate. The time has no
// contents yet, which Sign takes as "not set".
X509CRL::X509CRL() : tree_(x509::Unsigned(ber::Sequence(ber::Sequence(), ber::Sequence(), BERCoder(tag::UtcTime)))) {}

std::unique_ptr<ICRL> X509CRL::Clone() const {
    return tulnew<X509CRL>(*this);
}

Factory<ICRL> X509CRL::GetCreatePointer() const {
    return &CreateX509CRL;
}

void X509CRL::Import(const Blob& der) {
    tree_.Import(der);
    // A plain list begins with its body, a SEQUENCE, so an OID in first place shows the wrapper.
    // Only the list inside is kept, and Export writes it without the wrapper.
    if (tree_[0].getTag() == tag::Oid) tree_ = tree_[1];
}

Blob X509CRL::Export() const {
    return tree_.Export();
}

// Finding the fields, most of which are optional

BERCoder& X509CRL::Body() {
    return tree_[x509::kToBeSigned];
}

const BERCoder& X509CRL::Body() const {
    return tree_[x509::kToBeSigned];
}

// Without a version, the first component is the signature algorithm, a SEQUENCE, so the tag alone
// decides.
bool X509CRL::HasVersion() const {
    return Body()[0].getTag() == tag::Integer;
}

// The bool counts as 0 or 1: Issuer is at place 1 in a list without a version and at place 2 in
// one with it.
size_t X509CRL::Place(Field field) const {
    return static_cast<size_t>(field) + HasVersion();
}

bool X509CRL::HasNextUpdate() const {
    // The place may hold entries or extensions instead, or lie past the end: a new list has 3
    // components and NextUpdate is place 3. The test relies on the lookup giving no time tag in
    // that case.
    const uint8_t found = Body()[Place(Field::NextUpdate)].getTag().FirstOctet();
    return found == tag::UtcTime || found == tag::GeneralizedTime;
}

// With neither version nor nextUpdate this is 3, with one of them 4, and with both 5.
size_t X509CRL::EntriesPlace() const {
    return Place(Field::NextUpdate) + HasNextUpdate();
}

bool X509CRL::HasEntries() const {
    // If there are no entries, the extensions may stand at this place, but their context tag
    // differs from SEQUENCE.
    return Body()[EntriesPlace()].getTag() == tag::Sequence;
}

bool X509CRL::HasExtensions() const {
    // Extensions come last, so only the last component needs a look, whichever other fields are
    // present.
    return Body()[Body().getSize() - 1].getTag() == kExtensionsTag;
}

const BERCoder& X509CRL::Entries() const {
    return HasEntries() ? Body()[EntriesPlace()] : x509::EmptyList();
}

const BERCoder& X509CRL::Extensions() const {
    return HasExtensions() ? Body()[Body().getSize() - 1][0] : x509::EmptyList();
}

const BERCoder& X509CRL::Entry(const Blob& serial, const char* where) const {
    const auto position = x509::FindKey(Entries(), serial);
    if (!position) throw CertificateException("Entry not found", where);
    return Entries()[*position];
}

BERCoder& X509CRL::Entry(const Blob& serial, const char* where) {
    // The cast is sound because this overload runs on a non-const object, and an entry that was
    // found lies in its tree, not in the shared empty list, where no key is found.
    return const_cast<BERCoder&>(std::as_const(*this).Entry(serial, where));
}

// Parameters

void X509CRL::SetParam(CertParam id, std::string_view text) {
    if (id != CertParam::Issuer) throw CertificateException("unknown id", kSetParam);
    SetParam(CertParam::IssuerDER, AsnUtil::dn_to_asn(text));
}

void X509CRL::SetParam(CertParam, int32_t) {
    throw CertificateException("unknown id", kSetParam);
}

void X509CRL::SetParam(CertParam id, const Blob& value) {
    switch (id) {
        case CertParam::IssuerDER:
            Body()[Place(Field::Issuer)] = BERCoder::Decode(value);
            break;
        case CertParam::ThisUpdate:
            Body()[Place(Field::ThisUpdate)] = BERCoder::Decode(value);
            break;
        case CertParam::NextUpdate:
            SetNextUpdateDER(value);
            break;
        default:
            // Only Issuer is accepted as text, so any other id ends in the exception there.
            SetParam(id, ParameterText(value));
    }
}

int32_t X509CRL::GetParam(CertParam id) const {
    if (id != CertParam::Version) throw CertificateException("unknown id", kGetParam);
    return GetVersion();
}

void X509CRL::GetParam(CertParam id, Blob& value) const {
    switch (id) {
        case CertParam::Issuer:
            value = Blob(AsnUtil::asn_to_dn(Body()[Place(Field::Issuer)].Export()));
            break;
        case CertParam::IssuerDER:
            value = Body()[Place(Field::Issuer)].Export();
            break;
        case CertParam::ThisUpdate:
            value = Body()[Place(Field::ThisUpdate)].Export();
            break;
        case CertParam::NextUpdate:
            // An absent nextUpdate gives an empty blob, the same value that removes it when passed
            // to SetParam.
            value = HasNextUpdate() ? Body()[Place(Field::NextUpdate)].Export() : Blob();
            break;
        default:
            throw CertificateException("unknown id", kGetParam);
    }
}

// Returns the encoded number, so 0 stands for version 1 and 1 for version 2. X509Cert, in
// contrast, adds one.
int32_t X509CRL::GetVersion() const {
    if (!HasVersion()) return 0;
    const Blob& number = Body()[0].getValue();
    if (number.size() != 1) throw CertificateException("bad size", "X509CRL::GetVersion");
    return number.front();
}

void X509CRL::UpdateVersion() {
    bool usesExtensions = HasExtensions();
    // Entries are searched before the version is touched, since an extension on a single entry is
    // enough to need version 2.
    for (const BERCoder& entry : Entries()) usesExtensions = usesExtensions || HasEntryExtensions(entry);

    // Erasing first covers both cases without ever leaving two versions. If a version appears
    // where there was none, thisUpdate moves from place 2 to 3.
    if (HasVersion()) Body().eraseComponent(0);
    if (usesExtensions) Body().insertComponent(0) = ber::Integer(kVersion2);
}

void X509CRL::SetThisUpdate(const Date& date) {
    SetParam(CertParam::ThisUpdate, date.Export());
}

void X509CRL::SetNextUpdate(const Date& date) {
    SetNextUpdateDER(date.Export());
}

// An empty time removes the field. Otherwise an existing time is replaced, or a new one inserted,
// which moves entries and extensions one place on.
void X509CRL::SetNextUpdateDER(const Blob& time) {
    const size_t place = Place(Field::NextUpdate);
    // The right side of the assignment is evaluated first, so a time that does not decode throws
    // before a component is inserted.
    if (!time.empty()) {
        (HasNextUpdate() ? Body()[place] : Body().insertComponent(place)) = BERCoder::Decode(time);
    } else if (HasNextUpdate()) {
        Body().eraseComponent(place);
    }
}

Date X509CRL::GetThisUpdate() const {
    return Date(Body()[Place(Field::ThisUpdate)].Export());
}

// Without a nextUpdate the result equals thisUpdate. To tell the two cases apart, read the
// NextUpdate parameter, which is then empty.
Date X509CRL::GetNextUpdate() const {
    return HasNextUpdate() ? Date(Body()[Place(Field::NextUpdate)].Export()) : GetThisUpdate();
}

// The signature

void X509CRL::Sign(const IKey& privateKey) {
    // Must precede SignObject, as the date is part of the signed body.
    if (Body()[Place(Field::ThisUpdate)].getSize() == 0) SetThisUpdate(Date());
    x509::SignObject(tree_, Place(Field::Signature), privateKey);
}

Blob X509CRL::GetSignature() const {
    if (auto signature = x509::SignatureOf(tree_)) return std::move(*signature);
    throw CertificateException("bad format", "X509CRL::GetSignature");
}

int32_t X509CRL::Verify(const IKey& publicKey) const {
    const auto key = x509::KeyForAlgorithm(publicKey, Body()[Place(Field::Signature)]);
    // Import inserts no version into a list, so unlike a certificate the body can be exported as
    // it stands. A mismatch throws; there is no return value for it.
    if (!x509::IsSignedBy(*key, Body().Export(), GetSignature())) {
        throw CertificateException("wrong signature", "X509CRL::Verify");
    }
    return ICertificate::kSignatureValid;
}

// Entries

Blob X509CRL::SerialNumberOf(const ICertificate& certificate, const char* otherIssuer, const char* where) const {
    if (!dynamic_cast<const IX509Certificate*>(&certificate)) throw CertificateException(kWrongCertificate, where);
    // The names are compared as encoded bytes. The same text in another ASN.1 string type
    // therefore counts as a different issuer. The caller chooses the message for this case.
    if (certificate.GetBlobParam(CertParam::IssuerDER) != Body()[Place(Field::Issuer)].Export()) {
        throw CertificateException(otherIssuer, where);
    }
    return certificate.GetBlobParam(CertParam::SerialNumber);
}

bool X509CRL::AddEntry(BERCoder entry) {
    const Blob serial = entry[kSerialNumber].getValue();
    // A serial number already listed keeps its entry unchanged, including the date, so revoking
    // twice preserves the first revocation.
    if (x509::FindKey(Entries(), serial)) return false;

    const size_t place = EntriesPlace();
    // The new list is inserted exactly at place, so place stays right for the next line, and
    // Entries() then finds this list instead of the shared empty one.
    if (!HasEntries()) Body().insertComponent(place) = ber::Sequence();
    Body()[place].insertComponent(x509::FindPlace(Entries(), serial)) = std::move(entry);
    return true;
}

void X509CRL::Revoke(const Blob& serial) {
    // The entry has no extensions, so the version cannot change and UpdateVersion is not needed.
    AddEntry(ber::Sequence(BERCoder(tag::Integer, serial), BERCoder::Decode(Date().Export())));
}

void X509CRL::Revoke(const ICertificate& certificate) {
    Revoke(SerialNumberOf(certificate, kWrongCA, "X509CRL::Revoke"));
}

void X509CRL::Revoked2(const RevokedCertEntry& entry) {
    NonEmpty(entry.GetSerialNumber(), "X509CRL::Revoked2");
    // A ready-made entry may bring extensions and with them the need for version 2.
    if (AddEntry(BERCoder::Decode(entry.ExportToBlob()))) UpdateVersion();
}

bool X509CRL::IsRevoked(const Blob& serial) const {
    return x509::FindKey(Entries(), NonEmpty(serial, kIsRevoked)).has_value();
}

bool X509CRL::IsRevoked(const ICertificate& certificate) const {
    return x509::FindKey(Entries(), SerialNumberOf(certificate, kWrongCA, kIsRevoked)).has_value();
}

bool X509CRL::IsRevoked(const Blob& serial, RevokedCertEntry& entry) const {
    // If the serial number is not listed, the caller's entry is left untouched.
    if (!IsRevoked(serial)) return false;
    entry.ImportFromBlob(Entry(serial, kIsRevoked).Export());
    return true;
}

bool X509CRL::IsRevoked(const ICertificate& certificate, RevokedCertEntry& entry) const {
    return IsRevoked(SerialNumberOf(certificate, kWrongCA, kIsRevoked), entry);
}

void X509CRL::RemoveEntry(const Blob& serial) {
    const size_t place = EntriesPlace();
    // When the last entry goes, its SEQUENCE goes too, so that a list without revocations has no
    // entries field.
    if (HasEntries() && x509::RemoveKey(Body()[place], serial) && Entries().getSize() == 0) {
        Body().eraseComponent(place);
    }
}

void X509CRL::RemoveRevokation(const Blob& serial) {
    RemoveEntry(NonEmpty(serial, kRemoveRevokation));
}

void X509CRL::RemoveRevokation(const ICertificate& certificate) {
    RemoveEntry(SerialNumberOf(certificate, kWrongCertificate, kRemoveRevokation));
}

Blob X509CRL::GetNextEntry(const Blob& previousSerial) const {
    const BERCoder& entries = Entries();
    // An empty serial number starts at place 0. An unlisted one gives size + 1, which skips the
    // loop and ends the walk with an empty result.
    size_t next = previousSerial.empty() ? 0 : x509::FindKey(entries, previousSerial).value_or(entries.getSize()) + 1;
    for (; next < entries.getSize(); ++next) {
        // A serial number that an imported list repeats would lead the walk back to its first place.
        const Blob& serial = entries[next][kSerialNumber].getValue();
        // Accepts a serial number only at the place FindKey gives for it. With 5, 7, 5, 9 the walk
        // returns 5, 7, then skips place 2 because 5 is found at place 0, and returns 9.
        if (x509::FindKey(entries, serial) == next) return serial;
    }
    return {};
}

void X509CRL::SetEntryRevocationDate(const Blob& serial, const Date& date) {
    Entry(serial, "X509CRL::SetEntryRevocationDate")[kRevocationDate] = BERCoder::Decode(date.Export());
}

Date X509CRL::GetEntryRevocationDate(const Blob& serial) const {
    return Date(Entry(serial, "X509CRL::GetEntryRevocationDate")[kRevocationDate].Export());
}

// Extensions of the list and of its entries

X509Extension X509CRL::GetExtension(const Blob& oid) const {
    return x509::FindExtension(Extensions(), oid);
}

X509Extension X509CRL::GetExtension(std::string_view oid) const {
    return GetExtension(AsnUtil::encode_oid(oid));
}

X509Extension X509CRL::GetNextExtension(const X509Extension& previous) const {
    return x509::NextExtension(Extensions(), previous);
}

void X509CRL::SetExtension(const X509Extension& extension) {
    // Extensions end the body, so a new field is appended. The last place is computed afresh below
    // because this may have changed the size.
    if (!HasExtensions()) Body().append(ber::Constructed(kExtensionsTag, ber::Sequence()));
    // An edited list keeps its version: only a new last extension brings the list to version 2.
    if (x509::PutExtension(Body()[Body().getSize() - 1][0], extension)) UpdateVersion();
}

void X509CRL::RemoveExtension(std::string_view oid) {
    // Stays correct until the field is erased, since removing a key changes only the inner list,
    // not the number of body fields.
    const size_t last = Body().getSize() - 1;
    if (!HasExtensions() || !x509::RemoveKey(Body()[last][0], AsnUtil::encode_oid(oid))) return;
    if (Extensions().getSize() == 0) Body().eraseComponent(last);
    UpdateVersion();
}

X509Extension X509CRL::GetEntryExtension(const Blob& serial, std::string_view oid) const {
    const auto position = x509::FindKey(Entries(), serial);
    // An unlisted serial number gives the empty extension here, whereas GetNextEntryExtension
    // throws for it.
    if (!position) return {};
    return x509::FindExtension(EntryExtensions(Entries()[*position]), AsnUtil::encode_oid(oid));
}

X509Extension X509CRL::GetNextEntryExtension(const Blob& serial, const X509Extension& previous) const {
    return x509::NextExtension(EntryExtensions(Entry(serial, "X509CRL::GetNextEntryExtension")), previous);
}

void X509CRL::SetEntryExtension(const Blob& serial, const X509Extension& extension) {
    // The reference points into the tree, so it must not be used after UpdateVersion, which may
    // shift the fields around the entries.
    BERCoder& entry = Entry(serial, "X509CRL::SetEntryExtension");
    if (!HasEntryExtensions(entry)) entry[kEntryExtensions] = ber::Sequence();
    if (x509::PutExtension(entry[kEntryExtensions], extension)) UpdateVersion();
}

void X509CRL::RemoveEntryExtension(const Blob& serial, std::string_view oid) {
    BERCoder& entry = Entry(serial, "X509CRL::RemoveEntryExtension");
    if (!HasEntryExtensions(entry) || !x509::RemoveKey(entry[kEntryExtensions], AsnUtil::encode_oid(oid))) return;
    // Dropping the emptied list brings the entry back to two components. Otherwise UpdateVersion
    // would still count it as having extensions.
    if (entry[kEntryExtensions].getSize() == 0) entry.eraseComponent(kEntryExtensions);
    UpdateVersion();
}

}  // namespace tul
