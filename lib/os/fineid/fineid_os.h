#pragma once

#include "lib/os/java/java_card_os.h"

namespace tul {

/// A Java card that answers with the historical bytes of the FINEID applet.
class FinEIDOS : public JavaCardOS {
public:
    using JavaCardOS::JavaCardOS;

    using JavaCardOS::ReadBinary;
    using JavaCardOS::SelectFile;

    /// See fineid::SelectFile.
    Blob SelectFile(SelectType type, const Blob& id) override;
    /// See fineid::GetFileSize.
    int32_t GetFileSize(const Blob& path) override;
    /// Empty if the card does not tell the file's size.
    Blob ReadBinary(const Blob& path) override;
    /// Takes at most 254 bytes.
    Blob Decipher(const Blob& cryptogram) override;
};

std::unique_ptr<ISCardOS> CreateFinEIDOS(std::unique_ptr<ISCardAccess> access);

/// The applet's own forms of SELECT. Its token uses them also on cards that keep their historical bytes, and so have a
/// plain JavaCardOS.
namespace fineid {

/// Returns the control information. A path goes in one command, without its first id: from the MF if that is the MF's,
/// else from the current DF.
Blob SelectFile(ISCardAccess& card, SelectType type, const Blob& id);

/// Selects the file from the current DF, which stands for the first id of a path. -1 if the answer has no size.
int32_t GetFileSize(ISCardAccess& card, const Blob& path);

}  // namespace fineid
}  // namespace tul
