/*
 * Queries the PKCS#11 module twice through the manager, with a PKCS#15 card in the first reader,
 * and checks the properties and mechanisms that come back.
 */
#include "manager/dialogs/pkcs11_info.h"

#include <gmock/gmock.h>

#include "lib/cards/readers/pcsc_system.h"
#include "tests/support/with_card.h"

namespace manager {
namespace {

TEST(Pkcs11Info, ListsWhatTheInstalledModuleOffersForACard) {
    if (test::RanWithCard("pkcs15")) return;
    const auto readers = tul::PCSCSystem::Create();
    const std::string reader = readers->ListReaders().at(0);

    // The manager loads and unloads the module each time.
    for (int time = 0; time < 2; ++time) {
        Pkcs11Info info;
        ASSERT_TRUE(info.Query(reader)) << info.GetErrorText();
        EXPECT_THAT(info.GetProperties(),
                    testing::Contains(testing::Pair("Cryptoki version", testing::StartsWith("2."))));
        // The space after CKF_SIGN matters: without it, a mechanism that has only CKF_SIGN_RECOVER
        // would match too.
        EXPECT_THAT(info.GetMechanisms(), testing::Contains(testing::FieldsAre("CKM_RSA_PKCS", testing::_, testing::_,
                                                                               testing::HasSubstr("CKF_SIGN "))));
    }
}

}  // namespace
}  // namespace manager
