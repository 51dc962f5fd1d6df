#include <gtest/gtest.h>

#include "lib/cards/pin/scard_pin.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "lib/tables/library.h"
#include "lib/tokens/hipath/pkcs15_hipath_token.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/images.h"
#include "sim/cardos/issuer.h"
#include "sim/core/tlv.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The HiPath layout as our installer writes it onto the simulated CardOS V4 chip, opened anew after each reset.

namespace tul {
namespace {

using test::ErrorOf;

const Blob kSoPin(test::kSoPin);
const Blob kUserPin(test::kUserPin);
constexpr size_t kMinUserPinLength = 5;

/// A V4 chip with the HiPath application of our installer, reset, and the full tables.
struct HiPathChip {
    HiPathChip()
        : card(static_cast<sim::cardos::CardOsCard&>(reader.Insert(sim::cardos::MakeBlankCard(sim::cardos::kV4)))) {
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
        sim::cardos::WriteStandInImages(sandbox.Path("images"));
        InitializeLibrary();
        test::OpenCardOS<CardOS_V4>()->Install_PKCS15Profile({}, {}, kSoPin, kUserPin, {}, 0, 1, 3, kMinUserPinLength);
        reader.Reinsert();
    }

    /// Appends records to a directory of the application and files to one of its DFs, with the chip's own commands.
    void Issue(std::string_view directory, std::initializer_list<sim::Bytes> records) {
        sim::cardos::Issuer issuer(card);
        issuer.Send("80100000");
        issuer.Send("00a4040c", sim::Hex("A000000063504B43532D3135"));
        issuer.Send("00a4020c", sim::Hex(directory));
        uint8_t number = 1;
        for (const sim::Bytes& object : records) {
            const sim::Bytes record =
                object.empty() ? sim::Bytes{0x00, 0x00}
                               : sim::Join({sim::Bytes{number, static_cast<uint8_t>(object.size())}, object});
            issuer.Send("00e20000", record);
            ++number;
        }
        issuer.Send("80100000");
    }

    void IssueFile(std::string_view df, uint16_t id, const sim::Bytes& content) {
        sim::cardos::Issuer issuer(card);
        issuer.Send("80100000");
        issuer.Send("00a4040c", sim::Hex("A000000063504B43532D3135"));
        issuer.Send("00a4010c", sim::Hex(df));
        issuer.CreateWritten(id, content, content.size(), "000000ffffff000000");
        issuer.Send("80100000");
    }

    /// A CRT key of 1024 bits in key DF 4B01 of DF 5072, as the chip keeps it, beside its record EF 5501.
    void IssueKey(const test::OpenSslKey& key) {
        sim::cardos::Issuer issuer(card);
        issuer.Send("80100000");
        issuer.Send("00a4040c", sim::Hex("A000000063504B43532D3135"));
        issuer.Send("00a4010c", sim::Hex("5072"));
        issuer.Create(0x38, 0x4b01, 1024, "000000000000000000");
        const char* parts[] = {"rsa-factor1", "rsa-factor2", "rsa-exponent1", "rsa-exponent2", "rsa-coefficient1"};
        for (uint8_t i = 0; i < 5; ++i) {
            const Blob part = key.Number(parts[i]);
            issuer.PutObject(static_cast<uint8_t>(0x20 + i), 0x01, i < 4 ? "22000a4fffff0000" : "02000a4fffff0000",
                             "00 0000000000000000", sim::Bytes(part.begin(), part.end()));
        }
        issuer.Create(0x05, 0x5501, 300, "000000000000000000");
        issuer.Send("80100000");
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::cardos::CardOsCard& card;
};

sim::Bytes Utf8(std::string_view text) {
    return sim::Tlv(0x0c, sim::Ascii(text));
}

/// A certificate object whose value is the EF 4304/id of `size` bytes.
sim::Bytes CertificateObject(std::string_view label, uint8_t iD, uint16_t id, size_t size) {
    const sim::Bytes path = sim::Tlv(0x30, {sim::Tlv(0x04, sim::Join({sim::Hex("4304"), sim::BigEndian16(id)})),
                                            sim::Tlv(0x02, sim::Bytes{0x00}), sim::Tlv(0x80, sim::BigEndian16(size))});
    return sim::Tlv(0x30, {sim::Tlv(0x30, Utf8(label)), sim::Tlv(0x30, sim::Tlv(0x04, sim::Bytes{iD})),
                           sim::Tlv(0xa1, sim::Tlv(0x30, path))});
}

/// A private RSA key object in key DF 4B0n of DF 5072, for signing and deciphering.
sim::Bytes PrivateKeyObject(std::string_view label, uint8_t iD, uint8_t reference, uint16_t bits) {
    const sim::Bytes common =
        sim::Tlv(0x30, {Utf8(label), sim::Tlv(0x03, sim::Hex("0780")), sim::Tlv(0x04, sim::Bytes{0x01})});
    const sim::Bytes key = sim::Tlv(0x30, {sim::Tlv(0x04, sim::Bytes{iD}), sim::Tlv(0x03, sim::Hex("0560")),
                                           sim::Tlv(0x02, sim::Bytes{reference})});
    const sim::Bytes path = sim::Hex("50724b0" + std::to_string(reference) + "550" + std::to_string(reference));
    const sim::Bytes attributes =
        sim::Tlv(0x30, {sim::Tlv(0x30, sim::Tlv(0x04, path)), sim::Tlv(0x02, sim::BigEndian16(bits))});
    return sim::Tlv(0x30, {common, key, sim::Tlv(0xa1, attributes)});
}

TEST(PKCS15HiPathToken, OpensAfterAResetAndLogsInWithTheGivenPins) {
    HiPathChip chip;
    auto token = test::OpenToken<PKCS15HiPathToken>();
    EXPECT_EQ(token->GetProfileName(), blob2string(token->GetTokenInfo()->label));
    EXPECT_FALSE(token->GetProfileName().empty());
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);

    // The AODF is a record file of three PINs: the user's, the security officer's and the secondary one.
    const auto& user = dynamic_cast<SCardPIN&>(token->GetUserPin());
    const auto& so = dynamic_cast<SCardPIN&>(token->GetSOPin());
    EXPECT_EQ(user.GetReference(), 0x81);
    EXPECT_EQ(so.GetReference(), 0x82);
    EXPECT_EQ(user.GetPath(), hex2blob("A000000063504B43532D3135"));
    EXPECT_EQ(token->GetUserPinLengths().min, kMinUserPinLength);
    EXPECT_EQ(token->GetUserPinLengths().max, 16u);

    EXPECT_FALSE(ErrorOf([&] { token->VerifyUserPin(Blob("654321")); }).empty());
    token->VerifyUserPin(kUserPin);
    token->ResetSecurityState();
    token->GetSOPin().VerifyPin(kSoPin);
}

TEST(PKCS15HiPathToken, ListsTheObjectsOfItsRecordsAndSkipsFreeOnes) {
    HiPathChip chip;
    const auto first = test::OpenSslKey::Rsa(1024);
    const Blob certificate = first.Certificate("first");
    const Blob other = test::OpenSslKey::Rsa(1024).Certificate("second");
    chip.IssueFile("4304", 0x4301, sim::Bytes(certificate.begin(), certificate.end()));
    chip.IssueFile("4304", 0x4302, sim::Bytes(other.begin(), other.end()));
    chip.Issue("4404", {CertificateObject("first", 0x45, 0x4301, certificate.size()),
                        {},
                        CertificateObject("second", 0x46, 0x4302, other.size())});
    chip.Issue("4400", {PrivateKeyObject("signing", 0x45, 1, 2048)});
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(token->GetPKCS15CertObjCount(), 2u);
    EXPECT_EQ(token->GetPKCS15CertObj(1)->label, Blob("second"));
    EXPECT_EQ(token->GetValueSize(*token->GetPKCS15CertObj(0)), certificate.size());
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    EXPECT_EQ(token->GetCertificate(0).value, certificate);
    EXPECT_EQ(token->GetCertificate(1).value, other);

    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    auto* key = dynamic_cast<PKCS15TokenKey*>(&token->GetTokenKey(0));
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->GetParam(KeyParam::KeySize), 2048);
    EXPECT_EQ(key->GetCertificatePath(), hex2blob("43044301"));
    EXPECT_EQ(key->GetCertificate(), certificate);
}

TEST(PKCS15HiPathToken, SignsWithAKeyOfTheCardThatOpenSslVerifies) {
    HiPathChip chip;
    const auto key = test::OpenSslKey::Rsa(1024);
    const Blob certificate = key.Certificate("signing");
    chip.IssueKey(key);
    chip.IssueFile("4304", 0x4301, sim::Bytes(certificate.begin(), certificate.end()));
    chip.Issue("4404", {CertificateObject("signing", 0x45, 0x4301, certificate.size())});
    chip.Issue("4400", {PrivateKeyObject("signing", 0x45, 1, 1024)});
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    token->VerifyUserPin(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    test::ExpectSignsAndDecrypts(token->GetTokenKey(0), key);
}

TEST(PKCS15HiPathToken, WritesCertificatesIntoFreedRecordsAndRefusesKeysBeforeAnyCommand) {
    HiPathChip chip;
    const Blob first = test::OpenSslKey::Rsa(1024).Certificate("first");
    const Blob second = test::OpenSslKey::Rsa(1024).Certificate("second");
    const Blob third = test::OpenSslKey::Rsa(1024).Certificate("third");
    {
        auto token = test::OpenToken<PKCS15HiPathToken>();
        token->VerifyUserPin(kUserPin);
        // Written before the list is first counted, it is listed once.
        token->WriteCertificate(first, Blob{0x45}, Blob("first"));
        EXPECT_EQ(token->GetCertificateCount(), 1u);
        token->WriteCertificate(second, Blob{0x46}, Blob("second"));
        token->DeleteCertificate(Blob{0x45});
        EXPECT_EQ(token->GetCertificateCount(), 1u);
        token->WriteCertificate(third, Blob{0x47}, Blob("third"));
        EXPECT_FALSE(ErrorOf([&] { token->GenerateKeyPairBySize(1024); }).empty());
        EXPECT_FALSE(ErrorOf([&] { token->DeleteAll(); }).empty());
    }
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    // The third took the record that the first had left free.
    EXPECT_EQ(token->GetCertificate(0).value, third);
    EXPECT_EQ(token->GetCertificate(1).value, second);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    auto os = test::OpenCardOS<CardOS_V4>();
    os->SelectApp(hex2blob("A000000063504B43532D3135"));
    os->SelectFile(SelectType::EF, 0x4404);
    EXPECT_EQ(os->ReadRecord(1).slice(0, 1), Blob{0x01});
    EXPECT_EQ(os->ReadRecord(3), Blob());
}

TEST(PKCS15HiPathToken, KeepsAPrivateDataObjectBehindTheUserPin) {
    HiPathChip chip;
    const Blob secret("kept behind the PIN");
    {
        auto token = test::OpenToken<PKCS15HiPathToken>();
        token->VerifyUserPin(kUserPin);
        token->WriteData(Blob("public"), Blob("app"), Blob("for anyone"), false);
        token->WriteData(Blob("private"), Blob("app"), secret, true);
    }
    chip.reader.Reinsert();

    auto token = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(token->GetPKCS15DataObjCount(), 2u);
    const Blob publicPath = token->GetPKCS15DataObj(0)->valuePath();
    const Blob privatePath = token->GetPKCS15DataObj(1)->valuePath();
    EXPECT_EQ(publicPath, hex2blob("44444401"));
    EXPECT_EQ(token->ReadEF(publicPath), Blob("for anyone"));
    EXPECT_EQ(token->ReadEF(privatePath), Blob());
    token->VerifyUserPin(kUserPin);
    EXPECT_EQ(token->ReadEF(privatePath), secret);

    token->DeleteData(publicPath);
    chip.reader.Reinsert();
    auto reopened = test::OpenToken<PKCS15HiPathToken>();
    ASSERT_EQ(reopened->GetPKCS15DataObjCount(), 1u);
    EXPECT_EQ(reopened->GetPKCS15DataObj(0)->label, Blob("private"));
}

}  // namespace
}  // namespace tul
