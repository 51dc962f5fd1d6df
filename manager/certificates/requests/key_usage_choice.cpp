/*
 * Works out which key usages stay checked after a click.
 */
#include "manager/certificates/requests/key_usage_choice.h"

namespace tulGUI {
namespace {

bool IsExclusive(KeyUsageBit bit) {
    return bit == KeyUsageBit::EncipherOnly || bit == KeyUsageBit::DecipherOnly;
}

}  // namespace

KeyUsageChoice ChoiceAfterClick(KeyUsageChoice checked, KeyUsageBit clicked, bool signatureForced) {
    // Clicking EncipherOnly clears all others; clicking any other usage clears EncipherOnly and
    // DecipherOnly but keeps the rest.
    std::erase_if(checked,
                  [&](KeyUsageBit bit) { return bit != clicked && (IsExclusive(clicked) || IsExclusive(bit)); });
    if (signatureForced && !checked.empty()) checked.insert(KeyUsageBit::DigitalSignature);
    return checked;
}

}  // namespace tulGUI
