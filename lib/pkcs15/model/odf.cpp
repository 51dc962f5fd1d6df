#include "lib/pkcs15/model/odf.h"

#include "lib/cards/encoding/card_values.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"

namespace tul {

using namespace pkcs15;

void PKCS15ODF::Import(const Blob& body) {
    const BERCoder elements = BERCoder::Decode(Sequence(body));
    uint8_t kind = 0;
    for (PKCS15PathOrObjects& entry : entries_) {
        for (const BERCoder& element : elements) {
            if (IsExplicit(kind, element) && !entry.hasPath) entry.Import(element[0].Export());
        }
        ++kind;
    }
}

Blob PKCS15ODF::Export() const {
    Blob body;
    uint8_t kind = 0;
    for (const PKCS15PathOrObjects& entry : entries_) {
        if (entry.hasPath) body += Explicit(kind, entry.Export());
        ++kind;
    }
    return body;
}

size_t OffsetOfDirectoryFileId(const Blob& odfFile, DirectoryKind kind, const Blob& path, std::string_view where) {
    const auto changed = [where] { return SmartcardException("the card was changed by another program.", where); };
    // The elements of the ODF, each a context tag of its kind around the directory's path.
    const uint8_t tag = static_cast<uint8_t>(0xA0 + static_cast<uint8_t>(kind));
    size_t offset = 0;
    while (offset + 2 <= odfFile.size() && odfFile[offset] != 0x00) {
        size_t length = odfFile[offset + 1];
        size_t header = 2;
        if (length > 0x80) {
            header += length - 0x80;
            if (header > 4 || offset + header > odfFile.size()) throw changed();
            length = blob2uint(odfFile.slice(offset + 2, header - 2));
        }
        const size_t start = offset + header;
        if (start + length > odfFile.size()) throw changed();
        if (odfFile[offset] == tag) {
            const Blob pathElement = Blob{0x04, static_cast<uint8_t>(path.size())} + path;
            const Blob element = odfFile.slice(start, length);
            for (size_t i = 0; i + pathElement.size() <= element.size(); ++i) {
                if (element.slice(i, pathElement.size()) == pathElement) {
                    return start + i + pathElement.size() - kFileIdSize;
                }
            }
            throw changed();
        }
        offset = start + length;
    }
    throw changed();
}

}  // namespace tul
