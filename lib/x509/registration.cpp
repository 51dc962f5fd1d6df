/*
 * Holds the tables that tie X.509 names and object identifiers to the functions and hashes behind
 * them, and enters them in the registries once. The same rows serve reading and writing. The
 * functions in signature_algorithms.cpp are reached through kSignatures and in turn look up
 * kSignatureHashes, so these two tables have to agree on the names of the key types.
 */
#include "lib/x509/registration.h"

#include <mutex>

#include "lib/core/x509_registries.h"
#include "lib/crypto/pk/dl/dh_key.h"
#include "lib/crypto/pk/dl/dsa_key.h"
#include "lib/crypto/pk/ec/ecdh_key.h"
#include "lib/crypto/pk/ec/ecdsa_key.h"
#include "lib/crypto/pk/rsa/rsa_key.h"
#include "lib/x509/key_info.h"
#include "lib/x509/signature_algorithms.h"
#include "lib/x509/x509_cert.h"
#include "lib/x509/x509_crl.h"

namespace tul {
namespace {

using namespace x509;

// pkcs7.cpp asks for its certificates under this name.
constexpr CertificateReg::Row kCertificates[] = {{"X509", CreateX509Cert}};
constexpr CRLReg::Row kCrls[] = {{"X509", CreateX509CRL}};

// In each table the order matters: of several rows that fit, the first is what gets written.

constexpr X509KeyReg::Row kKeys[] = {
    {"1.2.840.113549.1.1.1", CreateRSAKey, RSASetKeyInfo, RSAGetKeyInfo},
    {"2.5.8.1.1", CreateRSAKey, RSASetKeyInfo, RSAGetKeyInfo},
    {"1.2.840.10040.4.1", CreateDSAKey, DSASetKeyInfo, DSAGetKeyInfo},
    {"1.3.14.3.2.20", CreateDSAKey, DSASetKeyInfo, DSAGetKeyInfo},
    {"1.3.14.3.2.12", CreateDSAKey, DSASetKeyInfo, DSAGetKeyInfo},
    {"1.2.840.10046.2.1", CreateDHKey, DHSetKeyInfo, DHGetKeyInfo},
    {"1.2.840.10045.2.1", CreateECDSAKey, ECSetKeyInfo, ECGetKeyInfo},
    {"1.2.840.10045.2.1", CreateECDHKey, ECSetKeyInfo, ECGetKeyInfo},
};

// The key type is a template argument, so the lambdas need no capture and can convert to plain
// function pointers. RSA has functions of its own in the table, since GetAlgID and SetAlgID do not
// handle PSS.
template <const SignatureKeyType& kType>
constexpr X509SignReg::Row SignatureRow(Factory<IKey> create) {
    return {create, [](const IKey& key) { return GetAlgID(kType, key); },
            [](const Blob& algorithmId, IKey& key) { SetAlgID(kType, algorithmId, key); }};
}

constexpr X509SignReg::Row kSignatures[] = {
    {CreateRSAKey, RSAGetAlgID, RSASetAlgID},  //
    SignatureRow<kDsa>(CreateDSAKey),          //
    SignatureRow<kEcdsa>(CreateECDSAKey),      //
    SignatureRow<kDh>(CreateDHKey),            //
    SignatureRow<kEcdh>(CreateECDHKey),
};

// OID and key type select a row together: 1.2.840.10045.2.1 stands for SHA1 with ECDSA and also
// with ECDH. SHA1 with DSA has three OIDs, of which 1.2.840.10040.4.3 is written. For a pair
// without a row, such as SHA256 with DSA, GetAlgID throws.
constexpr X509SignHashReg::Row kSignatureHashes[] = {
    {"1.2.840.113549.1.1.5", "SHA1", "RSA"},    {"1.3.14.3.2.29", "SHA1", "RSA"},
    {"1.2.840.113549.1.1.2", "MD2", "RSA"},     {"1.2.840.113549.1.1.3", "MD4", "RSA"},
    {"1.2.840.113549.1.1.4", "MD5", "RSA"},     {"1.3.36.3.3.1.2", "RIPEMD160", "RSA"},
    {"1.3.36.3.3.1.3", "RIPEMD128", "RSA"},     {"1.2.840.113549.1.1.11", "SHA256", "RSA"},
    {"1.2.840.113549.1.1.12", "SHA384", "RSA"}, {"1.2.840.113549.1.1.13", "SHA512", "RSA"},
    {"1.2.840.113549.1.1.14", "SHA224", "RSA"}, {"1.2.840.10040.4.3", "SHA1", "DSA"},
    {"1.3.14.3.2.28", "SHA1", "DSA"},           {"1.3.14.3.2.27", "SHA1", "DSA"},
    {"1.2.840.10045.4.1", "SHA1", "ECDSA"},     {"1.2.840.10045.2.1", "SHA1", "ECDSA"},
    {"1.3.6.1.5.5.7.6.4", "SHA1", "DH"},        {"1.2.840.10045.2.1", "SHA1", "ECDH"},
};

}  // namespace

void RegisterCertificates() {
    static std::once_flag once;
    // Callers on other threads wait here until the first is done. If an Insert throws, the flag
    // stays unset and the next call runs them all again.
    std::call_once(once, [] {
        CertificateReg::Insert(kCertificates);
        CRLReg::Insert(kCrls);
        X509KeyReg::Insert(kKeys);
        X509SignReg::Insert(kSignatures);
        X509SignHashReg::Insert(kSignatureHashes);
    });
}

}  // namespace tul
