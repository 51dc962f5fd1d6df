/*
 * Translates between hash names and object identifiers through one table, which both directions
 * search from the top. HashAlgorithmIdentifier wraps the octets that HashOID yields for use in
 * signature encodings.
 */
#include "lib/crypto/emsa/hash_identifiers.h"

#include "lib/core/asn_util.h"
#include "lib/core/exceptions.h"

namespace tul {
namespace {

struct HashIdentifier {
    const char* name;
    const char* oid;
};

constexpr HashIdentifier kHashIdentifiers[] = {
    {"SHA1", "1.3.14.3.2.26"},
    {"SHA256", "2.16.840.1.101.3.4.2.1"},
    {"SHA384", "2.16.840.1.101.3.4.2.2"},
    {"SHA512", "2.16.840.1.101.3.4.2.3"},
    {"SHA224", "2.16.840.1.101.3.4.2.4"},
    {"MD5", "1.2.840.113549.2.5"},
    {"MD4", "1.2.840.113549.2.4"},
    {"MD2", "1.2.840.113549.2.2"},
    {"RIPEMD160", "1.3.36.3.2.1"},
    {"RIPEMD128", "1.3.36.3.2.2"},
};

}  // namespace

Blob HashOID(std::string_view name, const char* where) {
    for (const HashIdentifier& row : kHashIdentifiers) {
        // Compares characters, not pointers, and with regard to case: "sha256" is not found.
        if (row.name == name) return AsnUtil::encode_oid(row.oid);
    }
    throw LogicalException("unknown hash function.", where);
}

const char* HashNameFromOID(const Blob& oid) {
    for (const HashIdentifier& row : kHashIdentifiers) {
        // The table holds dotted text, so each row is encoded before its octets can be compared.
        if (AsnUtil::encode_oid(row.oid) == oid) return row.name;
    }
    return nullptr;
}

BERCoder HashAlgorithmIdentifier(const Blob& oid) {
    return ber::Sequence(BERCoder(tag::Oid, oid), ber::Null());
}

}  // namespace tul
