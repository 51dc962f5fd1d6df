/*
 * Checks the fixed tables of the TPM code against literal values: the kind of a key by its type
 * number, the size flag and bit count in both directions, and the names of the store's files. It
 * opens no TPM, so a failure here points at the tables and their lookups alone.
 */
#include "lib/tpm/tpm_key_kinds.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "lib/tpm/tpm_store_layout.h"

namespace {

TEST(TpmKeyKinds, NameEachTssKeyTypeAndWhatItsKeysDo) {
    const std::tuple<uint32_t, std::string_view, bool, bool> kKinds[] = {
        {0x00, "Sign and Bind Key", true, true},      {0x10, "Sign Key", true, false},
        {0x20, "Storage and Seal Key", false, false}, {0x30, "Identity Key", false, false},
        {0x40, "Ephemeral key", false, false},        {0x50, "Bind Key", false, true},
        {0x60, "Sign and Bind Key", true, true},
    };
    for (const auto& [type, name, signs, deciphers] : kKinds) {
        const tul::TpmKeyKind* kind = tul::FindTpmKeyKind(type);
        // A type without a row gives a null pointer, so this has to be an ASSERT: it ends the test
        // before the fields are read through it.
        ASSERT_NE(kind, nullptr) << type;
        EXPECT_EQ(kind->name, name) << type;
        EXPECT_EQ(kind->signs, signs) << type;
        EXPECT_EQ(kind->deciphers, deciphers) << type;
    }
    EXPECT_EQ(tul::FindTpmKeyKind(0x70), nullptr);
    EXPECT_THAT(tul::kGeneratedKeyTypes, testing::ElementsAre(0x60u, 0x10u, 0x50u));
}

TEST(TpmKeyKinds, NameEachModulusSizeByTheBitsOfTheFlags) {
    const std::pair<int32_t, uint32_t> kSizes[] = {{512, 0x100},  {1024, 0x200}, {2048, 0x300},
                                                   {4096, 0x400}, {8192, 0x500}, {16384, 0x600}};
    for (const auto& [bits, flag] : kSizes) {
        EXPECT_EQ(tul::TpmSizeFlag(bits), flag) << bits;
        // The low byte must not disturb the size: for 1024 bits the argument is 0x200 | 0x61 =
        // 0x261, and 1024 still comes back.
        EXPECT_EQ(tul::TpmKeyBits(flag | 0x61), bits) << bits;
    }
    // Unknown sizes are reported differently in each direction: an empty optional for the flag, 0
    // for the bits.
    EXPECT_EQ(tul::TpmSizeFlag(3072), std::nullopt);
    EXPECT_EQ(tul::TpmKeyBits(0x700), 0);
    EXPECT_THAT(tul::kTpmKeyLimits.offeredRSABits, testing::ElementsAre(512u, 1024u, 2048u));
}

TEST(TpmStoreLayout, NamesTheFilesOfTheStore) {
    EXPECT_STREQ(tul::tpm_store::kPlatformUser, "Platform");
    EXPECT_STREQ(tul::tpm_store::PersonalFileOf(false), "PERSONAL.SKF");
    EXPECT_STREQ(tul::tpm_store::PersonalFileOf(true), "PLATFORM.SKF");
    EXPECT_STREQ(tul::tpm_store::kKeyInfoSuffix, ".p11");
    EXPECT_STREQ(tul::tpm_store::kCertificateSuffix, ".cer");
    EXPECT_STREQ(tul::tpm_store::kDataPrefix, "data_");
    EXPECT_STREQ(tul::tpm_store::kDataSuffix, ".dat");
}

}  // namespace
