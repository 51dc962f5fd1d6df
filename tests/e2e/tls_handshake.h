#pragma once

#include <gmock/gmock.h>

#include <string>

namespace test {

/// Shell commands, for a process under `scripts/with-card`, by which OpenSSL logs in to a TLS 1.2 server with the
/// module's key $KEY and the certificate in card.pem. The server trusts only the certificate in the file `authority`.
/// The client signs with the key's algorithm, "RSA" or "ECDSA", and SHA-256.
inline std::string TlsHandshakeScript(const std::string& authority, const std::string& algorithm = "RSA") {
    // By default OpenSSL refuses keys of 1024 bits, and some cards have no others.
    return R"(
        LEVEL="-cipher DEFAULT:@SECLEVEL=1"
        openssl req -x509 -newkey ec -pkeyopt group:P-256 -nodes -subj /CN=server -keyout server.key -out server.pem
        timeout 60 openssl s_server -accept 127.0.0.1:4433 -naccept 1 -www -tls1_2 -cert server.pem -key server.key \
            $LEVEL -Verify 1 -verify_return_error -CAfile )" +
           authority + R"( >server.log 2>&1 &
        until ss -ltn | grep -q :4433; do kill -0 $!; sleep 0.02; done
        printf 'GET / HTTP/1.0\r\n\r\n' | openssl s_client -connect 127.0.0.1:4433 -quiet -tls1_2 \
            $LEVEL -client_sigalgs )" +
           algorithm + R"(+SHA256 -engine pkcs11 -keyform engine -key "$KEY" -cert card.pem)";
}

/// Matches their output if the server has accepted the client.
inline auto ShowsAnAuthenticatedClient() {
    return testing::AllOf(testing::HasSubstr("Protocol  : TLSv1.2"),
                          testing::HasSubstr("Client certificate\nCertificate:"));
}

}  // namespace test
