#pragma once

#include <span>
#include <string_view>

#include "lib/core/key.h"

// What connects the algorithm identifiers in certificates with the types of key. Like the name registries these are
// filled at start-up, and the first matching row counts. What they do not know is a CertificateException.

namespace tul {

/// Key types by the OID in a SubjectPublicKeyInfo.
struct X509KeyReg {
    struct Row {
        const char* oid;
        Factory<IKey> create;
        void (*importKey)(const Blob& publicKeyInfo, IKey& key);
        Blob (*exportKey)(const IKey& key);
    };

    static void Insert(std::span<const Row> table);
    static Factory<IKey> GetCreatePointer(std::string_view oid);
    static const char* GetOID(Factory<IKey> create);
    /// The key's SubjectPublicKeyInfo.
    static Blob GetX509KeyInfo(const IKey& key);
    static std::unique_ptr<IKey> CreateX509Key(const Blob& publicKeyInfo);
};

/// The signature AlgorithmIdentifier of each key type.
struct X509SignReg {
    struct Row {
        Factory<IKey> create;
        Blob (*getAlgID)(const IKey& key);
        void (*setAlgID)(const Blob& algorithmId, IKey& key);
    };

    static void Insert(std::span<const Row> table);
    /// The identifier of what the key would sign with.
    static Blob GetAlgID(const IKey& key);
    /// Sets the key's encoding and hash to those that the identifier names.
    static void SetAlgID(const Blob& algorithmId, IKey& key);
};

/// Signature OIDs with the registry names of their hash and key type. OIDs go in and out as contents octets.
struct X509SignHashReg {
    struct Row {
        const char* oid;
        const char* hash;
        const char* key;
    };

    /// Replaces the table, which must live as long as the process.
    static void Insert(std::span<const Row> table);
    /// Null if no row matches.
    static const char* GetHashAlg(ByteView oid, std::string_view key);
    /// The key type. Null if no row matches.
    static const char* GetSignAlg(ByteView oid);
    /// Empty if no row matches.
    static Blob GetOID(std::string_view hash, std::string_view key);
};

}  // namespace tul
