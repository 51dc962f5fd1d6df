/*
 * Gives the certificate tests a folder in which the openssl tool runs, together with keys and a
 * sample certificate made there.
 */
#include "tests/manager/certificates/workbench.h"

#include "lib/tables/library.h"
#include "tests/support/command.h"
#include "tests/support/locations.h"
#include "tests/support/openssl.h"

namespace test {

Workbench::Workbench() {
    tul::InitializeLibrary();
}

std::string Workbench::OpenSsl(const std::string& arguments) const {
    // Changing the folder first lets the arguments use bare file names.
    return OutputOf("cd '" + Path() + "' && openssl " + arguments);
}

tul::Key Workbench::NewKey(const std::string& type) const {
    // Any type other than "RSA" gets an elliptic curve key.
    const tul::Blob der = (type == "RSA" ? OpenSslKey::Rsa() : OpenSslKey::Ec()).PrivateKeyInfo();
    Write("key.der", tul::AsText(der));
    tul::Key key;
    key.Import(der);
    return key;
}

tul::Blob Workbench::CertificateWithEveryExtension() const {
    // The serial number's top bit is set, so its encoding needs a leading zero octet.
    OpenSsl(
        "req -x509 -newkey EC -pkeyopt group:P-256 -nodes -keyout key.pem -set_serial 0x8F01 -outform DER "
        "-out every.cer -config '" +
        SourcePath("tests/data/certificates/every_extension.cnf") + "'");
    return Bytes("every.cer");
}

// Joins the rows into one line for comparing, such as "0 A|1 B" for B one level below A.
std::string Outline(const zrFieldRows& rows) {
    std::string text;
    for (const zrFieldRow& row : rows) text += (text.empty() ? "" : "|") + std::to_string(row.level) + ' ' + row.text;
    return text;
}

}  // namespace test
