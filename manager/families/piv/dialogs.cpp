#include "manager/families/piv/dialogs.h"

#include "lib/tokens/piv/identifiers.h"

namespace manager {
namespace {

std::vector<std::string> KeyNames() {
    std::vector<std::string> names;
    for (const tul::piv::KeySlot& slot : tul::piv::kKeySlots) names.emplace_back(slot.defaultLabel);
    return names;
}

std::vector<std::string> KeyLengths(size_t largest) {
    std::vector<std::string> lengths = {"1024"};
    if (largest == 2048) lengths.emplace_back("2048");
    return lengths;
}

}  // namespace

PIVKeyPairGenDlg::PIVKeyPairGenDlg(size_t largestKeySize)
    : KeyPairRequest(ForPurposes("RSA Key Name:", KeyNames(), KeyLengths(largestKeySize))) {}

}  // namespace manager
