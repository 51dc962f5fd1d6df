#pragma once

#include <vector>

#include "lib/core/blob.h"

// The static keys of card managers: two-key TripleDES, in the settings as 32 hexadecimal digits. A setting that is no
// such key throws SmartcardException, so that a slip never puts a publicly known key on a card.

namespace tul {

/// JAVA_CARD_MANAGER_KEY: the key that pre-personalisation writes.
Blob GetDefaultCardManagerKey();

/// JAVA_CARD_MANAGER_KEYS, separated by commas: the keys that a secure channel tries, in order. Without the setting,
/// the default key and three others that cards come with.
std::vector<Blob> CardManagerKeyTable();

/// JAVA_SAMPLE_MASTER_KEY: what the keys of Gemalto cards are derived from.
Blob GetSampleMasterKey();

/// The three keys of a card manager, or of one session with it.
struct KeySet {
    Blob enc;
    Blob mac;
    Blob dek;
};

/// A card's own keys from a master key and four bytes of the card's diversification data (VISA2, except that the first
/// two bytes follow from the card type).
KeySet DiversifyKey(const Blob& masterKey, const Blob& cardData, int32_t cardType);

}  // namespace tul
