/*
 * Reads PKCS#12 files made by the openssl tool and checks the keys, the certificates and the pairs
 * of both that Pfx finds in them. The fixture makes one key and certificate for the user, Bundle
 * packs them with varying options, and ExpectThePair compares the result with the originals. Other
 * tests decode a bundle, change single elements and encode it again. Since the inner layers are
 * encoded bytes within OCTET STRINGs, such changes must be written back from the inside out.
 */
#include "lib/x509/pfx.h"

#include <gmock/gmock.h>

#include <functional>

#include "tests/lib/x509/openssl_fixture.h"

namespace tul {
namespace {

using test::ErrorOf;
using testing::ElementsAre;

/// Turns a primitive element into two segments.
void Split(BERCoder& element) {
    // The value is copied first because the next statement replaces the element it comes from. The
    // new tag keeps class and number and gains the constructed bit, so 04 becomes 24 and 80
    // becomes a0. The value should be longer than nine bytes, or the second segment has nothing to
    // hold.
    const Blob value = element.getValue();
    element = ber::Constructed(element.getTag().FirstOctet() | tag::ConstructedBit, ber::OctetString(value.slice(0, 9)),
                               ber::OctetString(value.slice(9)));
}

class PfxTest : public WithOpenSsl {
protected:
    // The password stands in single quotes for the shell, so it must not contain one itself. Each
    // call overwrites file.p12.
    Blob Bundle(const std::string& password, const std::string& options) const {
        OpenSsl("pkcs12 -export -inkey user.key -in user.crt -out file.p12 -passout 'pass:" + password + "' " +
                options);
        return Read("file.p12");
    }

    // The ASSERT leaves this helper only; the calling test goes on. The plain list of certificates
    // is not looked at, so files with a chain can use it too.
    void ExpectThePair(const Pfx& pfx) const {
        EXPECT_THAT(pfx.privateKeys, ElementsAre(key_));
        ASSERT_EQ(pfx.safeBags.size(), 1u);
        EXPECT_EQ(pfx.safeBags[0].privateKey, key_);
        EXPECT_EQ(pfx.safeBags[0].certificate, certificate_);
    }

    // Must be declared before certificate_: members are initialized in this order, and
    // NewCertificate signs with the user.key made here.
    const Blob key_ = NewKeyFile("user");
    const Blob certificate_ = NewCertificate("user");
};

TEST_F(PfxTest, ReadsWhatOpenSslWrites) {
    // The passwords cover the empty one, one with a character beyond 16 bits, which takes a
    // surrogate pair in UTF-16, and one of 70 characters, which makes 142 bytes with its
    // terminator and so spans several 64-byte hash blocks. The last row encrypts nothing but still
    // has a MAC.
    const std::pair<std::string, std::string> cases[] = {
        {"secret", "-legacy"},
        {"", "-legacy"},
        {"Grüße € 𝄞", "-legacy -descert -name friendly"},
        {std::string(70, 'p'), "-legacy -nomaciter"},
        {"secret", "-legacy -nomac"},
        {"secret", "-keypbe NONE -certpbe NONE"},
    };
    for (const auto& [password, options] : cases) {
        SCOPED_TRACE(testing::Message() << password << " " << options);
        ExpectThePair(Pfx(Bundle(password, options), password));
    }
}

TEST_F(PfxTest, ListsTheChainWithoutPairingIt) {
    NewKeyFile("ca");
    const Blob authority = NewCertificate("ca");
    const Pfx pfx(Bundle("secret", "-legacy -certfile ca.crt"), "secret");
    ExpectThePair(pfx);
    EXPECT_THAT(pfx.certificates, ElementsAre(certificate_, authority));
}

TEST_F(PfxTest, PairsAKeyWithTheFirstCertificateOfItsIdOnly) {
    NewKeyFile("ca");
    const Blob authority = NewCertificate("ca");
    // Without encryption and MAC the bags can be edited in place, and no checksum gives the change
    // away.
    const BERCoder file = BERCoder::Decode(Bundle("", "-nomac -keypbe NONE -certpbe NONE -certfile ca.crt"));
    // The file's contents: the certificate bags, user and then authority, and the key bag.
    const auto withContents = [&](const std::function<void(BERCoder & certificates, BERCoder & keys)>& change) {
        // Each change starts from a fresh copy, so the cases do not add up.
        BERCoder changed = file;
        BERCoder& authSafe = changed[1][1][0];
        BERCoder contents = BERCoder::Decode(authSafe.getValue());
        BERCoder certificates = BERCoder::Decode(contents[0][1][0].getValue());
        BERCoder keys = BERCoder::Decode(contents[1][1][0].getValue());
        change(certificates, keys);
        contents[0][1][0].setValue(certificates.Export());
        contents[1][1][0].setValue(keys.Export());
        authSafe.setValue(contents.Export());
        return Pfx(changed.Export(), "");
    };

    // Both certificates now carry the key's id and the authority comes first. It wins the pair
    // although the key is not its own, since the id and the order decide.
    const Pfx earlier = withContents([](BERCoder& certificates, BERCoder&) {
        BERCoder user = certificates[0];
        certificates[1].append(user[2]);  // the authority's bag takes the user's localKeyID
        certificates[0] = certificates[1];
        certificates[1] = user;
    });
    EXPECT_THAT(earlier.certificates, ElementsAre(authority, certificate_));
    ASSERT_EQ(earlier.safeBags.size(), 1u);
    EXPECT_EQ(earlier.safeBags[0].certificate, authority);

    const Pfx anonymous = withContents([](BERCoder&, BERCoder& keys) { keys[0].eraseComponent(2); });
    EXPECT_THAT(anonymous.privateKeys, ElementsAre(key_));
    EXPECT_TRUE(anonymous.safeBags.empty()) << "a key without localKeyID matches no certificate, not even one without";

    const Pfx notOctets = withContents([](BERCoder&, BERCoder& keys) {
        BERCoder& id = keys[0][2][0][1][0];  // the key's one attribute is its localKeyID
        // Same octets under another tag, so the type alone makes the id unusable.
        id = BERCoder(tag::Integer, id.getValue());
    });
    EXPECT_THAT(notOctets.privateKeys, ElementsAre(key_));
    EXPECT_TRUE(notOctets.safeBags.empty()) << "a localKeyID that is no OCTET STRING";

    const Pfx fourParts = withContents([](BERCoder&, BERCoder& keys) { keys[0].append(ber::Null()); });
    EXPECT_THAT(fourParts.privateKeys, ElementsAre(key_));
    EXPECT_TRUE(fourParts.safeBags.empty()) << "attributes are read only from a bag of three parts";

    const Pfx unlisted = withContents([](BERCoder&, BERCoder& keys) { keys[0][2] = ber::Sequence(); });
    EXPECT_TRUE(unlisted.privateKeys.empty()) << "attributes that are not a SET";

    BERCoder tooLong = BERCoder::Decode(Bundle("secret", "-legacy"));
    // A fourth component in the MAC data, which has three.
    tooLong[2].append(ber::Integer(1));
    EXPECT_THAT([&] { Pfx(tooLong.Export(), "secret"); }, testing::Throws<ASN1Exception>());

    BERCoder newer = BERCoder::Decode(Bundle("secret", "-legacy -nomac -certpbe PBE-SHA1-RC2-40"));
    BERCoder& authSafe = newer[1][1][0];
    BERCoder contents = BERCoder::Decode(authSafe.getValue());
    // An unknown version drops the encrypted certificates without an error, and the keys that
    // follow are still read.
    contents[0][1][0][0] = ber::Integer(1);  // the version of the encrypted certificates
    authSafe.setValue(contents.Export());
    const Pfx skipped(newer.Export(), "secret");
    EXPECT_TRUE(skipped.certificates.empty());
    EXPECT_THAT(skipped.privateKeys, ElementsAre(key_));
}

TEST_F(PfxTest, JoinsSegmentedContents) {
    // Both ciphers work on blocks of 8 bytes, so the cut after 9 falls inside a block: the
    // segments have to be joined before decryption.
    for (const std::string cipher : {"PBE-SHA1-RC2-40", "PBE-SHA1-3DES"}) {
        BERCoder file = BERCoder::Decode(Bundle("secret", "-legacy -nomac -certpbe " + cipher));
        BERCoder& authSafe = file[1][1][0];
        BERCoder contents = BERCoder::Decode(authSafe.getValue());
        Split(contents[0][1][0][1][2]);  // The encrypted certificates.
        Split(contents[1][1][0]);        // The key bags.
        authSafe.setValue(contents.Export());
        // Split last, because setValue above needs the element still whole.
        Split(authSafe);
        ExpectThePair(Pfx(file.Export(), "secret"));
    }
}

TEST_F(PfxTest, AWrongPasswordNeverGivesAKey) {
    EXPECT_EQ(ErrorOf<PasswordException>([&] { Pfx(Bundle("secret", "-legacy"), ""); }), "wrong password");

    // Without a MAC, some of these pass the padding check.
    const Blob file = Bundle("secret", "-legacy -nomac -noiter -certpbe NONE");
    // A wrong key gives a random last byte, and one in 256 is 01, a valid padding. Of 1500 guesses
    // about six get that far and must be refused by a later check. A single iteration keeps the
    // many guesses quick.
    for (int guess = 0; guess < 1500; ++guess) {
        ASSERT_EQ(ErrorOf<PasswordException>([&] { Pfx(file, std::to_string(guess)); }), "wrong password");
    }
}

TEST_F(PfxTest, SaysWhenTheCipherIsUnknown) {
    EXPECT_EQ(ErrorOf([&] { Pfx(Bundle("secret", "-keypbe AES-256-CBC"), "secret"); }), "unsupported encryption");
}

TEST_F(PfxTest, RefusesAnIterationCountThatWouldNeverEnd) {
    BERCoder file = BERCoder::Decode(Bundle("secret", "-legacy"));
    // The third component of the MAC data is its iteration count. It has to be refused before the
    // key derivation starts, or the test would sit through 2147483647 rounds.
    file[2][2] = ber::Integer(INT32_MAX);
    EXPECT_EQ(ErrorOf([&] { Pfx(file.Export(), "secret"); }), "bad iteration count");
}

TEST_F(PfxTest, NoDamagedCopyCrashesOrGivesAnotherKey) {
    ForEachDamagedCopy(Bundle("secret", "-legacy -noiter -nomaciter"), [&](const Blob& damaged) {
        const Pfx pfx(damaged, "secret");
        // A damaged copy may still be read, for instance without its key, but a key that does come
        // out must be the right one in the right pair.
        if (!pfx.privateKeys.empty()) ExpectThePair(pfx);
    });
    // With neither MAC nor encryption a changed byte can go unnoticed, so here the result is not
    // compared; it is enough that nothing but the library's exceptions comes out.
    ForEachDamagedCopy(Bundle("secret", "-nomac -keypbe NONE -certpbe NONE"),
                       [](const Blob& damaged) { Pfx(damaged, "secret"); });
}

}  // namespace
}  // namespace tul
