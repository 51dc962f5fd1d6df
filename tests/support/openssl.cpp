/*
 * Generates, imports, exports and uses keys through OpenSSL's EVP interface. The constructor takes
 * ownership of a raw key and throws on null, so the factories can pass on what OpenSSL returned
 * without looking at it. Signing, encryption, decryption and key agreement prepare a context with
 * Begin and get their output from Run; Verifies shares Begin but reports its result as a bool.
 * Check turns a failed call into an exception and leaves OpenSSL's error queue empty.
 */
#include "tests/support/openssl.h"

#include <openssl/core_names.h>
#include <openssl/dh.h>
#include <openssl/dsa.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <stdexcept>

#include "lib/core/ber_coder.h"

namespace test {
namespace {

using tul::Blob;
using tul::ByteView;

// The message comes from the oldest queued error. The rest are dropped, so that a later failure
// does not report a stale reason. An empty queue, or a code without a text, gives "failed".
void Check(bool succeeded) {
    if (succeeded) return;
    const char* reason = ERR_reason_error_string(ERR_get_error());
    ERR_clear_error();
    throw std::runtime_error(std::string("OpenSSL: ") + (reason ? reason : "failed"));
}

// Null throws before the deleter is attached. Callers therefore wrap the result of a create or
// parse call directly, and this is where its failure shows.
template <class T>
std::shared_ptr<T> Own(T* object, void (*release)(T*)) {
    Check(object != nullptr);
    return {object, release};
}

template <class T>
Blob Der(int (*encode)(const T*, unsigned char**), const T* object) {
    const int size = encode(object, nullptr);
    Check(size > 0);
    Blob der(static_cast<size_t>(size));
    // The encoder advances the pointer it is given past what it wrote, so it gets a copy of the
    // buffer's address.
    uint8_t* out = der.data();
    encode(object, &out);
    return der;
}

// Returns null for bytes that do not parse, which the caller must pass to Own or the constructor.
// Bytes after the object are ignored.
template <class T>
T* Parse(T* (*decode)(T**, const unsigned char**, long), ByteView der) {
    const uint8_t* in = der.data();
    return decode(nullptr, &in, static_cast<int>(der.size()));
}

using Context = std::shared_ptr<EVP_PKEY_CTX>;
using Init = int (*)(EVP_PKEY_CTX*);

Context Begin(EVP_PKEY_CTX* created, Init init) {
    Context context = Own(created, EVP_PKEY_CTX_free);
    // These functions report some failures as negative numbers, so the result is compared: -2
    // converted straight to bool would count as success.
    Check(init(context.get()) > 0);
    return context;
}

Context Begin(const char* type, Init init) {
    return Begin(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr), init);
}

// Padding is set only when it differs from PKCS#1, RSA's default, which lets DSA, EC and DH keys
// come through here with the default argument. The PSS mode has to be set before the salt length,
// which OpenSSL refuses in another mode.
Context Begin(EVP_PKEY* key, Init init, RsaPadding padding = RsaPadding::Pkcs1, const char* hash = nullptr) {
    Context context = Begin(EVP_PKEY_CTX_new(key, nullptr), init);
    if (padding != RsaPadding::Pkcs1) {
        const int mode = padding == RsaPadding::Pss ? RSA_PKCS1_PSS_PADDING : RSA_NO_PADDING;
        Check(EVP_PKEY_CTX_set_rsa_padding(context.get(), mode) > 0);
    }
    if (hash) Check(EVP_PKEY_CTX_set_signature_md(context.get(), EVP_get_digestbyname(hash)) > 0);
    if (padding == RsaPadding::Pss) Check(EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), RSA_PSS_SALTLEN_DIGEST) > 0);
    return context;
}

void Set(const Context& context, const char* name, const char* value) {
    Check(EVP_PKEY_CTX_ctrl_str(context.get(), name, value) > 0);
}

// Makes parameters or a key pair, depending on how the context was initialised. A failure leaves
// the key null, for the constructor to throw on.
EVP_PKEY* Generate(const Context& context) {
    EVP_PKEY* key = nullptr;
    EVP_PKEY_generate(context.get(), &key);
    return key;
}

// The call without a buffer gives an upper bound, the second the true length. A P-256 signature in
// DER, for example, is announced as 72 bytes and may take 70, so the output is cut to size. Key
// agreement passes no input at all.
template <class Operation, class... Input>
Blob Run(Operation operation, const Context& context, Input... input) {
    size_t size = 0;
    Check(operation(context.get(), nullptr, &size, input...) > 0);
    Blob output(size);
    Check(operation(context.get(), output.data(), &size, input...) > 0);
    output.resize(size);
    return output;
}

// A null hash hands the data through unchanged. Otherwise the buffer starts at the largest digest
// size and shrinks to the real one, 32 bytes for SHA256.
Blob Hashed(const char* hash, ByteView data) {
    if (!hash) return Blob(data);
    Blob digest(EVP_MAX_MD_SIZE);
    size_t size = 0;
    Check(EVP_Q_digest(nullptr, hash, nullptr, data.data(), data.size(), digest.data(), &size));
    digest.resize(size);
    return digest;
}

void AddCommonName(X509_NAME* name, const std::string& text) {
    // The first -1 has OpenSSL measure the text up to its terminating zero, the second appends the
    // entry at the end of the name.
    Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, tul::AsBytes(text).data(), -1, -1, 0));
}

}  // namespace

OpenSslKey::OpenSslKey(EVP_PKEY* key) : key_(Own(key, EVP_PKEY_free)) {}

OpenSslKey OpenSslKey::Rsa(unsigned bits) {
    return OpenSslKey(EVP_RSA_gen(bits));
}

OpenSslKey OpenSslKey::Rsa(unsigned bits, unsigned publicExponent) {
    const Context context = Begin("RSA", EVP_PKEY_keygen_init);
    Set(context, "rsa_keygen_bits", std::to_string(bits).c_str());
    Set(context, "rsa_keygen_pubexp", std::to_string(publicExponent).c_str());
    return OpenSslKey(Generate(context));
}

// DSA takes two steps: the first context generates only the domain parameters, and a second one,
// made from them, generates the key pair.
OpenSslKey OpenSslKey::Dsa() {
    const Context context = Begin("DSA", EVP_PKEY_paramgen_init);
    Set(context, "dsa_paramgen_bits", "1024");
    Set(context, "dsa_paramgen_q_bits", "160");
    const OpenSslKey domain(Generate(context));
    return OpenSslKey(Generate(Begin(domain.get(), EVP_PKEY_keygen_init)));
}

OpenSslKey OpenSslKey::Dh() {
    // DHX is the kind of DH key whose parameters include q, as this group's do. AgreeWith tests
    // for the same name.
    const Context context = Begin("DHX", EVP_PKEY_keygen_init);
    Set(context, OSSL_PKEY_PARAM_GROUP_NAME, "dh_1024_160");
    return OpenSslKey(Generate(context));
}

OpenSslKey OpenSslKey::Ec(const char* curve) {
    OpenSslKey key(EVP_EC_gen(curve));
    Check(EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_ENCODING, OSSL_PKEY_EC_ENCODING_EXPLICIT));
    return key;
}

OpenSslKey OpenSslKey::FromPrivateKeyInfo(ByteView der) {
    // The parsed structure is a temporary, freed at the end of the statement, by which time the
    // key has been built from it.
    return OpenSslKey(EVP_PKCS82PKEY(Own(Parse(d2i_PKCS8_PRIV_KEY_INFO, der), PKCS8_PRIV_KEY_INFO_free).get()));
}

OpenSslKey OpenSslKey::FromPublicKeyInfo(ByteView der) {
    return OpenSslKey(Parse(d2i_PUBKEY, der));
}

OpenSslKey OpenSslKey::FromCertificate(ByteView der) {
    // X509_get_pubkey returns a reference of its own, so the key outlives the certificate freed
    // here.
    return OpenSslKey(X509_get_pubkey(Own(Parse(d2i_X509, der), X509_free).get()));
}

// Wraps the two numbers in a SubjectPublicKeyInfo, the RSA algorithm identifier followed by the
// key as a bit string, so that the import is the same as for any public key.
OpenSslKey OpenSslKey::FromRsaPublicKey(ByteView modulus, ByteView exponent) {
    using namespace tul::ber;
    const Blob numbers = Sequence(UnsignedInteger(modulus), UnsignedInteger(exponent)).Export();
    return FromPublicKeyInfo(Sequence(Sequence(Oid("1.2.840.113549.1.1.1"), Null()), BitString(numbers)).Export());
}

Blob OpenSslKey::PrivateKeyInfo() const {
    return Der(i2d_PKCS8_PRIV_KEY_INFO, Own(EVP_PKEY2PKCS8(get()), PKCS8_PRIV_KEY_INFO_free).get());
}

Blob OpenSslKey::PublicKeyInfo() const {
    return Der(i2d_PUBKEY, get());
}

Blob OpenSslKey::Number(const char* name) const {
    BIGNUM* created = nullptr;
    // An unknown name leaves the pointer null, and Own throws. The bytes are big-endian: 65537
    // gives 01 00 01, and zero gives an empty blob.
    EVP_PKEY_get_bn_param(get(), name, &created);
    const auto number = Own(created, BN_free);
    Blob bytes(static_cast<size_t>(BN_num_bytes(number.get())));
    BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

// Takes the contents of a DER integer, where a number with its top bit set gains a zero byte: 80
// becomes 00 80.
Blob OpenSslKey::SignedNumber(const char* name) const {
    return tul::ber::UnsignedInteger(Number(name)).getValue();
}

Blob OpenSslKey::UncompressedPoint() const {
    // Decoding a compressed point leaves the key writing it compressed; a copy is told otherwise.
    const auto copy = Own(EVP_PKEY_dup(get()), EVP_PKEY_free);
    Check(EVP_PKEY_set_utf8_string_param(copy.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                         OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED) == 1);
    // Asks for the length first; on P-256 it is 1 + 32 + 32 = 65 bytes.
    size_t size = 0;
    Check(EVP_PKEY_get_octet_string_param(copy.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, nullptr, 0, &size) == 1);
    Blob point(size);
    Check(EVP_PKEY_get_octet_string_param(copy.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point.data(), size, &size) ==
          1);
    return point;
}

Blob OpenSslKey::Sign(const char* hash, ByteView data, RsaPadding padding) const {
    // EVP_PKEY_sign expects a digest, not the message, so the hashing is done here. The hash also
    // goes to the context, which needs its name for the DigestInfo or for PSS.
    const Blob digest = Hashed(hash, data);
    return Run(EVP_PKEY_sign, Begin(get(), EVP_PKEY_sign_init, padding, hash), digest.data(), digest.size());
}

bool OpenSslKey::Verifies(const char* hash, ByteView data, ByteView signature, RsaPadding padding) const {
    const Blob digest = Hashed(hash, data);
    const Context context = Begin(get(), EVP_PKEY_verify_init, padding, hash);
    const int result = EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(), digest.size());
    // A mismatch gives 0 and a malformed signature may give a negative result; both count as
    // false, and their errors must not linger for the next Check. A failure while hashing or
    // preparing the context still throws.
    ERR_clear_error();
    return result == 1;
}

Blob OpenSslKey::Encrypt(ByteView message, RsaPadding padding) const {
    return Run(EVP_PKEY_encrypt, Begin(get(), EVP_PKEY_encrypt_init, padding), message.data(), message.size());
}

Blob OpenSslKey::Decrypt(ByteView ciphertext, RsaPadding padding) const {
    return Run(EVP_PKEY_decrypt, Begin(get(), EVP_PKEY_decrypt_init, padding), ciphertext.data(), ciphertext.size());
}

Blob OpenSslKey::AgreeWith(const OpenSslKey& peer) const {
    const Context context = Begin(get(), EVP_PKEY_derive_init);
    // Without padding, DH drops leading zeros, so that about one secret in 256 would be shorter
    // than the field. The setting exists only for DH keys and would fail on an EC key.
    if (EVP_PKEY_is_a(get(), "DHX")) Check(EVP_PKEY_CTX_set_dh_pad(context.get(), 1) > 0);
    Check(EVP_PKEY_derive_set_peer(context.get(), peer.get()) > 0);
    return Run(EVP_PKEY_derive, context);
}

Blob OpenSslKey::Certificate(const std::string& commonName, const OpenSslKey* issuer, const char* hash) const {
    constexpr int kValidDays = 365;
    // Shared by all calls in the process and atomic, so certificates made on several threads get
    // different serial numbers: 4097, 4098 and so on.
    static std::atomic<int> nextSerialNumber = 0x1001;

    const auto owner = Own(X509_new(), X509_free);
    X509* certificate = owner.get();
    Check(X509_set_version(certificate, X509_VERSION_3));
    Check(ASN1_INTEGER_set(X509_get_serialNumber(certificate), nextSerialNumber++));
    AddCommonName(X509_get_subject_name(certificate), commonName);
    // The issuer's name is the same for any issuer key. A chain matches by name only if the
    // issuer's own certificate was made with the common name "Test CA".
    AddCommonName(X509_get_issuer_name(certificate), issuer ? "Test CA" : commonName);
    Check(X509_time_adj_ex(X509_getm_notBefore(certificate), 0, 0, nullptr));
    Check(X509_time_adj_ex(X509_getm_notAfter(certificate), kValidDays, 0, nullptr));
    Check(X509_set_pubkey(certificate, get()));
    // Signing comes last because the signature covers the fields set above.
    Check(X509_sign(certificate, (issuer ? issuer : this)->get(), EVP_get_digestbyname(hash)) > 0);
    return Der(i2d_X509, certificate);
}

Blob LeadingCertificate(ByteView bytes) {
    // The decoder moves this pointer just past the certificate: 800 bytes of DER in a file of 2048
    // give a blob of 800.
    const uint8_t* end = bytes.data();
    X509* certificate = d2i_X509(nullptr, &end, static_cast<long>(bytes.size()));
    if (!certificate) {
        // Bytes that are no certificate are an answer here, not an error for the next call to find.
        ERR_clear_error();
        return {};
    }
    X509_free(certificate);
    return Blob(bytes.data(), end);
}

Blob DerOfPlainSignature(ByteView signature) {
    const auto half = static_cast<int>(signature.size() / 2);
    const auto pair = Own(ECDSA_SIG_new(), ECDSA_SIG_free);
    // On success the signature object takes over both numbers, so they are not freed here. A
    // signature of 64 bytes splits into 32 for r and 32 for s.
    Check(ECDSA_SIG_set0(pair.get(), BN_bin2bn(signature.data(), half, nullptr),
                         BN_bin2bn(signature.data() + half, half, nullptr)) == 1);
    return Der(i2d_ECDSA_SIG, pair.get());
}

}  // namespace test
