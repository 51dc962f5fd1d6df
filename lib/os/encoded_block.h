#pragma once

#include <string_view>

#include "lib/core/blob.h"

namespace tul {

class IEMSAAlg;

/// Reads out a finalised encoder, for a card that takes a block as long as its modulus. The blocks of PKCS #1 v1.5 and
/// EMSA1 are shorter than that, and get zeros in front.
Blob ReadFullLengthBlock(IEMSAAlg& encoder);

/// The block that a card signs raw with an RSA key of `bits` bits: a 00 byte and the PKCS #1 v1.5 type-1 encoding of
/// the data as they are given (a hash or a DigestInfo), so that it is as long as the modulus.
Blob PKCS1SignatureBlock(const Blob& data, size_t bits);

/// Reads out a finalised encoder, for a card that pads itself: of a PKCS #1 v1.5 block only the DigestInfo, which
/// follows the first zero byte after the first byte. Other blocks are kept whole.
Blob ReadDigestInfoBlock(IEMSAAlg& encoder);

/// What follows the first zero byte after the first byte of an encoded block, as a card that pads itself wants it.
/// Throws "Sign error" in the name of `where` for a block without one: nothing would be left to sign.
Blob TakeDigestInfo(const Blob& block, std::string_view where);

/// The SHA-1 hash that a card hashes for itself before it signs: the data if they are one, or the hash of a SHA-1
/// DigestInfo. Throws "Sign error" in the name of `where` for anything else, which no such card could sign.
Blob TakeSha1Hash(const Blob& data, std::string_view where);

/// DER SEQUENCE { INTEGER r, INTEGER s } of a signature that a card gives as r and s, each of half its length and
/// unsigned.
Blob EncodePlainSignature(const Blob& signature);

/// DER SEQUENCE { INTEGER n, INTEGER e } of the contents as a card gives them. They are kept as they are, a leading
/// zero or a missing sign octet included, because callers read them as unsigned numbers.
Blob EncodeRSAPublicKeySequence(const Blob& modulus, const Blob& exponent);

/// DER SEQUENCE { INTEGER n, INTEGER e } of the components 81 (the modulus) and 82 (the exponent) of a card's
/// public-key template, such as 7F49; others are skipped, and a later one of a tag counts. A number whose first byte
/// has its top bit set gets a 00 in front, and a missing one is an INTEGER without content.
Blob RSAPublicKeyOfTemplate(const Blob& publicKeyTemplate);

}  // namespace tul
