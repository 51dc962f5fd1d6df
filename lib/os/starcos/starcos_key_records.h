#pragma once

#include <optional>

#include "lib/cards/card_access.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/os/starcos/starcos20_layout.h"

// The key records of StarCOS SPK 2.x and of the cards that copy its key commands: the key-header file EF 4601, the
// answer of READ PUBLIC KEY (80 F0) and the body of CREATE KEY (80 F4 01 00). Components are stored least significant
// byte first.
namespace tul::starcos {

/// The offset of the key's entry in the content of EF 4601, or of the place after the last entry. An entry that runs
/// past the content is refused.
size_t KeyRecordOffset(ByteView keyHeaders, uint8_t keyNumber);

/// The room that the walk over EF 4601 gives the key's entry: from its start to where the walk takes up the next entry.
/// Nothing for a key number without an entry.
std::optional<size_t> KeyRecordRoom(ByteView keyHeaders, uint8_t keyNumber);

/// Whether the entry of a key of that size with its public key, written over the key number's entry, leaves the walk
/// as it was: it fills the room exactly. A key number without an entry gets one after the last.
bool KeyRecordFits(ByteView keyHeaders, uint8_t keyNumber, size_t keyBits);

/// Whether the one-byte lengths of an entry hold a key of that size with its public key: the walk steps by them, and
/// from 1928 bits on they wrap.
bool FitsKeyRecordLengths(size_t keyBits);

/// The size of the entry of a key of that size with its public key, as an import writes it and a generation leaves it.
size_t KeyRecordSize(size_t keyBits);

/// Where an entry of the four-component form keeps its public key in EF 4601: its modulus and exponent, one after the
/// other. Nothing for an entry of the form that key generation fills in, or for a key number without an entry.
struct KeyComponentsSpan {
    size_t offset = 0;
    size_t size = 0;
};
std::optional<KeyComponentsSpan> KeyComponentsOf(ByteView keyHeaders, uint8_t keyNumber);

/// Whether the key's entry carries a public key. The entries that a card is issued with carry zeros in its place.
bool EntryHoldsKey(ByteView keyHeaders, uint8_t keyNumber);

/// The entry that EF 4601 gets for a key: without a modulus the form that key generation fills in, with one the form of
/// an imported key. The exponent has at most 4 bytes.
Blob BuildKeyHeader(size_t keyBits, uint8_t keyNumber, const Blob& modulus, const Blob& publicExponent);

/// The head of the entry of a key of that size with its public key, up to the key number after its lengths: what our
/// installer writes for each key number, whose key the card does not hold yet.
Blob IssuedKeyHeader(size_t keyBits, uint8_t keyNumber);

/// The entry that a generated key gets from the card's answer to READ PUBLIC KEY: the answer's head, marked as holding
/// the public key, and its components.
Blob BuildGeneratedKeyHeader(ByteView answer, size_t keyBits, uint8_t keyNumber);

/// The key's entry as the card holds it.
Blob ReadPublicKey(ISCardAccess& card, uint8_t keyNumber);

/// Modulus and exponent of a READ PUBLIC KEY answer, in big-endian order where the answer marks them as stored the
/// other way round. The modulus length has 12 bits, of bytes 1 and 2. An answer for another key, or one shorter than
/// its lengths, is refused.
struct PublicKeyComponents {
    Blob modulus;
    Blob exponent;
};
PublicKeyComponents ParsePublicKey(ByteView answer, uint8_t keyNumber);

/// The tries left of a PIN key, by GET KEY INFO (80 F2): 0 when blocked, -1 when the card does not say. A failure of
/// the card (6Fxx, 65xx) is thrown.
int32_t PinTriesLeft(ISCardAccess& card, uint8_t pinKeyNumber);

/// Chooses the key of that number, by MSE SET of template A4 for signing and of B8 for anything else: "MSE failure" if
/// refused.
void SetKeyEnvironment(ISCardAccess& card, bool forSigning, uint8_t keyNumber, std::string_view where);

/// Sends a key body in parts of CREATE KEY BODY (80 F4 01 00, C2: key number, offset, part).
void CreatePrivateKeyBody(ISCardAccess& card, uint8_t keyNumber, const Blob& body);

/// The body of an RSA private key in CRT form, as Java cards with these key records take it: the head 0C 91 p 92 q
/// 94 dP 95 dQ 97 qInv 00 01, then p, q, 16 zeros, dP, 16 zeros, dQ and qInv, each least significant byte first, and
/// 00.
Blob BuildCrtPrivateKeyBody(const RSAKeyParts& key);

/// The body of an RSA private key: the head 06 90 n 93 r 00 57, the modulus, 16 zeros, the private exponent and the
/// closing zeros, both numbers least significant byte first.
Blob BuildPrivateKeyBody(const Blob& modulus, const Blob& privateExponent);

}  // namespace tul::starcos
