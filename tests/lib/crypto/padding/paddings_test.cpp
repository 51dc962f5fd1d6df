/*
 * Checks the paddings against tables of hex strings: what padding adds before or after a message,
 * what unpadding takes off, and which input is refused with which text. Named creates the padding
 * for a row from its registry name and gives the random ones a counting generator, so that blocks
 * with random filler also have one fixed expected value. Pad and Unpad change the blob in place,
 * so the tests decode the row's hex string again whenever they need the original to compare with.
 */
#include "lib/crypto/padding/rsa_paddings.h"
#include "tests/lib/crypto/symmetric_fixture.h"

namespace tul {
namespace {

using test::FailureOf;
using Paddings = test::SymmetricFixture;

// The casts pick out the two paddings that draw random filler; for another class they give null
// and the padding is returned as created. A fresh generator on each call makes the filler start
// from the same byte, whatever ran before.
std::unique_ptr<IPadding> Named(std::string_view name) {
    auto padding = PaddingReg::CreatePadding(name);
    if (auto* rsaes = dynamic_cast<PKCS1V1_5EMEPad*>(padding.get()))
        rsaes->SetRNG(std::make_unique<test::CountingGenerator>());
    if (auto* iso = dynamic_cast<ISO9796Pad*>(padding.get())) iso->SetRNG(std::make_unique<test::CountingGenerator>());
    return padding;
}

// X509 fills with zeros on the left up to one byte more than the block size: for 3 that is 4
// bytes, so 4100 gets two zeros and 41424344 none. ISO9796 also makes 13 bytes out of 12: 60,
// filler ending in 01, eight drawn bytes, the message and bc.
TEST_F(Paddings, PadAndUnpad) {
    // Only the PKCS #1 block is deciphered with the zero that its padding leaves out.
    const struct {
        const char* name;
        size_t blockSize;
        const char *message, *padded, *zero = "";
    } cases[] = {
        {"PKCS5", 8, "4142434445", "4142434445030303"},
        {"PKCS5", 8, "", "0808080808080808"},
        {"ISO", 8, "41424344454680", "4142434445468080"},
        {"ISO", 8, "", "8000000000000000"},
        {"X509", 3, "4100", "00004100"},
        {"X509", 3, "41424344", "41424344"},
        // The generator's first byte is zero and is drawn again.
        {"RSAES", 12, "0041", "020801020304050607000041", "00"},
        {"RSAES", 12, "", "020a01020304050607080900", "00"},
        {"ISO9796", 12, "0141", "600100010203040506070141bc"},
        {"ISO9796", 12, "", "600000010001020304050607bc"},
    };
    // For RSAES with an empty message ten filler bytes are needed: the generator gives 00 to 09,
    // and the 00, which would end the filler early, is replaced by the next byte, 0a.
    for (const auto& row : cases) {
        const auto padding = Named(row.name);
        Blob data = hex2blob(row.message);
        padding->Pad(data, row.blockSize);
        EXPECT_EQ(data, hex2blob(row.padded)) << row.name;
        data = hex2blob(row.zero) + data;
        // Unpad returns the message length and also cuts the blob down to the message, so both
        // results are compared. Calling it on a clone shows that the copy works on its own.
        EXPECT_EQ(padding->Clone()->Unpad(data), hex2blob(row.message).size()) << row.name;
        EXPECT_EQ(data, hex2blob(row.message)) << row.name;
    }
}

// X509 strips leading zeros without a count, so 0000 comes back empty and a message that begins
// with zeros would not survive the round trip.
TEST_F(Paddings, UnpadBlocksThatOtherProgramsPadded) {
    const struct {
        const char *name, *block, *message;
    } cases[] = {
        {"PKCS5", "4142430505050505", "414243"},
        {"ISO", "4142800000", "4142"},
        {"ISO", "8000000000000000", ""},
        {"ISO", "80", ""},
        {"X509", "00000102", "0102"},
        {"X509", "0102", "0102"},
        {"X509", "0000", ""},
        // The trailer is dropped unread, and nothing between the header and the separator is looked at.
        {"ISO9796", "6000000001111111111111111141bc", "41"},
        {"ISO9796", "60ff01111111111111111141420f", "4142"},
        {"ISO9796", "6001111111111111111100", ""},
        {"RSAES", "000211111111111111110041", "41"},
        {"RSAES", "0002111111111111111100", ""},
    };
    for (const auto& row : cases) {
        Blob data = hex2blob(row.block);
        EXPECT_EQ(Named(row.name)->Unpad(data), hex2blob(row.message).size()) << row.block;
        EXPECT_EQ(data, hex2blob(row.message)) << row.block;
    }
}

// PKCS5 and ISO must add at least one byte, so 15 is the longest message for a block size of 16.
// X509 fills to 17 bytes and takes that many. RSAES spends 10 of 16 bytes on its frame and ISO9796
// 11 of 17, which leaves 6 for both.
TEST_F(Paddings, RefuseAMessageThatIsOneByteTooLong) {
    const struct {
        const char* name;
        size_t size;
        const char* failure;
    } cases[] = {
        {"PKCS5", 16, "PKCS5Pad::Pad: padding error"},       {"ISO", 16, "OneAndZerosPad::pad: padding error"},
        {"X509", 18, "X509Pad::Pad: message too long"},      {"RSAES", 7, "PKCS1V1_5EMEPad::Pad: message too long"},
        {"ISO9796", 7, "ISO9796Pad::Pad: message too long"},
    };
    for (const auto& row : cases) {
        Blob data(row.size);
        EXPECT_EQ(FailureOf<PaddingException>([&] { Named(row.name)->Pad(data, 16); }), row.failure);
    }
}

// The PKCS5 rows cover a count of 0, a count of 5 in a block of 4, and filler bytes that differ
// from the count. One RSAES row has seven filler bytes where eight are the least, and the last
// ISO9796 row has its 01 too late to leave eight bytes after it.
TEST_F(Paddings, RefuseMalformedBlocksAndLeaveThemAlone) {
    const struct {
        const char *name, *failure;
        std::vector<const char*> blocks;
    } cases[] = {
        {"PKCS5", "PKCS5Pad::Unpad: padding error", {"", "41424300", "05050505", "41424102", "41020303"}},
        {"ISO", "OneAndZerosPad::unpad: padding error", {"", "0000", "41420000", "418001"}},
        {"RSAES",
         "PKCS1V1_5EMEPad::Unpad: decoding error",
         {"", "0002004142434445464748", "000211111111111111004100", "000111111111111111110041",
          "000211111111111111111111", "00000211111111111111110041", "021111111111111111110041",
          "00021111111111111111"}},
        {"ISO9796",
         "ISO9796Pad::Unpad: decoding error",
         {"", "60011111111111111111", "61011111111111111111bc", "60000000000000000000bc", "60000000000000000111bc"}},
    };
    for (const auto& row : cases) {
        for (const char* block : row.blocks) {
            Blob data = hex2blob(block);
            EXPECT_EQ(FailureOf<PaddingException>([&] { Named(row.name)->Unpad(data); }), row.failure) << block;
            // Unpad has to finish its checks before it cuts the blob, or a refused block would
            // come back changed.
            EXPECT_EQ(data, hex2blob(block));
        }
    }
}

TEST_F(Paddings, HaveNoSettingsAndNameTheirClassInEachRefusal) {
    const struct {
        const char *name, *setParam, *getParam, *import;
    } cases[] = {
        {"NOPAD", "NoPad::SetParam", "NoPad::GetParam", "NoPad::Import"},
        {"PKCS5", "PKCS5Pad::SetParam", "PKCS5Pad::GetParam", "PKCS5Pad::Import"},
        // The ISO padding words its refusals as the digests do.
        {"ISO", "HashAlg::SetParamImpl", "HashAlg::GetParamImpl", "HashAlg::ImportImpl"},
        {"RSAES", "PKCS1V1_5EMEPad::SetParam", "PKCS1V1_5EMEPad::GetParam", "PKCS1V1_5EMEPad::Import"},
        {"ISO9796", "ISO9796Pad::SetParam", "ISO9796Pad::GetParam", "ISO9796Pad::Import"},
        {"X509", "X509Pad::SetParam", "X509Pad::GetParam", "X509Pad::Import"},
    };
    const std::string unsupported = ": parameter not supported";
    for (const auto& row : cases) {
        const auto padding = Named(row.name);
        EXPECT_EQ(FailureOf<InvalidAlgorithmParameterException>([&] { padding->SetParam(KeyParam::KeySize, 1); }),
                  row.setParam + unsupported);
        EXPECT_EQ(FailureOf<InvalidAlgorithmParameterException>([&] { padding->SetParam(KeyParam::KeySize, "1"); }),
                  row.setParam + unsupported);
        EXPECT_EQ(FailureOf<InvalidAlgorithmParameterException>([&] { padding->GetParam(KeyParam::KeySize); }),
                  row.getParam + unsupported);
        EXPECT_EQ(FailureOf<LogicalException>([&] { padding->Import({0}); }),
                  std::string(row.import) + ": wrong import format");
        // An empty blob is what Export gives, so a padding's exported state can be imported again.
        padding->Import({});
        EXPECT_TRUE(padding->Export().empty()) << row.name;
        // The object reports the same creator that the registry holds under the row's name, which
        // ties the class to its registration.
        EXPECT_EQ(padding->GetCreatePointer(), PaddingReg::GetCreatePointer(row.name)) << row.name;
    }
}

}  // namespace
}  // namespace tul
