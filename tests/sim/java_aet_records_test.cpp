#include <openssl/bn.h>

#include <gtest/gtest.h>

#include "sim/core/openssl.h"
#include "sim/java/aet_records_applet.h"
#include "sim/starcos/key_entries.h"
#include "tests/support/simulated_reader.h"

namespace sim::java {
namespace {

using test::Send;

TEST(KeyEntries, FindsAnEntryBehindEitherFormOfTheEntriesBeforeIt) {
    // A generated key's entry: the component block 06 with the sizes of key number, modulus and exponent, their
    // values, and the two closing bytes.
    const Bytes generated = Join({Hex("84 008c9f0f00094a808c 06010110801304 84"), Bytes(128 + 4), Hex("0300")});
    const struct {
        const char* name;
        Bytes first;
        size_t secondAt;
    } cases[] = {
        {"behind an imported key", starcos::IssuedKeyEntry(0x84, nullptr), 156},
        {"behind a generated key", generated, 153},
    };
    for (const auto& c : cases) {
        const Bytes file = Join({Bytes{0x02}, c.first, starcos::IssuedKeyEntry(0x85, nullptr)});
        ASSERT_EQ(file[c.secondAt], 0x85) << c.name;
        const starcos::KeyEntry found = starcos::FindKeyEntry(file, 0x85);
        EXPECT_EQ(found.head, Bytes(file.begin() + c.secondAt, file.begin() + c.secondAt + 20)) << c.name;
        EXPECT_EQ(found.ModulusSize(), 128U) << c.name;
    }
}

Bytes Number(const BIGNUM* number, size_t size) {
    Bytes bytes(size);
    BN_bn2binpad(number, bytes.data(), static_cast<int>(size));
    return bytes;
}

/// A key body whose dP is a byte shorter than dQ: the head's rounded fields are the same for 7 and 8 bytes, so only
/// the public exponent tells where dP ends.
TEST(JavaAetRecordsCard, TakesAKeyBodyWhoseExponentsSplitInMoreThanOneWay) {
    const Bytes p = Hex("800b60ca2507ef59");
    const Bytes q = Hex("b4785ef85a1c09cf");
    const Bytes dP = Hex("6c89388220e199");
    const Bytes dQ = Hex("5ffbc5470165f831");
    const Bytes qInverse = Hex("6f526bffcf3c2033");
    const Bytes exponent = Hex("010001");

    const Owned<BN_CTX, BN_CTX_free> scratch(BN_CTX_new());
    const Owned<BIGNUM, BN_free> n(BN_new());
    const Owned<BIGNUM, BN_free> first(BN_bin2bn(p.data(), static_cast<int>(p.size()), nullptr));
    const Owned<BIGNUM, BN_free> second(BN_bin2bn(q.data(), static_cast<int>(q.size()), nullptr));
    ASSERT_EQ(BN_mul(n.get(), first.get(), second.get(), scratch.get()), 1);
    const Bytes modulus = Number(n.get(), 16);

    const auto card = IssueJavaAetRecords();
    const auto expect = [&card](const std::string& command, const std::string& answer) {
        EXPECT_EQ(Send(*card, command), answer) << command;
    };
    expect("00a40400 0c" + std::string(AetRecordsApplet::kAid), "9000");
    expect("00200003 08 3132333435360000", "9000");
    // Key 85's entry, behind the 155 bytes of key 84's, with the public key.
    const Bytes entry = Join({Hex("85 001f9f0f00094a801f 080101101013040001 85"), starcos::Reversed(modulus),
                              starcos::LittleEndian(exponent, 4), Hex("000300")});
    ASSERT_TRUE(Send(*card, "00a40000 02 4601").ends_with("9000"));
    expect("00d6009c" + ToHex(Bytes{uint8_t(entry.size())}) + ToHex(entry), "9000");

    const Bytes body =
        Join({Hex("0c91 08 92 08 94 10 95 10 97 08 0001"), starcos::Reversed(p), starcos::Reversed(q), Bytes(16),
              starcos::Reversed(dP), Bytes(16), starcos::Reversed(dQ), starcos::Reversed(qInverse), Bytes{0x00}});
    const Bytes chunk = Join({Hex("c2"), Bytes{uint8_t(body.size() + 3)}, Hex("85 0000"), body});
    expect("80f40100" + ToHex(Bytes{uint8_t(chunk.size())}) + ToHex(chunk), "9000");

    // PKCS#1 v1.5 type 2 around "hello", enciphered with the public key.
    const Bytes message = Ascii("hello");
    const Bytes padded = Join({Hex("0002 0102030405060708 00"), message});
    const Owned<BIGNUM, BN_free> plain(BN_bin2bn(padded.data(), static_cast<int>(padded.size()), nullptr));
    const Owned<BIGNUM, BN_free> e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
    const Owned<BIGNUM, BN_free> cryptogram(BN_new());
    ASSERT_EQ(BN_mod_exp(cryptogram.get(), plain.get(), e.get(), n.get(), scratch.get()), 1);

    expect("002241b8 06 840185 800102", "9000");
    expect("002a8086 11 00" + ToHex(Number(cryptogram.get(), 16)) + "00", ToHex(message) + "9000");
}

}  // namespace
}  // namespace sim::java
