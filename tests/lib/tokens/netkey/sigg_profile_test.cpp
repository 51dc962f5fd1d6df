#include "lib/tokens/sigg/sigg_profile.h"

#include <ctime>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/core/algorithm.h"
#include "lib/core/conversions.h"
#include "lib/os/sigg/sigg_os.h"
#include "lib/tables/library.h"
#include "sim/tcos/netkey.h"
#include "sim/tcos/sigg.h"
#include "tests/lib/cards/iso_card_fixture.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The SigG card, whose historical bytes no table knows: it comes up as the last resort.

namespace tul {
namespace {

using test::ErrorOf;

const Blob kPin(sim::tcos::kPin);

/// Signs with a fresh PIN and has OpenSSL verify the signature with the user certificate.
bool SignsVerifiably(SigGProfile& token, const char* hash) {
    const auto key = token.GetTokenKey(0).Clone();
    key->SetParam(KeyParam::Pin, kPin);
    key->SetParam(KeyParam::Hash, hash);
    const Blob message("to be signed");
    return test::OpenSslKey::FromCertificate(dynamic_cast<ITokenKey&>(*key).GetCertificate())
        .Verifies(hash, message, Algorithm(*key, AlgorithmMode::Sign).Process(message));
}

class SigGCard : public testing::Test {
protected:
    explicit SigGCard(const sim::tcos::SigGOptions& options = {}) : card(reader.Insert(sim::tcos::IssueSigG(options))) {
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
        token = test::OpenToken<SigGProfile>();
    }

    bool SignsVerifiably(const char* hash) { return tul::SignsVerifiably(*token, hash); }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::NativeCard& card;
    std::unique_ptr<SigGProfile> token;
};

class SigGCardWithoutInformation : public SigGCard {
protected:
    SigGCardWithoutInformation() : SigGCard({.informationFile = false}) {}
};

class SigGCardWithFurtherCertificates : public SigGCard {
protected:
    SigGCardWithFurtherCertificates() : SigGCard({.furtherCertificates = {0xC008, 0xC00E, 0xC00F}}) {}
};

TEST_F(SigGCardWithFurtherCertificates, ListsThoseOfC008ToC00EFirst) {
    std::vector<int32_t> kinds;
    for (size_t i = 0; i < token->GetCertificateCount(); ++i) kinds.push_back(token->GetCertificate(i).kind);
    EXPECT_THAT(kinds, testing::ElementsAre(0x10, 0x10, 0xFFFF, 1));
}

TEST_F(SigGCard, ComesUpAsTheLastResortWithItsHolderAndCertificates) {
    const ISCardOS& os = token->GetCardOS();
    EXPECT_EQ(typeid(os), typeid(SigGOS));
    EXPECT_EQ(token->GetProfileName(), "SigG OS SigG profile");
    EXPECT_EQ(blob2hex(token->GetSerialNumber()), sim::tcos::kSerialNumber);
    EXPECT_EQ(token->GetTokenData(), Blob(sim::tcos::kHolder));
    ASSERT_EQ(token->GetCertificateCount(), 3U);
    EXPECT_EQ(token->GetCertificate(0).kind, 0x10);
    EXPECT_EQ(token->GetCertificate(1).kind, 0xFFFF);
    EXPECT_EQ(token->GetCertificate(2).kind, 1);
    // The user certificate file is filled up with FF: only the DER is kept.
    EXPECT_EQ(dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetCertificate(), token->GetCertificate(2).value);
    EXPECT_EQ(test::CardErrorOf([&] { token->WriteCertificate(Blob{"x"}, nullptr); }),
              "function not supported., SigGProfile::WriteCertificate, 0");
    EXPECT_EQ(token->GetPIN(0).GetFlags(), key_usage::Sign);
    // The key only signs.
    auto& key = dynamic_cast<ITokenKey&>(token->GetTokenKey(0));
    EXPECT_EQ(test::CardErrorOf([&] { key.DecryptData(Blob(128, 0x01)); }), "Not implemented, SigGKey::DecryptData, 0");
    EXPECT_EQ(test::CardErrorOf([&] { key.ManageSecurityEnvironment(key_usage::Decrypt); }),
              "usage not supported, SigGKey::ManageSecurityEnvironment, 0");
}

TEST_F(SigGCard, SignsByTheCardsStepsOnceForEachPin) {
    card.ForgetCommands();
    EXPECT_TRUE(SignsVerifiably("SHA1"));
    // The PIN as a format-2 block, PSO HASH with the SHA-1 hash, then the signature without data.
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("0020008008261234")));
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("002a90a0169014")));
    EXPECT_THAT(card.Commands(), testing::Contains("002a9e9a00"));

    // The card has been reset: without the PIN again it refuses.
    const auto key = token->GetTokenKey(0).Clone();
    EXPECT_EQ(ErrorOf([&] { Algorithm(*key, AlgorithmMode::Sign).Process(Blob("again")); }), "Sign error");
}

TEST_F(SigGCard, PresentsThePinOnceMoreWhenAnotherProgramHasResetTheCardSinceThen) {
    const auto key = token->GetTokenKey(0).Clone();
    key->SetParam(KeyParam::Pin, kPin);
    key->SetParam(KeyParam::Hash, "SHA1");
    // Another program's signature ends this one's login.
    card.Reset();
    card.ForgetCommands();
    const Blob message("to be signed");
    EXPECT_TRUE(test::OpenSslKey::FromCertificate(dynamic_cast<ITokenKey&>(*key).GetCertificate())
                    .Verifies("SHA1", message, Algorithm(*key, AlgorithmMode::Sign).Process(message)));
    EXPECT_EQ(card.CountCommands("00200080"), 1U);
    // The PIN opened one signature, and the next one needs it again.
    EXPECT_EQ(ErrorOf([&] { Algorithm(*key, AlgorithmMode::Sign).Process(message); }), "Sign error");
    EXPECT_EQ(card.CountCommands("00200080"), 1U);
}

TEST_F(SigGCard, RefusesAHashThatTheCardCannotTakeBeforeSendingIt) {
    card.ForgetCommands();
    const auto key = token->GetTokenKey(0).Clone();
    key->SetParam(KeyParam::Pin, kPin);
    key->SetParam(KeyParam::Hash, "SHA256");
    EXPECT_EQ(ErrorOf([&] { Algorithm(*key, AlgorithmMode::Sign).Process(Blob("message")); }), "Sign error");
    EXPECT_EQ(card.CountCommands("002a"), 0U);
}

TEST_F(SigGCard, ChecksPinLengthsBeforeAnyCommand) {
    ITokenPIN& pin = token->GetPIN(0);
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { pin.ChangePin(Blob("12345"), Blob("654321")); }), "wrong PIN length");
    // An empty value is no PIN at all.
    EXPECT_EQ(test::CardErrorOf([&] { pin.ChangePin(kPin, {}); }), "no PIN set, SigGPIN::CheckPinLength, 0");
    EXPECT_EQ(test::CardErrorOf([&] { pin.SetPINValue(pin, Blob(sim::tcos::kPuk), {}); }),
              "no PIN set, SigGPIN::CheckPinLength, 0");
    EXPECT_EQ(ErrorOf([&] { pin.ChangePin(kPin, Blob("123456789")); }), "wrong PIN length");
    for (const Blob& code : {Blob("1234567"), Blob("123456789")}) {
        EXPECT_EQ(ErrorOf([&] { pin.SetPINValue(pin, code, kPin); }), "wrong PIN length (so pin)");
    }
    EXPECT_EQ(ErrorOf([&] { pin.SetPINValue(pin, Blob(sim::tcos::kPuk), Blob("12345")); }),
              "wrong PIN length (user pin)");
    EXPECT_TRUE(card.Commands().empty());

    EXPECT_EQ(blob2hex(SigGPIN::ConvertToFormat2(Blob("123456789012"))), "2c123456789012ff");
    EXPECT_EQ(ErrorOf([] { SigGPIN::ConvertToFormat2(Blob("1234567890123")); }), "pin too long");
    EXPECT_EQ(ErrorOf([] { SigGPIN::ConvertToFormat2(Blob("12a456")); }), "pin is not numeric");
}

TEST_F(SigGCard, ChangesAndUnblocksThePin) {
    const Blob newPin("654321");
    token->ChangeUserPin(kPin, newPin);
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(kPin); }), "wrong PIN entered");
    token->GetPIN(0).UnlockPin(token->GetPIN(0), Blob(sim::tcos::kPuk), kPin);
    token->VerifyUserPin(kPin);
}

TEST_F(SigGCardWithoutInformation, SignsNothingInAnEnvironmentThatTheCardFailedToRestore) {
    const auto key = token->GetTokenKey(0).Clone();
    key->SetParam(KeyParam::Hash, "SHA1");
    for (const uint16_t failure : {uint16_t{0x6F00}, uint16_t{0x6581}}) {
        SCOPED_TRACE(failure);
        key->SetParam(KeyParam::Pin, kPin);
        card.InjectOn("0022f301", sim::fault::Status(failure), sim::Card::kForever);
        card.ForgetCommands();
        EXPECT_EQ(test::DeviceFailureOf([&] { Algorithm(*key, AlgorithmMode::Sign).Process(Blob("message")); }),
                  "device failure");
        EXPECT_EQ(card.CountCommands("002a"), 0U);
        card.ClearFaults();
    }
    // A card that refuses the environment signs in the one that it holds.
    card.InjectOn("0022f301", sim::fault::Status(0x6A88));
    EXPECT_TRUE(SignsVerifiably("SHA1"));
}

TEST_F(SigGCardWithoutInformation, TakesTheDefaultsAndSignsTheDigestInfo) {
    ASSERT_EQ(token->GetCertificateCount(), 2U);
    card.ForgetCommands();
    EXPECT_TRUE(SignsVerifiably("SHA256"));
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("002000810631323334")));
    EXPECT_THAT(card.Commands(), testing::Contains("0022f301"));

    // A refused signature ends there; any other answer makes the card take the hash first.
    const auto key = token->GetTokenKey(0).Clone();
    key->SetParam(KeyParam::Hash, "SHA1");
    card.InjectOn("002a9e9a", sim::fault::Status(0x6982), sim::Card::kForever);
    card.ForgetCommands();
    key->SetParam(KeyParam::Pin, kPin);
    EXPECT_EQ(test::CardErrorOf([&] { Algorithm(*key, AlgorithmMode::Sign).Process(Blob("message")); }),
              "Sign error, SigGOS::ComputeDigitalSignature, 6982");
    EXPECT_EQ(card.CountCommands("002a90a0"), 0U);
    card.ClearFaults();
    card.InjectOn("002a9e9a", sim::fault::Status(0x6A80));
    card.ForgetCommands();
    EXPECT_TRUE(SignsVerifiably("SHA1"));
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("002a90a0169014")));
    EXPECT_THAT(card.Commands(), testing::Contains("002a9e9a00"));

    auto& os = dynamic_cast<SigGOS&>(token->GetCardOS());
    card.InjectOn("002a9e9a", sim::fault::Status(0x6A80));
    EXPECT_EQ(test::CardErrorOf([&] { os.ComputeDigitalSignature(Blob(19, 0x01)); }),
              "data too small, SigGOS::ComputeDigitalSignature, 0");
    EXPECT_EQ(test::CardErrorOf([&] { os.Decipher(Blob(128, 0x01)); }), "Not implemented, SigGOS::Decipher, 0");
}

/// A SigG card whose files or answers a test makes its own.
class SigGImages : public testing::Test {
protected:
    SigGImages() {
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
    }

    /// From here on every READ BINARY of a file whose selection command `picks` accepts is answered with `block` and
    /// counted in `forgedReads`; so is the selection itself with `selection`, if given. Other files are as issued.
    void ForgeFiles(sim::Card& card, const std::function<bool(const std::string& selection)>& picks,
                    const sim::Bytes& block, const std::optional<sim::Bytes>& selection = std::nullopt) {
        card.InjectOn(
            "00a4",
            [&card, this, picks, selection](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
                inForgedFile = picks(card.Commands().back());
                sim::Bytes answer = execute();
                return inForgedFile && selection ? *selection : answer;
            },
            sim::Card::kForever);
        card.InjectOn(
            "00b0",
            [this, block](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
                if (!inForgedFile) return execute();
                ++forgedReads;
                return block;
            },
            sim::Card::kForever);
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    bool inForgedFile = false;
    size_t forgedReads = 0;
};

TEST_F(SigGImages, SendsThePinInFormat2FromPinVersion10On) {
    for (const auto& [pinTemplate, verify] :
         {std::pair{"a0035f2f010f", "002000810631"}, std::pair{"a0045f2f02010f", "002000810631"},
          std::pair{"a0035f2f0110", "00200081082612"}, std::pair{"a0045f2f020010", "00200081082612"}}) {
        SCOPED_TRACE(pinTemplate);
        auto made = sim::tcos::IssueSigG();
        sim::tcos::ApplicationOf(*made).Files().Find({0x5100, 0x1F00})->content =
            sim::Hex(std::string(pinTemplate) + "a40b810112 8502c000 8602c001");
        auto& card = reader.Insert(std::move(made));
        const auto token = test::OpenToken<SigGProfile>();
        card.ForgetCommands();
        // The card keeps its PIN under 80: only the command counts.
        ErrorOf([&] { token->VerifyUserPin(kPin); });
        EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith(verify)));
    }
}

TEST_F(SigGImages, AnInformationFileOfTheLargestSizeIsSearchedInOnePass) {
    using sim::Hex;
    using sim::Tlv;
    // Thousands of templates before the two that count, and a signing template of hundreds of steps: 32 KB in all.
    sim::Bytes steps;
    for (size_t i = 0; i < 800; ++i) sim::Append(steps, Tlv(0x80, Hex("0022f301")));
    sim::Append(steps, sim::Join({Tlv(0x80, Hex("002a90a0")), Tlv(0x80, Hex("002a9e9a"))}));
    sim::Bytes information;
    for (size_t i = 0; i < 6000; ++i) sim::Append(information, Tlv(0xA0, sim::Bytes()));
    sim::Append(information, Tlv(0xA0, Tlv(0x80, Hex("00000080"))));
    for (size_t i = 0; i < 3000; ++i) sim::Append(information, Tlv(0xA4, Tlv(0x81, Hex("11"))));
    sim::Append(information, Tlv(0xA4, {Tlv(0x81, Hex("12")), Tlv(0x85, Hex("c000")), Tlv(0x86, Hex("c001")), steps}));
    ASSERT_GT(information.size(), 31000U);
    ASSERT_LE(information.size(), 0x8000U);
    auto issued = sim::tcos::IssueSigG();
    sim::tcos::ApplicationOf(*issued).Files().Find({0x5100, 0x1F00})->content = information;
    auto& card = reader.Insert(std::move(issued));

    // The processor's time, which a machine busy with other work does not stretch as it does the time on the wall.
    const std::clock_t start = std::clock();
    const auto token = test::OpenToken<SigGProfile>();
    EXPECT_LT(std::clock() - start, CLOCKS_PER_SEC);

    // The PIN in format 2, both certificates of the signing template, and every one of its steps.
    EXPECT_EQ(dynamic_cast<SigGPIN&>(token->GetPIN(0)).GetReference(), 0x80);
    ASSERT_EQ(token->GetCertificateCount(), 3U);
    EXPECT_EQ(token->GetCertificate(1).kind, 0xFFFF);
    card.ForgetCommands();
    EXPECT_TRUE(SignsVerifiably(*token, "SHA1"));
    EXPECT_EQ(card.CountCommands("0022f301"), 800U);
    EXPECT_EQ(card.CountCommands("002a90a0"), 1U);
}

TEST(SigGOS, ReadsAFileOfDataObjectsWithoutSizeOnlyUntilTheyEnd) {
    struct Case {
        const char* block;  ///< The answer to every READ BINARY, as of a file without end.
        size_t reads;
    };
    const Case kCases[] = {
        {"5a03010203"
         "5f2003414243"
         "0000ffffffffffffffffffffffffffffff",
         1},
        // An object that the second block ends, and the end of the contents behind it.
        {"5a820010000000000000000000000000", 2},
        // An object longer than any file: its parse fails whatever follows.
        {"04850100000000000000000000000000000000", 1},
        {"00ffffffffffff0900000000279020ffffff", 1},
        // A card that answers every command with FF bytes: no object can begin so.
        {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 1},
        // Objects of tag 0, which only the end of the contents has, chained without end.
        {"0030001b06e73a7c0027902000"
         "3a0007",
         1},
        {"5a03010203"
         "0004ffffffff"
         "00030102ff",
         1},
        // Objects without end are read as far as any file, as before.
        {"0100010001000100010001000100010001000100", 0x8000 / 20 + 1},
    };
    for (const Case& row : kCases) {
        test::ConnectedCard<SigGOS> c;
        c.card.InjectOn("00a4", sim::fault::Status(sw::Ok), sim::Card::kForever);
        c.card.InjectOn("00b0", sim::fault::Reply(sim::Join({sim::Hex(row.block), sim::Hex("9000")})),
                        sim::Card::kForever);
        try {
            c.os.ReadDataObjects(0x2F02);
        } catch (const Exception&) {
            // Crumbs are refused, as by every read.
        }
        EXPECT_EQ(c.card.CountCommands("00b0"), row.reads) << row.block;
    }

    // A file whose selection gives its size is read whole, as by ReadBinary.
    test::ConnectedCard<SigGOS> c;
    EXPECT_EQ(c.os.ReadDataObjects(sim::iso::kLongFile), c.os.ReadBinary(sim::iso::kLongFile));
}

TEST(SigGOS, GivesTheObjectsOfAFileWithoutSizeBeforeItsPadding) {
    // No object begins with 00 or FF, nor with a tag longer than any card's: the objects have ended there, however the
    // card answers on past the file's end.
    for (const char* padding :
         {"ffffffffffffffffffff", "00ffffffffffffffffff", "0004ffffffff00030102", "1f81818181818181"}) {
        for (const bool wantsSome : {false, true}) {
            test::ConnectedCard<SigGOS> c;
            c.card.InjectOn("00a4", sim::fault::Status(sw::Ok), sim::Card::kForever);
            c.card.InjectOn("00b0",
                            sim::fault::Reply(sim::Join({sim::Hex("5a03010203"), sim::Hex(padding), sim::Hex("9000")})),
                            sim::Card::kForever);
            const std::vector<uint32_t> wanted =
                wantsSome ? std::vector<uint32_t>{0x5A, 0x5F20} : std::vector<uint32_t>{};
            EXPECT_EQ(blob2hex(c.os.ReadDataObjects(0x2F02, wanted)), "5a03010203") << padding << wantsSome;
            EXPECT_EQ(c.card.CountCommands("00b0"), 1U) << padding << wantsSome;
        }
    }

    // The same where the card says that the read reached the file's end.
    test::ConnectedCard<SigGOS> c;
    c.card.InjectOn("00a4", sim::fault::Status(sw::Ok), sim::Card::kForever);
    c.card.InjectOn("00b0", sim::fault::Reply(sim::Hex("5a0301020300ffffffffffffffffff6282")), sim::Card::kForever);
    EXPECT_EQ(blob2hex(c.os.ReadDataObjects(0x2F02)), "5a03010203");
}

TEST_F(SigGImages, ReadsOnlyTheSerialNumberAndHolderOfACardDataFileThatNeverEnds) {
    auto& card = reader.Insert(sim::tcos::IssueSigG());
    // EF 2F02 comes without size, and every block of it holds both objects, filler and the start of one more object.
    ForgeFiles(
        card, [](const std::string& selection) { return selection == "00a40200022f0200"; },
        sim::Hex("5a030102035f20034142430100010001000100010001000100010001000105aa9000"), sim::Hex("9000"));

    const auto token = test::OpenAnyToken();
    // Read to the largest offset, the file would take nearly a thousand blocks at each look at the card.
    EXPECT_EQ(forgedReads, 1U);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(blob2hex(token->GetSerialNumber()), "010203");
    EXPECT_EQ(token->GetTokenData(), Blob("ABC"));
}

TEST_F(SigGImages, ReadsNoFurtherACertificateFileWhoseFirstElementIsLongerThanTheFile) {
    auto& card = reader.Insert(sim::tcos::IssueSigG());
    // The selections give the files' sizes, but every block of a certificate file claims a certificate of 32 KB.
    sim::Bytes claim = sim::Hex("30827ff0");
    claim.resize(255, 0x55);
    claim.insert(claim.end(), {0x90, 0x00});
    ForgeFiles(
        card, [](const std::string& selection) { return selection.starts_with("00a4020002c0"); }, claim);
    EXPECT_EQ(test::OpenAnyToken(), nullptr);  // Without its user certificate.
    // The header of each of the three certificates; read to their claimed length, each would take 128 blocks more.
    EXPECT_EQ(forgedReads, 3U);
}

TEST_F(SigGImages, CutOrEndlessAnswersLoadOrThrow) {
    auto& card = reader.Insert(sim::tcos::IssueSigG());
    const auto exercise = [] {
        try {
            if (auto token = test::OpenAnyToken()) token->GetCertificateCount();
        } catch (const Exception&) {
            // Refused is as good as loaded.
        }
    };
    for (size_t length = 0; length <= 255; length += 3) {
        card.ClearFaults();
        card.InjectOn("00b0", sim::fault::Cut(length), sim::Card::kForever);
        exercise();
    }
    for (const sim::Bytes& answer : {sim::Bytes{0x61, 0x10}, sim::Bytes{0x90, 0x00}, sim::Bytes{}}) {
        card.ClearFaults();
        card.InjectOn("00b0", sim::fault::Reply(answer), sim::Card::kForever);
        card.InjectOn("00c0", sim::fault::Reply(answer), sim::Card::kForever);
        exercise();
    }
}

}  // namespace
}  // namespace tul
