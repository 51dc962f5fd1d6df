/*
 * Reads an object's path as file, offset and length, with file 0 unless the id has two bytes, and
 * encodes offsets as index bytes.
 */
#include "lib/tokens/aet/packed_values.h"

namespace tul::aet {
FreeArea AreaOf(const PKCS15ValueObject& object) {
    const PKCS15Path& path = object.path();
    const Blob file = pkcs15::LastFileId(path.efidOrPath);
    return {file.size() == 2 ? blob2short(file) : uint16_t{0}, AreaNumber(path.index), AreaNumber(path.length)};
}

Blob IndexOf(uint16_t offset, bool shortZero) {
    return offset == 0 && shortZero ? Blob{0x00} : short2blob(offset);
}

}  // namespace tul::aet
