/*
 * Drives the TCOS2 card OS against a simulated NetKey card and checks the exact commands it sends,
 * the data it returns and the error text on a refusal. The signing and deciphering tests inject a
 * reply for a command prefix, call the card OS and then read the recorded commands. The last test
 * needs no card: it hands blocks straight to the functions that take a DigestInfo or a SHA-1 hash
 * out of them.
 */
#include "lib/os/tcos/tcos2.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/core/conversions.h"
#include "lib/crypto/emsa/emsa.h"
#include "lib/os/encoded_block.h"
#include "lib/tables/library.h"
#include "sim/tcos/netkey.h"
#include "tests/support/errors.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;

constexpr auto kSha1DigestInfoPrefix = "3021300906052b0e03021a05000414";

class Tcos2 : public testing::Test {
protected:
    Tcos2() : card(reader.Insert(sim::tcos::IssueNetKey(sim::tcos::NetKeyLayout::Old))) {
        // The setting must be in place before the library is initialised. The commands of opening
        // are forgotten below, so that a test sees only its own.
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
        os = test::OpenCardOS<TCOS2>();
        card.ForgetCommands();
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::NativeCard& card;
    std::unique_ptr<TCOS2> os;
};

TEST_F(Tcos2, IsTheNetKeyCardOS) {
    EXPECT_EQ(os->GetName(), "TCOS");
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::NetKey);
    EXPECT_EQ(CardErrorOf([&] { os->AgreeKey(Blob{1}); }), "Not implemented, TCOS2::AgreeKey, 0");
}

TEST_F(Tcos2, SignsTheDigestInfoOfAnEncodedBlock) {
    const auto encoder = EMSAReg::CreateEMSAAlg("PKCS1V1_5EMSA");
    encoder->SetParam(KeyParam::Hash, "SHA1");
    encoder->Reset(1024);
    encoder->Write(Blob("message"));
    encoder->Finalize();
    card.InjectOn("002a9e9a", sim::fault::Reply({0x01, 0x02, 0x90, 0x00}));
    EXPECT_EQ(os->ComputeDigitalSignature(*encoder), hex2blob("0102"));
    ASSERT_EQ(card.Commands().size(), 1U);
    // The length byte 23 is 35: 15 bytes of prefix and 20 of hash, with the block's padding gone.
    // With 5 header bytes and the closing 00 that makes 41 bytes, or 82 hex digits.
    EXPECT_THAT(card.Commands()[0], testing::StartsWith(std::string("002a9e9a23") + kSha1DigestInfoPrefix));
    EXPECT_EQ(card.Commands()[0].size(), 2 * (5 + 35 + 1));
    EXPECT_THAT(card.Commands()[0], testing::EndsWith("00"));

    card.InjectOn("002a9e9a", sim::fault::Status(sw::SecurityNotSatisfied));
    EXPECT_EQ(CardErrorOf([&] { os->ComputeDigitalSignature(Blob{1}); }),
              "Sign error, TCOS2::ComputeDigitalSignature, 6982");
}

TEST_F(Tcos2, DeciphersTheDataAsTheyAre) {
    const Blob cryptogram(128, 0x5A);
    card.InjectOn("002a8084", sim::fault::Reply({0x07, 0x90, 0x00}));
    EXPECT_EQ(os->Decipher(cryptogram), Blob{0x07});
    EXPECT_EQ(card.Commands().back(), "002a808480" + blob2hex(cryptogram) + "00");

    card.InjectOn("002a8084", sim::fault::Status(sw::WrongData));
    EXPECT_EQ(CardErrorOf([&] { os->Decipher(cryptogram); }), "decipher error, TCOS2::Decipher, 6a80");
}

TEST(EncodedBlock, ABlockWithoutSeparatorHasNoDigestInfoAndOnlyASha1HashGoesToACardThatHashes) {
    EXPECT_EQ(TakeDigestInfo(hex2blob("0001ffff00303132"), "here"), hex2blob("303132"));
    EXPECT_EQ(TakeDigestInfo(hex2blob("000100"), "here"), Blob());
    // 0001ffff has no 00 after its padding and is refused, while 000100 above ends its padding at
    // once and gives an empty result.
    for (const char* block : {"", "00", "0001ffff", "00ffffff"}) {
        EXPECT_EQ(CardErrorOf([&] { TakeDigestInfo(hex2blob(block), "here"); }), "Sign error, here, 0") << block;
    }

    const Blob hash(20, 0xAB);
    EXPECT_EQ(TakeSha1Hash(hash, "here"), hash);
    EXPECT_EQ(TakeSha1Hash(hex2blob(kSha1DigestInfoPrefix) + hash, "here"), hash);
    const Blob sha256DigestInfo = hex2blob("3031300d060960864801650304020105000420") + Blob(32, 0xAB);
    // The last entry has the 35 bytes of a SHA-1 DigestInfo but not its prefix, so the right
    // length alone is not enough.
    for (const Blob& data : {Blob(19, 0xAB), Blob(21, 0xAB), sha256DigestInfo, Blob(35, 0xAB)}) {
        EXPECT_EQ(ErrorOf([&] { TakeSha1Hash(data, "here"); }), "Sign error") << blob2hex(data);
    }
}

}  // namespace
}  // namespace tul
