#pragma once

#include <span>

#include "lib/os/card_script.h"
#include "lib/os/cardos/cardos_os.h"
#include "lib/os/maker_files.h"

namespace tul {

/// A code file of an operating-system package, as the chip maker ships it.
struct CardOSCodeFile {
    uint16_t fileId;
    /// Zero for a file that an earlier step created: it only gets its LOAD EXECUTABLE.
    size_t size;
    /// The access-condition TLV of its control parameters.
    std::string_view access;
    std::string_view createWhat;
    OffsetText updateText;
    /// The length of its LOAD EXECUTABLE cryptogram; zero if a later step activates it.
    size_t loadSize;
    std::string_view loadWhat;
    /// Whole commands sent first, and the texts of their refusals.
    std::string_view before = {};
    std::string_view beforeWhat = {};
    std::string_view thenBefore = {};
    std::string_view thenBeforeWhat = {};
    /// A whole command sent last, and the text of its refusal.
    std::string_view after = {};
    std::string_view afterWhat = {};
    /// The option that the installer must be given for the file; -1 for one that is always loaded.
    int option = -1;
    /// Where-text of the file's refusals, if not the package's.
    std::string_view where = {};
};

/// The operating-system package of one CardOS version: CHANGE KEY, the FORMAT that creates the MF, and code files.
struct CardOSPackage {
    /// Below "images", as "cardos/v4", and what the version's files carry after their name, as "-4.2".
    std::string_view folder;
    std::string_view suffix;
    int32_t version;
    std::string_view versionWhat;
    /// The where-text of the checks and of the refusals that name none of their own.
    std::string_view where;
    size_t changeKeySize;
    /// CHANGE KEY must succeed, or answer 6984 for a start key that is changed already.
    bool changeKeyChecked;
    size_t formatSize;
    std::string_view formatHeader;
    std::string_view formatWhat;
    std::string_view formatWhere;
    /// The chip must be in ADMINISTRATION after FORMAT.
    bool checkAdministration;
    /// The MF is selected before the first code file.
    bool selectMasterFile;
    /// The refusals of the code files, if not `where`.
    std::string_view codeWhere;
    /// The control parameters of the code files are CardOS M4's: 6F with 81, 82 and 85 of three bytes.
    bool m4ControlParameters;
    std::span<const CardOSCodeFile> codeFiles;
    /// Whole commands sent at the end, with the text of their refusal.
    std::span<const std::string_view> closing = {};
    std::string_view closingWhat = {};
    /// An M4.01a package fits one variant of the chip only: the plain one, checked before anything else, or the EC
    /// one, checked after the phase. The text of a chip of the other variant.
    enum class Variant { Any, Plain, EC } variant = Variant::Any;
    std::string_view variantWhat = {};

    std::vector<MakerFile> Files(std::span<const bool> options = {}) const;
};

/// Checks the version and MANUFACTURING, and that every file of the package can be read, before the first command
/// that changes the card. The chip ends in ADMINISTRATION.
void InstallPackage(CardOS& os, const CardOSPackage& package, std::span<const bool> options = {});

/// The packages of CardOS V4 by version code; null for a code that has none.
const CardOSPackage* FindV4Package(int32_t version);

namespace cardos_package {
extern const CardOSPackage M401;
extern const CardOSPackage M401a;
extern const CardOSPackage M401aECC;
}  // namespace cardos_package

/// How erasing differs between chips.
struct CardOSErasure {
    int32_t version;
    std::string_view versionWhat;
    /// The where-text of the steps before ERASE FILES, and of ERASE FILES and the last check.
    std::string_view where;
    std::string_view eraseWhere;
    MakerFile cryptogram;
    /// The status of ERASE FILES is the code of a chip that is not MANUFACTURING afterwards.
    bool keepEraseStatus;
};

/// From OPERATIONAL, verifies the administrator PIN (6A88, no such PIN, passes) and switches to ADMINISTRATION, which
/// the card must then be in; a card in ADMINISTRATION goes to OPERATIONAL first. A blank one is left alone.
void VerifyAdminPinInOperational(CardOS& os, const Blob& adminPin, std::string_view where);

/// Verifies the administrator PIN, which is cut or padded to 10 bytes, unless the chip is blank already, and takes
/// the chip back to MANUFACTURING with ERASE FILES. The file is checked before the first command.
void EraseCardOS(CardOS& os, const CardOSErasure& erasure, const Blob& adminPin);

/// The length of the administrator PIN as the card keeps it.
inline constexpr size_t kCardOSAdminPinSize = 10;

/// The administrator PIN as the card keeps it: 10 bytes, cut or padded with zeros.
Blob CardOSAdminPin(const Blob& pin);

}  // namespace tul
