#pragma once

#include <functional>
#include <string_view>

#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/pkcs15_token.h"

// The objects that the AET layouts write for a key pair. The public key keeps the private key's authId, as cards of
// this layout have it.

namespace tul::aet {

/// The authId of the user's PIN in the AET layouts.
inline constexpr uint8_t kUserAuthId = 0x82;
/// The labels of the PINs of the AET layouts on StarCOS cards.
inline constexpr std::string_view kUserPinLabel = "User Pin";
inline constexpr std::string_view kSOPinLabel = "SO Pin";

/// The lengths of the first PIN of the AODF with exactly that label: the first bytes of its minLength and of its
/// storedLength, which the card pads every PIN to. 0 and 0 without such a PIN, 0 for a length that is empty.
SizeRange PinLengthsByLabel(const PKCS15AuthODF& aodf, std::string_view label);

enum class KeyOrigin { Generated, Imported };

/// Labels and iD as the lists give them, and the usual usage, whatever else the lists ask for. A generated key is
/// local, always sensitive and never extractable; an imported one has the access flags that the lists give it.
PKCS15KeyPair DescribeKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                              const Blob& keyReference, size_t bits, KeyOrigin origin);

/// The value of the first certificate of the key's iD, by its recorded length: a certificate may have been replaced by
/// a shorter one in a file that kept its size, or lie packed with others. Empty where the card fails to give it.
Blob CertificateOf(PKCS15Token& token, const Blob& keyID);

/// sign 1, decrypt 2; a key whose usage names neither does both.
int32_t TokenKeyUsage(const PKCS15PrivateKeyObject& object);

// The layouts with StarCOS key records keep an entry for each key number in EF 4601 of the application, and the card
// deletes no key. A number is free when no object names it and its entry holds no public key: an object that a torn
// directory lost leaves its key's entry behind, and a new key must not overwrite that key.

/// The first number from `first` on that `nextUnlisted` (from a number on, the first that no object names) gives and
/// whose entry holds no key.
uint8_t FreeKeyNumber(ISCardOS& os, uint8_t first, const std::function<uint8_t(uint8_t)>& nextUnlisted);
/// Clears the public key from the number's entry, as the card is issued; that frees the number.
void ClearKeyEntry(ISCardOS& os, uint8_t number);
/// Clears every entry from `first` on that holds a key.
void ClearKeyEntries(ISCardOS& os, uint8_t first);

}  // namespace tul::aet
