#include "tests/support/pkcs12_file.h"

#include "tests/support/command.h"

namespace test {

std::string WritePkcs12File(const TempFolder& folder, const tul::Blob& key, const tul::Blob& certificate,
                            const std::string& options) {
    folder.Write("key.der", tul::AsText(key));
    folder.Write("certificate.der", tul::AsText(certificate));
    OutputOf("cd " + folder.Path() + " && openssl pkey -inform der -in key.der > pair.pem && " +
             "openssl x509 -inform der -in certificate.der >> pair.pem && openssl pkcs12 -export " +
             "-in pair.pem -out pair.p12 -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1 " + options);
    return folder.Path("pair.p12");
}

}  // namespace test
