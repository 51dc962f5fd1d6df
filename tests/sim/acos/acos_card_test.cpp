/*
 * Sends commands to the simulated card and checks PIN state, file access, and signing and
 * deciphering with RSA and EC keys. Personalise lays out the applications, and its flag chooses
 * the plain or the extended form, on which the accepted key kinds depend. A test then selects an
 * application, logs in, makes a file and a key header, fills or generates the key, names it in a
 * security environment and uses it. OpenSSL verifies the signatures, so the card's arithmetic is
 * not checked against itself.
 */
#include "tests/sim/acos/acos_session.h"

#include <openssl/sha.h>

namespace sim::acos {
namespace {

using test::Exchange;
using test::Personalise;
using test::With;

constexpr std::string_view kSha256Prefix = "3031300d060960864801650304020105000420";

// Gives 19 bytes of prefix and 32 of digest; the prefix ends in 20, the digest's length in
// hexadecimal.
Bytes DigestInfo(std::string_view message) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const uint8_t*>(message.data()), message.size(), digest.data());
    return Join({Hex(kSha256Prefix), digest});
}

/// Makes EF `file` of `size` bytes, a key header of `kind` and `algorithm`, links the two and generates the key.
void GenerateKey(Card& card, uint8_t number, size_t size, std::string_view kindAndAlgorithm, size_t length) {
    const Bytes id{0x00, number};
    // The file takes the key's number as its identifier: key 83 has its public part in EF 0083.
    Exchange(card, "80e0030011" + ToHex(id) + "0001" + ToHex(BigEndian16(size)) + "0000 60 81818181818181 5a");
    // The length is in bytes with the top bit set: 256 gives 8100 and 32 gives 8020.
    const Bytes length16 = BigEndian16(0x8000 + length);
    // The 15 behind c3 counts 21 bytes: 1 for the number, 2 + 3 for each of the two lengths, 5 for
    // kind and algorithm and 5 for the tail. Another kindAndAlgorithm must therefore be five bytes
    // too.
    Exchange(card, With("80f40000", Join({Hex("c315"), Bytes{number}, length16, Hex("810000"), length16, Hex("810000"),
                                          Hex(kindAndAlgorithm), Hex("0f5a0f0000")})));
    // Comes before the generation, so that the card knows in which EF to leave the public key; the
    // tests read it from there.
    Exchange(card, With("80f40100", Join({Hex("c505"), Bytes{number}, id, Hex("0000")})));
    Exchange(card, "004600" + ToHex(Bytes{number}) + "00");
}

TEST(AcosCard, TakesAProfileOnlyAfterItsTransportPin) {
    const auto card = MakeBlankCard();
    // A wrong transport PIN leaves seven tries, the profile command is refused without the right
    // one, and the application cannot be found yet.
    Exchange(*card, "0020000104 00000000", "63c7");
    Exchange(*card, With("8052ffff", Join({Hex("200008"), Hex(test::kMainAid)})), "6982");
    Exchange(*card, "00a4040c08" + std::string(test::kMainAid), "6a82");
    Personalise(*card, false);

    const Bytes application = Exchange(*card, "00a4040008" + std::string(test::kMainAid) + "00");
    EXPECT_EQ(TlvList(application).Inside(0x6F).Get(0x84), Hex(test::kMainAid));
    EXPECT_EQ(TlvList(Exchange(*card, "00a4000002000100")).Inside(0x6F).Get(0x80), Hex("01e0"));
    EXPECT_EQ(Exchange(*card, "00b0000004"), Hex("06000002"));
    // Once the application is finished, making files and PINs in it needs the user PIN.
    Exchange(*card, "80e0030011 0003 0001 0200 0000 81 81818181818181 5a", "6982");
    // The same command gives 6982 before the login and 6985 after it, so the access rule is
    // checked ahead of the other condition.
    Exchange(*card, With("80f40000", Hex("c10d83000860810080168300035ac3")), "6982");
    Exchange(*card, With("00200081", test::kUserField));
    Exchange(*card, "80e0030011 0003 0001 0200 0000 81 81818181818181 5a");
    Exchange(*card, With("80f40000", Hex("c10d83000860810080168300035ac3")), "6985");
    // The card has no such instruction, and the selection that follows shows that the file is
    // still there.
    Exchange(*card, "00e4000002 0003", "6d00");
    Exchange(*card, "00a4000002 0003 00");
    // Ends the login but keeps the file: selecting it still works, reading it does not.
    card->Reset();
    Exchange(*card, "00a4040c08" + std::string(test::kMainAid));
    Exchange(*card, "00a4000c02 0003");
    Exchange(*card, "00b0000010", "6982");
}

TEST(AcosCard, KeepsThePinStateOfEachApplication) {
    const auto card = MakeBlankCard();
    Personalise(*card, true);
    const std::string main = "00a4040c08" + std::string(test::kMainAid);
    const std::string ec = "00a4040c08" + std::string(test::kEcAid);
    const Bytes wrongField = Hex("393939393939ffff");

    Exchange(*card, main);
    // Costs a try in the main application alone: the EC application still reports three. Its login
    // in turn does not count in the main one, which stays at 63c2, but it survives the change of
    // application and back.
    Exchange(*card, With("00200081", wrongField), "63c2");
    Exchange(*card, ec);
    Exchange(*card, "0020008100", "63c3");
    Exchange(*card, With("00200081", test::kUserField));
    Exchange(*card, main);
    Exchange(*card, "0020008100", "63c2");
    Exchange(*card, ec);
    Exchange(*card, "0020008100");
    card->Reset();
    Exchange(*card, ec);
    Exchange(*card, "0020008100", "63c3");

    // The PUK of the main application sets its user PIN; a wrong one costs a try of the PUK and changes nothing.
    Exchange(*card, main);
    // The data are the PUK and the new PIN, eight bytes each. The old PIN still works after the
    // failed attempt.
    Exchange(*card, With("80243082", Join({wrongField, Hex("3131313131ffffff")})), "63c2");
    Exchange(*card, With("00200081", test::kUserField));
    Exchange(*card, With("80243082", Join({test::kSoField, Hex("3131313131ffffff")})));
    // The old PIN is now a wrong one; the next line logs in with the new PIN and so refills the
    // counter.
    Exchange(*card, With("00200081", test::kUserField), "63c2");
    Exchange(*card, "00200081 08 3131313131ffffff");
    Exchange(*card, ec);
    Exchange(*card, With("00200081", test::kUserField));
    // Changes the PIN of the EC application with its old value. The main application must keep its
    // own, as the login after the next selection shows.
    Exchange(*card, With("00240081", Join({test::kUserField, Hex("3232323232ffffff")})));
    Exchange(*card, main);
    Exchange(*card, "00200081 08 3131313131ffffff");

    // Counters outlast the power, logins do not.
    Exchange(*card, With("00200081", wrongField), "63c2");
    const auto later = MakeBlankCard();
    later->Restore(card->Snapshot());
    Exchange(*later, main);
    Exchange(*later, "0020008100", "63c2");
    Exchange(*later, ec);
    Exchange(*later, "0020008100", "63c3");
}

TEST(AcosCard, SignsWithKeysThatItGenerates) {
    const auto card = MakeBlankCard();
    Personalise(*card, true);
    const Bytes message = DigestInfo("signed on the card");

    Exchange(*card, "00a4040c08" + std::string(test::kMainAid));
    Exchange(*card, With("00200081", test::kUserField));
    // The EF has room for the 256 bytes of the modulus and nothing else, so the exponent 010001 is
    // supplied by the test when the key is built.
    GenerateKey(*card, 0x83, 256, "fe06 8100 02", 256);
    Exchange(*card, "00a4000c02 0083");
    const Bytes modulus = Exchange(*card, "00b0000000");
    Exchange(*card, "0022 41a4 06 840183 800101");
    const Bytes signature = Exchange(*card, With("00881000", message) + "00");
    const auto rsa = ::test::OpenSslKey::FromRsaPublicKey(modulus, Hex("010001"));
    EXPECT_TRUE(rsa.Verifies(nullptr, message, signature));
    // In an application of the extended form, deciphering leaves the padding to the host.
    const tul::Blob cryptogram = rsa.Encrypt(Ascii("secret"));
    Exchange(*card, "0022 81b8 03 840183");
    // A byte 00 goes before the cryptogram, which makes 257 bytes, too many for one short command.
    // The first 128 are sent with class 10, which announces more, and the other 129 with class 00.
    const Bytes indicated = Join({Hex("00"), Bytes(cryptogram.begin(), cryptogram.end())});
    Exchange(*card, With("102a8086", Bytes(indicated.begin(), indicated.begin() + 128)));
    const Bytes block = Exchange(*card, With("002a8086", Bytes(indicated.begin() + 128, indicated.end())) + "00");
    EXPECT_EQ(block.size(), 256U);
    // The last seven bytes are the 00 that ends the padding and the six of the message.
    EXPECT_EQ(ToHex(ByteView(block).last(7)), "00" + ToHex(Ascii("secret")));

    // The key number of the main application is free in the EC application, whose own login it needs.
    Exchange(*card, "00a4040c08" + std::string(test::kEcAid));
    // The user is logged in to the main application at this point, which does not count here.
    Exchange(*card, "80e0030011 0083 0001 0040 0000 60 81818181818181 5a", "6982");
    Exchange(*card, With("00200081", test::kUserField));
    // An EF of 64 bytes takes the two coordinates of the point, 32 bytes each.
    GenerateKey(*card, 0x83, 64, "2e07 8100 42", 32);
    Exchange(*card, "00a4000c02 0083");
    const Bytes point = Exchange(*card, "00b0000040");
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), digest.data());
    Exchange(*card, "0022 41b6 06 840183 800114");
    // Hands over the hash; the next command signs it and takes no data of its own. A signature
    // uses the hash up, so the repetition at the end gives 6985.
    Exchange(*card, With("002a9081", digest));
    const Bytes plain = Exchange(*card, "002a9e9a00");
    ASSERT_EQ(plain.size(), 64U);
    // The card returns the two halves of the signature side by side, while OpenSSL expects them as
    // a DER structure.
    EXPECT_TRUE(test::EcPublicKey(test::kPrime256v1, point).Verifies(nullptr, digest, test::DerSignature(plain)));
    Exchange(*card, "002a9e9a00", "6985");
}

TEST(AcosCard, MakesOnlyTheKeysOfItsGeneration) {
    struct Case {
        bool ecChip;
        bool extended;
        std::string_view kindAndAlgorithm;
        size_t length;
        std::string_view status;
    };
    // Neighbouring rows show what decides: RSA takes 128 bytes but not 40, the extended form takes
    // 28 bytes with 41 but not 32, and the EC chip knows 41 but not 43.
    constexpr Case kCases[] = {
        {false, false, "fe06 8100 02", 128, "9000"}, {false, false, "fe06 8100 02", 40, "6a80"},
        {false, false, "0806 8100 42", 32, "6a80"},  {false, false, "2e07 8100 42", 32, "6a80"},
        {false, true, "2e07 8100 41", 28, "9000"},   {false, true, "2e07 8100 41", 32, "6a80"},
        {true, false, "0806 8100 41", 20, "9000"},   {true, false, "0806 8100 43", 20, "6a80"},
    };
    for (const Case& row : kCases) {
        const auto card = MakeBlankCard({.ecKeys = row.ecChip});
        Personalise(*card, row.extended);
        Exchange(*card, "00a4040c08" + std::string(test::kMainAid));
        Exchange(*card, With("00200081", test::kUserField));
        const Bytes length16 = BigEndian16(0x8000 + row.length);
        // Sends the header alone, without a file or a generation: a kind or length that does not
        // fit must be refused at this step already.
        Exchange(*card,
                 With("80f40000", Join({Hex("c31590"), length16, Hex("810000"), length16, Hex("810000"),
                                        Hex(row.kindAndAlgorithm), Hex("0f5a0f0000")})),
                 row.status);
    }
}

TEST(AcosCard, SignsOnTheCurveThatTheHeaderNames) {
    struct Case {
        bool extended;
        std::string_view kindAndAlgorithm;
        size_t field;
        std::string_view curveOid;
        size_t signatureSize;
    };
    // The last byte means something only together with the kind: 41 is a curve of 20 bytes after
    // 0806 and one of 28 after 2e07. A signature is twice the field size except in the first row,
    // where the order of the curve is longer than 160 bits, so each half takes 21 bytes and the
    // whole 42.
    constexpr Case kCases[] = {
        {false, "0806 8100 41", 20, "2b81040008", 42}, {false, "0806 8100 40", 24, "2a8648ce3d030101", 48},
        {false, "0806 8100 42", 32, "2b8104000a", 64}, {true, "2e07 8100 40", 24, "2a8648ce3d030101", 48},
        {true, "2e07 8100 41", 28, "2b81040021", 56},  {true, "2e07 8100 42", 32, test::kPrime256v1, 64},
    };
    const Bytes digest = Hex("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");
    for (const Case& row : kCases) {
        const auto card = MakeBlankCard({.ecKeys = true});
        Personalise(*card, row.extended);
        Exchange(*card, "00a4040c08" + std::string(test::kMainAid));
        Exchange(*card, With("00200081", test::kUserField));
        GenerateKey(*card, 0x85, 2 * row.field, row.kindAndAlgorithm, row.field);
        Exchange(*card, "00a4000c02 0085");
        const Bytes point = Exchange(*card, "00b00000" + ToHex(Bytes{uint8_t(2 * row.field)}));
        Exchange(*card, "0022 81b6 03 840185");
        // The digest has 32 bytes even for the shorter curves. ECDSA uses its leftmost bits, and
        // the card must cut it just as OpenSSL does or the signature will not verify.
        Exchange(*card, With("002a9081", digest));
        const Bytes plain = Exchange(*card, "002a9e9a00");
        EXPECT_EQ(plain.size(), row.signatureSize) << row.kindAndAlgorithm;
        EXPECT_TRUE(test::EcPublicKey(row.curveOid, point).Verifies(nullptr, digest, test::DerSignature(plain)))
            << row.kindAndAlgorithm;
    }
}

TEST(AcosCard, SignsWithAnImportedKey) {
    const auto card = MakeBlankCard();
    Personalise(*card, false);
    const auto key = ::test::OpenSslKey::Rsa(1024);
    const tul::Blob n = key.Number("n"), d = key.Number("d");
    Exchange(*card, "00a4040c08" + std::string(test::kMainAid));
    Exchange(*card, With("00200081", test::kUserField));
    Exchange(*card, "80e0030011 0084 0001 0080 0000 60 81818181818181 5a");
    // Nothing is generated here, so the test itself writes the modulus into the key's EF.
    Exchange(*card, With("00d60000", Bytes(n.begin(), n.end())));
    Exchange(*card, With("80f40000", Hex("c315 84 8080 810000 8080 810000 fe06 8100 02 0f5a0f0000")));
    // The length covers five fixed bytes, two for the size of the exponent and the exponent: 128 +
    // 7 = 135. It is a single byte, even above 7f.
    Exchange(*card, With("80f40100", Join({Hex("c4"), Bytes{uint8_t(d.size() + 7)}, Hex("84 0000 0393"),
                                           BigEndian16(d.size()), Bytes(d.begin(), d.end())})));
    Exchange(*card, With("80f40100", Hex("c505 84 0084 0000")));
    Exchange(*card, "00881000 04 01020304 00", "6985");
    // The 83 counts 131 bytes: three fixed ones and the modulus of 128.
    Exchange(*card, With("80f40100", Join({Hex("c683 84 0000"), Bytes(n.begin(), n.end())})));
    const Bytes message = DigestInfo("imported");
    Exchange(*card, "0022 41a4 06 840184 800101");
    EXPECT_TRUE(key.Verifies(nullptr, message, Exchange(*card, With("00881000", message) + "00")));

    // Numbers that are no key are refused.
    const tul::Blob other = ::test::OpenSslKey::Rsa(1024).Number("d");
    // The header and the foreign exponent are accepted by themselves. The mismatch can show only
    // when the modulus arrives, so the last of the three commands is the one refused.
    Exchange(*card, With("80f40000", Hex("c315 85 8080 810000 8080 810000 fe06 8100 02 0f5a0f0000")));
    Exchange(*card, With("80f40100", Join({Hex("c4"), Bytes{uint8_t(other.size() + 7)}, Hex("85 0000 0393"),
                                           BigEndian16(other.size()), Bytes(other.begin(), other.end())})));
    Exchange(*card, With("80f40100", Join({Hex("c683 85 0000"), Bytes(n.begin(), n.end())})), "6a80");

    card->Reset();
    Exchange(*card, "00a4040c08" + std::string(test::kMainAid));
    // Naming the key works without a login; the signature itself needs the user PIN again after
    // the reset.
    Exchange(*card, "0022 41a4 06 840184 800101");
    Exchange(*card, With("00881000", message) + "00", "6982");
}

}  // namespace
}  // namespace sim::acos
