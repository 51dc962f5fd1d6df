#include "lib/os/sized_read.h"

#include <algorithm>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/tlv.h"
#include "lib/cards/os/piece_reads.h"
#include "lib/cards/status_words.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/core/multi_tag.h"

namespace tul {
namespace {

/// A card that failed the command has not refused it: its status goes with the error even where a refusal has none.
uint32_t CodeOf(StatusWord status, RefusalCode code) {
    return code == RefusalCode::Status || sw::IsCardFailure(status) ? status : 0;
}

}  // namespace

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
    constexpr auto kWhat = "error read binary";
    constexpr size_t kMaxOffset = 0x7FFF;  // A larger one would name another file.

    // A size beyond the last piece that the command can reach is forged: reading towards it would only fail, after
    // a thousand commands or more.
    if (offset + size > kMaxOffset + pieceSize) throw SmartcardException(kWhat, where);
    Blob content;
    for (size_t pieces = 1; content.size() < size; ++pieces) {
        const size_t position = offset + content.size();
        if (position > kMaxOffset) throw SmartcardException(kWhat, where);
        const auto le = static_cast<uint8_t>(std::min<size_t>(size - content.size(), pieceSize));
        const StatusWord status = card.SendAPDU(iso7816::ReadBinary(static_cast<uint16_t>(position), le));
        if (!sw::IsSuccess(status)) throw SmartcardException(kWhat, where, CodeOf(status, code));
        const Blob piece = card.GetResponse();
        if (piece.empty()) break;
        content += piece;
        if (ComesInCrumbs(content.size(), pieces, std::min<size_t>(kLeastPieceSize, pieceSize))) {
            throw SmartcardException(kWhat, where);
        }
    }
    return content;
}

void UpdateBySize(ISCardAccess& card, size_t offset, const Blob& data, size_t pieceSize, std::string_view what,
                  std::string_view where) {
    for (size_t done = 0; done < data.size(); done += pieceSize) {
        const size_t at = offset + done;
        const Blob header{0x00, 0xD6, static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
        Require(card.SendAPDU(header, data.slice(done, std::min(pieceSize, data.size() - done))), what, where);
    }
}

Blob ReadLeadingElement(ISCardAccess& card, ByteView selection, std::string_view where) {
    constexpr size_t kLongestHeader = 4;  // A tag of one byte, 82, and two bytes of length.
    constexpr uint8_t kPieceSize = 0xFF;
    const Blob head = ReadBySize(card, 0, kLongestHeader, kLongestHeader, where);
    // A certificate has a one-octet tag, and a header that the head holds.
    if (head.empty() || (head.front() & tag::NumberBits) == tag::NumberBits) return {};
    const auto header = ReadTLVHeader(head);
    if (!header || !header->length) return {};
    const size_t size = header->size + *header->length;
    if (const size_t fileSize = DataSizeIn(selection); fileSize > 0 && size > fileSize) return {};
    return head.size() >= size ? head.slice(0, size) : ReadBySize(card, 0, size, kPieceSize, where);
}

ByteView RequireFileTemplate(ByteView controlInformation) {
    constexpr uint8_t kTemplate = 0x6F;
    const auto fcp = controlInformation.empty() ? std::nullopt : FindTLVValue(controlInformation, kTemplate);
    if (!fcp || fcp->empty()) throw OutOfRangeException("invalid Blob subscript", "Blob::outofrange");
    return controlInformation;
}

int32_t FileSize(ByteView controlParameters, const SizedRead& rule) {
    constexpr uint8_t kTemplate = 0x6F;
    if (!rule.inTemplate) return ScanFileSize(controlParameters, rule.sizeTag);
    if (controlParameters.empty()) return -1;
    const auto fcp = FindTLVValue(controlParameters, kTemplate);
    if (!fcp || fcp->empty()) return -1;
    const auto size = FindTLVValue(*fcp, rule.sizeTag);
    if (!size) return -1;
    // A big-endian number of any length, the empty one 0. One that no file can have reads as the largest, which no
    // read goes towards.
    int64_t value = 0;
    for (const uint8_t byte : *size) {
        value = std::min<int64_t>(value << 8 | byte, INT32_MAX);
    }
    return static_cast<int32_t>(value);
}

Blob ReadSelectedBySize(ISCardAccess& card, ByteView controlParameters, const SizedRead& rule) {
    const int32_t size = FileSize(controlParameters, rule);
    if (size >= 0) return ReadBySize(card, 0, static_cast<size_t>(size), rule.pieceSize, rule.where, rule.code);
    const StatusWord status = card.SendAPDU(iso7816::ReadBinary(0, 0x00));
    if (!sw::IsSuccess(status)) {
        throw SmartcardException("error read binary", rule.where, CodeOf(status, rule.code));
    }
    return card.GetResponse();
}

}  // namespace tul
