#pragma once

#include <algorithm>
#include <optional>

#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/tokens/aet/directory_image.h"

namespace tul::aet {

/// The directories of the AET layouts: each is a whole EF, its objects one after the other and then 00. `Cut` takes
/// the objects out of what a file holds; TokenInfo and the ODF are read the same way.
template <class Base, Blob (*Cut)(ByteView)>
class TerminatedDirectories : public Base {
public:
    using Base::Base;

    /// The serial number of the token information as the AET layouts show it, the text of its bytes in hexadecimal;
    /// empty without one.
    Blob SerialNumberAsText() const {
        const PKCS15TokenInfo* info = this->GetTokenInfo();
        return info && !info->serialNumber.empty() ? Blob(blob2hex(info->serialNumber)) : Blob();
    }

protected:
    /// Makes the token information give its serial number as SerialNumberAsText does.
    void ShowSerialNumberAsText() {
        if (this->tokenInfo_) this->tokenInfo_->serialNumber = SerialNumberAsText();
    }

    Blob ReadTokenInfoFile() override { return Cut(Base::ReadTokenInfoFile()); }
    Blob ReadODFFile() override { return Cut(Base::ReadODFFile()); }
    Blob ReadAODFFile() override { return this->ReadDF(DirectoryKind::AODF); }
    Blob BodyOfDirectoryFile(const Blob& content) const override { return DirectoryImage::Body(Cut(content)); }
    Blob DirectoryFileOf(const Blob& body) const override { return body + Blob{0x00}; }

    /// The new entry goes after the last one or, where the file has no room there, into the room of a void one; it
    /// counts only once the last command has written its first bytes. Where neither has room, the directory is written
    /// again without its void entries.
    void AppendDFEntry(DirectoryKind kind, const Blob& der) override {
        const SCardToken::Guard guard(*this);
        const Blob path = this->GetODFentryPath(kind);
        const Blob file = ReadDirectoryFile(path);
        size_t position = 0;
        std::optional<DirectoryImage::Write> write = ImageOf(file).Add(der, position);
        if (!write && GrowDirectoryFile(path, file.size(), file.size() + der.size() + 1)) {
            write = ImageOf(file + Blob(der.size() + 1, 0x00)).Add(der, position);
        }
        if (!write) return WriteDF(path, this->GetDirectory(kind));
        Apply(path, file, *write);
        this->PlaceNewEntry(kind, position);
    }

    /// A removal voids the entry in one command, and a change writes the bytes of its entry that differ, where the
    /// entry keeps its room. A longer one is added as a new entry first, and the old one voided after.
    void UpdateDFEntry(DirectoryKind kind, const Blob& before, const Blob& der) override {
        const SCardToken::Guard guard(*this);
        const Blob path = this->GetODFentryPath(kind);
        PKCS15BaseDF& directory = this->GetDirectory(kind);
        const Blob file = ReadDirectoryFile(path);
        const DirectoryImage image = ImageOf(file);
        // The card's bytes may encode the object otherwise than this token would.
        const std::optional<DirectoryImage::Entry> entry = image.Find([&](const Blob& bytes) {
            if (bytes == before) return true;
            PKCS15BaseDF alone = directory;
            alone.Clear();
            alone.Import(bytes);
            return alone.Export() == before;
        });
        if (!entry) return WriteDF(path, directory);
        if (der.empty()) {
            Apply(path, file, image.Remove(*entry));
            return;
        }
        if (const auto write = image.Replace(*entry, der)) {
            Apply(path, file, *write);
            return;
        }

        const size_t from = image.PositionOf(*entry);
        size_t position = 0;
        const std::optional<DirectoryImage::Move> move = image.Grow(*entry, der, kPiece, position);
        if (!move || !MayMove(kind, directory, image, from)) return WriteDF(path, directory);
        const Blob grown = Apply(path, file, move->first);
        if (move->then) {
            try {
                Apply(path, grown, *move->then);
            } catch (...) {
                // The new entry stops counting: the old one stays as it was.
                const DirectoryImage::Write& added = move->first;
                pkcs15::Tolerate([&] { Apply(path, grown, {added.offset, file.slice(added.offset, added.last), 0}); });
                throw;
            }
        }
        MoveEntry(directory, image.ObjectCount(), from, position > from ? position - 1 : position);
    }

    /// In place, from the first byte that changes: the file keeps its size, and the card refuses a directory longer
    /// than it.
    void WriteDF(const Blob& path, const PKCS15BaseDF& directory) override {
        const SCardToken::Guard guard(*this);
        this->SelectPKCS15Application();
        OverwriteOrRestore(DirectoryFile(path), this->DirectoryFileOf(directory.Export()));
    }
    void ResetDirectoryFile(const Blob& path) override {
        const SCardToken::Guard guard(*this);
        this->SelectPKCS15Application();
        this->GetCardOS().UpdateBinary(DirectoryFile(path), this->DirectoryFileOf({}), 0);
    }

    /// The file of a directory that the ODF names, as the card OS selects it.
    virtual Blob DirectoryFile(const Blob& path) const { return pkcs15::WithinApplication(path); }
    /// The whole file of a directory, as the card holds it.
    virtual Blob ReadDirectoryFile(const Blob& path) {
        this->SelectPKCS15Application();
        return this->GetCardOS().ReadBinary(DirectoryFile(path));
    }
    /// Gives the file room for `needed` bytes where the card can, keeping what it holds; false where it cannot.
    virtual bool GrowDirectoryFile(const Blob& /*path*/, size_t /*size*/, size_t /*needed*/) { return false; }

    /// Writes a directory file, from the first byte that differs from what it holds. A write that fails part-way would
    /// leave objects cut in half, so what it covered is put back.
    void OverwriteOrRestore(const Blob& path, const Blob& content) {
        ISCardOS& os = this->GetCardOS();
        const Blob old = os.ReadBinary(path);
        size_t first = 0;
        while (first < std::min(old.size(), content.size()) && old[first] == content[first]) ++first;
        if (first == content.size()) return;
        const auto offset = static_cast<uint16_t>(first);
        try {
            os.UpdateBinary(path, content.slice(first), offset);
        } catch (...) {
            const size_t covered = std::min(old.size(), content.size()) - first;
            pkcs15::Tolerate([&] { os.UpdateBinary(path, old.slice(first, covered), offset); });
            throw;
        }
    }

private:
    /// The most that the card OSes of these layouts write in one command.
    static constexpr size_t kPiece = 0x7F;

    static DirectoryImage ImageOf(const Blob& file) { return DirectoryImage(file, Cut(file)); }

    /// Writes the bytes from `last` on, then those before it. Where the card fails, what the write covered is put
    /// back, so that a card that stays in the reader holds what the token shows. Returns the file as written.
    Blob Apply(const Blob& path, const Blob& file, const DirectoryImage::Write& write) {
        ISCardOS& os = this->GetCardOS();
        const Blob ef = DirectoryFile(path);
        const auto at = [&](size_t offset) { return static_cast<uint16_t>(offset); };
        this->SelectPKCS15Application();
        try {
            if (write.bytes.size() > write.last) {
                os.UpdateBinary(ef, write.bytes.slice(write.last), at(write.offset + write.last));
            }
            if (write.last) os.UpdateBinary(ef, write.bytes.slice(0, write.last), at(write.offset));
        } catch (...) {
            const size_t kept = std::min(write.bytes.size(), file.size() - std::min(file.size(), write.offset));
            if (kept) pkcs15::Tolerate([&] { os.UpdateBinary(ef, file.slice(write.offset, kept), at(write.offset)); });
            throw;
        }
        return DirectoryImage::Applied(file, write);
    }

    /// Whether an object may change its place in the directory: the key list follows the order of the objects that
    /// share an iD, and the PINs that of the AODF; every entry must be an object read.
    static bool MayMove(DirectoryKind kind, const PKCS15BaseDF& directory, const DirectoryImage& image, size_t index) {
        if (kind == DirectoryKind::AODF || image.ObjectCount() != directory.GetObjectCount()) return false;
        const auto* moved = dynamic_cast<const PKCS15KeyObject*>(&directory.ObjectAt(index));
        if (!moved) return true;
        for (size_t other = 0; other < directory.GetObjectCount(); ++other) {
            const auto* key = dynamic_cast<const PKCS15KeyObject*>(&directory.ObjectAt(other));
            if (other != index && key && key->iD == moved->iD) return false;
        }
        return true;
    }

    /// Moves the object at `from` of the `count` to `to`.
    static void MoveEntry(PKCS15BaseDF& directory, size_t count, size_t from, size_t to) {
        for (size_t step = from + 1; step < count; ++step) directory.MoveLastTo(from);
        directory.MoveLastTo(to);
    }
};

}  // namespace tul::aet
