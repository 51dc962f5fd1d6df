#pragma once

#include <algorithm>

#include "lib/core/conversions.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_token.h"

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
    Blob BodyOfDirectoryFile(const Blob& content) const override { return Cut(content); }
    Blob DirectoryFileOf(const Blob& body) const override { return body + Blob{0x00}; }
    /// The whole directory is written again.
    void AppendDFEntry(DirectoryKind kind, const Blob& der) override { PKCS15Token::UpdateDFEntry(kind, {}, der); }
    /// In place from offset 0: the file keeps its size, and the card refuses a directory longer than it.
    void WriteDF(const Blob& path, const PKCS15BaseDF& directory) override {
        const SCardToken::Guard guard(*this);
        this->SelectPKCS15Application();
        OverwriteOrRestore(pkcs15::WithinApplication(path), this->DirectoryFileOf(directory.Export()));
    }
    void ResetDirectoryFile(const Blob& path) override {
        const SCardToken::Guard guard(*this);
        this->SelectPKCS15Application();
        this->GetCardOS().UpdateBinary(pkcs15::WithinApplication(path), this->DirectoryFileOf({}), 0);
    }

    /// Writes a directory file from its start. A write that fails part-way would leave objects cut in half, so what it
    /// covered is put back.
    void OverwriteOrRestore(const Blob& path, const Blob& content) {
        ISCardOS& os = this->GetCardOS();
        const Blob old = os.ReadBinary(path);
        try {
            os.UpdateBinary(path, content, 0);
        } catch (...) {
            pkcs15::Tolerate([&] { os.UpdateBinary(path, old.slice(0, std::min(old.size(), content.size())), 0); });
            throw;
        }
    }
};

}  // namespace tul::aet
