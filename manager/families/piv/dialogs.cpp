/*
 * Builds the choices of the key generation dialog from the library's slot table and key limits, so
 * names and sizes follow those tables.
 */
#include "manager/families/piv/dialogs.h"

#include "lib/tokens/piv/piv_token.h"

namespace manager {
namespace {

std::vector<std::string> KeyNames() {
    std::vector<std::string> names;
    for (const tul::piv::KeySlot& slot : tul::piv::kKeySlots) names.emplace_back(slot.defaultLabel);
    return names;
}

/// The smallest size always, and the card's largest if it is offered.
std::vector<std::string> KeyLengths(size_t largest) {
    const std::span<const size_t> offered = tul::piv::kKeyLimits.offeredRSABits;
    std::vector<std::string> lengths;
    for (const size_t bits : offered) {
        // With 1024 and 2048 offered, a largest size of 2048 gives both and 1024 gives one entry,
        // not two. A largest size that is not offered adds nothing.
        if (bits == offered.front() || bits == largest) lengths.push_back(std::to_string(bits));
    }
    return lengths;
}

}  // namespace

PIVKeyPairGenDlg::PIVKeyPairGenDlg(size_t largestKeySize)
    : KeyPairRequest(ForPurposes("RSA Key Name:", KeyNames(), KeyLengths(largestKeySize))) {}

}  // namespace manager
