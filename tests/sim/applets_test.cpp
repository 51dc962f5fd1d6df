/*
 * FinEID, IAS and PIV applets and a standard PIV card are driven by APDUs, with OpenSSL repeating
 * or checking their cryptography. Install loads an applet through the card manager and selects it;
 * Expect then sends the commands, splits long data, gathers long answers and compares the status.
 * The tests first set PINs and keys, then create or generate objects and finally use them.
 * Verified PINs, authentications and the chosen key live in the card between commands, so many
 * lines are there to show when such a state starts or ends.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "sim/java/fineid_applet.h"
#include "sim/java/ias_applet.h"
#include "sim/java/java_card.h"
#include "sim/java/piv_applet.h"
#include "sim/piv/standard_card.h"
#include "tests/support/openssl.h"
#include "tests/support/simulated_reader.h"

namespace sim::java {
namespace {

// The setup data of the IAS and PIV applets both end with this block.
constexpr std::string_view kCardPinBlock = "0a0a0a000a 30303030303030303030";

/// Whole blocks, enciphered or deciphered by OpenSSL.
Bytes OpenSslEcb(const EVP_CIPHER* cipher, Direction direction, ByteView key, ByteView data) {
    // The deleter frees the context however the function is left.
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free);
    EXPECT_EQ(EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), nullptr, direction == Direction::Encrypt),
              1);
    // Padding is switched off before any data goes in. Otherwise OpenSSL would hold back the last
    // block when deciphering, and a final call would be needed to finish.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    Bytes out(data.size());
    int length = 0;
    EXPECT_EQ(EVP_CipherUpdate(context.get(), out.data(), &length, data.data(), static_cast<int>(data.size())), 1);
    // With no padding, this holds just for data made of whole blocks.
    EXPECT_EQ(static_cast<size_t>(length), data.size());
    return out;
}

class SimulatedApplet : public testing::Test {
protected:
    /// Installs and selects it, past the secure channel.
    Applet& Install(std::string_view aid) {
        auto card = MakeBlankCard();
        const Bytes package = Hex("f000000001");
        // The AID is hexadecimal text, so half its length is the number of bytes.
        const Bytes counted = Join({Bytes{uint8_t(aid.size() / 2)}, Hex(aid)});
        CardManager& manager = card->Manager();
        // The steps follow GlobalPlatform: INSTALL for load announces the package, LOAD delivers
        // it, and INSTALL with 0C creates the applet and makes it selectable. The four zero bytes
        // here are empty fields: security domain, hash, parameters and token.
        manager.Process({0x80, 0xE6, 0x02, 0, Join({Bytes{5}, package, Bytes(4)})});
        manager.Process({0x80, 0xE8, 0x80, 0, Package{package, {Hex(aid)}}.ToLoadFile(200)});
        // The AID appears twice, as the module in the package and as the instance. Behind it come
        // one byte of privileges, the parameters c900 and an empty token.
        manager.Process({0x80, 0xE6, 0x0C, 0, Join({Bytes{5}, package, counted, counted, Hex("0100 02c900 00")})});
        Applet& applet = card->InstalledApplet(aid);
        // Moving the pointer leaves the card where it is, so the reference to the applet stays
        // valid. Expect sends to card_ and can be used only after this line.
        card_ = std::move(card);
        Expect("00a40400", Hex(aid));
        return applet;
    }

    /// Chains long data, collects the answer and checks its status.
    Bytes Expect(const std::string& header, const Bytes& data = {}, std::string_view status = "9000") {
        // A part without data gets no length byte, so a header may already end with its own Le, as
        // 00b0000000 does.
        const auto counted = [](const Bytes& part) {
            return part.empty() ? "" : ToHex(Join({Bytes{uint8_t(part.size())}, part}));
        };
        // Parts of 255 bytes go first with class 10, which replaces the class of the header, and
        // the rest goes with the header unchanged. 600 bytes become 255, 255 and 90; exactly 255
        // stay one command.
        Cursor in(data);
        while (in.Left() > 255) test::Send(*card_, "10" + header.substr(2) + counted(in.Take(255)));
        std::string answer = test::Send(*card_, header + counted(in.TakeRest()));
        // 61xx means that xx more bytes wait. The status is cut off and the next answer takes its
        // place, until another status comes.
        while (answer.substr(answer.size() - 4, 2) == "61") {
            answer =
                answer.substr(0, answer.size() - 4) + test::Send(*card_, "00c00000" + answer.substr(answer.size() - 2));
        }
        EXPECT_EQ(answer.substr(answer.size() - 4), status) << header;
        return Hex(answer.substr(0, answer.size() - 4));
    }

    static test::OpenSslKey PublicKey(const TlvList& around) {
        const TlvList numbers = around.Inside(0x7F49);
        return test::OpenSslKey::FromRsaPublicKey(numbers.Get(0x81), numbers.Get(0x82));
    }

    /// Has a PIV key sign a block, and asks OpenSSL.
    bool PivSigns(const std::string& header, const test::OpenSslKey& key) {
        // The key is applied to the raw block, which has to be a number below the modulus; the
        // leading zero byte ensures that. A 1024-bit key gets 00 and 127 random bytes.
        const Bytes block = Join({Bytes{0}, RandomBytes(key.Number("n").size() - 1)});
        // The empty tag 82 asks the card to put its response there.
        const Bytes answer = Expect(header, Tlv(0x7C, {Tlv(0x81, block), Hex("8200")}));
        return key.Verifies(nullptr, block, TlvList(answer).Inside(0x7C).Get(0x82), test::RsaPadding::None);
    }

    std::unique_ptr<Card> card_;
};

TEST_F(SimulatedApplet, FinEidSignsOnceForEachPresentationOfTheSecondPin) {
    Applet& applet = Install(FinEidApplet::kAid);
    const Bytes pin1 = Hex("3131313100000000"), pin2 = Hex("3232323232320000");
    Expect("80a80400", Join({Hex("3000 0408"), pin1, Hex("0608"), pin2, Hex("060a06 333333333333")}));
    Expect("00a40400", Hex("a000000003000000"));
    Expect("00a40400", Hex("a000000063504b43532d3135"));
    Expect("00a40200", Hex("4402"), "6a88");
    // The PIN field has eight bytes, so the four digits without filling are a length error and
    // cost no try.
    Expect("00200081", Ascii("1111"), "6700");
    Expect("00200081", pin1);
    // The second PIN is not found yet, and 80a1 is refused too; both are accepted after 5016 has
    // been selected.
    Expect("00200082", pin2, "6a88");
    Expect("80a10001", Hex("0400020203"), "6985");
    Expect("00a40100", Hex("5016"));
    Expect("80a10001", Hex("0400020203"));
    Expect("80ae0000", Hex("620f8002000182010183024b0286020202"));
    Expect("00a40800", Hex("50164b02"));
    const Bytes modulus = Expect("00ca010100");
    // Two bytes precede the modulus in the answer.
    const auto key = test::OpenSslKey::FromRsaPublicKey(ByteView(modulus).subspan(2), Hex("010001"));

    const Bytes block = Join({Bytes{0}, RandomBytes(127)});
    Expect("002241b6", Hex("800100 81024b02"));
    // PIN 1 is verified, but this key waits for PIN 2.
    Expect("002a9e9a", block, "6982");
    Expect("00200082", pin1, "63c2");
    // The wrong value was given for PIN 2, so PIN 1 must still have its three tries.
    EXPECT_EQ(applet.PinStore().At(FinEidApplet::kUserPin).triesLeft, 3);
    Expect("00200082", pin2);
    EXPECT_TRUE(key.Verifies(nullptr, block, Expect("002a9e9a", block), test::RsaPadding::None));
    // The signature above used up the presentation of PIN 2, so the same command now fails.
    Expect("002a9e9a", block, "6982");

    Expect("80af000000");
    // The command that worked in this directory before is refused after 80af.
    Expect("80a10001", Hex("0400020203"), "6985");
}

TEST_F(SimulatedApplet, IasKeepsKeysInSdosAndFilesUnderCompactRules) {
    // The cast gives access to BecomeOtherMakersCard below and throws if another applet was
    // installed.
    auto& applet = dynamic_cast<IasApplet&>(Install(IasApplet::kAid));
    Expect("80a80200", Join({Hex("2710 0408030004 31313131 060a0a0006 323232323232"), Hex(kCardPinBlock)}));
    Expect("00a40404", Hex(IasApplet::kApplicationAid));
    Expect("00200001", Ascii("9999"), "63c2");
    // The PIN object has to agree with the status before it: 9b0102 holds the count 2, as 63c2
    // does.
    EXPECT_NE(ToHex(Expect("00cb3fff", Hex("4d087006bf810102a080"))).find("9b0102"), std::string::npos);
    Expect("00200001", Hex("31313131ffffffff"));

    const Bytes publicHeader = Hex("7014bfa00110a00e80020100a1088c06eb1717171700");
    Expect("00cb3fff", Hex("4d087006bfa00102a080"), "6a88");
    Expect("00db3fff", publicHeader);
    // Creating the object a second time gives 6a89, where reading it before it existed gave 6a88.
    Expect("00db3fff", publicHeader, "6a89");
    Expect("00db3fff", Hex("7018bf900114a0129e010080020100a1098c07fb171717171700"));
    Expect("00db3fff", Hex("700abf9001067f4803800100"));
    // The pair is generated into the two objects bfa001 and bf9001, so both are created first.
    Expect("00470000", Hex("7003bf9001"));
    const auto key =
        PublicKey(TlvList(Expect("00cb3fff", Hex("4d097007bfa001037f4980"))).Inside(0x70).Inside(0xBFA001));

    const Bytes digestOfNothing = Hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Expect("002241b6", Hex("800142 840181"));
    // The card gets the finished digest, while OpenSSL hashes the empty message itself; the
    // signature holds if both arrive at the same 32 bytes.
    EXPECT_TRUE(key.Verifies("SHA256", {}, Expect("002a9e9a", digestOfNothing)));
    Expect("002241a4", Hex("800102 840181"));
    EXPECT_TRUE(key.Verifies(nullptr, Ascii("text"), Expect("00880000", Ascii("text"))));
    Expect("002241b8", Hex("80011a 840181"));
    EXPECT_EQ(Expect("002a8086", Join({Bytes{0x81}, key.Encrypt(Ascii("text"))})), Ascii("text"));

    const Bytes privateFile = Hex("621b 80020004 820101 8302c001 8800 a1098c077b17ff17171717 8a0105");
    Expect("00e00000", privateFile);
    // After this command the PIN verified earlier no longer counts, so the read that follows is
    // refused.
    Expect("80a3000000");
    Expect("00b0000000", {}, "6982");
    Expect("00200001", Ascii("1111"));
    // With the file deleted, the refusal below cannot come from a file that already exists.
    Expect("00e40000");

    // From here on the card takes other access rules: the file accepted above now gives 6a80. The
    // last object passes with a rule list under 9c beside the one under 8c, and brings its key in
    // the same command.
    applet.BecomeOtherMakersCard();
    Expect("00e00000", privateFile, "6a80");
    Expect("00db3fff", Hex("7014bfa00210a00e80020100a1088c06eb1313131300"), "6a80");
    const Bytes fullHeader = Hex("a018a112 8c07fb131313131300 9c07fb131313131300 80020100");
    Expect("00db3fff",
           Tlv(0x70, Tlv(0xBFA002, {fullHeader, RsaKey{Bytes(256, 0xFF), Hex("010001")}.PublicKeyObject()})));
}

TEST_F(SimulatedApplet, PivChangesOnlyForTheAdministrator) {
    Install(PivApplet::kAid);
    const Bytes pin = Hex("31313131ffffffff"), puk = Hex("323232323232ffff"), administrationKey = RandomBytes(16);
    Expect("80a80500", Join({Hex("6ea8 0408030008"), pin, Hex("06080a0006"), puk, Hex(kCardPinBlock)}));
    Expect("00200081", puk);
    Expect("80b2019b", Join({Hex("0010"), administrationKey}));

    const auto authenticate = [&](const Bytes& key, std::string_view status) {
        // The card gives a challenge under 81, and the caller returns it enciphered under 82. Each
        // attempt fetches its own challenge.
        const Bytes challenge = TlvList(Expect("00870000", Hex("7c028100"))).Inside(0x7C).Get(0x81);
        Expect("0087019b", Tlv(0x7C, Tlv(0x82, Ecb(Cipher::Des, Direction::Encrypt, key, challenge))), status);
    };
    authenticate(RandomBytes(16), "6982");
    // The failed attempt leaves no rights behind, so generating a key is still refused.
    Expect("0047009c", Hex("ac03800107"), "6982");
    authenticate(administrationKey, "9000");
    const auto key = PublicKey(TlvList(Expect("0047009c", Hex("ac03800107"))));
    const Bytes image = Tlv(0x53, RandomBytes(600));
    // This is 609 bytes with the tag list and the header of the object, so Expect sends it as 255,
    // 255 and 99.
    Expect("00db3fff", Join({Hex("5c035fc108"), image}));
    // The administrator may write this object but not read it; reading takes the PIN.
    Expect("00cb3fff", Hex("5c035fc108"), "6982");

    Expect("00200080", pin);
    EXPECT_TRUE(PivSigns("0087079c", key));
    // Key 9c wants the PIN anew for each signature, while the read below still works with the
    // earlier one.
    Expect("0087079c", Tlv(0x7C, {Tlv(0x81, Bytes(256)), Hex("8200")}), "6982");
    EXPECT_EQ(Expect("00cb3fff", Hex("5c035fc108")), image);

    Expect("80a60003", Join({Hex("0110"), RandomBytes(16)}));
    Expect("002241b8", Hex("830100"));
    // The inner call enciphers one DES block and the outer one deciphers it, so the round trip
    // shows that both use the chosen key.
    EXPECT_EQ(Expect("002a8086", Expect("002a8680", Ascii("12345678"))), Ascii("12345678"));
    Expect("00a40400", Hex(PivApplet::kAid));
    // Selecting the applet again has ended the PIN's validity.
    Expect("00cb3fff", Hex("5c035fc108"), "6982");
}

TEST_F(SimulatedApplet, StandardPivCardKnowsOnlyTheStandard) {
    card_ = piv::MakeUnissuedCard();
    // The issued state is loaded into an unissued card, so the snapshot has to carry the whole
    // application.
    card_->Restore(piv::MakeStandardCard(Protocol::T0)->Snapshot());
    Expect("00a40400", Hex("a00000030800001000"));
    // The refusals differ by what is unknown: 6e00 for the class, 6d00 for the instruction and
    // 6a86 for the parameters. The last command is accepted by the applet in the test above.
    Expect("80a7000000", {}, "6e00");
    Expect("002241b8", Hex("83019d"), "6d00");
    Expect("00870000", Hex("7c028100"), "6a86");
    Expect("00200081", Ascii(piv::kStandardPuk), "6a88");

    const auto container = [&](const char* tagList) { return TlvList(Expect("00cb3fff", Hex(tagList))).Inside(0x53); };
    // 1f8b08 is the start of a gzip stream, so this certificate is stored compressed.
    EXPECT_TRUE(ToHex(container("5c035fc105").Get(0x70)).starts_with("1f8b08"));
    for (const char* tagList : {"5c035fc102", "5c035fc106", "5c035fc107", "5c035fc10c"})
        EXPECT_TRUE(container(tagList).Has(0xFE));

    // The PUK and the new PIN are sent together, eight bytes each, and the new PIN is verified
    // next.
    Expect("002c0080", Ascii("1234567887654321"));
    Expect("00200080", Ascii("87654321"));
    EXPECT_TRUE(container("5c035fc109").Has(0xFE));
    EXPECT_TRUE(PivSigns("00870682", test::OpenSslKey::FromCertificate(container("5c035fc10d").Get(0x70))));
}

TEST_F(SimulatedApplet, StandardPivCardTakesItsTruncatedAidAndMutualAuthentication) {
    auto card = piv::MakeStandardCard();
    // The reference is taken before the pointer moves into the base class member, where the keys
    // could not be reached.
    NativeCard& piv = *card;
    card_ = std::move(card);
    // The first five bytes of the AID are enough, while four bytes or a form of twelve find
    // nothing.
    EXPECT_EQ(Expect("00a40400", Hex("a000000308")).front(), 0x61);
    Expect("00a40400", Hex("a0000003"), "6a82");
    Expect("00a40400", Hex("a00000030800001000010000"), "6a82");

    const Bytes printed = Tlv(0x53, Hex("010c416c6578204578616d706c65fe00"));
    const struct {
        const EVP_CIPHER* cipher;
        std::string algorithm;
        Bytes key;
    } kKeys[] = {
        {EVP_des_ede3_ecb(), "03", Hex(piv::kStandardAdministrationKey)},
        {EVP_aes_128_ecb(), "08", RandomBytes(16)},
        {EVP_aes_256_ecb(), "0c", RandomBytes(32)},
    };
    for (const auto& [cipher, algorithm, key] : kKeys) {
        SCOPED_TRACE(algorithm);
        // Each round puts another key in the same slot, so the card must go by the key's own
        // cipher.
        piv.App().Keys()[piv::kAdministrationKey] = {.secret =
                                                         SecretKey{algorithm == "03" ? Cipher::Des : Cipher::Aes, key}};
        const std::string header = "0087" + algorithm + "9b";
        // Structured bindings are captured by new names here, since lambdas before C++20 cannot
        // capture them directly.
        const auto witness = [&, cipher = cipher, &key = key] {
            const Bytes enciphered = TlvList(Expect(header, Hex("7c028000"))).Inside(0x7C).Get(0x80);
            // The witness is one block long: 8 bytes for DES and 16 for both AES keys.
            EXPECT_EQ(enciphered.size(), static_cast<size_t>(EVP_CIPHER_get_block_size(cipher)));
            return OpenSslEcb(cipher, Direction::Decrypt, key, enciphered);
        };
        const Bytes challenge = RandomBytes(EVP_CIPHER_get_block_size(cipher));
        const Bytes first = witness();
        // Returning the deciphered witness proves that the host has the key, and the card proves
        // the same by enciphering the challenge.
        const Bytes answer = Expect(header, Tlv(0x7C, {Tlv(0x80, first), Tlv(0x81, challenge)}));
        EXPECT_EQ(TlvList(answer).Inside(0x7C).Get(0x82), OpenSslEcb(cipher, Direction::Encrypt, key, challenge));
        Expect("00db3fff", Join({Hex("5c035fc109"), printed}));

        witness();
        // The new witness has replaced the first one, so the old value fails. The failure also
        // ends the earlier authentication, as the refused write shows.
        Expect(header, Tlv(0x7C, {Tlv(0x80, first), Tlv(0x81, challenge)}), "6982");
        Expect("00db3fff", Join({Hex("5c035fc109"), printed}), "6982");
        // The algorithm has to match the key in the slot, so DES is asked for 08 and AES for 03.
        Expect(algorithm == "03" ? "0087089b" : "0087039b", Hex("7c028000"), "6a86");
    }
}

}  // namespace
}  // namespace sim::java
