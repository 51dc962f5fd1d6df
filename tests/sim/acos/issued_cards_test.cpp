/*
 * Three issued ACOS card layouts are spoken to in plain APDUs, and what they hold and compute is
 * checked against OpenSSL. A test selects a directory, reads a file whole by the size its
 * selection reports and takes the public key from it; signatures and cryptograms then have to
 * agree with that key. The card carries the state from one command to the next: the current
 * directory and file, the PINs verified and the key chosen with 0022. So selection, PIN, choice of
 * key and operation have to follow in that order, and the refusals with 6982 mark where a PIN is
 * still missing.
 */
#include "sim/acos/issued_cards.h"

#include <openssl/sha.h>

#include "sim/core/zr_records.h"
#include "tests/sim/acos/acos_session.h"

namespace sim::acos {
namespace {

using test::Exchange;
using test::With;

// The fill differs between cards, so callers name it: "4711" with FF gives 34373131ffffffff. A
// text longer than eight characters would be cut, as resize works both ways.
Bytes Field(std::string_view text, uint8_t fill) {
    Bytes field = Ascii(text);
    field.resize(8, fill);
    return field;
}

Bytes Sha256(ByteView data) {
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(data.data(), data.size(), digest.data());
    return digest;
}

Bytes Blob(const tul::Blob& blob) {
    return {blob.begin(), blob.end()};
}

std::string Select(uint16_t id) {
    return "00a4000002" + ToHex(BigEndian16(id)) + "00";
}

// Selecting the file both makes it current and returns its size, tag 80 inside 6F. P1 and P2 carry
// the offset, which holds below 8000, since ISO 7816-4 reads the top bit of P1 as a short file
// identifier.
Bytes ReadWhole(Card& card, uint16_t id) {
    const size_t size = Cursor(TlvList(Exchange(card, Select(id))).Inside(0x6F).Get(0x80)).U16();
    Bytes content;
    while (content.size() < size) {
        // A file of 256 bytes is read as 112, 112 and 32 bytes, at the offsets 0000, 0070 and
        // 00e0.
        const size_t part = std::min<size_t>(size - content.size(), 0x70);
        Append(content, Exchange(card, "00b0" + ToHex(BigEndian16(content.size())) + ToHex(Bytes{uint8_t(part)})));
    }
    return content;
}

/// The DER certificate at the front of these bytes.
Bytes FirstElement(ByteView bytes) {
    Cursor in(bytes);
    in.U8();
    const uint8_t first = in.U8();
    // DER gives a length below 80 in the byte itself, after 81 in one more byte and after 82 in
    // two. For 30 82 03 10 the four header bytes are consumed and 784 follow, so 788 bytes are
    // kept and the filling behind them is dropped.
    const size_t length = first == 0x82 ? in.U16() : first == 0x81 ? in.U8() : first;
    return Join({bytes.first(bytes.size() - in.Left() + length)});
}

// Passing the card through a snapshot makes a test see what the saved state keeps, not what the
// issuing code left in memory.
std::unique_ptr<AcosCard> Reopened(AcosCard& card) {
    auto reopened = MakeBlankCard();
    reopened->Restore(card.Snapshot());
    return reopened;
}

TEST(AcosEduCard, KeepsItsCertificateStoreBehindTheAccessCode) {
    const auto issued = MakeBlankCard();
    IssueEdu(*issued);
    const auto card = Reopened(*issued);
    Exchange(*card, Select(edu::kDirectory));
    // The store is one run of bytes split over two files of equal size, so a certificate may cross
    // from the first into the second.
    const Bytes store = Join({ReadWhole(*card, edu::kStoreFront), ReadWhole(*card, edu::kStoreBack)});
    ASSERT_EQ(store.size(), 2 * edu::kStorePartSize);
    EXPECT_EQ(ToHex(ByteView(store).first(2)), "ed01");
    // The length has its low byte first: 2c 03 means 032c, 812 bytes. The certificate starts at
    // byte 8, after the marker, this length and four fixed bytes.
    const size_t length = store[2] | store[3] << 8;
    EXPECT_EQ(ToHex(ByteView(store).subspan(4, 4)), "00000800");
    EXPECT_EQ(ToHex(ByteView(store).last(8)), edu::kTrailer);
    const Bytes certificate(store.begin() + 8, store.begin() + 8 + static_cast<ptrdiff_t>(length));
    const auto key = ::test::OpenSslKey::FromCertificate(certificate);
    EXPECT_EQ(Blob(key.Number("n")), ReadWhole(*card, edu::kFirstModulus));

    const std::string update = "00d60000 04 00000000";
    Exchange(*card, Select(edu::kStoreFront));
    Exchange(*card, update, "6982");
    Exchange(*card, Select(edu::kZmr));
    Exchange(*card, "00b0000008", "6982");
    // The same code is refused for its P1 of 00, before it is accepted with 20.
    Exchange(*card, With("00200087", Hex(edu::kAccessCode)), "6a86");
    Exchange(*card, With("00202087", Hex(edu::kAccessCode)));
    EXPECT_EQ(Exchange(*card, "00b0000008"), Ascii("ZMR 4711"));
    Exchange(*card, Select(edu::kStoreFront));
    Exchange(*card, update);
    // This file asks for PIN 84; the access code verified above does not open it.
    Exchange(*card, Select(edu::kUser));
    Exchange(*card, "00d6000002 abcd", "6982");
    Exchange(*card, With("00202084", Field(kUserPin, 0xFF)));
    Exchange(*card, "00d6000002 abcd");
}

TEST(AcosEduCard, SignsAndDeciphersWithEachKeyAfterItsOwnPin) {
    const auto card = MakeBlankCard();
    IssueEdu(*card);
    Exchange(*card, Select(edu::kDirectory));
    // The file holds the bare modulus, so the exponent 65537 has to be supplied here.
    const auto first = ::test::OpenSslKey::FromRsaPublicKey(ReadWhole(*card, edu::kFirstModulus), Hex("010001"));
    const Bytes message = Ascii("any message");

    Exchange(*card, With("00202083", Field(kUserPin, 0xFF)));
    // Template a4 chooses key 81 for 0088, and b8 below chooses it again for deciphering.
    Exchange(*card, "0022 41a4 06 840181 800101");
    EXPECT_TRUE(first.Verifies(nullptr, message, Exchange(*card, With("00881000", message) + "00")));
    Exchange(*card, "0022 81b8 03 840181");
    const Bytes cryptogram = Blob(first.Encrypt(Ascii("secret")));
    // The 00 before the cryptogram is the padding indicator of ISO 7816-4 and no part of the RSA
    // number.
    EXPECT_EQ(Exchange(*card, With("002a8086", Join({Hex("00"), cryptogram})) + "00"), Ascii("secret"));
    // PIN 83 is still verified, yet key 82 refuses, so the login for one key does not serve the
    // other.
    Exchange(*card, "0022 41a4 06 840182 800101");
    Exchange(*card, With("00881000", message) + "00", "6982");
}

TEST(AcosEduCard, SetsTheKeyPinsFromTheTransportValueOnlyWhileItIsFresh) {
    const auto card = MakeBlankCard();
    IssueFreshEdu(*card);
    Exchange(*card, Select(edu::kDirectory));
    const Bytes store = ReadWhole(*card, edu::kStoreFront);
    EXPECT_EQ(store, Bytes(edu::kStorePartSize));

    const Bytes initial = Join({Hex(edu::kInitialPin), Hex("ffffffff")});
    // The data is the old value followed by the new one, eight bytes each. A wrong old value costs
    // a try, and 63c2 tells that two are left.
    Exchange(*card, With("80243085", Join({Hex("0000000000000000"), initial})), "63c2");
    Exchange(*card, With("80243085", Join({Hex(edu::kTransportValue), initial})));
    Exchange(*card, With("00202085", initial));
    // The transport value was replaced by the PIN set above, so it now counts as a wrong value.
    Exchange(*card, With("80243085", Join({Hex(edu::kTransportValue), initial})), "63c2");

    // The SO PIN unblocks a user PIN; a wrong one changes nothing.
    const Bytes fresh = Field("4711", 0xFF);
    Exchange(*card, With("80243083", Join({Field("87654321", 0xFF), fresh})), "63c2");
    Exchange(*card, With("00202083", Field(kUserPin, 0xFF)));
    Exchange(*card, With("80243083", Join({Field(kSoPin, 0xFF), fresh})));
    Exchange(*card, With("00202083", fresh));
    // With 20 in P1 the PIN's own old value authorises the change, where 30 above took the SO PIN.
    Exchange(*card, With("80242083", Join({fresh, Field(kUserPin, 0xFF)})));
    Exchange(*card, With("00202083", Field(kUserPin, 0xFF)));
}

TEST(AcosTrustSignCard, HasTwoApplicationsWithAKeyAndPinsEach) {
    // The pointer returned by the lambda lives until the end of this full expression, long enough
    // for Reopened to copy the card's state.
    const auto card = Reopened(*[] {
        auto issued = MakeBlankCard();
        IssueTrustSign(*issued);
        return issued;
    }());
    Exchange(*card, Select(0xDFA3), "6a82");
    Exchange(*card, "00a4040c07" + std::string(trust::kSignatureAid));
    const Bytes signatureCertificate = ReadWhole(*card, trust::kSignatureCertificate);
    EXPECT_EQ(signatureCertificate.size(), trust::kCertificateFileSize);
    // The file is longer than its certificate and ends in zeros, hence FirstElement before
    // parsing.
    EXPECT_EQ(signatureCertificate.back(), 0);
    const auto ecKey = ::test::OpenSslKey::FromCertificate(FirstElement(signatureCertificate));

    // A wrong PIN in DF71 costs a try of DF71's user PIN alone.
    Exchange(*card, Select(trust::kDecryptionDirectory));
    Exchange(*card, With("00200081", Field("000000", 0x00)), "63c2");
    Exchange(*card, Select(trust::kSignatureDirectory));
    // A VERIFY without data asks for the tries left and spends none.
    Exchange(*card, "0020008100", "63c3");
    // The right digits with the wrong fill are a wrong PIN, as the card compares the whole field.
    Exchange(*card, With("00200081", Field(kUserPin, 0xFF)), "63c2");
    Exchange(*card, With("00200081", Field(kUserPin, 0x00)));

    const Bytes digest = Sha256(Ascii("signed in DF70"));
    // The key is chosen first, then the hash is handed over with 9081, and 9e9a signs what was
    // handed over.
    Exchange(*card, "0022 81b6 03 840188");
    Exchange(*card, With("002a9081", digest));
    const Bytes plain = Exchange(*card, "002a9e9a00");
    EXPECT_TRUE(ecKey.Verifies(nullptr, digest, test::DerSignature(plain)));
    Exchange(*card, With("00240081", Join({Field(kUserPin, 0x00), Field("654321", 0x00)})));
    Exchange(*card, With("00200081", Field("654321", 0x00)));

    Exchange(*card, "00a4040c07" + std::string(trust::kDecryptionAid));
    const auto rsaKey =
        ::test::OpenSslKey::FromCertificate(FirstElement(ReadWhole(*card, trust::kDecryptionCertificate)));
    EXPECT_EQ(Blob(rsaKey.Number("n")), ReadWhole(*card, trust::kModulus));
    EXPECT_EQ(ToHex(ByteView(ReadWhole(*card, trust::kSerialNumberFile)).first(8)), kSerialNumber);
    Exchange(*card, "0022 81b8 03 840188");
    const Bytes cryptogram = Blob(rsaKey.Encrypt(Ascii("secret")));
    // The PIN verified in DF70 does not count here, although the reference 81 is the same.
    Exchange(*card, With("002a8086", Join({Hex("00"), cryptogram})) + "00", "6982");
    Exchange(*card, With("00200081", Field(kUserPin, 0x00)));  // DF70's change left it as it was
    EXPECT_EQ(Exchange(*card, With("002a8086", Join({Hex("00"), cryptogram})) + "00"), Ascii("secret"));
    EXPECT_EQ(Exchange(*card, "80fa000002").size(), 2U);
}

TEST(AcosKlvdCard, HoldsTheZrLayoutWithItsDemoKey) {
    const auto card = MakeBlankCard();
    IssueKlvd(*card);
    Exchange(*card, "00a4040c08" + std::string(test::kMainAid), "6a82");
    Exchange(*card, "00a4040c08" + std::string(kKlvdAid));
    const Bytes directory = ReadWhole(*card, zr::kDirectoryRecord);
    ASSERT_EQ(directory.size(), zr::kEntries * zr::kEntrySize);
    EXPECT_EQ(ToHex(ByteView(directory).first(6)), "060000020000");

    Cursor entries(directory);
    Bytes certificate, privateKeyInfo;
    for (size_t i = 0; i < zr::kEntries; ++i) {
        const uint8_t type = entries.U8();
        entries.U8();
        // Declarators are evaluated from left to right, so info takes the first two bytes and
        // value the next two. The entry 060000020000 therefore has type 6, info 0002 and value
        // 0000.
        const uint16_t info = entries.U16(), value = entries.U16();
        if (type == uint8_t(zr::Type::Certificate)) certificate = ReadWhole(*card, value);
        if (type == uint8_t(zr::Type::PrivateKey)) {
            EXPECT_EQ(value, kKlvdKey);
            privateKeyInfo = ReadWhole(*card, info);
        }
    }
    // The first two bytes are the outer tag and length. The 19 compared are 04 08, the eight
    // characters of the key and nine fixed bytes.
    EXPECT_EQ(ToHex(ByteView(privateKeyInfo).subspan(2, 19)), "0408" + ToHex(Ascii(kDemoKey)) + "040101040400000000");
    const auto key = ::test::OpenSslKey::FromCertificate(certificate);
    EXPECT_EQ(Blob(key.Number("n")), ReadWhole(*card, kKlvdKey));

    const Bytes message = Ascii("signed with the KLVD key");
    Exchange(*card, With("00200081", Field(kUserPin, 0xFF)));
    Exchange(*card, "0022 41a4 06 840183 800101");
    EXPECT_TRUE(key.Verifies(nullptr, message, Exchange(*card, With("00881000", message) + "00")));
}

}  // namespace
}  // namespace sim::acos
