/*
 * Opens a PKCS#15 token, verifies both PINs, signs with its only private key and checks the result
 * outside the card with OpenSSL.
 */
#include <gtest/gtest.h>

#include "lib/core/algorithm.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/with_card.h"

namespace tul {
namespace {

TEST(PKCS15Card, SignsWithTheDemoKeyThroughTheRealDaemon) {
    if (test::RanWithCard("pkcs15")) return;
    const auto token = test::OpenToken<PKCS15Token>();
    token->VerifySOPin(Blob(test::kSoPin));
    token->VerifyUserPin(Blob(test::kUserPin));
    ASSERT_EQ(token->GetPKCS15PrKeyObjCount(), 1u);
    EXPECT_EQ(token->GetPKCS15PrKeyObj(0)->label, Blob(test::kDemoKeyLabel));

    const Blob message("to be signed");
    const Blob signature = Algorithm(token->GetTokenKey(0), AlgorithmMode::Sign).Process(message);
    // An RSA signature is as long as the modulus: 2048 bits give 256 bytes.
    EXPECT_EQ(signature.size(), 256u);
    // This also shows that certificate 0 belongs to key 0.
    EXPECT_TRUE(test::OpenSslKey::FromCertificate(token->GetCertificate(0).value).Verifies("SHA1", message, signature));
}

}  // namespace
}  // namespace tul
