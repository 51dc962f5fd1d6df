/*
 * Reads whole files and runs key commands for the Micardo cards. Both functions throw on a
 * refusal, so a caller that gets a Blob back has the card's real answer.
 */
#include "lib/os/micardo/micardo_files.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/sized_read.h"

namespace tul {

Blob ReadMicardoFile(SCardOS& os, const Blob& path) {
    constexpr SizedRead kRule{.pieceSize = 0x70,
                              .sizeTag = 0x85,
                              .inTemplate = true,
                              .where = "ISCardOS::ReadBinary",
                              .code = RefusalCode::Zero};
    // The selection comes first because its answer supplies the template that gives the size, and
    // the read then applies to the file just selected.
    const Blob information = os.SelectFile(SelectType::EF, path);
    return ReadSelectedBySize(os.GetCardAccess(), RequireFileTemplate(information), kRule);
}

Blob PerformMicardoOperation(ISCardAccess& card, std::string_view header, const Blob& data, std::string_view what,
                             std::string_view where) {
    constexpr uint8_t kAnyLength = 0x00;
    const StatusWord status = card.SendAPDU(hex2blob(header), data, kAnyLength);
    if (!sw::IsSuccess(status)) throw SmartcardException(what, where, status);
    return card.GetResponse();
}

}  // namespace tul
