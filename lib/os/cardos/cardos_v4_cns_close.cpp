#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/card_script.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"

// Closing the CNS profile: each fixed file and DF of the tree gets the access conditions that keep it as it is, but for
// the files that the card's users go on writing.

namespace tul {
namespace {

constexpr auto kWhere = "CardOS_V4::Close_CNSProfile";
constexpr auto kSelectMasterFile = "00a4000c023f00";
constexpr auto kPutAccess = "00da016f0B8609";
constexpr auto kSelectText = ">SELECT File";
constexpr auto kPutText = ">PUT DATA_FCI: Fix ACs and SMs";

// The access conditions, in the order of the nine bytes of tag 86.
constexpr auto kFixed = "00ffffffffffffffff";
constexpr auto kClosedDF = "00ffffffff00ffff00";
constexpr auto kWrittenByAll = "0000ffffffffffffff";
constexpr auto kWrittenAfterPin = "0010ffffffffffffff";
constexpr auto kReadAndWrittenAfterPin = "1010ffffffffffffff";

/// A file of the tree: its DFs below the MF, its id (none for the DF itself) and its new access conditions.
struct ClosedFile {
    std::string_view dfs;
    std::string_view ef;
    std::string_view access;
    std::string_view putText = kPutText;
};

// clang-format off
constexpr ClosedFile kTree[] = {
    {"",     "2f02", kFixed},
    {"",     "3f01", kFixed},
    {"",     "0405", kWrittenByAll},
    {"",     "3f02", kWrittenAfterPin},
    {"1000", "",     kClosedDF},
    {"1000", "1002", kFixed},
    {"1000", "1003", kFixed},
    {"1100", "",     kClosedDF},
    {"1100", "1101", kFixed},
    {"1100", "1102", kFixed},
    {"1200", "",     "0000ffffff00000300"},
    {"1200", "1201", kFixed},
    {"1200", "1202", kWrittenByAll},
    {"1200", "1203", kWrittenByAll},
    {"1200", "4142", kWrittenByAll},
};
constexpr ClosedFile kNetlinkTree[] = {
    {"d000",     "",     kClosedDF},
    {"d000",     "2f00", kFixed},
    {"d000",     "d002", kFixed},
    {"d000",     "d004", kFixed},
    {"d000",     "d003", kFixed},
    {"d000d100", "",     kClosedDF},
    {"d000d100", "d101", kWrittenAfterPin},
    {"d000d200", "",     kClosedDF},
    {"d000d200", "d201", kWrittenAfterPin, "PUT DATA_FCI: Fix ACs and SMs"},
    {"d000d300", "",     kClosedDF},
    {"d000d300", "d301", kReadAndWrittenAfterPin, "PUT DATA_FCI: Fix ACs and SMs"},
    {"d000d400", "",     kClosedDF},
    {"d000d400", "d401", kReadAndWrittenAfterPin, "PUT DATA_FCI: Fix ACs and SMs"},
    {"d000d500", "",     kClosedDF},
    {"d000d500", "d501", kReadAndWrittenAfterPin, "PUT DATA_FCI: Fix ACs and SMs"},
};
// clang-format on

/// A DF is selected from the MF and written in ADMINISTRATION; an EF is selected in the DF that is current.
void Close(CardOS_V4& os, const ClosedFile& file) {
    if (file.ef.empty()) {
        os.SelectFile(SelectType::DF, hex2blob("3f00" + std::string(file.dfs)));
        os.SetAdminPhase();
    } else {
        RunScript(os.GetCardAccess(),
                  std::array{WholeCommand("00a4000002" + std::string(file.ef) + "00", kSelectText, "")});
    }
    RunScript(os.GetCardAccess(), std::array{WholeCommand(kPutAccess + std::string(file.access), file.putText, "")});
}

}  // namespace

void CardOS_V4::Close_CNSProfile(const Blob& adminPin) {
    const Lock lock(lock_);
    const TransactionGuard transaction(GetCardAccess());
    if (CheckVersion() == 0) throw SmartcardException("unknown CardOS Version", kWhere);
    RunScript(GetCardAccess(), std::array{WholeCommand(kSelectMasterFile, "Select File MF", "")});
    VerifyAdminPinInOperational(*this, CardOSAdminPin(adminPin), kWhere);
    if (CheckPhase() != CardOSLifeCycle::Administration) {
        throw SmartcardException("wrong life cycle (life cycle != ADMINISTRATION)", kWhere);
    }

    SelectMasterFile();
    for (const ClosedFile& file : kTree) Close(*this, file);
    if (HasCNSDF()) {
        for (const ClosedFile& file : kNetlinkTree) Close(*this, file);
    }
    SelectMasterFile();
    SetAdminPhase();
    RunScript(GetCardAccess(), std::array{WholeCommand("00da016f0b8609007373737373737373",
                                                       "PUT DATA_FCI (Fix MF ACs and SMs) error", "")});
}

}  // namespace tul
