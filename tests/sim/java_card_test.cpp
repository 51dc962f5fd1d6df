#include "sim/java/java_card.h"

#include <gtest/gtest.h>

#include "tests/support/simulated_reader.h"

namespace sim::java {
namespace {

/// A terminal with SCP01 at security level 1.
class SimulatedJavaCard : public testing::Test {
protected:
    std::string Send(const std::string& header, const Bytes& data = {}) {
        return test::Send(*card_, data.empty() ? header : header + ToHex(Bytes{uint8_t(data.size())}) + ToHex(data));
    }

    std::string SendSecured(const std::string& header, const Bytes& data) {
        const Bytes mac = FullMac(key_, Join({Hex(header), Bytes{uint8_t(data.size() + 8)}, data}), chain_);
        const std::string answer = Send(header, Join({data, mac}));
        if (answer.ends_with("9000")) chain_ = mac;
        return answer.substr(answer.size() - 4);
    }

    void OpenChannel() {
        const Bytes host(8);
        const Bytes challenge = Hex(Send("80500000", host).substr(24, 16));
        const ByteView halves = challenge;
        key_ = Ecb(Cipher::Des, Direction::Encrypt, Hex(kDefaultManagerKey),
                   Join({halves.last(4), Bytes(4), halves.first(4), Bytes(4)}));
        chain_.clear();
        ASSERT_EQ(SendSecured("84820100", FullMac(key_, Join({challenge, host}))), "9000");
    }

    const Bytes installForLoad_ = Hex("05d276000098 00 000000");
    const Bytes install_ = Hex("05d276000098 08d276000098000000 08d276000098000000 0100 02c900 00");
    const Bytes loadFile_ = Package{Hex("d276000098"), {Hex("d276000098000000")}}.ToLoadFile(200);
    std::unique_ptr<JavaCard> card_ = MakeBlankCard({.scp = Scp::Scp01});
    Bytes key_, chain_;
};

TEST_F(SimulatedJavaCard, ChangesItsContentOnlyForGenuineCommandsInOrder) {
    EXPECT_EQ(Send("80e60200", installForLoad_), "6982");
    OpenChannel();
    EXPECT_EQ(Send("80e60200", installForLoad_), "6982");
    EXPECT_EQ(SendSecured("84e88000", loadFile_), "6985");
    EXPECT_EQ(SendSecured("84e60200", installForLoad_), "9000");
    EXPECT_EQ(SendSecured("84e88001", loadFile_), "6a86");
    EXPECT_EQ(SendSecured("84e60200", installForLoad_), "9000");
    EXPECT_EQ(SendSecured("84e88000", Join({ByteView(loadFile_).first(199)})), "6a80");
    EXPECT_EQ(SendSecured("84e60c00", install_), "6a88");

    chain_[0] ^= 1;
    EXPECT_EQ(SendSecured("84e60200", installForLoad_), "6982");
    chain_[0] ^= 1;
    EXPECT_EQ(SendSecured("84e60200", installForLoad_), "6985");
}

TEST_F(SimulatedJavaCard, KeepsAPersonalisedAppletAndItsKeyInASnapshot) {
    OpenChannel();
    SendSecured("84e60200", installForLoad_);
    SendSecured("84e88000", loadFile_);
    SendSecured("84e60c00", install_);
    Send("00a40400", Hex("d276000098000000"));
    const Bytes pins = Hex("040a030004 31313131 040a0a0004 32323232 0a0a0a000a 30303030303030303030");
    EXPECT_EQ(Send("80a80200", Join({Hex("ffff"), pins})), "6a84");
    EXPECT_EQ(Send("80a80200", Join({Hex("2800"), pins})), "9000");
    Send("00200001", Ascii("1111"));
    EXPECT_EQ(Send("80a10101", Hex("0200 0101")), "9000");

    const Bytes snapshot = card_->Snapshot();
    card_ = MakeBlankCard();
    card_->Restore(snapshot);
    EXPECT_EQ(Send("00a4000c", Hex("3f00")), "6a86");
    Send("00a40400", Hex("d276000098000000"));
    EXPECT_EQ(Send("00a4090c", Hex("5015 4408")), "9000");
    EXPECT_TRUE(card_->InstalledApplet("d276000098000000").Keys().at(1).rsa->IsConsistent());

    const Bytes one = Join({Bytes(63), Bytes{1}});
    EXPECT_EQ(Send("0022f1b6", Hex("840101")), "9000");
    EXPECT_EQ(Send("002a9e9a", one), "6982");
    Send("00200001", Ascii("1111"));
    EXPECT_EQ(Send("80aa8000", Join({Hex("002a9e9a 000040"), one})), "9000");
    EXPECT_EQ(Send("80ab0000"), ToHex(one) + "9000");
    EXPECT_EQ(Send("80ab0000"), "6282");
}

}  // namespace
}  // namespace sim::java
