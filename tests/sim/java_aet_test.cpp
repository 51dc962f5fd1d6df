#include <gtest/gtest.h>

#include "sim/core/iso7816_15.h"
#include "sim/core/pkcs15.h"
#include "sim/core/tlv.h"
#include "sim/java/aet_applet.h"
#include "sim/java/java_card.h"
#include "tests/support/openssl.h"
#include "tests/support/simulated_reader.h"

namespace sim::java {
namespace {

using test::Send;

constexpr std::string_view kVerifyUser = "00200003 08 3132333435360000";
constexpr std::string_view kVerifySo = "00200001 08 3132333435363738";
/// The rules that the token writes: reading and writing after the user PIN (03) or the SO PIN (01).
constexpr std::string_view kPrivateRules = "04080106020103020101 05080106020103020101";
constexpr std::string_view kKeyRules = "0605010302010307050103020103";

std::string Counted(const Bytes& data) {
    return ToHex(Join({Bytes{uint8_t(data.size())}, data}));
}

class JavaAetCard : public testing::Test {
protected:
    JavaAetCard() : card_(IssueJavaAet()) { Select(); }

    void Select() { Expect({{"00a40400 0c" + std::string(AetApplet::kAid), "9000"}}); }

    void Expect(std::initializer_list<std::pair<std::string, std::string>> dialogue) {
        for (const auto& [command, answer] : dialogue) EXPECT_EQ(Send(*card_, command), ToHex(Hex(answer))) << command;
    }

    /// The answer without its status word, which must be 9000.
    Bytes Data(const std::string& command) {
        const std::string answer = Send(*card_, command);
        EXPECT_TRUE(answer.ends_with("9000")) << command << " -> " << answer;
        return Hex(answer.substr(0, answer.size() - 4));
    }

    /// The whole of a transparent file below the master file, by its path of file ids.
    Bytes Read(std::initializer_list<uint16_t> path) {
        Select();
        for (auto id = path.begin(); id != path.end(); ++id) {
            Data((id + 1 == path.end() ? "00a40200 02" : "00a40100 02") + ToHex(BigEndian16(*id)));
        }
        Bytes content;
        for (;;) {
            const std::string answer = Send(*card_, "00b0" + ToHex(BigEndian16(content.size())) + "80");
            if (answer == "6b00") return content;
            const bool ended = answer.ends_with("6282");
            EXPECT_TRUE(ended || answer.ends_with("9000")) << answer;
            const Bytes part = Hex(answer.substr(0, answer.size() - 4));
            Append(content, part);
            if (ended || part.size() < 0x80) return content;
        }
    }

    test::OpenSslKey PublicKey(uint8_t number) {
        const std::string key = ToHex(Bytes{number});
        return test::OpenSslKey::FromRsaPublicKey(Data("803a" + key + "0100"), Data("803a" + key + "0200"));
    }

    /// Has the card sign a DigestInfo with the key of this number, and asks OpenSSL.
    bool Signs(uint8_t number, const test::OpenSslKey& key) {
        const Bytes digestInfo = Join({Hex("3031300d060960864801650304020105000420"), RandomBytes(32)});
        Expect({{"002241b6 06 8401" + ToHex(Bytes{number}) + "800102", "9000"}});
        return key.Verifies(nullptr, digestInfo, Data("002a9e9a " + Counted(digestInfo) + "00"));
    }

    /// Reopens the card from what it keeps without power.
    void Reopen() {
        const Bytes saved = card_->Snapshot();
        card_ = MakeBlankCard();
        card_->Restore(saved);
        Select();
    }

    std::unique_ptr<Card> card_;
};

TEST_F(JavaAetCard, IssuesAPkcs15ApplicationWhoseDemoKeySignsForItsCertificate) {
    // Each directory that the ODF names is there, with its objects before the terminator.
    std::map<uint32_t, size_t> objects;
    for (const auto& [tag, entry] : LeadingTlvObjects(Read({pkcs15::kOdfId}))) {
        const Bytes path = TlvList(TlvList(entry).Get(0x30)).Get(0x04);
        ASSERT_EQ(path.size(), 2u);
        objects[tag] = LeadingTlvObjects(Read({uint16_t(path[0] << 8 | path[1])})).size();
    }
    EXPECT_EQ(objects, (std::map<uint32_t, size_t>{{0xA0, 1}, {0xA1, 1}, {0xA4, 1}, {0xA7, 0}, {0xA8, 2}}));

    const auto certificate = test::OpenSslKey::FromCertificate(Read({0x4302, 0x4301}));
    EXPECT_EQ(certificate.Number("n"), PublicKey(0).Number("n"));
    Select();
    Expect({{"002241b6 06 840100800102", "9000"},
            {"002a9e9a 05 0001020304 00", "6982"},
            {std::string(kVerifyUser), "9000"}});
    EXPECT_TRUE(Signs(0, certificate));
    // Another algorithm or a key that is not there is refused.
    Expect({{"002241b6 06 840100800103", "6a80"}, {"002241b6 06 840107800102", "6a88"}});
}

TEST_F(JavaAetCard, CanBeIssuedWithAnSkdfThatDescribesASecretKeyItHolds) {
    card_ = IssueJavaAet({.secretKey = true});
    Select();
    const auto odf = iso7816_15::DecodeOdf(Read({pkcs15::kOdfId}));
    ASSERT_TRUE(odf.contains(pkcs15::Directory::SecretKeys));
    EXPECT_EQ(odf.at(pkcs15::Directory::SecretKeys).path, Hex("4406"));
    const auto secretKeys = iso7816_15::DecodeDirectory(pkcs15::Directory::SecretKeys, Read({0x4406}));
    ASSERT_EQ(secretKeys.size(), 1u);
    EXPECT_EQ(secretKeys[0].label, "Demo secret key");
    EXPECT_EQ(secretKeys[0].keyReference, AetApplet::kSecretKey);
    auto& applet = dynamic_cast<AetApplet&>(dynamic_cast<JavaCard&>(*card_).InstalledApplet(AetApplet::kAid));
    ASSERT_TRUE(applet.SecretKeyAt(AetApplet::kSecretKey).has_value());
    EXPECT_EQ(applet.SecretKeyAt(AetApplet::kSecretKey)->value.size(), 16u);
}

TEST_F(JavaAetCard, CountsPinTriesAndLetsTheSoPinGiveTheUserPinANewValue) {
    Expect({{"8034000303", "030300 9000"},
            {"00200003 08 3030303030300000", "63c2"},
            {"8034000303", "030200 9000"},
            {std::string(kVerifyUser), "9000"},
            {"8034000303", "030301 9000"},
            {"8034000703", "6a88"}});
    for (const std::string_view left : {"63c2", "63c1", "63c0"})
        Expect({{"00200003 08 3939393939390000", std::string(left)}});
    Expect({{std::string(kVerifyUser), "6983"},
            {"8034000303", "030000 9000"},
            {"00240103 08 3635343332310000", "6982"},
            {std::string(kVerifySo), "9000"},
            {"00240103 08 3635343332310000", "9000"}});
    Reopen();
    Expect({{"8034000303", "030300 9000"},
            {"00240003 10 3635343332310000 3131313131310000", "9000"},
            {"00240003 10 3635343332310000 3232323232320000", "63c2"},
            {"00200003 08 3131313131310000", "9000"}});
}

TEST_F(JavaAetCard, TakesTheOldPinOfAChangeAsItsWholeField) {
    // 1234567 begins with the PIN but is not the PIN.
    Expect({{"00240003 10 3132333435363700 3635343332310000", "63c2"},
            {"00240003 10 3132333435360000 3635343332310000", "9000"},
            {"00200003 08 3635343332310000", "9000"}});
}

TEST_F(JavaAetCard, CreatesGrowsAndDeletesFilesUnderTheirRules) {
    const std::string create = "80e04310 " + Counted(Hex("1001201101021202 0010" + std::string(kPrivateRules)));
    Expect({{"00a40100 02 4302", "62 07 820138 83024302 9000"},
            {create, "6982"},
            {std::string(kVerifyUser), "9000"},
            {create, "9000"},
            {create, "6a89"},
            {"80e04311 " + Counted(Hex("1001201101021202 0010 04020100 05080106020107020101")), "6a88"},
            {"00d60000 10 000102030405060708090a0b0c0d0e0f", "9000"},
            {"00d60010 01 10", "6b00"},
            {"80e20000 02 0011", "9000"},
            {"00d60010 01 10", "9000"},
            {"00a40200 02 4310", "62 0b 80020011 820101 83024310 9000"}});
    EXPECT_EQ(ToHex(Read({0x4302, 0x4310})), "000102030405060708090a0b0c0d0e0f10");

    Reopen();
    Expect({{"00a40100 02 4302", "62 07 820138 83024302 9000"},
            {"00a40200 02 4310", "62 0b 80020011 820101 83024310 9000"},
            {"00b00000 01", "6982"},
            {"80e40000 02 4310", "6982"},
            {std::string(kVerifyUser), "9000"},
            {"80e40000 02 4310", "9000"},
            {"80e40000 02 4310", "6a82"},
            {"00a40200 02 4310", "6a82"}});
    const Bytes free = Data("00ca010206");
    ASSERT_EQ(free.size(), 2u);
    EXPECT_GT(free[0] << 8 | free[1], 0x4000);
}

TEST_F(JavaAetCard, GeneratesDeciphersAndDeletesKeyHalves) {
    const std::string prepare = "80380000 " + Counted(Hex("20020800 21014f" + std::string(kKeyRules)));
    Expect({{prepare, "6982"}, {"0046000100", "6985"}, {std::string(kVerifyUser), "9000"}, {prepare, "9000"}});
    EXPECT_FALSE(Data("0046000100").empty());
    const test::OpenSslKey key = PublicKey(1);
    EXPECT_EQ(key.Number("n").size(), 256u);
    EXPECT_TRUE(Signs(1, key));

    // A 2048-bit cryptogram and its padding indicator take two commands of a chain.
    const Bytes message = RandomBytes(40);
    const Bytes data = Join({Bytes{0}, key.Encrypt(message)});
    Expect({{"002241b8 06 840101800102", "9000"}, {"102a8086 ff" + ToHex(ByteView(data).first(255)), "9000"}});
    EXPECT_EQ(Data("002a8086 02" + ToHex(ByteView(data).subspan(255)) + "00"), message);

    Expect({{"80390201", "9000"}, {"80390201", "6a88"}, {"002241b6 06 840101800102", "6a88"}});
    EXPECT_EQ(PublicKey(1).Number("n"), key.Number("n"));
    Expect({{"80390001", "9000"}, {"803a010100", "6a88"}});
    Reopen();
    Expect({{"803a010100", "6a88"}, {"803a000100", ToHex(PublicKey(0).Number("n")) + "9000"}});
}

TEST_F(JavaAetCard, ImportsAKeyFromTheTransferFileIntoTheLowestFreeNumberAndLeavesTheFileAsItIs) {
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const tul::Blob info = key.PrivateKeyInfo();
    const Bytes pkcs8(info.begin(), info.end());
    const std::string import = "803c0300 " + Counted(Hex("21010f" + std::string(kKeyRules)));
    Expect({{std::string(kVerifyUser), "9000"},
            {"00a40100 02 ae09", "62 07 820138 8302ae09 9000"},
            {"00a40200 02 ae09", "6a82"},
            {import, "6a82"},
            {"80e0ae09 " + Counted(Join({Hex("1001091101021202"), BigEndian16(pkcs8.size()),
                                         Hex("04050103020101 05050103020103")})),
             "9000"}});
    for (size_t offset = 0; offset < pkcs8.size(); offset += 0x80) {
        const ByteView part = ByteView(pkcs8).subspan(offset, std::min<size_t>(0x80, pkcs8.size() - offset));
        Expect({{"00d6" + ToHex(BigEndian16(offset)) + Counted(Bytes(part.begin(), part.end())), "9000"}});
    }
    // Only the SO PIN may read the transfer file.
    Expect({{"00b0000010", "6982"}, {import, "9000"}});
    EXPECT_EQ(PublicKey(1).Number("n"), key.Number("n"));
    EXPECT_TRUE(Signs(1, key));
    Expect({{std::string(kVerifySo), "9000"}});
    // Wiping the key out of the transfer file is the token's work, not the card's: the key is still there, and a
    // second import takes it into the next free number.
    EXPECT_EQ(Read({AetApplet::kTransferFile, AetApplet::kTransferFile}), pkcs8);
    Expect({{import, "9000"}});
    EXPECT_EQ(PublicKey(2).Number("n"), key.Number("n"));
}

}  // namespace
}  // namespace sim::java
