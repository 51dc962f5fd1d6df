#pragma once

#include "tests/manager/headless_manager.h"

namespace test {

/// A card that comes with its keys, which the manager only reads.
struct ReadOnlyLayout {
    const char* kind;
    const char* container;
    const char* privateKey;
    /// Null for a key that signs its input as it is.
    const char* hash = "SHA1";
    /// Whether the family offers "Check Private Key"; else the key of the node signs.
    bool hasKeyTest = false;
};

void PrintTo(const ReadOnlyLayout& layout, std::ostream* out);

/// One of each layout of `scripts/with-card` whose keys no program here makes.
extern const std::vector<ReadOnlyLayout> kReadOnlyLayouts;

/// The manager opens the card in its first reader, logs in and signs with the key of the layout's container, which
/// OpenSSL verifies against the container's certificate; after logout the private keys are gone.
void ExpectToListLogInAndSign(HeadlessManager& manager, const ReadOnlyLayout& layout);

}  // namespace test
