#include "lib/os/encoded_block.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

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

}  // namespace
}  // namespace tul
