/*
 * Wraps the digest in a DigestInfo that names its hash, then pads it to a type 1 block. DummyHash
 * without a declared name skips the wrapping.
 */
#include "lib/crypto/emsa/pkcs1v1_5_emsa.h"

#include "lib/crypto/emsa/dummy_hash.h"
#include "lib/crypto/emsa/hash_identifiers.h"

namespace tul {
namespace {

/// The block type, eight FF bytes and the separator.
constexpr size_t kMinimumPadding = 10;

Blob DigestInfo(std::string_view hashName, const Blob& digest) {
    const Blob oid = HashOID(hashName, "PKCS1V1_5EMSA::GetOID");
    return ber::Sequence(HashAlgorithmIdentifier(oid), ber::OctetString(digest)).Export();
}

}  // namespace

void PKCS1V1_5EMSA::Finalize() {
    Blob payload = FinishDigest(GetHash());
    if (DeclaredHashName() != DummyHash::kName) payload = DigestInfo(DeclaredHashName(), payload);
    // Keeps at least eight FF bytes: the DigestInfo of SHA256 has 51 bytes and so needs a block of
    // 61.
    if (payload.size() + kMinimumPadding > EncodedLength())
        throw LogicalException("wrong hashsize.", Where("Finalize"));
    SetOutput(SignatureBlock(payload, EncodedLength()));
}

const char* PKCS1V1_5EMSA::GetNameFromOID(const Blob& oid) {
    return HashNameFromOID(oid);
}

}  // namespace tul
