/*
 * Builds the description of a mechanism from a constant table of flags and library names.
 * DescribeMechanism finds the row for a type, combines it with the key sizes a token reports and
 * stores the three names in a TulMechanismInfo, which later code reads back through getParam. The
 * lists at the end name groups of types, and each type in them has a row in the table, so it can
 * be given to DescribeMechanism.
 */
#include "pkcs11/objects/library/mechanism_catalogue.h"

namespace PKCS11 {
namespace {

using namespace mechanism_flags;
using tul::KeyParam;

// The names default to empty texts, so a row for key generation needs only its type and flags.
// Cipher and Digest use designated initializers, which must follow the order of these fields.
struct Row {
    CK_MECHANISM_TYPE type;
    CK_FLAGS flags;
    const char* encoder = "";
    const char* hash = "";
    const char* padding = "";
};

constexpr auto kPkcs1 = "PKCS1V1_5EMSA";
// Stands in the rows whose mechanism does no hashing of its own, such as CKM_RSA_PKCS and
// CKM_ECDSA: the caller brings the data ready to be signed.
constexpr auto kNoHash = "DummyHash";

constexpr Row Cipher(CK_MECHANISM_TYPE type, const char* padding) {
    return {.type = type, .flags = CKF_HW | Enciphers, .padding = padding};
}

constexpr Row Digest(CK_MECHANISM_TYPE type, const char* hash) {
    return {.type = type, .flags = CKF_DIGEST, .hash = hash};
}

// The search stops at the first row for a type, so a second row for it would have no effect.
constexpr Row kCatalogue[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, CKF_HW | CKF_GENERATE_KEY_PAIR},
    {CKM_RSA_PKCS, CKF_HW | Signs | Enciphers | Wraps, kPkcs1, kNoHash},
    {CKM_RSA_X_509, CKF_HW | Signs | Enciphers, "RAW_EMSA", kNoHash},
    {CKM_SHA1_RSA_PKCS, CKF_HW | Signs, kPkcs1, "SHA1"},
    {CKM_SHA224_RSA_PKCS, CKF_HW | Signs, kPkcs1, "SHA224"},
    {CKM_SHA256_RSA_PKCS, CKF_HW | Signs, kPkcs1, "SHA256"},
    {CKM_SHA384_RSA_PKCS, CKF_HW | Signs, kPkcs1, "SHA384"},
    {CKM_SHA512_RSA_PKCS, CKF_HW | Signs, kPkcs1, "SHA512"},
    {CKM_MD5_RSA_PKCS, CKF_HW | Signs, kPkcs1, "MD5"},
    {CKM_MD2_RSA_PKCS, CKF_HW | Signs, kPkcs1, "MD2"},

    {CKM_EC_KEY_PAIR_GEN, CKF_GENERATE_KEY_PAIR | Curves},
    {CKM_ECDSA, Signs | Curves, "EMSA1", kNoHash},
    {CKM_ECDSA_SHA1, Signs | Curves, "EMSA1", "SHA1"},

    {CKM_DES_KEY_GEN, CKF_HW | CKF_GENERATE},
    Cipher(CKM_DES_CBC_PAD, "PKCS5"),
    Cipher(CKM_DES_CBC, "NOPAD"),
    Cipher(CKM_DES_ECB, "NOPAD"),
    {CKM_DES3_KEY_GEN, CKF_HW | CKF_GENERATE},
    Cipher(CKM_DES3_CBC_PAD, "PKCS5"),
    Cipher(CKM_DES3_CBC, "NOPAD"),
    Cipher(CKM_DES3_ECB, "NOPAD"),
    {CKM_AES_KEY_GEN, CKF_HW | CKF_GENERATE},
    Cipher(CKM_AES_CBC_PAD, "PKCS5"),
    Cipher(CKM_AES_CBC, "NOPAD"),
    Cipher(CKM_AES_ECB, "NOPAD"),

    Digest(CKM_SHA_1, "SHA1"),
    Digest(CKM_SHA224, "SHA224"),
    Digest(CKM_SHA256, "SHA256"),
    Digest(CKM_SHA384, "SHA384"),
    Digest(CKM_SHA512, "SHA512"),
    Digest(CKM_RIPEMD160, "RIPEMD160"),
    Digest(CKM_RIPEMD128, "RIPEMD128"),
    Digest(CKM_MD5, "MD5"),
    Digest(CKM_MD2, "MD2"),
};

}  // namespace

// The result spans both ranges and never shrinks: 1024 to 2048 widened with maximum 4096 and
// minimum 512 becomes 512 to 4096. The maximum comes first in the arguments, and swapped values
// would compile unnoticed.
void TulMechanismInfo::widenKeySizes(CK_ULONG maxKeySize, CK_ULONG minKeySize) {
    info_.ulMinKeySize = std::min(info_.ulMinKeySize, minKeySize);
    info_.ulMaxKeySize = std::max(info_.ulMaxKeySize, maxKeySize);
}

// Returns a pointer to a member and not a value, so setParam and getParam share this one mapping.
// A new name needs its field and a line here.
std::string TulMechanismInfo::*TulMechanismInfo::NameOf(KeyParam id) {
    if (id == KeyParam::Encoding) return &TulMechanismInfo::encoderName_;
    if (id == KeyParam::Hash) return &TulMechanismInfo::hashName_;
    if (id == KeyParam::Padding) return &TulMechanismInfo::paddingName_;
    throw PKCS11Exception(CKR_ARGUMENTS_BAD);
}

const TulMechanismInfo& TulMechanismInfo::From(const MechanismInfo& info) {
    // The cast of a pointer gives null for another class, where a cast of a reference would throw
    // std::bad_cast. The result refers to the caller's object and lives no longer than it.
    if (const auto* named = dynamic_cast<const TulMechanismInfo*>(&info)) return *named;
    throw PKCS11Exception(CKR_ARGUMENTS_BAD);
}

TulMechanismInfo DescribeMechanism(CK_MECHANISM_TYPE type, tul::SizeRange keySizes, std::optional<CK_FLAGS> flags) {
    for (const Row& row : kCatalogue) {
        if (row.type != type) continue;
        // Given flags replace those of the row and are not merged with them, so even a given 0
        // counts. The constructor takes the maximum size before the minimum.
        TulMechanismInfo info(type, keySizes.max, keySizes.min, flags.value_or(row.flags));
        info.setParam(KeyParam::Encoding, row.encoder);
        info.setParam(KeyParam::Hash, row.hash);
        info.setParam(KeyParam::Padding, row.padding);
        return info;
    }
    throw PKCS11Exception(CKR_MECHANISM_INVALID, "not in the catalogue", "DescribeMechanism");
}

namespace mechanisms {

// CKM_RSA_X_509 is left out although its row has the signing flags; a token that offers it has to
// add it.
MechanismTypes RSASigning() {
    return {CKM_RSA_PKCS,        CKM_SHA1_RSA_PKCS,   CKM_SHA224_RSA_PKCS, CKM_SHA256_RSA_PKCS,
            CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS, CKM_MD5_RSA_PKCS,    CKM_MD2_RSA_PKCS};
}

MechanismTypes DES() {
    return {CKM_DES_CBC_PAD, CKM_DES_CBC, CKM_DES_ECB};
}

MechanismTypes DES3() {
    return {CKM_DES3_CBC_PAD, CKM_DES3_CBC, CKM_DES3_ECB};
}

MechanismTypes AES() {
    return {CKM_AES_CBC_PAD, CKM_AES_CBC, CKM_AES_ECB};
}

}  // namespace mechanisms
}  // namespace PKCS11
