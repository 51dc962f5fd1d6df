/*
 * Builds PKCS#12 files in a test's folder in two ways. One pair goes through the openssl program,
 * by way of DER and PEM files that stay in the folder. Several pairs go through libcrypto: each
 * becomes a certificate bag and a key bag in one shared stack, which is wrapped into a safe, given
 * a MAC and written as DER.
 */
#include "tests/support/pkcs12_file.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "tests/support/command.h"

namespace test {
namespace {

void Check(bool succeeded) {
    if (!succeeded) throw std::runtime_error("OpenSSL cannot write the PKCS#12 file");
}

}  // namespace

std::string WritePkcs12File(const TempFolder& folder, const tul::Blob& key, const tul::Blob& certificate,
                            const std::string& options) {
    folder.Write("key.der", tul::AsText(key));
    folder.Write("certificate.der", tul::AsText(certificate));
    // The key is written to pair.pem first and the certificate appended, so the export finds both
    // in one input. The caller's options end the command line.
    OutputOf("cd " + folder.Path() + " && openssl pkey -inform der -in key.der > pair.pem && " +
             "openssl x509 -inform der -in certificate.der >> pair.pem && openssl pkcs12 -export " +
             "-in pair.pem -out pair.p12 -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 " + options);
    return folder.Path("pair.p12");
}

std::string WritePkcs12FileOfPairs(const TempFolder& folder, const std::vector<std::pair<tul::Blob, tul::Blob>>& pairs,
                                   const std::string& password) {
    const std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)> bags(
        sk_PKCS12_SAFEBAG_new_null(),
        [](STACK_OF(PKCS12_SAFEBAG) * stack) { sk_PKCS12_SAFEBAG_pop_free(stack, PKCS12_SAFEBAG_free); });
    Check(bags != nullptr);
    // Links a certificate to its key: the first pair gets 1, the second 2. A single byte keeps up
    // to 256 pairs distinct.
    unsigned char localKeyId = 0;
    for (const auto& [key, certificate] : pairs) {
        // The d2i functions advance the pointer they are given, so they get a copy.
        const unsigned char* keyBytes = key.data();
        const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> privateKey(
            d2i_AutoPrivateKey(nullptr, &keyBytes, static_cast<long>(key.size())), EVP_PKEY_free);
        const unsigned char* certificateBytes = certificate.data();
        const std::unique_ptr<X509, void (*)(X509*)> x509(
            d2i_X509(nullptr, &certificateBytes, static_cast<long>(certificate.size())), X509_free);
        Check(privateKey && x509);
        // The add functions take the address of a stack pointer and create a stack only if it is
        // null. This one is not, so bags remains the owner of everything added.
        STACK_OF(PKCS12_SAFEBAG)* stack = bags.get();
        PKCS12_SAFEBAG* certificateBag = PKCS12_add_cert(&stack, x509.get());
        PKCS12_SAFEBAG* keyBag = PKCS12_add_key(&stack, privateKey.get(), 0, PKCS12_DEFAULT_ITER,
                                                NID_pbe_WithSHA1And3_Key_TripleDES_CBC, password.c_str());
        ++localKeyId;
        Check(certificateBag && keyBag && PKCS12_add_localkeyid(certificateBag, &localKeyId, 1) &&
              PKCS12_add_localkeyid(keyBag, &localKeyId, 1));
    }

    const std::unique_ptr<STACK_OF(PKCS7), void (*)(STACK_OF(PKCS7)*)> safes(
        sk_PKCS7_new_null(), [](STACK_OF(PKCS7) * stack) { sk_PKCS7_pop_free(stack, PKCS7_free); });
    Check(safes != nullptr);
    STACK_OF(PKCS7)* stack = safes.get();
    // The -1 leaves the safe itself unencrypted: the certificates are readable without the
    // password, while each key is already encrypted in its own bag.
    Check(PKCS12_add_safe(&stack, bags.get(), -1, 0, nullptr) != 0);
    const std::unique_ptr<PKCS12, void (*)(PKCS12*)> file(PKCS12_add_safes(safes.get(), 0), PKCS12_free);
    // The -1 has the password measured up to its terminating zero, and the null salt has OpenSSL
    // generate one.
    Check(file && PKCS12_set_mac(file.get(), password.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, EVP_sha1()));

    const int size = i2d_PKCS12(file.get(), nullptr);
    Check(size > 0);
    tul::Blob der(static_cast<size_t>(size));
    // The encoder moves this pointer past what it writes, so der keeps the start.
    unsigned char* out = der.data();
    Check(i2d_PKCS12(file.get(), &out) == size);
    return folder.Write("pairs.p12", tul::AsText(der));
}

}  // namespace test
