#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "lib/os/cardos/cardos_key_limits.h"
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/cardos/cardos_v4_pkcs15_layout.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/os/minidriver_layout.h"

// The rows that the chips, the tokens, the module and the manager all read, against the values of the cards' own
// documentation: a row that changes changes every layer at once, so only these literals notice it.

namespace tul {
namespace {

using testing::ElementsAre;

std::vector<size_t> Sizes(std::span<const size_t> sizes) {
    return {sizes.begin(), sizes.end()};
}

TEST(CardOSTables, GiveTheKeySizesOfEachGeneration) {
    EXPECT_EQ(std::vector<size_t>({cardos_rsa::kMinBits, cardos_rsa::kMaxShortBits, cardos_rsa::kMaxBits,
                                   cardos_rsa::kMaxPrimeDifference}),
              std::vector<size_t>({512, 1024, 2048, 4}));

    using namespace cardos_limits;
    EXPECT_EQ(kShortRSA.rsaBits, (SizeRange{512, 1024}));
    EXPECT_THAT(Sizes(kShortRSA.offeredRSABits), ElementsAre(512, 1024));
    EXPECT_FALSE(kShortRSA.ecBits);
    EXPECT_EQ(kRSA2048.rsaBits, (SizeRange{512, 2048}));
    EXPECT_THAT(Sizes(kRSA2048.offeredRSABits), ElementsAre(512, 1024, 1536, 2048));
    EXPECT_FALSE(kRSA2048.ecBits);
    // Only the HiPath layout offers 768 bits.
    EXPECT_EQ(kHiPathShortRSA.rsaBits, kShortRSA.rsaBits);
    EXPECT_THAT(Sizes(kHiPathShortRSA.offeredRSABits), ElementsAre(512, 768, 1024));
    EXPECT_EQ(kHiPathRSA2048.rsaBits, kRSA2048.rsaBits);
    EXPECT_THAT(Sizes(kHiPathRSA2048.offeredRSABits), ElementsAre(512, 768, 1024, 1536, 2048));

    EXPECT_EQ(kShortRSAAndEC.rsaBits, (SizeRange{512, 1024}));
    EXPECT_THAT(Sizes(kShortRSAAndEC.offeredRSABits), ElementsAre(512, 1024));
    EXPECT_EQ(kShortRSAAndEC.ecBits, (SizeRange{160, 320}));
    // The manager offers the curves by their names.
    EXPECT_THAT(Sizes(kShortRSAAndEC.offeredECBits), testing::IsEmpty());
    std::vector<std::pair<std::string_view, size_t>> curves;
    for (const TokenCurve& curve : kShortRSAAndEC.curves) curves.emplace_back(curve.name, curve.bits);
    EXPECT_THAT(curves,
                ElementsAre(std::pair{"ANSIp192r1", 192}, std::pair{"ANSIp192r2", 192}, std::pair{"ANSIp192r3", 192},
                            std::pair{"ANSIp256r1", 256}, std::pair{"SECGp192k1", 192}, std::pair{"SECGp224r1", 224},
                            std::pair{"SECGp256k1", 256}));
    for (const TokenCurve& curve : kShortRSAAndEC.curves) EXPECT_TRUE(kShortRSAAndEC.MakesKeysOn(curve)) << curve.name;
    EXPECT_EQ(kShortRSAAndEC.defaultCurveBits, 256u);
    EXPECT_EQ(kShortRSAAndEC.CurveOfSize(256)->name, "ANSIp256r1");
    EXPECT_FALSE(kShortRSAAndEC.signsGivenHash || kShortRSAAndEC.offersECFirst);
}

TEST(CardOSTables, GiveTheChipsNumbersOfVersionsPinsAndKeyObjects) {
    using namespace cardos_version;
    EXPECT_EQ(std::vector<int32_t>({kM4, kM401, kM401a, kV42, kV43, kV43B, kV42B, kV42C, kV42CDI, kV44}),
              std::vector<int32_t>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(kCardOSGDOApplication, "05040200");
    EXPECT_EQ(std::vector<int>(
                  {cardos_pin::kUser, cardos_pin::kSo, cardos_pin::kAdmin, cardos_pin::kUserOrSo, cardos_pin::kLocal}),
              std::vector<int>({0x01, 0x02, 0x73, 0x03, 0x80}));
    EXPECT_EQ(cardos_pin::EitherValue(0x10, 0x02), (Blob{0x8F, 0x03, 0x10, 0x02, 0xFF}));
    EXPECT_EQ(cardos_pin::Command("002000", 0x81), "00200081");
    EXPECT_EQ(cardos_pin::Object({0x73, "8508"}).With({0x8F}), (Blob{0x83, 0x02, 0x00, 0x73, 0x85, 0x08, 0x8F}));

    EXPECT_EQ(cardos_key_df::kKeyNumber, 0x01);
    EXPECT_EQ(cardos_key_df::kKeyDFSize, 1024);
    EXPECT_EQ(cardos_key_df::kPublicKeyFile, 0x0001);
    EXPECT_EQ(cardos_key_df::kPublicKeyRecordsSize, 300);
    EXPECT_EQ(cardos_key_df::kSetEnvironment, "0022034000");
    EXPECT_EQ(blob2hex(cardos_key_df::RestoreEnvironment()), "0022f1b80383010100");
    EXPECT_EQ(blob2hex(cardos_mse::SetKey(cardos_mse::kSignature, 0x05)), "0022f1b60383010500");
    EXPECT_EQ(blob2hex(cardos_mse::Restore(0x03)), "0022f30300");
    EXPECT_EQ(cardos_zr::kSecurityEnvironment, 0x40);
    EXPECT_EQ(std::vector<int>({cardos_ec_key_df::kPointFile, cardos_ec_key_df::kDomainFile,
                                cardos_ec_key_df::kParametersFile, cardos_ec_key_df::kKeyNumber,
                                cardos_ec_key_df::kKeyOption}),
              std::vector<int>({0x0001, 0x0002, 0x0003, 0x01, 0x04}));
    EXPECT_EQ(cardos_key_object::kModulus.objectClass, 0x20);
    EXPECT_EQ(cardos_key_object::kModulus.control, "22000C0FFFFF0000");
    EXPECT_EQ(cardos_key_object::kPrivateExponent.objectClass, 0x21);
    EXPECT_EQ(cardos_key_object::kPrivateExponent.control, "02000C0FFFFF0000");
    EXPECT_EQ(kCardOSCipherDialect.cryptogramOffset, 1u);
    EXPECT_EQ(kCardOSCipherDialect.deciphering, CipherDialect::Deciphering::WithChainedPaddingBlock);
}

TEST(CardOSTables, PlaceTheZrStoreAndItsPins) {
    EXPECT_EQ(cardos_zr::kApplication, "D276000098C00000");
    EXPECT_EQ(std::vector<int>({cardos_zr::kApiDF, cardos_zr::kDataDF, cardos_zr::kUserPin, cardos_zr::kSoPin}),
              std::vector<int>({0x2000, 0x2001, 0x81, 0x82}));
    EXPECT_EQ(cardos_zr::kUserPinLengths, (SizeRange{4, 10}));
    EXPECT_EQ(std::string_view(cardos_zr::kApiDFText), "2000");
    EXPECT_EQ(std::string_view(FileIdText(0xA00F)), "a00f");
    std::vector<std::string> probe;
    for (const ProbeSelection& selection : cardos_zr::kProbe.selections) probe.emplace_back(selection.id);
    EXPECT_THAT(probe, ElementsAre("3f00", "2000", "2001", "0002"));

    EXPECT_EQ(std::vector<int>({cardos_zr::V4.apiDFId, cardos_zr::M4.apiDFId, cardos_zr::CNS.apiDFId}),
              std::vector<int>({0x2000, 0x2000, 0x1400}));
    EXPECT_EQ(std::vector<int>({cardos_zr::V4.tokenInfoSpareByte, cardos_zr::M4.tokenInfoSpareByte,
                                cardos_zr::CNS.tokenInfoSpareByte}),
              std::vector<int>({8, 15, 8}));
}

TEST(CardOSTables, GiveTheV4FilesAndTheMinidriverTables) {
    EXPECT_EQ(cardos_v4_fcp::kDF, "62198102FFFF8201388302FFFF8501008609");
    EXPECT_EQ(cardos_v4_fcp::kTransparentEF, "62198002FFFF8201018302FFFF8501008609");
    EXPECT_EQ(std::vector<size_t>({cardos_v4_fcp::kFileIdAt, cardos_v4_fcp::kFirstAccessAt}),
              std::vector<size_t>({11, 18}));
    EXPECT_EQ(std::vector<int>({minidriver_layout::kTablesDF, minidriver_layout::kDirectoryTable,
                                minidriver_layout::kFileTable, cardos_minidriver::kLoggedIn,
                                cardos_minidriver::kAdministrator}),
              std::vector<int>({0xA000, 0xA001, 0xA002, 0x03, 0x05}));
}

TEST(CardOSTables, PlaceTheHiPathDirectoriesBesideTheirDFs) {
    std::vector<std::string> rows;
    for (const hipath::Directory& row : hipath::kDirectories) {
        rows.push_back(blob2hex(short2blob(row.directory) + short2blob(row.df) + Blob{row.odfTag}) + " " +
                       std::string(row.directoryWhat) + " / " + std::string(row.dfWhat));
    }
    EXPECT_THAT(rows, ElementsAre("44005072a0 CREATE FILE EF(PrKDF) error / CREATE FILE DF(0x5072) error",
                                  "44015075a1 CREATE FILE EF(PuKDF) error / CREATE FILE DF(Public Keys) error",
                                  "4403536ba3 CREATE FILE EF(SKDF) error / CREATE FILE DF(Secret Keys) error",
                                  "44044304a4 CREATE FILE EF(CDF) error / CREATE FILE DF(Certificates) 0x4304 error",
                                  "44074444a7 CREATE FILE EF(DODF) error / CREATE FILE DF(Data) error"));
    EXPECT_EQ(hipath::kApplication, "A000000063504B43532D3135");
    EXPECT_EQ(hipath::kUserPinLengths, (SizeRange{4, 16}));
    EXPECT_EQ(hipath::kSoPinLengths, (SizeRange{4, 16}));
    EXPECT_EQ(
        std::vector<int>({hipath::kAuthenticationObjects, hipath::kAuthenticationObjectsTag, hipath::kSecondaryPin}),
        std::vector<int>({0x4408, 0xA8, 0x10}));
}

}  // namespace
}  // namespace tul
