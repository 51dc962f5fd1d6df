/*
 * Turns a mechanism type into a short text, with one table for algorithm names and one for padding
 * names. Both lookups hand their table to the same linear search, which returns the name of the
 * first row whose range holds the type. The tables are constant and nothing else is kept, so calls
 * can come in any order. TulSecretKey::getCipherKey passes the padding text on to the library's
 * key, so "PKCS5" and "NOPAD" are working values and not just labels.
 */
#include "pkcs11/objects/library/library_names.h"

#include <span>

namespace PKCS11 {
namespace {

/// The name of all types from the first to the last.
struct Run {
    constexpr Run(CK_MECHANISM_TYPE from, CK_MECHANISM_TYPE to, const char* text) : first(from), last(to), name(text) {}
    // A single type is a range whose two ends are equal, so the search needs no second case.
    constexpr Run(CK_MECHANISM_TYPE only, const char* text) : Run(only, only, text) {}

    // Both ends belong to the range. It claims every number between them, so a row may only span
    // neighbours that share a name.
    CK_MECHANISM_TYPE first;
    CK_MECHANISM_TYPE last;
    const char* name;
};

// RSA needs several rows because other types lie between its numbers: one row from 0x0 to
// CKM_SHA224_RSA_PKCS, 0x46, would also take the DSA types at 0x10 and the DH types at 0x20.
constexpr Run kAlgorithms[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_SHA1_RSA_PKCS, "RSA"},
    {CKM_SHA256_RSA_PKCS, CKM_SHA512_RSA_PKCS, "RSA"},
    {CKM_SHA224_RSA_PKCS, "RSA"},
    {CKM_DSA_KEY_PAIR_GEN, CKM_DSA_SHA1, "DSA"},
    {CKM_DH_PKCS_KEY_PAIR_GEN, CKM_DH_PKCS_DERIVE, "DH"},
    {CKM_RC2_KEY_GEN, CKM_RC2_CBC_PAD, "RC2"},
    {CKM_RC4_KEY_GEN, CKM_RC4, "RC4"},
    {CKM_DES_KEY_GEN, CKM_DES_CBC_PAD, "DES"},
    {CKM_DES2_KEY_GEN, "DES2"},
    {CKM_DES3_KEY_GEN, CKM_DES3_CBC_PAD, "TripleDES"},
    {CKM_CDMF_KEY_GEN, CKM_CDMF_CBC_PAD, "CDMF"},
    {CKM_MD2, CKM_MD2_HMAC_GENERAL, "MD2"},
    {CKM_MD5, CKM_MD5_HMAC_GENERAL, "MD5"},
    {CKM_SHA_1, CKM_SHA_1_HMAC_GENERAL, "SHA1"},
    {CKM_SHA256, "SHA256"},
    {CKM_SHA224, "SHA224"},
    {CKM_SHA384, "SHA384"},
    {CKM_SHA512, "SHA512"},
    {CKM_CAST_KEY_GEN, CKM_CAST_CBC_PAD, "CAST"},
    {CKM_CAST3_KEY_GEN, CKM_CAST3_CBC_PAD, "CAST3"},
    {CKM_CAST128_KEY_GEN, CKM_CAST128_CBC_PAD, "CAST128"},
    {CKM_RC5_KEY_GEN, CKM_RC5_CBC_PAD, "RC5"},
    {CKM_IDEA_KEY_GEN, CKM_IDEA_CBC_PAD, "IDEA"},
    {CKM_GENERIC_SECRET_KEY_GEN, "GENERIC"},
    {CKM_EC_KEY_PAIR_GEN, CKM_ECDSA_SHA1, "ECDSA"},
};

constexpr auto kGenerates = "no Padding";
constexpr auto kHashes = "no padding";
constexpr auto kUnknown = "unbekannt";
// CipherStream compares the key's padding with this exact text to decide whether the input must be
// whole blocks.
constexpr auto kNone = "NOPAD";
constexpr auto kPkcs5 = "PKCS5";

// clang-format off
constexpr Run kPaddings[] = {
    {CKM_RSA_PKCS_KEY_PAIR_GEN, kGenerates}, {CKM_RSA_PKCS, CKM_RSA_X_509, kUnknown},
    {CKM_MD2_RSA_PKCS, CKM_SHA1_RSA_PKCS, kHashes}, {CKM_SHA256_RSA_PKCS, CKM_SHA512_RSA_PKCS, kHashes},
    {CKM_SHA224_RSA_PKCS, kHashes},
    {CKM_DSA_KEY_PAIR_GEN, kGenerates}, {CKM_DSA, kUnknown}, {CKM_DSA_SHA1, kHashes},
    {CKM_EC_KEY_PAIR_GEN, kGenerates}, {CKM_ECDSA, kUnknown}, {CKM_ECDSA_SHA1, kHashes},
    {CKM_DH_PKCS_KEY_PAIR_GEN, kGenerates}, {CKM_DH_PKCS_DERIVE, kUnknown},

    {CKM_RC2_KEY_GEN, kGenerates}, {CKM_RC2_ECB, CKM_RC2_MAC, kNone}, {CKM_RC2_MAC_GENERAL, kUnknown},
    {CKM_RC2_CBC_PAD, kPkcs5},
    {CKM_RC4_KEY_GEN, kGenerates}, {CKM_RC4, kNone},
    {CKM_DES_KEY_GEN, kGenerates}, {CKM_DES_ECB, CKM_DES_MAC_GENERAL, kNone}, {CKM_DES_CBC_PAD, kPkcs5},
    {CKM_DES2_KEY_GEN, kGenerates},
    {CKM_DES3_KEY_GEN, kGenerates}, {CKM_DES3_ECB, CKM_DES3_MAC_GENERAL, kNone}, {CKM_DES3_CBC_PAD, kPkcs5},
    {CKM_CDMF_KEY_GEN, kHashes}, {CKM_CDMF_ECB, CKM_CDMF_MAC_GENERAL, kNone}, {CKM_CDMF_CBC_PAD, kPkcs5},
    {CKM_CAST_KEY_GEN, kGenerates}, {CKM_CAST_ECB, CKM_CAST_MAC_GENERAL, kNone}, {CKM_CAST_CBC_PAD, kPkcs5},
    {CKM_CAST3_KEY_GEN, kGenerates}, {CKM_CAST3_ECB, CKM_CAST3_MAC_GENERAL, kNone}, {CKM_CAST3_CBC_PAD, kPkcs5},
    {CKM_CAST128_KEY_GEN, kGenerates}, {CKM_CAST128_ECB, CKM_CAST128_MAC_GENERAL, kNone}, {CKM_CAST128_CBC_PAD, kPkcs5},
    {CKM_RC5_KEY_GEN, kGenerates}, {CKM_RC5_ECB, CKM_RC5_MAC_GENERAL, kNone}, {CKM_RC5_CBC_PAD, kPkcs5},
    {CKM_IDEA_KEY_GEN, kGenerates}, {CKM_IDEA_ECB, CKM_IDEA_MAC_GENERAL, kNone}, {CKM_IDEA_CBC_PAD, kPkcs5},
    {CKM_AES_ECB, CKM_AES_CBC, kNone}, {CKM_AES_CBC_PAD, kPkcs5},
    {CKM_GENERIC_SECRET_KEY_GEN, kGenerates},

    {CKM_MD2, CKM_MD2_HMAC_GENERAL, kNone}, {CKM_MD5, CKM_MD5_HMAC_GENERAL, kNone},
    {CKM_SHA_1, CKM_SHA_1_HMAC_GENERAL, kNone},
    {CKM_SHA224, kNone}, {CKM_SHA256, kNone}, {CKM_SHA384, kNone}, {CKM_SHA512, kNone},
};
// clang-format on

std::string_view NameIn(std::span<const Run> runs, CK_MECHANISM_TYPE type) {
    for (const Run& run : runs) {
        // For CKM_DES3_CBC, 0x133, the DES2 row holds only 0x130 and fails, then the row from
        // 0x131 to 0x136 gives "TripleDES". In kPaddings the row from 0x132 to 0x135 gives
        // "NOPAD". The first hit wins, so order would count if rows overlapped.
        if (run.first <= type && type <= run.last) return run.name;
    }
    // This view has a null data pointer: test it with empty() and do not use data() as a C string.
    return {};
}

}  // namespace

// The view points to a string literal and stays valid as long as the program runs.
std::string_view AlgorithmNameOf(CK_MECHANISM_TYPE type) {
    return NameIn(kAlgorithms, type);
}

std::string_view PaddingNameOf(CK_MECHANISM_TYPE type) {
    return NameIn(kPaddings, type);
}

}  // namespace PKCS11
