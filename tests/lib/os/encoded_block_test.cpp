#include "lib/os/encoded_block.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "lib/core/conversions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/crypto/register_algorithms.h"

namespace tul {
namespace {

// The cards that sign an EMSA1 block take it b / 8 + 1 bytes long, b the encoder's key size, with zeros in front.
TEST(EncodedBlock, FillsAnEmsa1BlockToOneByteMoreThanTheKeySize) {
    RegisterAlgorithms();
    const Blob message("a message to sign");
    const struct {
        size_t bits;
        size_t size;
    } kCases[] = {{1024, 129}, {1032, 130}, {2048, 257}};
    for (const auto& row : kCases) {
        const auto encoder = EMSAReg::CreateEMSAAlg("EMSA1");
        encoder->SetParam(KeyParam::Hash, "SHA1");
        encoder->Reset(row.bits);
        ASSERT_EQ(encoder->GetParam(KeyParam::KeySize), static_cast<int32_t>(row.bits));
        encoder->Write(message);
        encoder->Finalize();
        Blob digest(20);
        EVP_Digest(message.data(), message.size(), digest.data(), nullptr, EVP_sha1(), nullptr);
        EXPECT_EQ(ReadFullLengthBlock(*encoder), Blob(row.size - digest.size(), 0x00) + digest) << row.bits;
    }
}

// r is the first half of the card's answer and s the rest, one byte longer for an odd length; OpenSSL reads the DER.
TEST(EncodedBlock, SplitsAPlainSignatureIntoItsHalvesAndTheLongerSecond) {
    const struct {
        const char* plain;
        const char* r;
        const char* s;
    } kCases[] = {
        {"01020304", "0102", "0304"},
        {"0102030405", "0102", "030405"},
        {"8182838485", "8182", "838485"},
        {"00010203", "01", "0203"},
    };
    for (const auto& row : kCases) {
        const Blob der = EncodePlainSignature(hex2blob(row.plain));
        const unsigned char* in = der.data();
        ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der.size()));
        ASSERT_NE(signature, nullptr) << row.plain;
        EXPECT_EQ(in, der.data() + der.size()) << row.plain;
        const auto hexOf = [](const BIGNUM* number) {
            char* text = BN_bn2hex(number);
            std::string hex(text);
            OPENSSL_free(text);
            std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return std::tolower(c); });
            return hex;
        };
        EXPECT_EQ(hexOf(ECDSA_SIG_get0_r(signature)), row.r) << row.plain;
        EXPECT_EQ(hexOf(ECDSA_SIG_get0_s(signature)), row.s) << row.plain;
        ECDSA_SIG_free(signature);
    }
}

}  // namespace
}  // namespace tul
