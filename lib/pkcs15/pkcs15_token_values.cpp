// Certificates and data objects: each is a file for its value and an entry in a directory.

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/object_changes.h"
#include "lib/pkcs15/object_values.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

using namespace pkcs15;

namespace {

Blob LengthOf(const Blob& value) {
    return short2blob(FileSize(value.size()));
}

}  // namespace

namespace pkcs15 {

void MarkAs(PKCS15CommonObjectAttributes& object, bool isPrivate, uint8_t pinId) {
    if (isPrivate) {
        object.MarkPrivate(pinId);
    } else {
        object.MarkPublic();
    }
}

void ApplyCommon(const AttributeList& attributes, PKCS15CommonObjectAttributes& object, uint8_t pinId,
                 bool keepsAbsentAttributes) {
    const auto takes = [&](uint32_t type) { return !keepsAbsentAttributes || attributes.Has(type); };
    if (takes(CKA_LABEL)) object.label = attributes.GetAttribute(CKA_LABEL);
    const bool isPrivate = attributes.GetBoolAttribute(CKA_PRIVATE);
    if (takes(CKA_PRIVATE) && isPrivate != object.IsPrivate()) MarkAs(object, isPrivate, pinId);
}

void ApplyToCertificate(const AttributeList& attributes, PKCS15CertificateObject& object) {
    if (const Blob iD = attributes.GetAttribute(CKA_ID); !iD.empty()) object.iD = iD;
    if (const Blob serial = attributes.GetAttribute(CKA_SERIAL_NUMBER); !serial.empty()) object.serialNumber = serial;
    if (const Blob subject = attributes.GetAttribute(CKA_SUBJECT); !subject.empty()) object.SetSubject(subject);
    if (const Blob issuer = attributes.GetAttribute(CKA_ISSUER); !issuer.empty()) object.SetIssuer(issuer);
}

}  // namespace pkcs15

/// Writes a new value, and then the entry that `describe` makes for its path.
template <class Describe>
void PKCS15Token::StoreValue(DirectoryKind kind, const FileImage& file, Describe describe) {
    FileSize(file.content.size());
    const Blob path = NewValuePath(kind, file.isPrivate);
    const Blob fileId = SelectParentOf(path);
    FileImage value = file;
    value.valueOf = kind;
    try {
        // A card may refuse what follows the creation, the file made.
        WriteNewEF(fileId, value);
        AddToDirectory(kind, describe(path));
    } catch (...) {
        Tolerate([&] { EraseValue(path); });  // Nothing could ever free a file that has no entry.
        throw;
    }
}

PKCS15Token::FileImage PKCS15Token::ReadValueFile(const Blob& fileId, size_t valueSize) {
    FileImage file{GetCardOS().ReadBinary(fileId)};
    if (valueSize != 0 && valueSize < file.content.size()) file.content.resize(valueSize);
    return file;
}

/// Changes the file and then its entry. The old entry must not be left with the new value: its length would be wrong.
template <class UpdateEntry>
void PKCS15Token::ChangeValue(DirectoryKind kind, const PKCS15ValueObject& object, const ValueChange& change,
                              UpdateEntry updateEntry) {
    if (!change.content && change.isPrivate == change.wasPrivate) return updateEntry();

    RequireUnchanged(kind);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): `updateEntry` replaces the object
    const Blob path = object.valuePath();
    const Blob fileId = SelectParentOf(path);
    // A change that a pulled card cut short between the old file's deletion and the new file leaves the entry without
    // its file: the next change makes the file anew, or the object could never change again.
    FileImage old{.takes = FileImage::Takes::OnlyItsSize};
    try {
        old = ReadValueFile(fileId, GetValueSize(object));
    } catch (const SmartcardException& error) {
        if (!IsMissingFile(error)) throw;
    }
    old.isPrivate = change.wasPrivate;
    old.valueOf = kind;
    FileImage wanted{change.content ? *change.content : old.content, change.isPrivate};
    wanted.valueOf = kind;

    RewriteEF(fileId, old, wanted);
    try {
        updateEntry();
    } catch (...) {
        // The file goes back to the value that the entry names, and the caller hears why.
        SelectParentOf(path);
        RestoreEF(fileId, old, wanted);
        throw;
    }
}

void PKCS15Token::EraseValue(const Blob& path) {
    DeleteEFUnlessGone(SelectParentOf(path));
}

void PKCS15Token::DeleteEFUnlessGone(const Blob& fileId) {
    UnlessFileGone([&] { DeleteEF(fileId); });
}

void PKCS15Token::UnlessFileGone(const std::function<void()>& remove) {
    if (!layout_.missingFileAsReferenceNotFound) return UnlessNotFound(remove);
    UnlessGone(remove);
}

void PKCS15Token::RequireValuePath(const Blob& path, std::string_view operation) const {
    if (!layout_.valuePathSize.Contains(path.size())) Fail("Wrong path", operation);
}

Blob PKCS15Token::ReadEF(const Blob& path) {
    const Guard guard(*this);
    std::shared_ptr<const PKCS15ValueObject> object = dODF_.FindByPath(path);
    if (!object) object = cDF_.FindByPath(path);
    if (!object && trustedCDF_) object = trustedCDF_->FindByPath(path);
    if (!object) return {};

    return CutToRecordedLength(*object, ReadValueFileContent(path, ValueEnd(*object)));
}

std::optional<size_t> PKCS15Token::RecordedLength(const PKCS15ValueObject& object) const {
    const Blob& length = object.path().length;
    if (length.empty()) return std::nullopt;
    const size_t size = GetValueSize(object);
    // GetValueSize gives 0 for a length of more bytes than it reads; that is no length this code knows.
    if (size == 0 && std::any_of(length.begin(), length.end(), [](uint8_t byte) { return byte != 0; })) {
        return std::nullopt;
    }
    return size;
}

Blob PKCS15Token::CutToRecordedLength(const PKCS15ValueObject& object, Blob content) const {
    // A shorter value written over a longer one may leave the old end in the file.
    const std::optional<size_t> length = RecordedLength(object);
    if (TrimValueToLength() && length) content.resize(std::min(content.size(), *length));
    return content;
}

bool PKCS15Token::HasLostValue(const PKCS15ValueObject& object) {
    const Guard guard(*this);
    const Blob& path = object.valuePath();
    if (path.empty()) return false;  // A value of no bytes has no file.
    return FindsNoFile([&] { GetCardOS().SelectFile(SelectType::EF, SelectParentOf(path)); });
}

size_t PKCS15Token::GetCertificateCount() {
    const Guard guard(*this);
    if (!std::exchange(certificatesRead_, true)) {
        const size_t listedBefore = certificates_.size();
        try {
            for (const auto& object : cDF_.GetObjects()) {
                Blob value;
                // A certificate that the card does not give is left out of the list; the others are listed.
                TolerateAnswers([&] { value = CutToRecordedLength(*object, ReadListedCertificate(*object)); });
                if (!value.empty()) ListCertificate(*object, {.value = value});
            }
        } catch (...) {
            // A card that failed is asked again by the next call.
            certificates_.resize(listedBefore);
            listedCertificates_.resize(listedBefore);
            certificatesRead_ = false;
            throw;
        }
    }
    return certificates_.size();
}

Blob PKCS15Token::ReadListedCertificate(const PKCS15CertificateObject& object) {
    GetCardOS().SelectFile(SelectType::Application, applicationId_);
    return GetCardOS().ReadBinaryUntil(object.valuePath(), ValueEnd(object));
}

ReadEnough PKCS15Token::ValueEnd(const PKCS15ValueObject& object) const {
    const size_t length = RecordedLength(object).value_or(0);
    if (length > 0) return [length](ByteView content) { return content.size() >= length; };
    // Only an X.509 certificate, or an attribute certificate, is one DER element: the other types may be anything.
    using Type = PKCS15CertificateObject::Type;
    const auto* certificate = dynamic_cast<const PKCS15CertificateObject*>(&object);
    if (certificate && (certificate->certType == Type::X509 || certificate->certType == Type::X509Attribute)) {
        return HoldsLeadingElement;
    }
    return {};
}

void PKCS15Token::ListCertificate(const PKCS15CertificateObject& object, CertificateEntry entry) {
    if (!certificatesRead_) return;
    certificates_.push_back(std::move(entry));
    listedCertificates_.push_back(&object);
}

Blob PKCS15Token::GetCertificateValue(const std::shared_ptr<const PKCS15CertificateObject>& object) {
    const Guard guard(*this);
    const auto known = std::find_if(certificateValues_.begin(), certificateValues_.end(),
                                    [&](const auto& value) { return value.first == object; });
    if (known != certificateValues_.end()) return known->second;
    Blob value = ReadValue(*this, *object);
    // Nothing is also what a missing or refused file gives, and the next call tries again.
    if (!value.empty()) certificateValues_.emplace_back(object, value);
    return value;
}

void PKCS15Token::RelistCertificate(const PKCS15CertificateObject& object, const CertificateEntry& entry) {
    std::erase_if(certificateValues_, [&](const auto& value) { return value.first.get() == &object; });
    const auto listed = std::find(listedCertificates_.begin(), listedCertificates_.end(), &object);
    if (listed == listedCertificates_.end()) {
        if (!entry.value.empty()) ListCertificate(object, entry);
        return;
    }
    const auto place = certificates_.begin() + (listed - listedCertificates_.begin());
    if (entry.value.empty()) {
        certificates_.erase(place);
        listedCertificates_.erase(listed);
    } else {
        place->value = entry.value;
    }
}

Blob PKCS15Token::BuildCertificateObject(const Blob& path, const Blob& certificate, const Blob& iD, const Blob& label) {
    PKCS15CertificateObject object;
    object.MarkPublic();
    object.path() = WholeFile(path, certificate, layout_.pathIndexSize);
    object.iD = iD.empty() ? Blob(createUUID()) : iD;
    object.label = label.empty() ? object.iD : label;
    Tolerate([&] { object.serialNumber = Certificate("X509", certificate).GetBlobParam(CertParam::SerialNumber); });
    return object.Export();
}

void PKCS15Token::WriteCertificate(const Blob& certificate, const Blob& iD, const Blob& label) {
    const Guard guard(*this);
    StoreValue(DirectoryKind::CDF, {certificate},
               [&](const Blob& path) { return BuildCertificateObject(path, certificate, iD, label); });
    ListCertificate(*cDF_.GetObjects().back(), {.value = certificate});
}

std::shared_ptr<PKCS15CertificateObject> PKCS15Token::GetCertificateToChange(const PKCS15CertificateObject* entry,
                                                                             std::string_view operation,
                                                                             bool touchesFile) const {
    auto object = cDF_.FindEntry(entry);
    if (!object) Fail("Cert iD not found", operation);
    if (touchesFile || !layout_.changesEntriesOfAnyPath) RequireValuePath(object->valuePath(), operation);
    return object;
}

void PKCS15Token::UpdateCertificate(const Blob& certificate, const Blob& iD, const AttributeList* attributes) {
    const Guard guard(*this);
    UpdateCertificateEntry(*GetCertificateToChange(cDF_.FindByID(iD).get(), "UpdateCertificate", !certificate.empty()),
                           certificate, attributes);
}

void PKCS15Token::UpdateCertificateEntry(const PKCS15CertificateObject& entry, const Blob& certificate,
                                         const AttributeList* attributes) {
    const Guard guard(*this);
    const bool writeValue = !certificate.empty();
    const auto object = GetCertificateToChange(&entry, "UpdateCertificate", writeValue);

    PKCS15CertificateObject changed = *object;
    if (writeValue) changed.path().length = LengthOf(certificate);
    if (attributes) {
        ApplyCommon(*attributes, changed, layout_.userPinId, layout_.keepsAbsentAttributes);
        ApplyToCertificate(*attributes, changed);
    }
    // The file keeps the rules it has unless the value makes it anew; a flag alone changes only the entry.
    const bool closed = layout_.remakesPrivateCertificatesPrivate && object->IsPrivate();
    ChangeValue(DirectoryKind::CDF, *object,
                {.content = writeValue ? &certificate : nullptr, .wasPrivate = closed, .isPrivate = closed},
                [&] { ChangeInDirectory(DirectoryKind::CDF, *object, changed); });
    if (!writeValue) return;
    RelistCertificate(*object, {.value = certificate});
    if (PKCS15TokenKey* key = FindTokenKey(changed.iD)) key->SetCertificatePath(changed.valuePath());
}

void PKCS15Token::UpdateCertificateAttributes(const Blob& iD, const AttributeList& attributes) {
    UpdateCertificate({}, iD, &attributes);
}

void PKCS15Token::DeleteCertificate(const Blob& iD) {
    const Guard guard(*this);
    DeleteCertificateEntry(*GetCertificateToChange(cDF_.FindByID(iD).get(), "DeleteCertificate"));
}

void PKCS15Token::DeleteCertificateEntry(const PKCS15CertificateObject& entry) {
    const Guard guard(*this);
    const auto object = GetCertificateToChange(&entry, "DeleteCertificate");
    RequireUnchanged(DirectoryKind::CDF);
    EraseValue(object->valuePath());
    RemoveFromDirectory(DirectoryKind::CDF, *object);
    RelistCertificate(*object, {});
}

void PKCS15Token::WriteData(const Blob& label, const Blob& application, const Blob& value, bool isPrivate) {
    const Guard guard(*this);
    StoreValue(DirectoryKind::DODF, {value, isPrivate}, [&](const Blob& path) {
        PKCS15DataObject object;
        MarkAs(object, isPrivate, layout_.userPinId);
        object.label = label;
        object.applicationName = application;
        object.path() = WholeFile(path, value, layout_.pathIndexSize);
        return object.Export();
    });
}

std::shared_ptr<PKCS15DataObject> PKCS15Token::GetDataToChange(const Blob& path, std::string_view operation,
                                                               bool touchesFile) const {
    if (touchesFile || !layout_.changesDataEntriesOfAnyPath) RequireValuePath(path, operation);
    auto object = dODF_.FindByPath(path);
    if (!object) Fail("Data Object not found", operation);
    return object;
}

void PKCS15Token::UpdateData(const Blob& path, const Blob& value, const AttributeList* attributes, bool writeValue) {
    const Guard guard(*this);
    const auto object = GetDataToChange(path, "UpdateData", writeValue);

    PKCS15DataObject changed = *object;
    if (writeValue) changed.path().length = LengthOf(value);
    if (attributes) {
        ApplyCommon(*attributes, changed, layout_.userPinId, layout_.keepsAbsentAttributes);
        if (!layout_.keepsAbsentAttributes || attributes->Has(CKA_APPLICATION)) {
            changed.applicationName = attributes->GetAttribute(CKA_APPLICATION);
        }
    }
    // Where a list that merely lacks CKA_PRIVATE makes the object public, that alone never opens the file.
    const bool opens = layout_.keepsAbsentAttributes && !changed.IsPrivate();
    const ValueChange change{.content = writeValue ? &value : nullptr,
                             .wasPrivate = object->IsPrivate(),
                             .isPrivate = opens ? false : object->IsPrivate() || changed.IsPrivate()};
    // A file that the change makes anew must be one that the token can make.
    if (change.isPrivate != change.wasPrivate) RequireValuePath(path, "UpdateData");
    ChangeValue(DirectoryKind::DODF, *object, change,
                [&] { ChangeInDirectory(DirectoryKind::DODF, *object, changed); });
}

void PKCS15Token::UpdateDataAttributes(const Blob& path, const AttributeList& attributes) {
    UpdateData(path, {}, &attributes, false);
}

void PKCS15Token::DeleteData(const Blob& path) {
    const Guard guard(*this);
    const auto object = GetDataToChange(path, "DeleteData");
    RequireUnchanged(DirectoryKind::DODF);
    EraseValue(path);
    RemoveFromDirectory(DirectoryKind::DODF, *object);
}

}  // namespace tul
