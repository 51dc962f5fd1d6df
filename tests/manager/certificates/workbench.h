#pragma once

#include <ostream>
#include <string>

#include "lib/core/key.h"
#include "manager/certificates/field.h"
#include "tests/support/sandbox.h"

namespace test {

/// A folder in which the openssl tool makes and reads files, with the library ready and the clocks on UTC.
class Workbench : public Sandbox {
public:
    Workbench();

    /// The output of the tool, which runs in the folder. Throws if it fails.
    std::string OpenSsl(const std::string& arguments) const;
    tul::Blob Bytes(std::string_view name) const { return tul::Blob(Read(name)); }

    /// A new key, "RSA" or "ECDSA", that the tool finds in key.der.
    tul::Key NewKey(const std::string& type) const;
    /// The DER of a new certificate from tests/data/certificates/every_extension.cnf.
    tul::Blob CertificateWithEveryExtension() const;

private:
    ScopedEnvironment zone_{"TZ", "UTC"};
};

/// Rows as "level text", joined by '|'.
std::string Outline(const zrFieldRows& rows);

}  // namespace test
