/*
 * Runs the TrustSign profile against a simulated card with two applications, DF70 for signatures
 * and DF71 for decryption, each with its own key, PINs and certificate. A test prepares the card,
 * hands it to an AcosReader and builds the profile on the reader's os. Checks on traffic rely on
 * Sent, which returns the commands since its last call and empties the log. Faults are set on a
 * command's leading bytes once the profile exists, and a failing card must then surface as an
 * error, not as a fallback value.
 */
#include "lib/tokens/acos/acos_trust_profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "lib/cards/pin/scard_pin.h"
#include "lib/tokens/acos/acos_edu_profile.h"
#include "lib/tokens/zr/acos/acos_zr_profile.h"
#include "sim/acos/issued_cards.h"
#include "tests/lib/os/acos/acos_reader.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"

namespace tul {
namespace {

using test::AcosReader;
using test::CardErrorOf;
using test::ErrorOf;
namespace trust = sim::acos::trust;

/// An issued TrustSign card, changed by `adapt` before it is first read.
AcosReader TrustSignCard(const std::function<void(sim::acos::AcosCard&)>& adapt = {}) {
    auto made = sim::acos::MakeBlankCard();
    sim::acos::IssueTrustSign(*made);
    // An empty function tests false, so a card without changes skips this. The call must come
    // before the move below, which empties made.
    if (adapt) adapt(*made);
    return AcosReader(std::move(made));
}

// Find's result is dereferenced at once, so the file must have been issued. The reference points
// into the card's own tree, so writing to it changes what the reader will see.
sim::File& FileOf(sim::acos::AcosCard& card, uint16_t directory, uint16_t file) {
    return *card.Acos().Files().Find({directory, file});
}

TEST(AcosTrustProfile, SignsWithTheECKeyOfOneApplicationAndDecryptsWithTheRSAKeyOfTheOther) {
    AcosReader c = TrustSignCard();
    ASSERT_TRUE(DetectAcosTrustProfile(*c.os));
    AcosTrustProfile token(*c.os);
    EXPECT_EQ(token.GetProfileName(), "ACOS TrustSign");
    ASSERT_EQ(token.GetTokenKeyCount(), 2U);
    EXPECT_EQ(token.GetPINCount(), 6U);
    ASSERT_EQ(token.GetCertificateCount(), 2U);
    EXPECT_EQ(token.GetSerialNumber().size(), 8U);
    EXPECT_GT(token.GetFreeMemory(), 0);
    EXPECT_EQ(ErrorOf([&] { token.WriteCertificate(Blob{"x"}, nullptr); }), "Unsupported function");

    IKey& signing = token.GetTokenKey(0);
    EXPECT_EQ(signing.GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::PrivateEC));
    EXPECT_EQ(signing.GetParam(KeyParam::KeySize), 256);
    signing.SetParam(KeyParam::Pin, Blob(sim::acos::kUserPin));
    const Blob message("to be signed");
    // The key is given the finished SHA-256 hash, while Verifies takes the message and the
    // digest's name.
    Blob hash(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), hash.data());
    // The clone signs twice, now and once the RSA key has made its own DF current, to show that it
    // finds its way back.
    const auto signer = signing.Clone();
    // The certificate file is longer than the certificate, and OpenSSL takes the DER alone.
    EXPECT_TRUE(test::OpenSslKey::FromCertificate(token.GetCertificate(0).value)
                    .Verifies("SHA256", message, Algorithm(*signer, AlgorithmMode::Sign).Process(hash)));

    IKey& deciphering = token.GetTokenKey(1);
    EXPECT_EQ(deciphering.GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::Private));
    EXPECT_EQ(deciphering.GetParam(KeyParam::KeySize), 1024);
    deciphering.SetParam(KeyParam::Pin, Blob(sim::acos::kUserPin));
    test::ExpectSignsAndDecrypts(deciphering, test::OpenSslKey::FromCertificate(token.GetCertificate(1).value));
    // Each key's environment names it in its own DF, though the other key's DF is current: no second try is needed.
    EXPECT_THAT(c.Sent("0022"), testing::Contains(testing::StartsWith("002281b603840188")));
    EXPECT_TRUE(test::OpenSslKey::FromCertificate(token.GetCertificate(0).value)
                    .Verifies("SHA256", message, Algorithm(*signer, AlgorithmMode::Sign).Process(hash)));
    // Reading the log above emptied it, filter or not, so this speaks for the last signature only:
    // the way back to the EC key's DF needs no new login.
    EXPECT_THAT(c.Sent("0020"), testing::IsEmpty());
}

// The EC key's size is read from its certificate: a card that fails to give it is told, not taken for a key of the
// usual size.
TEST(AcosTrustProfile, TellsACardThatFailsToGiveTheSizeOfItsECKey) {
    for (const auto& [name, fault] : test::CardFaults()) {
        AcosReader c = TrustSignCard();
        AcosTrustProfile token(*c.os);
        IKey& signing = token.GetTokenKey(0);
        // Set only after the profile is built, so the fault meets the selection by name that
        // reading the size needs and leaves the constructor alone.
        c.card.InjectOn("00a404", fault, 10);
        EXPECT_EQ(test::DeviceFailureOf([&] { signing.GetParam(KeyParam::KeySize); }), "device failure") << name;
    }
}

TEST(AcosTrustProfile, HasEachApplicationsPinsInItsDFTheKeysFirst) {
    AcosReader c = TrustSignCard();
    AcosTrustProfile token(*c.os);
    struct Expected {
        PinKind kind;
        int32_t flags;
        uint8_t reference;
        std::string path;
    };
    // The signature application's user PIN and its unblocking PIN; the decryption application's, and its two more.
    const Expected expected[] = {{PinKind::User, 0x0001, 0x81, "df70"}, {PinKind::SO, 0x0100, 0x83, "df70"},
                                 {PinKind::User, 0x0003, 0x81, "df71"}, {PinKind::SO, 0x0100, 0x82, "df71"},
                                 {PinKind::SO, 0x0008, 0x83, "df71"},   {PinKind::SO, 0x0008, 0x84, "df71"}};
    ASSERT_EQ(token.GetPINCount(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& pin = dynamic_cast<const SCardPIN&>(token.GetPIN(i));
        EXPECT_EQ(pin.GetKind(), expected[i].kind) << i;
        EXPECT_EQ(pin.GetFlags(), expected[i].flags) << i;
        EXPECT_EQ(pin.GetReference(), expected[i].reference) << i;
        EXPECT_EQ(blob2hex(pin.GetPath()), expected[i].path) << i;
    }
    // Addresses are compared, so key and token must share one PIN object. Key 1 goes with PIN 2
    // because the signature application puts its two PINs first.
    EXPECT_EQ(&dynamic_cast<TokenKey&>(token.GetTokenKey(0)).GetPIN(), &token.GetPIN(0));
    EXPECT_EQ(&dynamic_cast<TokenKey&>(token.GetTokenKey(1)).GetPIN(), &token.GetPIN(2));
}

TEST(AcosTrustProfile, KeepsEachCertificateWithItsKeyAndItsDERWhole) {
    // A signature may end in zeros: a value that does, before the file's own zeros.
    const Blob endsInZero = hex2blob("3003040100");
    AcosReader c = TrustSignCard([&](sim::acos::AcosCard& card) {
        card.Acos().Files().Find({trust::kSignatureDirectory})->children.remove_if([](const sim::File& file) {
            return file.id == trust::kSignatureCertificate;
        });
        sim::Bytes content(endsInZero.begin(), endsInZero.end());
        // 30 03 announces three bytes of content, so five bytes in all are to be kept. Cutting
        // every trailing zero would leave 30030401 and lose the value's last byte.
        content.resize(trust::kCertificateFileSize, 0x00);
        FileOf(card, trust::kDecryptionDirectory, trust::kDecryptionCertificate).content = content;
    });
    AcosTrustProfile token(*c.os);
    ASSERT_EQ(token.GetCertificateCount(), 2U);
    // The missing certificate keeps its place as an empty entry, so that an index means the same
    // application in the list of keys and in that of certificates.
    EXPECT_TRUE(token.GetCertificate(0).value.empty());
    EXPECT_EQ(token.GetCertificate(1).value, endsInZero);
    EXPECT_TRUE(dynamic_cast<TokenKey&>(token.GetTokenKey(0)).GetCertificate().empty());
    EXPECT_EQ(dynamic_cast<TokenKey&>(token.GetTokenKey(1)).GetCertificate(), endsInZero);
    // Without a certificate the EC key's size is a guess; the RSA key's public key is in its own file.
    EXPECT_EQ(token.GetTokenKey(0).GetParam(KeyParam::KeySize), 1024);
    // The five bytes in this certificate file hold no public key, so the 1024 bits can come only
    // from the key's own file.
    const IKey* modulus = dynamic_cast<TokenKey&>(token.GetTokenKey(1)).GetPublicKey();
    ASSERT_NE(modulus, nullptr);
    EXPECT_EQ(modulus->GetParam(KeyParam::ModulusSize), 1024);
}

TEST(AcosTrustProfile, IsNotTheTokenOfACardWithTheEDUDirectory) {
    AcosReader c = TrustSignCard([](sim::acos::AcosCard& card) {
        // Both TrustSign applications are still there; the added directory DFA3 alone turns the
        // detection down.
        card.Acos().Files().Add(card.Acos().Files().Root(), sim::File::Directory(0xDFA3));
    });
    EXPECT_FALSE(DetectAcosTrustProfile(*c.os));
}

TEST(AcosTrustProfile, ReadsEachDataObjectOnceAndWithoutItsZeros) {
    AcosReader c = TrustSignCard([](sim::acos::AcosCard& card) {
        card.Acos().Files().Find({trust::kDecryptionDirectory})->children.remove_if([](const sim::File& file) {
            return file.id == trust::kSerialNumberFile;
        });
    });
    AcosTrustProfile token(*c.os);
    c.Sent();
    EXPECT_EQ(token.GetDataObj(1), hex2blob(trust::kVk));
    EXPECT_THAT(c.Sent("00b0"), testing::SizeIs(1));
    EXPECT_EQ(token.GetDataObj(1), hex2blob(trust::kVk));
    // Only the application is selected again.
    const std::vector<std::string> again = c.Sent();
    EXPECT_THAT(again, testing::Contains(testing::StartsWith("00a4000002df71")));
    EXPECT_THAT(again, testing::Not(testing::Contains(testing::StartsWith("00b0"))));
    // Both indexes give an empty value and no error on this card, whose serial-number file was
    // removed.
    EXPECT_TRUE(token.GetDataObj(0).empty());
    EXPECT_TRUE(token.GetDataObj(2).empty());
}

TEST(AcosTrustProfile, MakesAKeyOfItsOwnAndLikeTheEDUProfileAnECKeyThatCanDoNothing) {
    AcosReader trust = TrustSignCard();
    AcosReader edu([] {
        // The EDU PINs send VERIFY with P1 20, as in 0020208308, so this blank card is made to
        // expect that byte.
        auto made = sim::acos::MakeBlankCard({.verifyP1 = 0x20});
        sim::acos::IssueEdu(*made);
        return made;
    }());
    AcosTrustProfile trustToken(*trust.os);
    ACOSeduProfile eduToken(*edu.os);
    for (auto [token, reader] : {std::pair<IToken*, AcosReader*>{&trustToken, &trust}, {&eduToken, &edu}}) {
        SCOPED_TRACE(token->GetProfileName());
        const auto own = token->NewKey(KeyKind::Private);
        ASSERT_TRUE(own);
        EXPECT_FALSE(dynamic_cast<ACOSECKey*>(own.get()));
        if (token == &trustToken) {
            EXPECT_EQ(CardErrorOf([&] { own->Generate(nullptr); }), "Unsupported Function, ACOSTrustKey::Generate, 0");
        }
        EXPECT_FALSE(token->NewKey(KeyKind::Secret));
        EXPECT_FALSE(token->NewKey(KeyKind::PrivateECDH));

        // Empties the log, so the check at the end proves that the EC key answers or refuses each
        // request without a command.
        reader->Sent();
        const auto ec = token->NewKey(KeyKind::PrivateEC);
        ASSERT_TRUE(ec);
        auto& key = dynamic_cast<ACOSECKey&>(*ec);
        EXPECT_EQ(key.GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::PrivateEC));
        EXPECT_EQ(key.GetPublicKey(), nullptr);
        EXPECT_TRUE(key.GetCertificate().empty());
        // With no certificate or public key there is nothing to take a size from. This key
        // refuses, where the TrustSign token's own EC key without a certificate answers 1024.
        EXPECT_EQ(CardErrorOf([&] { key.GetParam(KeyParam::KeySize); }), "bad public key, ACOSECKey::GetKeySize, 0");
        EXPECT_EQ(CardErrorOf([&] { key.Generate(nullptr); }), "bad token., ACOSECKey::Generate, 0");
        Blob name;
        EXPECT_EQ(CardErrorOf([&] { key.GetParam(KeyParam::ContainerName, name); }),
                  "bad token., zrProfileKey::GetParam, 0");
        EXPECT_THAT(reader->Sent(), testing::IsEmpty());
    }
}

TEST(AcosTrustProfile, ReportsARefusedSelectionWithTheCardsStatus) {
    AcosReader c = TrustSignCard();
    AcosTrustProfile token(*c.os);
    const struct {
        const char* selection;
        std::function<void()> action;
        const char* error;
    } kCases[] = {
        {"00a4000002df71", [&] { token.GetDataObj(0); }, "error select file, AcosTrustProfile::GetDataObj, 6a82"},
        {"00a40000023f00", [&] { token.ResetSecurityState(); }, "error select file, SCardOS::SelectFile, 6a82"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.selection);
        // Each prefix matches a selection that its action makes: DF71 for the data object, the MF
        // 3F00 for the reset. The status comes back as the message's last field, where the refused
        // Generate calls above have 0.
        c.card.InjectOn(row.selection, sim::fault::Status(0x6A82));
        EXPECT_EQ(CardErrorOf(row.action), row.error);
    }
}

TEST(AcosTrustProfile, TellsAFailureOfTheCardWhereItReadsAKeysPublicHalf) {
    AcosReader c = TrustSignCard();
    // The EC key's application, and the RSA key's application and public-key file: the certificate's key would stand
    // in for each where the card answered with an error.
    const struct {
        size_t key;
        const char* command;
    } kCases[] = {{0, "00a4040c07a0000001184543"}, {1, "00a4040c07a000000118454e"}, {1, "00b0"}};
    for (const auto& row : kCases) {
        for (const test::NamedFault& failure : test::CardFaults()) {
            SCOPED_TRACE(std::string(row.command) + " " + failure.name);
            // Each pass starts from a reopened card and a new profile, so no public key read in an
            // earlier pass can answer in place of the card.
            c.Reopen();
            AcosTrustProfile token(*c.os);
            auto& key = dynamic_cast<TokenKey&>(token.GetTokenKey(row.key));
            c.card.InjectOn(row.command, failure.fault);
            EXPECT_EQ(test::DeviceFailureOf([&] { key.GetPublicKey(); }), "device failure");
            // A fault left over could strike the next pass while it reopens the card.
            c.card.ClearFaults();
        }
    }
}

}  // namespace
}  // namespace tul
