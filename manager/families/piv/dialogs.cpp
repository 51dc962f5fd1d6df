#include "manager/families/piv/dialogs.h"

#include "lib/os/piv/piv_algorithms.h"
#include "lib/tokens/piv/identifiers.h"

namespace manager {
namespace {

std::vector<std::string> KeyNames() {
    std::vector<std::string> names;
    for (const tul::piv::KeySlot& slot : tul::piv::kKeySlots) names.emplace_back(slot.defaultLabel);
    return names;
}

/// The smallest size always, and the card's largest if the standard has it.
std::vector<std::string> KeyLengths(size_t largest) {
    std::vector<std::string> lengths;
    for (const tul::piv::RsaKeySize& size : tul::piv::kRsaKeySizes) {
        if (size.bits == tul::piv::kSmallestRsaKey || size.bits == largest)
            lengths.push_back(std::to_string(size.bits));
    }
    return lengths;
}

}  // namespace

PIVKeyPairGenDlg::PIVKeyPairGenDlg(size_t largestKeySize)
    : KeyPairRequest(ForPurposes("RSA Key Name:", KeyNames(), KeyLengths(largestKeySize))) {}

}  // namespace manager
