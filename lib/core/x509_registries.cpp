/*
 * Links OIDs, key factories and per-type conversion functions through tables searched from front
 * to back. The key type and signature tables collect the rows of every Insert, while the
 * signature-hash table is a view that the latest Insert replaces. For an existing key, the factory
 * pointer it reports selects the row, whose function pointers then do the encoding or decoding.
 * Nothing here locks, so inserts must finish before other threads look anything up.
 */
#include "lib/core/x509_registries.h"

#include "lib/core/asn_util.h"
#include "lib/core/ber_coder.h"

namespace tul {
namespace {

template <class Row>
std::vector<Row>& Rows() {
    // There is one vector per row type, made on first use, so registration during static
    // initialisation does not depend on the order of source files.
    static auto& rows = *new std::vector<Row>;
    return rows;
}

template <class Row>
const Row& RowOfFactory(Factory<IKey> create, const char* what, const char* where) {
    for (const Row& row : Rows<Row>()) {
        if (row.create == create) return row;
    }
    throw CertificateException(what, where);
}

const X509KeyReg::Row& RowOfOid(std::string_view oid, const char* where) {
    for (const X509KeyReg::Row& row : Rows<X509KeyReg::Row>()) {
        if (row.oid == oid) return row;
    }
    throw CertificateException("wrong oid", where);
}

std::span<const X509SignHashReg::Row> signHashTable;

std::span<const X509SignHashReg::Row> SignHashRows(const char* where) {
    // Tests the pointer, not the size: before the first Insert the lookups throw, whereas a search
    // that matches nothing gives null or an empty blob.
    if (!signHashTable.data()) throw CertificateException("no entries", where);
    return signHashTable;
}

}  // namespace

void X509KeyReg::Insert(std::span<const Row> table) {
    Rows<Row>().insert(Rows<Row>().end(), table.begin(), table.end());
}

Factory<IKey> X509KeyReg::GetCreatePointer(std::string_view oid) {
    return RowOfOid(oid, "X509KeyReg::GetCreatePointer").create;
}

const char* X509KeyReg::GetOID(Factory<IKey> create) {
    return RowOfFactory<Row>(create, "wrong pointer", "X509KeyReg::GetOID").oid;
}

Blob X509KeyReg::GetX509KeyInfo(const IKey& key) {
    return RowOfFactory<Row>(key.GetCreatePointer(), "wrong pointer", "X509KeyReg::GetX509KeyInfo").exportKey(key);
}

std::unique_ptr<IKey> X509KeyReg::CreateX509Key(const Blob& publicKeyInfo) {
    const BERCoder info = BERCoder::Decode(publicKeyInfo);
    // The OID is the first field of the leading AlgorithmIdentifier. It only picks the row; the
    // importer gets the whole encoding again.
    const Row& row = RowOfOid(AsnUtil::decode_oid(info[0][0].getValue()), "X509KeyReg::CreateX509Key");
    std::unique_ptr<IKey> key = row.create();
    row.importKey(publicKeyInfo, *key);
    return key;
}

void X509SignReg::Insert(std::span<const Row> table) {
    Rows<Row>().insert(Rows<Row>().end(), table.begin(), table.end());
}

Blob X509SignReg::GetAlgID(const IKey& key) {
    return RowOfFactory<Row>(key.GetCreatePointer(), "bad pointer", "X509SignReg::GetAlgID").getAlgID(key);
}

void X509SignReg::SetAlgID(const Blob& algorithmId, IKey& key) {
    // The row follows from the key's type, not from the OID in the identifier.
    RowOfFactory<Row>(key.GetCreatePointer(), "bad pointer", "X509SignReg::SetAlgID").setAlgID(algorithmId, key);
}

void X509SignHashReg::Insert(std::span<const Row> table) {
    signHashTable = table;
}

const char* X509SignHashReg::GetHashAlg(ByteView oid, std::string_view key) {
    const auto rows = SignHashRows("X509SignHashReg::GetHashAlg");
    const std::string text = AsnUtil::decode_oid(oid);
    for (const Row& row : rows) {
        if (row.oid == text && row.key == key) return row.hash;
    }
    return nullptr;
}

const char* X509SignHashReg::GetSignAlg(ByteView oid) {
    const auto rows = SignHashRows("X509SignHashReg::GetSignAlg");
    const std::string text = AsnUtil::decode_oid(oid);
    for (const Row& row : rows) {
        if (row.oid == text) return row.key;
    }
    return nullptr;
}

Blob X509SignHashReg::GetOID(std::string_view hash, std::string_view key) {
    for (const Row& row : SignHashRows("X509SignHashReg::GetOID")) {
        if (row.hash == hash && row.key == key) return AsnUtil::encode_oid(row.oid);
    }
    return {};
}

}  // namespace tul
