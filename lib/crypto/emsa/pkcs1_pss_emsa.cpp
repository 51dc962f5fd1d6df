/*
 * Builds and checks PSS blocks: the message digest is hashed again with a salt, and the result
 * seeds the mask over the padding and salt in front of it. Finalize yields the block or, when
 * verifying, the bare digest, which the caller then hands to Verify with the received block.
 * Encode and Verify go through the same helpers, so both keep one layout: masked data, salted
 * digest, trailer byte. Import and Export carry the hash and the salt length to and from an
 * AlgorithmIdentifier.
 */
#include "lib/crypto/emsa/pkcs1_pss_emsa.h"

#include <optional>

#include "lib/core/asn_util.h"
#include "lib/core/conversions.h"
#include "lib/core/random.h"
#include "lib/crypto/emsa/dummy_hash.h"
#include "lib/crypto/emsa/hash_identifiers.h"

namespace tul {
namespace {

constexpr char kMgf1OID[] = "1.2.840.113549.1.1.8";
constexpr uint8_t kSeparator = 0x01;
constexpr uint8_t kTrailer = 0xBC;
constexpr uint8_t kTrailerFieldBC = 1;

/// The fields of RSASSA-PSS-params.
enum Field : uint8_t { kHashAlgorithm, kMaskGenAlgorithm, kSaltLength, kTrailerField };

Blob SaltedDigest(const Blob& digest, const Blob& salt, IHashAlg& hash) {
    constexpr size_t kLeadingZeros = 8;
    // Verify passes a hash that MGF1 has already used, so the old state must go first.
    hash.Reset();
    return hash.Process(Blob(kLeadingZeros) + digest + salt);
}

[[noreturn]] void RefuseImport(const char* what) {
    throw LogicalException(what, "PKCS1_PSS_EMSA::Import");
}

const BERCoder& Expect(const BERCoder& element, uint8_t tag) {
    if (element.getTag() != tag) RefuseImport("wrong format.");
    return element;
}

const Blob& AlgorithmOf(const BERCoder& algorithmIdentifier) {
    return Expect(Expect(algorithmIdentifier, tag::Sequence)[0], tag::Oid).getValue();
}

}  // namespace

void PKCS1_PSS_EMSA::Finalize() {
    const Blob digest = FinishDigest(GetHash());
    SetOutput(verifying_ ? digest : Encode(digest));
}

std::unique_ptr<IEMSAAlg> PKCS1_PSS_EMSA::Clone() const {
    auto copy = tulnew<PKCS1_PSS_EMSA>(*this);
    copy->verifying_ = false;
    return copy;
}

Blob PKCS1_PSS_EMSA::Encode(const Blob& digest) {
    const auto hash = CreateInnerHash();
    // Must come before the subtraction below, which is unsigned and would wrap for a block that is
    // too short.
    if (!Fits(digest, *hash)) throw LogicalException("encoding error", Where("Encode"));
    const Blob& salt = Salt();
    const Blob salted = SaltedDigest(digest, salt, *hash);
    // With 2047 bits, SHA256 and a 20-byte salt the block has 256 bytes: 256 - 20 - 32 - 2 = 202
    // zeros, the separator and the salt make 223 bytes of data; the digest and the trailer fill
    // the rest.
    const Blob data = Blob(EncodedLength() - salt.size() - salted.size() - 2) + Blob{kSeparator} + salt;
    return Masked(data, salted, *hash) + salted + Blob{kTrailer};
}

bool PKCS1_PSS_EMSA::Verify(const Blob& digest, const Blob& block) const {
    const auto require = [this](bool condition) {
        if (!condition) throw LogicalException("inconsistent", Where("Verify"));
    };
    const auto hash = CreateInnerHash();
    // Comes first because the reads and slices below rely on it: the block is not empty, and the
    // salted digest is as long as `digest`.
    require(block.size() == EncodedLength() && Fits(digest, *hash));
    // UsedTopBits is a run of low ones, so a greater first byte has a bit set beyond the block's
    // length. For 2047 bits the limit is 0x7F.
    require(block.back() == kTrailer && block.front() <= UsedTopBits());

    const size_t dataSize = block.size() - digest.size() - 1;
    const Blob salted = block.slice(dataSize, digest.size());
    // The mask is applied by XOR, so applying it again removes it.
    const Blob data = Masked(block.slice(0, dataSize), salted, *hash);
    const Blob salt = data.slice(dataSize - saltLength_);
    // The salt length comes from the settings, not from the block. A block made with another
    // length puts the separator elsewhere and fails here.
    require(data == Blob(dataSize - saltLength_ - 1) + Blob{kSeparator} + salt);
    require(SaltedDigest(digest, salt, *hash) == salted);
    return true;
}

const Blob& PKCS1_PSS_EMSA::Salt() {
    // A stored salt counts only if its length matches the setting, so a length changed by Import
    // leads to a new draw. Length zero with no stored salt returns here without using the
    // generator.
    if (salt_.size() == saltLength_) return salt_;
    Blob salt(saltLength_);
    // A short read throws before salt_ is assigned, so a partly filled salt is not kept.
    if (!salt.empty() && CreateAlgorithmRNG()->Read(salt.data(), salt.size()) != salt.size()) {
        throw LogicalException("wrong saltsize.", Where("Encode"));
    }
    return salt_ = std::move(salt);
}

std::unique_ptr<IHashAlg> PKCS1_PSS_EMSA::CreateInnerHash() const {
    // The caller may have hashed the message elsewhere, but the salted digest and the mask need the real function.
    const std::string_view name = HashName() == DummyHash::kName ? DeclaredHashName() : HashName();
    // Reached when neither name is a real function: DummyHash declared as SHA256 yields SHA256,
    // but DummyHash alone throws.
    if (name == DummyHash::kName) throw LogicalException("unknown hash function.", Where("GetOID"));
    return HashReg::CreateHashAlg(name);
}

bool PKCS1_PSS_EMSA::Fits(const Blob& digest, const IHashAlg& innerHash) const {
    // The two extra bytes are the separator and the trailer. SHA512 with a 64-byte salt needs 64 +
    // 64 + 2 = 130 bytes, too many for the 128 of a 1024-bit modulus.
    return digest.size() == innerHash.GetDigestSize() && EncodedLength() >= digest.size() + saltLength_ + 2;
}

Blob PKCS1_PSS_EMSA::Masked(Blob data, const Blob& seed, IHashAlg& innerHash) const {
    const Blob mask = MGF1(seed, data.size(), &innerHash);
    for (size_t i = 0; i < data.size(); ++i) data[i] ^= mask[i];
    // Clears the bits above the block's length, which keeps the encoded number below the modulus;
    // Verify gets them back as zeros. Fits has left room for the separator at least, so `data` is
    // not empty.
    data.front() &= UsedTopBits();
    return data;
}

Blob PKCS1_PSS_EMSA::MGF1(const Blob& seed, size_t length, IHashAlg* hash) {
    constexpr char kWhere[] = "PKCS1_PSS_EMSA::MGF1";
    if (!hash) throw InvalidAlgorithmParameterException("hash algorithm isn't set", kWhere);
    Blob mask;
    // The counter has 64 bits so that the check below can see it pass 32 bits; a 32-bit one would
    // wrap and repeat the mask. For 223 bytes, SHA256 runs seven times and the last of 224 bytes
    // is cut off.
    for (uint64_t counter = 0; mask.size() < length; ++counter) {
        if (counter > UINT32_MAX) throw LogicalException("out of range.", kWhere);
        hash->Reset();
        mask += hash->Process(seed + long2blob(static_cast<uint32_t>(counter)));
    }
    mask.resize(length);
    return mask;
}

void PKCS1_PSS_EMSA::Import(const Blob& algorithmIdentifier) {
    const BERCoder identifier = BERCoder::Decode(algorithmIdentifier);
    if (AlgorithmOf(identifier) != AsnUtil::encode_oid(kOID)) RefuseImport("wrong format.");

    std::optional<Blob> maskHash;
    for (const BERCoder& field : Expect(identifier[1], tag::Sequence)) {
        switch (field.getTag().FirstOctet()) {
            case tag::ContextConstructed(kHashAlgorithm):
                SetParam(KeyParam::Hash, GetNameFromOID(AlgorithmOf(field[0])));
                break;
            case tag::ContextConstructed(kMaskGenAlgorithm):
                if (AlgorithmOf(field[0]) != AsnUtil::encode_oid(kMgf1OID)) {
                    RefuseImport("invalid or unsupported MGF function.");
                }
                maskHash = AlgorithmOf(field[0][1]);
                break;
            case tag::ContextConstructed(kSaltLength):
                SetSaltLength(integer2long(Expect(field[0], tag::Integer).getValue()));
                break;
            case tag::ContextConstructed(kTrailerField):
                if (Expect(field[0], tag::Integer).getValue()[0] != kTrailerFieldBC) {
                    RefuseImport("invalid TrailerField.");
                }
                break;
            default:
                RefuseImport("unknown tag.");
        }
    }
    // Compared after the loop, when a hash field has already taken effect.
    if (maskHash && *maskHash != GetOID()) RefuseImport("not supported to use two different hash function.");
}

Blob PKCS1_PSS_EMSA::Export() const {
    BERCoder parameters = ber::Sequence();
    // Default settings leave the parameters an empty sequence. The test looks at the hash that
    // runs, so DummyHash declared as SHA1 still gets all fields written.
    if (saltLength_ != kDefaultSaltLength || HashName() != "SHA1") {
        const BERCoder hash = HashAlgorithmIdentifier(GetOID());
        parameters = ber::Sequence(ber::Explicit(kHashAlgorithm, hash),
                                   ber::Explicit(kMaskGenAlgorithm, ber::Sequence(ber::Oid(kMgf1OID), hash)),
                                   ber::Explicit(kSaltLength, ber::Integer(static_cast<int64_t>(saltLength_))),
                                   ber::Explicit(kTrailerField, ber::Integer(kTrailerFieldBC)));
    }
    return ber::Sequence(ber::Oid(kOID), std::move(parameters)).Export();
}

void PKCS1_PSS_EMSA::SetSaltLength(int32_t length) {
    // A negative length would become a huge size_t in the cast.
    if (length < 0) throw LogicalException("wrong saltsize.", Where("SetParam"));
    saltLength_ = static_cast<size_t>(length);
}

void PKCS1_PSS_EMSA::SetParam(KeyParam id, int32_t value) {
    if (id == KeyParam::Verifying) {
        verifying_ = value != 0;
    } else if (id == KeyParam::SaltLength) {
        SetSaltLength(value);
        // Forces a new draw even if the length stays the same.
        salt_.clear();
    } else {
        HashedEncoding::SetParam(id, value);
    }
}

void PKCS1_PSS_EMSA::SetParam(KeyParam id, const Blob& value) {
    if (id != KeyParam::Salt) return HashedEncoding::SetParam(id, value);
    salt_ = value;
    // Keeps the length equal to the salt's, so that Salt returns the caller's bytes instead of
    // drawing others.
    saltLength_ = value.size();
}

int32_t PKCS1_PSS_EMSA::GetParam(KeyParam id) const {
    return id == KeyParam::SaltLength ? static_cast<int32_t>(saltLength_) : HashedEncoding::GetParam(id);
}

void PKCS1_PSS_EMSA::GetParam(KeyParam id, Blob& value) const {
    if (id != KeyParam::Salt) return HashedEncoding::GetParam(id, value);
    // Empty until a salt has been set or Encode has drawn one.
    value = salt_;
}

Blob PKCS1_PSS_EMSA::GetOID() const {
    return HashOID(DeclaredHashName(), "PKCS1_PSS_EMSA::GetOID");
}

const char* PKCS1_PSS_EMSA::GetNameFromOID(const Blob& oid) {
    const char* name = HashNameFromOID(oid);
    // HashNameFromOID reports a miss as null; throwing here means that Import passes on a real
    // name.
    if (!name) throw LogicalException("unknown hash function.", "PKCS1_PSS_EMSA::GetNameFromOID");
    return name;
}

}  // namespace tul
