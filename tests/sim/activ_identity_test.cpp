/*
 * An issued ActivIdentity card is read through the buffers of its applets, and the contents are
 * checked against the certificates it carries. One buffer lists tags with lengths and another
 * holds the values in the same order; ReadObjects joins them into a map, ValueOf unpacks an entry
 * and AttributesOf splits an attribute list. The keys taken from the certificates are compared
 * with the stored attributes and verify the signature the card makes. The card remembers the
 * selected applet and the login, so the tests select an applet before each group of commands and
 * verify the PIN in the access control applet.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>

#include "sim/core/key.h"
#include "sim/java/activ_identity.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_dialogue.h"
#include "tests/support/openssl.h"

namespace sim::java {
namespace {

using test::AnswerData;
using test::Say;

// This is the DER DigestInfo of SHA-1: 15 bytes of prefix and the 20-byte digest, 35 in all.
constexpr std::string_view kDigestInfo = "3021300906052b0e03021a05000414a9993e364706816aba3e25717850c26c9cd0d89d";
// The header and the bar are nine characters, so substr(9) below gives the PIN field alone.
const std::string kVerify = "00200000|" + ToHex(Ascii(kActivIdentityPin)) + "ffff";

std::string Select(std::string_view aid) {
    return "00a40400|" + std::string(aid);
}

// The last byte is the highest, so the loop runs backwards: 00 04 gives 0400, or 1024. No bytes
// give 0, and more than four would push the highest ones out.
uint32_t LittleEndian(ByteView bytes) {
    uint32_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) value = value << 8 | bytes[i];
    return value;
}

Bytes Inflate(ByteView stream) {
    // The buffer sets the limit: a stream that unpacks to more than 2000 bytes fails the
    // expectation. uncompress takes the room in size and leaves the real length there.
    Bytes out(2000);
    uLongf size = out.size();
    EXPECT_EQ(uncompress(out.data(), &size, stream.data(), stream.size()), Z_OK);
    out.resize(size);
    return out;
}

/// The objects of an applet's buffers, read as the product reads them, by their five-byte tags.
std::map<Bytes, Bytes> ReadObjects(Card& card, std::string_view aid, std::string_view tagClass = "00") {
    EXPECT_TRUE(Say(card, Select(aid)).ends_with("9000"));
    // A buffer starts with its own size in two bytes. P1 and P2 are the offset, and the data names
    // the buffer (01 for tags, 02 for values) and the count to read.
    const size_t tagsSize = LittleEndian(AnswerData(Say(card, std::string(tagClass) + "520000|0102")));
    // The count of a read is one byte, so the tags are expected to fit into a single command.
    EXPECT_LT(tagsSize, 255U);
    const Bytes tags =
        AnswerData(Say(card, std::string(tagClass) + "520002|01" + ToHex(Bytes{static_cast<uint8_t>(tagsSize)})));
    EXPECT_EQ(tags.size(), tagsSize);
    const size_t valuesSize = LittleEndian(AnswerData(Say(card, "80520000|0202")));
    Bytes values;
    // Offsets include the two size bytes, so the end is valuesSize + 2. With 600 bytes of values
    // the reads are 255 at 2, 255 at 257 and 90 at 512.
    for (size_t offset = 2; offset < valuesSize + 2; offset += 255) {
        const auto count = static_cast<uint8_t>(std::min<size_t>(255, valuesSize + 2 - offset));
        Append(values, AnswerData(Say(card, "8052" + ToHex(BigEndian16(offset)) + "|02" + ToHex(Bytes{count}))));
    }
    EXPECT_EQ(values.size(), valuesSize);

    std::map<Bytes, Bytes> objects;
    Cursor in(tags);
    size_t offset = 0;
    while (in.Left() > 0) {
        const Bytes tag = in.Take(5);
        size_t length = in.U8();
        // FF is no length but announces one of two bytes, low byte first: ff 00 04 stands for
        // 1024.
        if (length == 0xFF) length = LittleEndian(in.Take(2));
        // The values carry no separators, so the sum of the lengths before an entry is its
        // position. A wrong length would shift all later objects.
        objects[tag] = Bytes(values.begin() + static_cast<std::ptrdiff_t>(offset),
                             values.begin() + static_cast<std::ptrdiff_t>(offset + length));
        offset += length;
    }
    return objects;
}

/// The value of a stored object, by its marker.
Bytes ValueOf(const Bytes& stored) {
    EXPECT_FALSE(stored.empty());
    // The first byte is a marker and not part of the value: 01 means that a zlib stream follows,
    // and other markers leave the rest as it is.
    if (stored.at(0) == 0x01) return Inflate(ByteView(stored).subspan(1));
    return Bytes(stored.begin() + 1, stored.end());
}

/// The attributes of a list, by type.
std::map<uint32_t, Bytes> AttributesOf(const Bytes& list) {
    std::map<uint32_t, Bytes> attributes;
    Cursor in(list);
    while (in.Left() > 0) {
        // The type is stored before the length and value are read, because all three advance the
        // same cursor. 20010000 80000000 begins attribute 120 with 128 bytes.
        const uint32_t type = LittleEndian(in.Take(4));
        attributes[type] = in.Take(LittleEndian(in.Take(4)));
    }
    return attributes;
}

class ActivIdentityCard : public testing::Test {
protected:
    // GoogleTest builds the fixture anew for each test, so tries, logins and selections do not
    // carry over.
    ActivIdentityCard() : card_(IssueActivIdentity()) {}

    /// The container's certificate through 00 36, as its PKI applet gives it.
    Bytes CertificateOfApplet(std::string_view aid) {
        EXPECT_TRUE(Say(*card_, Select(aid)).ends_with("9000"));
        // The status 63xx tells how many bytes the next command may fetch, with 64 (100 bytes)
        // while at least that many are left. A certificate of 250 bytes comes as 100 with 6364,
        // 100 with 6332 and the last 50 on a request for 32.
        std::string answer = Say(*card_, "0036000064");
        Bytes collected;
        while (answer.ends_with("6364")) {
            Append(collected, Hex(answer.substr(0, answer.size() - 4)));
            answer = Say(*card_, "0036000064");
        }
        EXPECT_EQ(answer.substr(answer.size() - 4, 2), "63");
        Append(collected, Hex(answer.substr(0, answer.size() - 4)));
        Append(collected, AnswerData(Say(*card_, "00360000" + answer.substr(answer.size() - 2))));
        return collected;
    }

    std::unique_ptr<JavaCard> card_;
};

TEST_F(ActivIdentityCard, TellsItsPinLimitsAndTheContainersOfItsPkiApplets) {
    EXPECT_EQ(card_->HistoricalBytes(), Hex(kActivIdentityHistoricalBytes));
    ASSERT_EQ(Say(*card_, Select(ActivIdentityApplet::kAccessControlAid)), "9000");
    const Bytes access = AnswerData(Say(*card_, "8056000000"));
    // An ASSERT leaves the test here, so the fixed positions below are not read from a shorter
    // answer.
    ASSERT_GE(access.size(), 20U);
    EXPECT_EQ(access[5], 4);
    EXPECT_EQ(access[6], 8);
    EXPECT_EQ(access[19], 8);

    std::vector<uint8_t> containers;
    for (int number = 0; number <= 8; ++number) {
        const std::string aid = "a00000007901" + ToHex(Bytes{static_cast<uint8_t>(number)});
        // The numbers 0 to 8 are tried in turn, and an applet that cannot be selected is passed
        // over. The list at the end then proves that exactly two exist.
        if (Say(*card_, Select(aid)) != "9000") continue;
        const Bytes properties = AnswerData(Say(*card_, "8056000000"));
        ASSERT_GE(properties.size(), 48U);
        EXPECT_EQ(properties[28], 0x80);
        // Byte 29 is the length of the AID that starts at byte 30.
        EXPECT_EQ(Bytes(properties.begin() + 30, properties.begin() + 30 + properties[29]),
                  Hex(ActivIdentityApplet::kObjectsAid));
        EXPECT_EQ(properties[46], 1);
        containers.push_back(properties[47]);
    }
    EXPECT_EQ(containers, (std::vector<uint8_t>{0, 1}));
}

TEST_F(ActivIdentityCard, KeepsEachContainersKeyCertificateAndAttributesInTheBuffersOfItsObjectApplet) {
    const auto objects = ReadObjects(*card_, ActivIdentityApplet::kObjectsAid);
    // The first container's certificate is among the objects, compressed; the second one's only in its applet.
    const Bytes certificate = ValueOf(objects.at(Hex("0000140066")));
    // The entry exists but is nothing except its marker, so the certificate has to be fetched from
    // the applet.
    EXPECT_EQ(objects.at(Hex("0100150066")), Hex("02"));
    const Bytes first = CertificateOfApplet("a0000000790100");
    EXPECT_EQ(Inflate(ByteView(first).subspan(1)), certificate);
    const Bytes second = CertificateOfApplet("a0000000790101");
    ASSERT_EQ(second.at(0), 0x01);
    const auto secondKey = test::OpenSslKey::FromCertificate(Inflate(ByteView(second).subspan(1)));

    // Both tuples need the same type to form one list; the labels decay to const char*, so their
    // different lengths do not matter.
    for (const auto& [number, code, label, certificateBytes] :
         {std::tuple{0, 0x14, "Demo key", certificate},
          std::tuple{1, 0x15, "Second key pair", Inflate(ByteView(second).subspan(1))}}) {
        // The fifth byte of a tag picks the object of a container: number 0, code 14 and 64 give
        // 0000140064, the attributes of the first key.
        const Bytes tag = {static_cast<uint8_t>(number), 0x00, static_cast<uint8_t>(code), 0x00};
        const auto key = test::OpenSslKey::FromCertificate(certificateBytes);
        const auto keyAttributes = AttributesOf(ValueOf(objects.at(Join({tag, Hex("64")}))));
        EXPECT_EQ(keyAttributes.at(0x03), Ascii(label));
        // The attribute types are those of PKCS #11: 120 is the modulus, 122 the public exponent
        // and 121 the modulus length in bits.
        EXPECT_EQ(keyAttributes.at(0x120), test::BytesOf(key.Number("n")));
        const auto publicKey = AttributesOf(ValueOf(objects.at(Join({tag, Hex("69")}))));
        EXPECT_EQ(publicKey.at(0x122), test::BytesOf(key.Number("e")));
        EXPECT_EQ(LittleEndian(publicKey.at(0x121)), 1024U);
        // The ID, 102, has to be equal in both lists, since software pairs a certificate with its
        // key by it.
        EXPECT_EQ(AttributesOf(ValueOf(objects.at(Join({tag, Hex("67")})))).at(0x102), keyAttributes.at(0x102));
        EXPECT_TRUE(objects.contains(Join({tag, Hex("68")})));
        EXPECT_TRUE(objects.contains(Join({tag, Hex("72")})));
    }
    EXPECT_EQ(test::BytesOf(secondKey.Number("e")), Hex("010001"));
    EXPECT_EQ(AttributesOf(ValueOf(objects.at(Hex("0a000c00c8")))).at(0x11), Ascii("public value"));
}

TEST_F(ActivIdentityCard, ReadsABufferInPartsOfAtMostTheCountOfOneByte) {
    ASSERT_EQ(Say(*card_, Select(ActivIdentityApplet::kObjectsAid)), "9000");
    const size_t values = LittleEndian(AnswerData(Say(*card_, "80520000|0202")));
    // With fewer values the read of ff bytes below could not return 255 and would prove nothing.
    ASSERT_GT(values, 255U);
    EXPECT_EQ(AnswerData(Say(*card_, "80520000|02ff")).size(), 255U);
    // A count of 0 is an error and does not stand for 256, and a count of two bytes is refused as
    // well.
    EXPECT_EQ(Say(*card_, "80520000|0200"), "6700");
    EXPECT_EQ(Say(*card_, "80520000|020100"), "6700");
}

TEST_F(ActivIdentityCard, CanHoldAContainersCertificateWithoutItsAttributes) {
    // The option touches the first container alone: its certificate 66 stays while 67 is gone, and
    // the second keeps its 67.
    card_ = IssueActivIdentity({.certificateWithoutAttributes = true});
    const auto objects = ReadObjects(*card_, ActivIdentityApplet::kObjectsAid);
    EXPECT_TRUE(objects.contains(Hex("0000140066")));
    EXPECT_FALSE(objects.contains(Hex("0000140067")));
    EXPECT_TRUE(objects.contains(Hex("0100150067")));
}

TEST_F(ActivIdentityCard, ShowsItsPrivateValuesAndSignsOnlyWhileThePinHolds) {
    ASSERT_EQ(Say(*card_, Select(ActivIdentityApplet::kPrivateDataAid)), "9000");
    // The tags can be listed without a PIN; the values behind them cannot be read.
    EXPECT_TRUE(Say(*card_, "80520000|0102").ends_with("9000"));
    EXPECT_EQ(Say(*card_, "80520000|0202"), "6982");
    // The applet takes a complete block as long as the 1024-bit modulus, 128 bytes, so the padding
    // is done before sending.
    const std::string sign = "00420000|" + ToHex(SignatureBlock(Hex(kDigestInfo), 128)) + "|00";
    ASSERT_EQ(Say(*card_, Select("a0000000790100")), "9000");
    EXPECT_EQ(Say(*card_, sign), "6982");

    ASSERT_EQ(Say(*card_, Select(ActivIdentityApplet::kAccessControlAid)), "9000");
    // Without data the command asks for the state: 6303 means three tries left and no login, 9000
    // that the PIN is verified.
    EXPECT_EQ(Say(*card_, "0020000000"), "6303");
    EXPECT_EQ(Say(*card_, kVerify), "9000");
    EXPECT_EQ(Say(*card_, "0020000000"), "9000");
    const auto objects = ReadObjects(*card_, ActivIdentityApplet::kPrivateDataAid, "80");
    EXPECT_EQ(AttributesOf(ValueOf(objects.at(Hex("0b000c00c8")))).at(0x11), Ascii("private value"));
    EXPECT_TRUE(objects.contains(Hex("0000140064")));

    const Bytes stored = ValueOf(ReadObjects(*card_, ActivIdentityApplet::kObjectsAid).at(Hex("0000140066")));
    const auto key = test::OpenSslKey::FromCertificate(stored);
    // ReadObjects has selected the objects applet, so the PKI applet must be selected again. The
    // login outlasts these changes.
    ASSERT_EQ(Say(*card_, Select("a0000000790100")), "9000");
    const std::string answer = Say(*card_, sign);
    ASSERT_TRUE(answer.ends_with("9000")) << answer;
    EXPECT_TRUE(key.Verifies(nullptr, Hex(kDigestInfo), AnswerData(answer)));
    // The block may come in two parts.
    const std::string block = ToHex(SignatureBlock(Hex(kDigestInfo), 128));
    // P1 80 says that more follows. The first 50 bytes go here and the other 78 below, and the
    // answer can be compared directly because this RSA signature has no random part.
    EXPECT_EQ(Say(*card_, "00428000|" + block.substr(0, 100)), "9000");
    EXPECT_EQ(Say(*card_, "00420000|" + block.substr(100) + "|00"), answer);

    // Selecting the card manager ends the login, as a reset does.
    ASSERT_TRUE(Say(*card_, "00a40400|a0000000030000").ends_with("9000"));
    ASSERT_EQ(Say(*card_, Select(ActivIdentityApplet::kAccessControlAid)), "9000");
    EXPECT_EQ(Say(*card_, "0020000000"), "6303");
    EXPECT_EQ(Say(*card_, kVerify), "9000");
    card_->Reset();
    ASSERT_EQ(Say(*card_, Select("a0000000790100")), "9000");
    EXPECT_EQ(Say(*card_, sign), "6982");
}

TEST_F(ActivIdentityCard, CountsWrongPinsInTheLowNibbleAndChangesThePinField) {
    const std::string other = "00200000|" + ToHex(Ascii("9999")) + "ffffffff";
    const std::string changed = ToHex(Ascii("4321")) + "ffffffff";
    // The low nibble is the number of tries left, and a field of the wrong length is refused with
    // 6700. The old PIN gives 6302 after the change, so the count had been restored. Three wrong
    // PINs in a row then lead through 6302, 6301 and 6300 to 6983, where even the right PIN is
    // refused.
    test::ExpectDialogue(*card_, {
                                     {Select(ActivIdentityApplet::kAccessControlAid), "9000"},
                                     {other, "6302"},
                                     {"0020000000", "6302"},
                                     {"00200000|313233", "6700"},
                                     {"00240100|" + kVerify.substr(9) + changed, "9000"},
                                     {kVerify, "6302"},
                                     {"00200000|" + changed, "9000"},
                                     {other, "6302"},
                                     {other, "6301"},
                                     {other, "6300"},
                                     {"00200000|" + changed, "6983"},
                                 });
}

TEST_F(ActivIdentityCard, GivesItsCplcDataThroughTheCardManager) {
    ASSERT_TRUE(Say(*card_, "00a40400|a0000000030000").ends_with("9000"));
    const Bytes cplc = AnswerData(Say(*card_, "80ca9f7f00"));
    EXPECT_GE(cplc.size(), 21U);
    // GET DATA returns the object with its tag in front, so the answer starts with 9f7f.
    EXPECT_EQ(ToHex(ByteView(cplc).first(2)), "9f7f");
}

}  // namespace
}  // namespace sim::java
