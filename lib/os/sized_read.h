#pragma once

#include "lib/cards/card_access.h"

// Reading a file by its size, for cards that tell the size but not the end of the file.

namespace tul {

/// The two bytes after the first occurrence of the tag and the length 02, wherever that is; -1 if there is none.
int32_t ScanFileSize(ByteView controlInformation, uint8_t sizeTag);

/// The code of the exception for a refusal. A failure of the card (65xx, 6Fxx) always has its status.
enum class RefusalCode { Status, Zero };

/// Reads from the selected file in pieces of at most `pieceSize` bytes. It ends early if an answer has no data. A
/// refusal is thrown as "error read binary" in the name of `where`.
Blob ReadBySize(ISCardAccess& card, size_t offset, size_t size, uint8_t pieceSize, std::string_view where,
                RefusalCode code = RefusalCode::Status);

/// Writes `data` into the selected file from `offset`, in pieces of at most `pieceSize` bytes. A refusal is thrown as
/// `what` in the name of `where`.
void UpdateBySize(ISCardAccess& card, size_t offset, const Blob& data, size_t pieceSize, std::string_view what,
                  std::string_view where);

/// The first element of the selected file, read up to the end that its length gives, in pieces of 255 bytes: a file
/// may be padded behind the element, and a card may answer every block in full and with success past a file's end.
/// `selection` is the card's answer to the file's selection. Empty if the file does not begin with an element of
/// definite length, or if the element is longer than the size that the selection gives: such a file is broken, and is
/// not read further.
Blob ReadLeadingElement(ISCardAccess& card, ByteView selection, std::string_view where);

/// How a card tells a file's size and is read by it.
struct SizedRead {
    uint8_t pieceSize;
    /// The tag of the size: 80, 81 or 85.
    uint8_t sizeTag;
    /// Looked up in the template 6F as TLV, where the size is a big-endian number of any length, rather than found
    /// anywhere in the control parameters as two bytes.
    bool inTemplate = false;
    std::string_view where = "SCardOS::ReadBinary";
    RefusalCode code = RefusalCode::Status;
};

/// The control information itself, for a card whose every file has the template 6F: without one, or with an empty
/// one, a file has no size, and OutOfRangeException is thrown.
ByteView RequireFileTemplate(ByteView controlInformation);

/// The size that the control parameters give; -1 if they give none.
int32_t FileSize(ByteView controlParameters, const SizedRead& rule);

/// The whole selected file, whose control parameters are given: in pieces by its size or, without one, as much as
/// one READ BINARY with Le 00 gives.
Blob ReadSelectedBySize(ISCardAccess& card, ByteView controlParameters, const SizedRead& rule);

}  // namespace tul
