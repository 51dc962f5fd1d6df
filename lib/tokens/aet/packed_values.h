#pragma once

#include <string_view>

#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/object_changes.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "lib/tokens/aet/aet_key_objects.h"
#include "lib/tokens/aet/area_table.h"

namespace tul::aet {

/// What tells the layouts that pack their values apart.
struct PackedForm {
    TableCut cut;
    /// The place of "Not enough memory" for a certificate and for a data object.
    std::string_view certificateWhere;
    std::string_view dataWhere;
    /// The place of the refusal of a data object's path; if empty, the layout's DeleteData.
    std::string_view byPathWhere;
    /// Whether a certificate at offset 0 records its index in one byte.
    bool shortFirstIndex = false;
    /// Whether a data object's flag always names its file: one that becomes public moves to EF 4300 as well, and a
    /// list without CKA_PRIVATE leaves the flag as it is. Otherwise a public object keeps its value in EF 4301.
    bool flagNamesFile = false;
};

/// The offset and length of an object's value in EF 4300 or 4301, in one, two or four bytes each.
FreeArea AreaOf(const PKCS15ValueObject& object);
/// Two bytes, or one 00 where the form says so.
Blob IndexOf(uint16_t offset, bool shortZero);

/// The certificates and data objects of a token whose values lie packed in EF 4300 and 4301 under the area table
/// (area_table.h). An object's path is the file, its index the offset and its length the value's size. The table is
/// changed before the value is written and the directory after it; what fails puts back the table and the old value.
///
/// Data objects are changed and deleted by the object, not by the path that several of them share. The private flag
/// decides the file: an object that becomes private moves to EF 4301, and where the form says so, one that becomes
/// public moves to EF 4300.
template <class Base>
class PackedValues : public Base {
public:
    using Base::Base;

    Blob ReadEF(const Blob& path) override { return IsSharedFile(path) ? Blob() : Base::ReadEF(path); }
    Blob ReadCertificateValue(const PKCS15CertificateObject& object) override { return ReadArea(object); }
    Blob ReadDataObjectValue(const PKCS15DataObject& object) override { return ReadArea(object); }

    void WriteCertificate(const Blob& certificate, const Blob& iD, const Blob& label) override {
        const typename Base::Guard guard(*this);
        this->RequireRead(DirectoryKind::CDF);
        const uint16_t offset = StoreValue(kPublicValues, certificate, Form().certificateWhere);
        PKCS15CertificateObject object;
        object.Import(this->BuildCertificateObject(short2blob(kPublicValues), certificate, iD, label));
        object.path().index = IndexOf(offset, Form().shortFirstIndex);
        AddOrRelease(DirectoryKind::CDF, object.Export(),
                     {kPublicValues, offset, pkcs15::FileSize(certificate.size())});
        this->ListCertificate(*this->cDF_.GetObjects().back(), {.value = certificate});
    }

    void UpdateCertificateEntry(const PKCS15CertificateObject& entry, const Blob& certificate,
                                const AttributeList* attributes) override {
        const typename Base::Guard guard(*this);
        const auto object = this->cDF_.FindEntry(&entry);
        if (!object) this->Fail("Cert iD not found", "UpdateCertificate");
        PKCS15CertificateObject changed = *object;
        if (attributes) {
            pkcs15::ApplyCommon(*attributes, changed, kUserAuthId);
            pkcs15::ApplyToCertificate(*attributes, changed);
        }
        // A certificate stays in the public file, whatever its flags say.
        const Blob* value = certificate.empty() ? nullptr : &certificate;
        ChangeValue(DirectoryKind::CDF, *object, changed, value, kPublicValues, Form().shortFirstIndex);
        if (!value) return;
        this->RelistCertificate(*object, {.value = certificate});
        if (PKCS15TokenKey* key = this->FindTokenKey(object->iD)) key->SetCertificatePath(short2blob(kPublicValues));
    }

    void DeleteCertificateEntry(const PKCS15CertificateObject& entry) override {
        const typename Base::Guard guard(*this);
        const auto object = this->cDF_.FindEntry(&entry);
        if (!object) this->Fail("Cert iD not found", "DeleteCertificate");
        RemoveAndRelease(DirectoryKind::CDF, *object);
        this->RelistCertificate(*object, {});
    }

    void WriteData(const Blob& label, const Blob& application, const Blob& value, bool isPrivate) override {
        const typename Base::Guard guard(*this);
        this->RequireRead(DirectoryKind::DODF);
        const uint16_t file = isPrivate ? kPrivateValues : kPublicValues;
        const uint16_t offset = StoreValue(file, value, Form().dataWhere);
        PKCS15DataObject object;
        pkcs15::MarkAs(object, isPrivate, kUserAuthId);
        object.label = label;
        object.applicationName = application;
        object.path() = {short2blob(file), IndexOf(offset, false), short2blob(pkcs15::FileSize(value.size()))};
        AddOrRelease(DirectoryKind::DODF, object.Export(), {file, offset, pkcs15::FileSize(value.size())});
    }

    // The path names no single object here.
    void UpdateData(const Blob& /*path*/, const Blob& /*value*/, const AttributeList* /*attributes*/,
                    bool /*writeValue*/) override {
        RefuseByPath();
    }
    void DeleteData(const Blob& /*path*/) override { RefuseByPath(); }

    void UpdateDataObject(const PKCS15DataObject& entry, const Blob& value, const AttributeList* attributes,
                          bool writeValue) override {
        const typename Base::Guard guard(*this);
        const auto object = FindData(entry);
        PKCS15DataObject changed = *object;
        const bool flagNamesFile = Form().flagNamesFile;
        if (attributes) {
            // Where the flag names the file, a list without CKA_PRIVATE leaves it: no value opens by mistake.
            pkcs15::ApplyCommon(*attributes, changed, kUserAuthId, flagNamesFile && !attributes->Has(CKA_PRIVATE));
            changed.label = attributes->GetAttribute(CKA_LABEL);
            changed.applicationName = attributes->GetAttribute(CKA_APPLICATION);
        }
        // Elsewhere a list that merely lacks CKA_PRIVATE makes the object public; its value stays where it needs the
        // PIN.
        const bool inPrivateFile = changed.IsPrivate() || (!flagNamesFile && AreaOf(*object).file == kPrivateValues);
        ChangeValue(DirectoryKind::DODF, *object, changed, writeValue ? &value : nullptr,
                    inPrivateFile ? kPrivateValues : kPublicValues, false);
    }

    void DeleteDataObject(const PKCS15DataObject& entry) override {
        const typename Base::Guard guard(*this);
        RemoveAndRelease(DirectoryKind::DODF, *FindData(entry));
    }

    /// Empties the directories and frees both files whole. The keys stay on the card, which can't delete them.
    void DeleteAll() override {
        const typename Base::Guard guard(*this);
        Base::DeleteAll();
        const AreaTableFile table(this->GetCardAccess(), Form().cut);
        table.Write(AreaTable(), AreaTable::Reset(ValueFileSize(kPublicValues), ValueFileSize(kPrivateValues)));
    }

protected:
    virtual const PackedForm& Form() const = 0;
    /// Of the current DF, which is the application.
    virtual Blob ReadPart(uint16_t file, uint16_t offset, uint16_t length) = 0;
    virtual uint16_t ValueFileSize(uint16_t file) = 0;

    Blob ReadListedCertificate(const PKCS15CertificateObject& object) override {
        Blob value = ReadArea(object);
        Certificate("X509").Import(value);  // What is no certificate throws, and is not listed.
        return value;
    }

    /// The shared files are never deleted: their values go with their objects.
    void DeleteEF(const Blob& fileId) override {
        if (!IsSharedFile(fileId)) Base::DeleteEF(fileId);
    }

private:
    static bool IsSharedFile(const Blob& path) {
        return path == short2blob(kPublicValues) || path == short2blob(kPrivateValues);
    }

    [[noreturn]] void RefuseByPath() const {
        const std::string_view where = Form().byPathWhere;
        throw SmartcardException("not supported function", where.empty()
                                                               ? std::string(this->layout_.className) + "::DeleteData"
                                                               : std::string(where));
    }

    std::shared_ptr<PKCS15DataObject> FindData(const PKCS15DataObject& entry) const {
        auto object = this->dODF_.FindEntry(&entry);
        if (!object) this->Fail("Data Object not found", "UpdateData");
        return object;
    }

    Blob ReadArea(const PKCS15ValueObject& object) {
        const typename Base::Guard guard(*this);
        const FreeArea area = AreaOf(object);
        Blob value;
        pkcs15::TolerateAnswers([&] {
            this->SelectPKCS15Application();
            value = ReadWhole(area);
        });
        return value;
    }

    /// What the area holds and no more, also where the card answers with more than was asked. Of the current DF.
    Blob ReadWhole(const FreeArea& area) {
        Blob value = ReadPart(area.file, area.offset, area.length);
        if (value.size() > area.length) value.resize(area.length);
        return value;
    }

    AreaTableFile Table() const { return {this->GetCardAccess(), Form().cut}; }

    /// Takes an area and writes the value into it.
    uint16_t StoreValue(uint16_t file, const Blob& value, std::string_view where) {
        const uint16_t size = pkcs15::FileSize(value.size());
        this->SelectPKCS15Application();
        const AreaTableFile table = Table();
        const AreaTable before = table.Read();
        AreaTable after = before;
        const auto offset = after.Allocate(size, file);
        if (!offset) throw SmartcardException("Not enough memory", where);
        table.Write(before, after);
        try {
            WriteValue(file, *offset, value);
        } catch (...) {
            pkcs15::Tolerate([&] { table.Write(after, before); });
            throw;
        }
        return *offset;
    }

    void WriteValue(uint16_t file, uint16_t offset, const Blob& value) {
        if (!value.empty()) this->GetCardOS().UpdateBinary(short2blob(file), value, offset);
    }

    /// Lists a new object, or gives its area back.
    void AddOrRelease(DirectoryKind kind, const Blob& der, const FreeArea& area) {
        try {
            this->AddToDirectory(kind, der);
        } catch (...) {
            pkcs15::Tolerate([&] { ReleaseArea(area); });
            throw;
        }
    }

    void ReleaseArea(const FreeArea& area) {
        this->SelectPKCS15Application();
        const AreaTableFile table = Table();
        const AreaTable before = table.Read();
        AreaTable after = before;
        after.Release(area.offset, area.length, area.file);
        table.Write(before, after);
    }

    /// The directory loses the object before its area is given back, so no value can be lost. A table that would
    /// grow too large is refused first; a table that can't be written then leaves the area unlisted until DeleteAll.
    template <class Object>
    void RemoveAndRelease(DirectoryKind kind, const Object& object) {
        const FreeArea area = AreaOf(object);
        this->SelectPKCS15Application();
        const AreaTableFile table = Table();
        const AreaTable before = table.Read();
        AreaTable after = before;
        after.Release(area.offset, area.length, area.file);
        AreaTableFile::RequireFits(after);
        this->RemoveFromDirectory(kind, object);
        pkcs15::Tolerate([&] {
            this->SelectPKCS15Application();
            table.Write(before, after);
        });
    }

    /// Gives the object `changed`'s attributes and, where `value` or the file is new, moves the value. The new area
    /// is worked out on a copy of the table, so a value that does not fit changes nothing. What the old value gives
    /// back is freed only once the entry names the new one.
    template <class Object>
    void ChangeValue(DirectoryKind kind, Object& object, Object changed, const Blob* value, uint16_t file,
                     bool shortZero) {
        const FreeArea old = AreaOf(object);
        if (!value && file == old.file) return this->ChangeInDirectory(kind, object, changed);

        this->RequireUnchanged(kind);
        this->SelectPKCS15Application();
        const Blob oldValue = ReadWhole(old);
        const Blob& content = value ? *value : oldValue;
        const uint16_t size = pkcs15::FileSize(content.size());

        const AreaTableFile table = Table();
        const AreaTable before = table.Read();
        AreaTable after = before;
        std::optional<uint16_t> offset = old.offset;
        const bool inPlace = file == old.file && size <= old.length;
        if (inPlace) {
            after.Release(static_cast<uint16_t>(old.offset + size), static_cast<uint16_t>(old.length - size), file);
        } else {
            after.Release(old.offset, old.length, old.file);
            offset = after.Allocate(size, file);
        }
        if (!offset) {
            throw SmartcardException("Not enough memory",
                                     kind == DirectoryKind::CDF ? Form().certificateWhere : Form().dataWhere);
        }
        AreaTableFile::RequireFits(after);
        // Until the entry names the new area, the old one stays taken.
        AreaTable taken = inPlace ? before : after;
        if (!inPlace) taken.Reserve(old.offset, old.length, old.file);

        changed.path() = {short2blob(file), IndexOf(*offset, shortZero), short2blob(size)};
        table.Write(before, taken);
        try {
            WriteValue(file, *offset, content);
            this->ChangeInDirectory(kind, object, changed);
        } catch (...) {
            pkcs15::Tolerate([&] {
                this->SelectPKCS15Application();
                table.Write(taken, before);
                WriteValue(old.file, old.offset, oldValue);
            });
            throw;
        }
        // A table that can't be written now leaves the old room unlisted until DeleteAll.
        pkcs15::Tolerate([&] {
            this->SelectPKCS15Application();
            table.Write(taken, after);
        });
    }
};

}  // namespace tul::aet
