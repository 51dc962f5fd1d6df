#include "lib/cards/apdu_builder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/card_script.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/pkcs15/card_files.h"

// Closing the CNS profile: each fixed file and DF of the tree gets the access conditions that keep it as it is, but for
// the files that the card's users go on writing.

namespace tul {
namespace {

using cns_commands::kPutDataFci;
using iso7816::kSelectMasterFileNoResponse;
constexpr auto kWhere = "CardOS_V4::Close_CNSProfile";
constexpr auto kSelectText = ">SELECT File";

constexpr auto kMarkedPutText = ">PUT DATA_FCI: Fix ACs and SMs";
constexpr auto kPutText = "PUT DATA_FCI: Fix ACs and SMs";

/// A DF is selected from the MF and written in ADMINISTRATION; an EF is selected in the DF that is current.
void Close(CardOS_V4& os, const CNSFile& file) {
    if (file.kind == CNSFileKind::DF) {
        os.SelectFile(SelectType::DF, CNSPath(file));
        os.SetAdminPhase();
    } else {
        RunScript(os.GetCardAccess(),
                  std::array{WholeCommand("00a4000002" + blob2hex(short2blob(file.id)) + "00", kSelectText, "")});
    }
    RunScript(os.GetCardAccess(), std::array{CommandWithData(kPutDataFci, CNSAccessObject(file.closed),
                                                             file.closeTextMarked ? kMarkedPutText : kPutText, "")});
}

void CloseFilesIn(CardOS_V4& os, const CNSFile& directory) {
    for (const CNSFile& file : CNSElementaryFiles()) {
        if (LiesIn(file, directory)) Close(os, file);
    }
}

/// The DFs of that part of the tree, each followed by its EFs.
void CloseTree(CardOS_V4& os, CNSTree tree) {
    for (const CNSFile& directory : CNSDirectories()) {
        if (TreeOf(directory) != tree) continue;
        Close(os, directory);
        CloseFilesIn(os, directory);
    }
}

/// Whether the chip has the Netlink DF, asked from the MF, which is current again afterwards. Only the chip's word that
/// there is no such DF answers no: a close that took another failure for it would leave the Netlink files open and
/// report the profile closed.
bool HasNetlinkTree(CardOS_V4& os) {
    os.SelectFile(SelectType::MasterFile, "3f00");
    try {
        os.SelectFile(SelectType::DF, blob2hex(short2blob(kCNSNetlinkDF)));
    } catch (const SmartcardException& error) {
        if (!pkcs15::IsMissingFile(error)) throw;
        return false;
    }
    os.SelectFile(SelectType::MasterFile, "3f00");
    return true;
}

}  // namespace

void CardOS_V4::Close_CNSProfile(const Blob& adminPin) {
    const Lock lock(lock_);
    const TransactionGuard transaction(GetCardAccess());
    if (CheckVersion() == 0) throw SmartcardException("unknown CardOS Version", kWhere);
    RunScript(GetCardAccess(), std::array{WholeCommand(kSelectMasterFileNoResponse, "Select File MF", "")});
    VerifyAdminPinInOperational(*this, CardOSAdminPin(adminPin), kWhere);
    if (CheckPhase() != CardOSLifeCycle::Administration) {
        throw SmartcardException("wrong life cycle (life cycle != ADMINISTRATION)", kWhere);
    }

    SelectMasterFile();
    CloseFilesIn(*this, CNSMasterFile());
    CloseTree(*this, CNSTree::CardData);
    if (HasNetlinkTree(*this)) CloseTree(*this, CNSTree::Netlink);
    SelectMasterFile();
    SetAdminPhase();
    RunScript(GetCardAccess(), std::array{CommandWithData(kPutDataFci, CNSAccessObject(CNSMasterFile().closed),
                                                          "PUT DATA_FCI (Fix MF ACs and SMs) error", "")});
}

}  // namespace tul
