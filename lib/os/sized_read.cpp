#include "lib/os/sized_read.h"

#include "lib/cards/os/piece_reads.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"

namespace tul {

int32_t ScanFileSize(ByteView controlInformation, uint8_t sizeTag) {
    constexpr size_t kHeaderSize = 2;
    constexpr uint8_t kValueSize = 2;
    for (ByteView rest = controlInformation; rest.size() >= kHeaderSize + kValueSize; rest = rest.subspan(1)) {
        if (rest[0] == sizeTag && rest[1] == kValueSize) return blob2short(rest.subspan(kHeaderSize, kValueSize));
    }
    return -1;
}

Blob ReadBySize(ISCardAccess& card, size_t offset, size_t size, uint8_t pieceSize, std::string_view where,
                RefusalCode code) {
    constexpr auto kReadBinary = "00b0";
    constexpr auto kWhat = "error read binary";
    constexpr size_t kMaxOffset = 0x7FFF;  // A larger one would name another file.

    Blob content;
    for (size_t pieces = 1; content.size() < size; ++pieces) {
        const size_t position = offset + content.size();
        if (position > kMaxOffset) throw SmartcardException(kWhat, where);
        const auto le = static_cast<uint8_t>(std::min<size_t>(size - content.size(), pieceSize));
        const StatusWord status =
            card.SendAPDU(hex2blob(kReadBinary) + short2blob(static_cast<uint16_t>(position)), {}, le);
        if (!sw::IsSuccess(status)) throw SmartcardException(kWhat, where, code == RefusalCode::Status ? status : 0);
        const Blob piece = card.GetResponse();
        if (piece.empty()) break;
        content += piece;
        if (ComesInCrumbs(content.size(), pieces, std::min<size_t>(kLeastPieceSize, pieceSize))) {
            throw SmartcardException(kWhat, where);
        }
    }
    return content;
}

}  // namespace tul
