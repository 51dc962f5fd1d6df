#pragma once

#include <gtest/gtest.h>

#include "lib/core/key.h"
#include "lib/crypto/register_algorithms.h"
#include "lib/x509/registration.h"
#include "lib/x509/x509_cert.h"
#include "tests/support/command.h"
#include "tests/support/errors.h"
#include "tests/support/sandbox.h"

namespace tul {

/// Exchanges files with the openssl tool.
class WithOpenSsl : public testing::Test {
protected:
    // Arguments of `openssl genpkey`.
    static constexpr char kRsa[] = "-algorithm RSA -pkeyopt rsa_keygen_bits:1024";
    static constexpr char kEc[] = "-algorithm EC -pkeyopt ec_paramgen_curve:P-256 -pkeyopt ec_param_enc:explicit";

    WithOpenSsl() {
        RegisterAlgorithms();
        RegisterCertificates();
    }

    std::string OpenSsl(const std::string& arguments) const {
        return test::OutputOf("cd " + folder_.Path() + " && openssl " + arguments);
    }
    Blob Read(std::string_view name) const { return Blob(folder_.Read(name)); }
    void Write(std::string_view name, const Blob& content) const { folder_.Write(name, AsText(content)); }

    /// Makes NAME.key and returns it as PKCS#8.
    Blob NewKeyFile(const std::string& name, const std::string& type = kRsa) const {
        OpenSsl("genpkey " + type + " -out " + name + ".key");
        OpenSsl("pkcs8 -topk8 -nocrypt -outform DER -in " + name + ".key -out key.der");
        return Read("key.der");
    }
    Key NewKey(const std::string& name, const std::string& type = kRsa) const {
        Key key;
        key.Import(NewKeyFile(name, type));
        return key;
    }

    /// Makes NAME.crt, for the subject cn=NAME and signed with NAME.key, and returns it as DER.
    Blob NewCertificate(const std::string& name, const std::string& options = "") const {
        OpenSsl("req -x509 -subj /CN=" + name + " -key " + name + ".key -out " + name + ".crt " + options);
        OpenSsl("x509 -outform DER -in " + name + ".crt -out certificate.der");
        return Read("certificate.der");
    }

    static X509Cert Imported(const Blob& der) {
        X509Cert certificate;
        certificate.Import(der);
        return certificate;
    }

    /// Calls `use` with every proper prefix of the bytes, and with every copy that has one byte changed.
    template <class Use>
    static void ForEachDamagedCopy(const Blob& bytes, Use use) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            Blob changed = bytes;
            changed[i] ^= static_cast<uint8_t>(1 << i % 8);
            for (const Blob& damaged : {bytes.slice(0, i), changed}) {
                try {
                    use(damaged);
                } catch (const Exception&) {
                    // The library's exceptions are the right answer; anything else fails the test.
                }
            }
        }
    }

private:
    test::TempFolder folder_;
};

}  // namespace tul
