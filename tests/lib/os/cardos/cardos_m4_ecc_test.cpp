#include "lib/os/cardos/cardos_m4_ecc.h"

#include <gtest/gtest.h>

#include "lib/math/ec/ecp.h"
#include "lib/tables/library.h"
#include "tests/lib/os/cardos/scripted_card.h"

namespace tul {
namespace {

// P-256 as FIPS 186-4 publishes it.
constexpr auto kP = "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff";
constexpr auto kX = "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296";
constexpr auto kY = "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";
constexpr auto kN = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

TEST(CardOSM4ECC, CreatesTheFilesAndThePrivateKeyObjectOfAnECKeyAsTheChipTakesThem) {
    auto access = std::make_unique<test::ScriptedCard>();
    test::ScriptedCard& card = *access;
    CardOS_M4_ECC os(std::move(access));
    const auto bytes = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    // The chip's file control parameters; and its OCI object of the private key: key id, option, then the usage block
    // E0 02 00 02 and room for the key.
    const std::string zeros(2 * 42, '0');
    card.Expect({
        {bytes("00e00000 1f 6f1d 8102 0400 8203 010000 8302 0003 8503 010000 8609 00 0101010101010101"), "9000"},
        {bytes("00e00000 1f 6f1d 8102 0400 8203 050000 8302 0002 8503 000000 8609 00 0101010101010101"), "9000"},
        {bytes("00e00000 1f 6f1d 8102 0100 8203 050000 8302 0001 8503 000000 8609 00 0101010101010101"), "9000"},
        {bytes("00da016e 49 8302 2001 8508 0200 04 0fffff0000 8608 0101010101010101 8f2f e002000200") + zeros, "9000"},
        {bytes("00da016e 49 8302 2002 8508 0200 07 0fffff0000 8608 0101010101010101 8f2f e002000200") + zeros, "9000"},
    });
    os.CreateECTransparentEF(0x0003);
    os.CreateECRecordEF(0x0002);
    os.CreateECSmallRecordEF(0x0001);
    os.CreateECPrivkeyOCIs(1, 4);
    os.CreateECPrivkeyOCIs(2, 7);
    EXPECT_TRUE(card.Done());
}

TEST(CardOSM4ECC, WritesTheDomainAsRecordsThatReadBackAsTheCurve) {
    InitializeLibrary();
    auto access = std::make_unique<test::ScriptedCard>();
    test::ScriptedCard& card = *access;
    CardOS_M4_ECC os(std::move(access));
    std::map<std::string, std::string> records;
    card.AnswerAll([&](const std::string& command) -> std::string {
        if (command.rfind("80e2", 0) == 0 && command.size() > 8) records[command.substr(4, 2)] = command.substr(10);
        if (command.size() == 12 && command.rfind("00b2", 0) == 0) {
            const std::string id = command.substr(4, 2);
            const std::string& record = records.at(id);
            // The record of the base point holds x and, as its second part, y.
            if (id == "84") return "8422" + record.substr(command[7] == '1' ? 72 : 4, 68) + "9000";
            return record + "9000";
        }
        return "9000";
    });
    const ECPGroup curve("ANSIp256r1");
    os.SetECDomainParam(curve);
    EXPECT_EQ(records.at("81"), std::string("81222100") + kP);
    EXPECT_EQ(records.at("84"), std::string("84442100") + kX + "2100" + kY);
    EXPECT_EQ(records.at("85"), std::string("85222100") + kN);
    EXPECT_EQ(card.Sent().back(), "80e2c101");

    const ECPGroup read = os.ReadPublicKeyObj();
    EXPECT_EQ(read->GetModulus(), curve->GetModulus());
    EXPECT_EQ(read->GetB(), curve->GetB());
    EXPECT_EQ(read.GetBasePoint().GetY(), curve.GetBasePoint().GetY());
    EXPECT_EQ(read->GetOrder(), curve->GetOrder());
}

TEST(CardOSM4ECC, SizesThePublicPointByThePrimeOfItsCurve) {
    InitializeLibrary();
    auto access = std::make_unique<test::ScriptedCard>();
    test::ScriptedCard& card = *access;
    CardOS_M4_ECC os(std::move(access));
    card.AnswerAll([](const std::string&) { return std::string("9000"); });
    // The base point of secp160r1 (SEC 2), whose order has a bit more than its prime.
    constexpr auto kX160 = "4a96b5688ef573284664698968c38bb913cbfc82",
                   kY160 = "23a628553168947d59dcc912042351377ac5fb32";
    os.AppendECPublicPoint(ECPGroup("SECGp160r1"), hex2blob(std::string("04") + kX160 + kY160));
    EXPECT_TRUE(card.Sent().back().ends_with(std::string("862c1500") + kX160 + "1500" + kY160)) << card.Sent().back();
}

TEST(CardOSM4ECC, ReadsThePublicPointOnlyAsFarAsTheRecordGoes) {
    auto access = std::make_unique<test::ScriptedCard>();
    test::ScriptedCard& card = *access;
    CardOS_M4_ECC os(std::move(access));
    const std::string point = std::string("86442100") + kX + "2100" + kY;
    card.Expect({{"00a4020002000100", "9000"}, {"00b2860000", point + "9000"}});
    EXPECT_EQ(blob2hex(os.ReadECPublicY()), std::string("04") + kX + kY);
    card.Expect({{"00a4020002000100", "9000"}, {"00b2860000", point.substr(0, 100) + "9000"}});
    EXPECT_THROW(os.ReadECPublicY(), OutOfRangeException);

    // The zr profile is its EC variant here.
    card.Expect({test::Version("c804"),
                 test::Phase(test::kOperational),
                 {"00a4000c023f00", "9000"},
                 {"00a4010002200000", "9000"},
                 {"00a4010002200100", "9000"},
                 {"00a4020002000200", "9000"},
                 {"00a4020002000200",
                  "6f0481020004"
                  "9000"},
                 {"00b0000004",
                  "30020000"
                  "9000"}});
    EXPECT_EQ(os.GetTokenProfileType(), TokenProfileType::ZrEC);
}

}  // namespace
}  // namespace tul
