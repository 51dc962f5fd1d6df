/*
 * Exercises the Micardo EC token end to end against a simulated card, with OpenSSL as the
 * independent judge of signatures and shared secrets. Tests open a token through the reader, take
 * keys from it and compare what the library returns with the commands the card recorded. Faults
 * injected on a command prefix replace the card's answers, which gives exact signature values and
 * unreadable certificate files. The recorded command list is shared state, so a test clears it
 * before the step whose traffic it judges.
 */
#include "lib/tokens/micardo/micardo_ec_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "lib/core/algorithm.h"
#include "lib/core/certificate.h"
#include "lib/core/conversions.h"
#include "lib/crypto/pk/ec/ecdh_key.h"
#include "lib/os/micardo/micardo_ec.h"
#include "lib/tables/library.h"
#include "sim/micardo/micardo_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The Micardo EC 2.0 card as the simulator issues it, recognised through the full tables.

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;

const Blob kPin(sim::micardo::kPin);

// Members are initialised in declaration order, so `reader` has to stand before `card`, which is a
// reference to the card that the reader returns on insertion.
class MicardoCard : public testing::Test {
protected:
    MicardoCard() : card(reader.Insert(sim::micardo::IssueEcCard())) {
        // The setting has to be in place before the library initialises in the next statement.
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::NativeCard& card;
};

// Sizes the buffer from the hash itself, 32 bytes for SHA-256 and 64 for SHA-512, so the length
// that EVP_Digest reports back is not needed.
Blob Digest(const EVP_MD* hash, ByteView data) {
    Blob digest(EVP_MD_get_size(hash));
    unsigned size = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &size, hash, nullptr);
    return digest;
}

TEST_F(MicardoCard, ComesUpWithTwoKeysAndThreeCertificatesAndSignsWhatOpenSslVerifies) {
    const auto token = test::OpenToken<MicardoECToken>();
    EXPECT_EQ(token->GetProfileName(), "Micardo EC");
    EXPECT_EQ(token->GetTokenState(), TokenState::HasKeys);
    EXPECT_EQ(token->GetSupportedKeyTypes(), key_type::EC);
    ASSERT_EQ(token->GetTokenKeyCount(), 2U);
    ASSERT_EQ(token->GetCertificateCount(), 3U);
    EXPECT_EQ(token->GetCertificate(0).kind, 4);  // The CA's, which belongs to no key.
    // Nothing is written to the card, so there is nothing that a pull could tear: the write is refused before any
    // command.
    const sim::Bytes issued = card.Snapshot();
    // Opening the token and counting its certificates may have sent commands; clearing them here
    // leaves only what the write would send.
    card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(token->GetCertificate(0).value, nullptr); }),
              "function not supported.");
    EXPECT_TRUE(card.Commands().empty());
    EXPECT_TRUE(card.Snapshot() == issued);

    IKey& signing = token->GetTokenKey(0);
    IKey& agreement = token->GetTokenKey(1);
    EXPECT_EQ(signing.GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::PrivateEC));
    EXPECT_EQ(agreement.GetParam(KeyParam::Kind), static_cast<int32_t>(KeyKind::PrivateECDH));
    EXPECT_EQ(signing.GetParam(KeyParam::KeySize), 256 + 8);
    EXPECT_EQ(signing.GetParam(KeyParam::EncodedLength), 256 + 8);
    EXPECT_EQ(ErrorOf([&] { token->NewKey(KeyKind::PrivateEC)->GetParam(KeyParam::Kind); }), "bad key usage.");
    const Blob signingCertificate = dynamic_cast<ITokenKey&>(signing).GetCertificate();
    // Key and certificate indexes differ by one: certificate 0 is the CA's, so key 0 goes with
    // certificate 1 and key 1 with certificate 2.
    EXPECT_EQ(signingCertificate, token->GetCertificate(1).value);
    EXPECT_EQ(dynamic_cast<ITokenKey&>(agreement).GetCertificate(), token->GetCertificate(2).value);

    // The card keeps the PIN between signatures, so it is presented only when the card first asks for it.
    const auto key = signing.Clone();
    key->SetParam(KeyParam::Pin, kPin);
    for (const char* text : {"to be signed", "and again"}) {
        const Blob message(text);
        // The library is given the finished digest, while OpenSSL is given the message and the
        // hash name and hashes it itself.
        const Blob signature = Algorithm(*key, AlgorithmMode::Sign).Process(Digest(EVP_sha256(), message));
        EXPECT_TRUE(test::OpenSslKey::FromCertificate(signingCertificate).Verifies("SHA256", message, signature));
    }
    EXPECT_EQ(card.CountCommands("00200001"), 1U);
}

TEST_F(MicardoCard, TheAgreementKeyGivesOpenSslsSharedSecretAfterKdf1WithItsDefaultHash) {
    const auto token = test::OpenToken<MicardoECToken>();
    auto& agreement = dynamic_cast<MicardoECKey&>(token->GetTokenKey(1));
    // Before any derivation the secret reads as empty instead of raising an error. The signing
    // key, in contrast, refuses both the export and the derivation.
    EXPECT_EQ(agreement.Export(KeyExportType::Secret), Blob());
    EXPECT_EQ(CardErrorOf([&] { token->GetTokenKey(0).Export(KeyExportType::Secret); }),
              "function not supported., MicardoECKey::Export, 0");
    EXPECT_EQ(CardErrorOf([&] { token->GetTokenKey(0).Derive(Blob{1}, {}); }),
              "function not supported., MicardoECKey::Derive, 0");

    const auto peer = test::OpenSslKey::Ec("prime256v1");
    ECDHKey ours;
    // The peer's private key is imported only to obtain its public half in the library's own
    // export form, which Derive takes.
    ours.Import(peer.PrivateKeyInfo());
    const Blob sharedInfo("shared");
    agreement.SetParam(KeyParam::Pin, kPin);
    // The result stays inside this key object and is fetched by exporting the secret; a clone made
    // afterwards does not carry it.
    agreement.Derive(ours.Export(KeyExportType::Public), sharedInfo);

    const Blob expected = peer.AgreeWith(test::OpenSslKey::FromCertificate(agreement.GetCertificate()));
    // The expected value is one SHA-512 over the raw shared value followed by the shared info,
    // kept at its full 64 bytes.
    EXPECT_EQ(agreement.Export(KeyExportType::Secret), Digest(EVP_sha512(), expected + sharedInfo));
    EXPECT_EQ(agreement.Clone()->Export(KeyExportType::Secret), Blob());
    // Our own view of the card's public key agrees on the same value.
    ECDHKey cardPublic;
    cardPublic.Import(agreement.Export(KeyExportType::Public));
    EXPECT_EQ(cardPublic.GetBlobParam(KeyParam::PublicKey),
              agreement.GetPublicKey()->GetBlobParam(KeyParam::PublicKey));

    // Either key gives its certificate's point as an agreement key on request, and otherwise as its own public key.
    for (size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        const IKey& key = token->GetTokenKey(index);
        const auto certified =
            Certificate("X509", dynamic_cast<const ITokenKey&>(key).GetCertificate()).CreatePublicKey();
        // Rebuilds the expected agreement key from the certificate's curve and point alone, so the
        // signing key at index 0 is held to the same form as the agreement key.
        ECDHKey asAgreement;
        asAgreement.SetParam(KeyParam::CurveParameters, certified->GetBlobParam(KeyParam::CurveParameters));
        asAgreement.SetParam(KeyParam::PublicKey, certified->GetBlobParam(KeyParam::PublicKey));
        EXPECT_EQ(key.Export(kAgreementPublicExport), asAgreement.Export(KeyExportType::Public));
        EXPECT_EQ(key.Export(KeyExportType::Public),
                  dynamic_cast<const ITokenKey&>(key).GetPublicKey()->Export(KeyExportType::Public));
    }
}

TEST_F(MicardoCard, SignatureHalvesAreMinimalIntegersAndTheHashIsShiftedToThePrimesLength) {
    const auto token = test::OpenToken<MicardoECToken>();
    auto& key = dynamic_cast<MicardoECKey&>(token->GetTokenKey(0));
    key.SetParam(KeyParam::Pin, kPin);
    // `answer` is the card's raw reply, two 32-byte halves side by side; `der` is the sequence of
    // two integers that SignData must make of it.
    struct Case {
        std::string answer;
        std::string der;
    };
    // The first byte picks the integer's form. 7f has its top bit clear and stays at 32 bytes
    // (0220); 80 has it set and needs a leading 00, making 33 (0221). The first sequence is
    // therefore 2+32+2+33 = 69 bytes, hex 45.
    const std::string low = "7f" + std::string(62, '1');
    const std::string high = "80" + std::string(62, '2');
    // Two leading zero bytes must be dropped, leaving 30 bytes (021e), so the second sequence is
    // 2+30+2+32 = 66 bytes, hex 42.
    const std::string zeros = "0000" + std::string(60, '3');
    const Case cases[] = {
        {low + high,
         "3045"
         "0220" +
             low + "022100" + high},
        {zeros + low,
         "3042"
         "021e" +
             std::string(60, '3') + "0220" + low},
    };
    for (const Case& test : cases) {
        card.InjectOn("002a9e9a", sim::fault::Reply(sim::Hex(test.answer + "9000")));
        EXPECT_EQ(blob2hex(key.SignData(hex2blob(std::string(64, 'a')))), test.der);
    }
    // A 32-byte hash already has the length of the 256-bit prime, so it goes out unchanged between
    // the length byte 20 and the closing 00.
    EXPECT_EQ(card.Commands().back(), "002a9e9a20" + std::string(64, 'a') + "00");
}

TEST_F(MicardoCard, ACardWhoseCertificateFilesGiveNothingIsNotReadForThemAgain) {
    const auto token = test::OpenToken<MicardoECToken>();
    // Injected after the token is open, so only the certificate reading meets it: each read
    // succeeds but returns no data.
    card.InjectOn("00b0", sim::fault::Reply(sim::Hex("9000")), sim::Card::kForever);
    EXPECT_EQ(token->GetCertificateCount(), 0U);
    card.ForgetCommands();
    // An empty result must be remembered as read. If an empty list meant "not read yet", this call
    // would send commands again.
    EXPECT_EQ(token->GetCertificateCount(), 0U);
    EXPECT_THAT(card.Commands(), testing::IsEmpty());
}

TEST_F(MicardoCard, ACertificateFileThatCannotBeReadEndsTheCountAndKeepsTheCertificatesBeforeIt) {
    const auto token = test::OpenToken<MicardoECToken>();
    // The signature certificate's file, read after the CA certificate's.
    card.InjectOn("00a4020002c010", sim::fault::Status(0x6A82));
    // The first count reports the failure. The next one returns the CA certificate already read
    // and does not try the failed file again.
    EXPECT_EQ(ErrorOf([&] { token->GetCertificateCount(); }), "error select file");
    card.ForgetCommands();
    EXPECT_EQ(token->GetCertificateCount(), 1U);
    EXPECT_EQ(token->GetCertificate(0).kind, 4);
    EXPECT_THAT(card.Commands(), testing::IsEmpty());
}

TEST_F(MicardoCard, AnEC23CardOrOneWithoutTheSignatureCertificateIsNoneOfIts) {
    // The fixture's `card` was bound to the first card inserted, so this test works through the
    // reader alone.
    reader.Insert(sim::micardo::IssueEcCard(sim::micardo::chip::kEc23));
    const auto any = test::OpenAnyCardOS();
    const auto& chosen = *any;
    EXPECT_NE(typeid(chosen), typeid(Micardo20E));
    // Opened explicitly as an EC 2.3 system, to show that the token's own detection refuses it
    // too.
    const auto os = test::OpenCardOS<Micardo23E>();
    EXPECT_FALSE(DetectMicardoECToken(*os));

    reader.Insert(sim::micardo::MakeCard());
    const auto token = test::OpenToken<MicardoECToken>();
    // A token object can still be opened on such a card; its state tells that there are no keys,
    // and the certificate count fails on selecting a file.
    EXPECT_EQ(token->GetTokenState(), TokenState::NoKeys);
    EXPECT_EQ(ErrorOf([&] { token->GetCertificateCount(); }), "error select file");
}

}  // namespace
}  // namespace tul
