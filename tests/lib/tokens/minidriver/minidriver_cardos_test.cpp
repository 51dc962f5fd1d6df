#include "lib/tokens/minidriver/minidriver_cardos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "lib/cards/device_failure.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/tables/library.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/minidriver.h"
#include "sim/java/minidriver_applet.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The minidriver layout on the simulated CardOS V4 chip as the simulator issues it, under the full tables. The card
// holds container 0 with a 1024-bit key-exchange key, and the administrator key of the simulator.

namespace tul {
namespace {

using test::ErrorOf;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr uint8_t kExchange = 1;
constexpr uint8_t kSignature = 2;
/// A SHA-256 DigestInfo.
constexpr std::string_view kDigestInfo =
    "3031300d060960864801650304020105000420e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const Blob kNewAdministratorKey = hex2blob("0123456789abcdeffedcba98765432100f1e2d3c4b5a6978");

class CardOSMiniDriver : public testing::Test {
protected:
    CardOSMiniDriver()
        : card(static_cast<sim::cardos::CardOsCard&>(reader.Insert(sim::cardos::MakeBlankCard(sim::cardos::kV4)))) {
        sim::cardos::minidriver::Issue(card);
        reader.Reinsert();
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
        token = test::OpenToken<MiniDriverCardOS>();
    }

    /// The answer to a fresh challenge of the card under the key, in OpenSSL's TripleDES.
    Blob Response(const Blob& key) {
        const Blob challenge = token->GetRandom(8);
        return Blob(test::OpenSslCipher(EVP_des_ede3_ecb(), test::BytesOf(key), test::BytesOf(challenge)));
    }
    void AuthenticateAdministrator(const Blob& key = hex2blob(sim::cardos::minidriver::kAdministratorKey)) {
        token->AuthenticateChallenge(Response(key));
    }

    /// The key pair's public key, for OpenSSL.
    test::OpenSslKey PublicKey(size_t container, uint8_t kind) {
        const BERCoder key = BERCoder::Decode(token->ReadPublicKey(container, kind));
        return test::OpenSslKey::FromRsaPublicKey(key[0].getValue(), key[1].getValue());
    }

    bool IsOperational() { return test::OpenCardOS<CardOS_V4>()->CheckPhase() == CardOSLifeCycle::Operational; }

    /// Runs `write` on the card of the snapshot once for each of its commands, which the card then fails with 6F00,
    /// with 6581 or by being pulled, and after each failure looks at the card opened anew: where the write has reported
    /// success, with `expectDone`, else with `expectKept`. The write begins after the administrator's authentication;
    /// the last run, which meets no failure, leaves the card written. After a failure that the write told, `again` runs
    /// once more on the card opened anew, as its administrator would run the write, and must succeed; `expectDone` then
    /// judges the card opened anew.
    void FailAtEveryCommand(const sim::Bytes& snapshot, const std::function<void()>& write,
                            const std::function<void()>& again, const std::function<void()>& expectDone,
                            const std::function<void()>& expectKept) {
        // Once on each card that a failure leaves.
        const auto runAgain = test::OncePerCard(card, [&] {
            return test::RunAgain{[&] {
                                      Reopen();
                                      again();
                                  },
                                  [&] {
                                      Reopen();
                                      expectDone();
                                  }};
        });
        for (const test::Failure& failure : test::Failures()) {
            test::FailAtEveryCommand(
                card, failure,
                [&] {
                    card.Restore(snapshot);
                    reader.Reinsert();
                    token = test::OpenToken<MiniDriverCardOS>();
                    AuthenticateAdministrator();
                },
                write,
                [&](bool succeeded, const std::string&) {
                    Reopen();
                    succeeded ? expectDone() : expectKept();
                },
                {}, runAgain);
        }
    }

    void Reopen() {
        reader.Reinsert();
        token = test::OpenToken<MiniDriverCardOS>();
    }

    /// What a user does before writing the signature key of container 0 again: a key pair that the token shows there
    /// (its public key reads) is deleted first; nothing else is.
    void DeleteTheSignatureKeyIfShown() {
        if (ErrorOf([&] { token->ReadPublicKey(0, kSignature); }) == "no error") token->DeleteKeyPair(0, kSignature);
    }

    /// The demonstration key of container 0 still signs after the user PIN.
    void ExpectTheFirstKeyToSign() {
        token->VerifyUserPin(Blob(test::kUserPin));
        EXPECT_TRUE(
            PublicKey(0, kExchange)
                .Verifies(nullptr, hex2blob(kDigestInfo), token->SignHash(0, kExchange, hex2blob(kDigestInfo))));
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::cardos::CardOsCard& card;
    std::unique_ptr<MiniDriverCardOS> token;
};

TEST_F(CardOSMiniDriver, SignsAndDeciphersWithTheKeyOfAContainer) {
    EXPECT_EQ(MiniDriverCardOS::KeyDirectoryIdentifier(3, kSignature), 0xA123);
    EXPECT_EQ(MiniDriverCardOS::KeyDirectoryIdentifier(3, kExchange), 0xA113);
    EXPECT_EQ(token->GetKeySize(0, kExchange), 1024U);
    token->VerifyUserPin(Blob(test::kUserPin));
    card.ForgetCommands();
    const Blob signature = token->SignHash(0, kExchange, hex2blob(kDigestInfo));
    // The 128-byte block, 00 01 FF ..., behind the CardOS padding indicator.
    EXPECT_THAT(card.Commands(), Contains(StartsWith("002a808681000001ffff")));
    EXPECT_THAT(card.Commands(), Contains("0022034000"));
    EXPECT_THAT(card.Commands(), Contains("0022f1b80383010100"));
    for (const auto& [command, error] : {std::pair{"0022034000", "MSE failure (Mode SET), , 6a80"},
                                         std::pair{"0022f1b8", "MSE failure (Mode RESTORE), , 6a80"}}) {
        card.InjectOn(command, sim::fault::Status(0x6A80));
        EXPECT_EQ(test::CardErrorOf([&] { token->Decipher(0, kExchange, Blob(128, 0x01)); }), error);
    }
    const test::OpenSslKey key = PublicKey(0, kExchange);
    EXPECT_TRUE(key.Verifies(nullptr, hex2blob(kDigestInfo), signature));

    const Blob secret = hex2blob("5365637265742076616c7565");
    const Blob plain = token->Decipher(0, kExchange, key.Encrypt(secret));
    ASSERT_GE(plain.size(), secret.size());
    EXPECT_EQ(plain.slice(plain.size() - secret.size()), secret);
}

TEST_F(CardOSMiniDriver, KnowsTheContainersThatItsCardInformationCounts) {
    EXPECT_TRUE(token->ContainerExists(0));
    card.ForgetCommands();
    // The card information counts one container, and has been read already.
    EXPECT_FALSE(token->ContainerExists(1));
    EXPECT_FALSE(token->ContainerExists(0x101));
    EXPECT_TRUE(card.Commands().empty());
    EXPECT_EQ(test::CardErrorOf([&] { token->ReadPublicKey(0, kSignature); }), "ReadPublicKey failure, , 80100030");
    EXPECT_EQ(test::CardErrorOf([&] { token->SignHash(1, kExchange, hex2blob(kDigestInfo)); }),
              "ReadPublicKey failure, , 80100030");
}

// A card that fails (65xx, 6Fxx), or goes, while it is asked for a container's key directory may hold it.
TEST_F(CardOSMiniDriver, TellsACardThatFailsToSayWhetherItHasAContainer) {
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        reader.Reinsert();
        token = test::OpenToken<MiniDriverCardOS>();
        EXPECT_FALSE(token->ContainerExists(1));  // The card information is read.
        card.InjectOn("", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { token->ContainerExists(0); }), "device failure");
    }
}

TEST_F(CardOSMiniDriver, MakesWritesAndDeletesAFileInTheAdministrationPhase) {
    token->VerifySOPin(Blob(test::kSoPin));
    card.ForgetCommands();
    // Entries 0 to 5 are the card's own files.
    token->CreateDataFile(10, 300, 2);
    const std::vector<std::string> commands = card.Commands();
    const auto create = std::find(commands.begin(), commands.end(),
                                  "00e000001b62198002012c8201018302a20a85010086"
                                  "09ff0303030303030303");
    ASSERT_NE(create, commands.end());
    // The phase changes around it, and only there.
    EXPECT_EQ(std::count(commands.begin(), create, "80100000"), 1);
    EXPECT_EQ(std::count(create, commands.end(), "80100000"), 1);
    EXPECT_TRUE(IsOperational());

    token->CreateDataFile(11, 4, 1);
    token->WriteFileByIndex(11, hex2blob("01020304"));
    EXPECT_EQ(token->ReadFileByIndex(11), hex2blob("01020304"));
    token->DeleteFileByIndex(11);
    EXPECT_THROW(token->ReadFileByIndex(11), SmartcardException);
    EXPECT_TRUE(IsOperational());
    // A refused creation leaves the administration phase all the same.
    EXPECT_THROW(token->CreateDataFile(5, 300, 2), SmartcardException);
    EXPECT_TRUE(IsOperational());
}

TEST_F(CardOSMiniDriver, AuthenticatesTheAdministratorAndReplacesItsKey) {
    EXPECT_EQ(test::CardErrorOf([&] { token->AuthenticateChallenge(Blob(8, 0)); }),
              "AuthenticateChallenge failure, , 8010006b");
    // Key 04 of the application.
    EXPECT_THAT(card.Commands(), Contains("00820084080000000000000000"));
    card.ForgetCommands();
    EXPECT_EQ(test::CardErrorOf([&] { token->ChangeAuthenticator(kNewAdministratorKey.slice(0, 16)); }),
              "ChangeAuthenticator failure, , 80100004");
    EXPECT_TRUE(card.Commands().empty());
    // Only the administrator may replace the key.
    EXPECT_EQ(test::CardErrorOf([&] { token->ChangeAuthenticator(kNewAdministratorKey); }),
              "ChangeAuthenticator failure, , 6982");
    EXPECT_TRUE(IsOperational());

    AuthenticateAdministrator();
    card.ForgetCommands();
    token->ChangeAuthenticator(kNewAdministratorKey);
    EXPECT_THAT(card.Commands(), Contains("00da016e3283020004850803008200ffff0000860800050505050505058f18" +
                                          blob2hex(kNewAdministratorKey)));
    // The token proved the new key, which now lets it make a file that only the administrator writes.
    token->CreateDataFile(12, 2, 3);
    EXPECT_THAT(card.Commands(), Contains(testing::EndsWith("8609000505050505050505")));
    token->WriteFileByIndex(12, hex2blob("0102"));

    reader.Reinsert();
    token = test::OpenToken<MiniDriverCardOS>();
    EXPECT_THROW(AuthenticateAdministrator(), MiniDriverException);
    AuthenticateAdministrator(kNewAdministratorKey);
    token->WriteFileByIndex(12, hex2blob("0304"));
}

TEST_F(CardOSMiniDriver, GeneratesImportsAndDeletesKeyPairs) {
    AuthenticateAdministrator();
    token->GenerateKeyPair(0, kSignature, 1024);
    EXPECT_TRUE(IsOperational());
    EXPECT_EQ(token->GetKeySize(0, kSignature), 1024U);
    token->VerifyUserPin(Blob(test::kUserPin));
    EXPECT_TRUE(PublicKey(0, kSignature)
                    .Verifies(nullptr, hex2blob(kDigestInfo), token->SignHash(0, kSignature, hex2blob(kDigestInfo))));

    AuthenticateAdministrator();
    token->DeleteKeyPair(0, kSignature);
    EXPECT_EQ(test::CardErrorOf([&] { token->ReadPublicKey(0, kSignature); }), "ReadPublicKey failure, , 80100030");
    // A key pair that is not there is deleted already.
    token->DeleteKeyPair(0, kSignature);
    EXPECT_TRUE(IsOperational());

    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    token->ImportKeyPair(0, kSignature, key.Number("rsa-factor1"), key.Number("rsa-factor2"), key.Number("e"),
                         key.Number("d"));
    token->VerifyUserPin(Blob(test::kUserPin));
    EXPECT_TRUE(key.Verifies(nullptr, hex2blob(kDigestInfo), token->SignHash(0, kSignature, hex2blob(kDigestInfo))));
    EXPECT_TRUE(token->ContainerExists(0));
    // A container with its signature key alone is there too.
    AuthenticateAdministrator();
    token->DeleteKeyPair(0, kExchange);
    EXPECT_TRUE(token->ContainerExists(0));
}

TEST_F(CardOSMiniDriver, DeletesAKeyDirectoryWhosePublicKeyIsGone) {
    AuthenticateAdministrator();
    token->GenerateKeyPair(0, kSignature, 1024);
    ASSERT_EQ(test::Send(card, "00a4040c08d276000098c00001"), "9000");
    ASSERT_EQ(test::Send(card, "00a4010c02a120"), "9000");
    ASSERT_EQ(test::Send(card, "00e40000020001"), "9000");
    token->DeleteKeyPair(0, kSignature);
    ASSERT_EQ(test::Send(card, "00a4040c08d276000098c00001"), "9000");
    EXPECT_EQ(test::Send(card, "00a4010c02a120"), "6a82");
}

TEST_F(CardOSMiniDriver, KeepsAKeyPairOverWhichAKeyIsWrittenWhereTheCardFailsToReadItsPublicKey) {
    // Before a new key pair, the token reads the public key of the one there: a card that fails that read has not said
    // that the key DF holds nothing that reads, and the key pair stays.
    for (const test::Failure& failure : test::Failures()) {
        SCOPED_TRACE(failure.name);
        AuthenticateAdministrator();
        card.InjectOn("00b2", failure.Fault());
        EXPECT_NE(ErrorOf([&] { token->GenerateKeyPair(0, kExchange, 1024); }), "no error");
        card.ClearFaults();
        Reopen();
        ExpectTheFirstKeyToSign();
    }
}

/// How the card answers the reading of a key DF's public key before a key pair is generated into it.
struct PublicKeyAnswer {
    const char* name;
    /// Readies the answer on the card that holds the key pair.
    std::function<void()> ready;
    /// "no error", where the key DF goes and the new key pair takes it; else how the generation fails, the DF kept:
    /// "device failure" or the card's status word.
    const char* outcome;
};

TEST_F(CardOSMiniDriver, ClearsAKeyDirectoryForANewKeyPairOnlyWhereTheCardSaysThatItHasNoPublicKey) {
    constexpr auto kSelectPublicKey = "00a40200020001";
    constexpr auto kReadRecord = "00b2";
    constexpr auto kGenerate = "0046";
    const auto injected = [&](const char* command, sim::Fault fault) {
        return [=, this] { card.InjectOn(command, fault); };
    };
    const PublicKeyAnswer answers[] = {
        {"no public-key file", injected(kSelectPublicKey, sim::fault::Status(0x6A82)), "no error"},
        {"no record", injected(kReadRecord, sim::fault::Status(0x6A83)), "no error"},
        // A record too short to hold a part of the key.
        {"records that are no key", injected(kReadRecord, sim::fault::Reply({0x10, 0x01, 0x90, 0x00})), "no error"},
        // The transparent file of a large key, which the card failed to generate.
        {"a transparent file that is no key",
         [&] {
             token->DeleteKeyPair(0, kSignature);
             card.InjectOn(kGenerate, sim::fault::Status(0x6F00));
             EXPECT_EQ(test::DeviceFailureOf([&] { token->GenerateKeyPair(0, kSignature, 2048); }), "device failure");
         },
         "no error"},
        {"read refused", injected(kReadRecord, sim::fault::Status(0x6982)), "6982"},
        {"wrong data", injected(kReadRecord, sim::fault::Status(0x6A80)), "6a80"},
        {"neither records nor a transparent file", injected(kReadRecord, sim::fault::Status(0x6981)), "6981"},
        {"6F00", injected(kReadRecord, sim::fault::Status(0x6F00)), "device failure"},
        {"6581", injected(kReadRecord, sim::fault::Status(0x6581)), "device failure"},
        {"pulled", injected(kReadRecord, sim::fault::Pull()), "device failure"},
    };
    AuthenticateAdministrator();
    token->GenerateKeyPair(0, kSignature, 1024);
    const sim::Bytes withKeyPair = card.Snapshot();
    // The public key of each key DF of container 0, or the error of its reading.
    const auto keyDirectories = [&] {
        Reopen();
        std::vector<std::string> keys;
        for (const uint8_t kind : {kExchange, kSignature}) {
            std::string key;
            const std::string error = test::CardErrorOf([&] { key = blob2hex(token->ReadPublicKey(0, kind)); });
            keys.push_back(error == "no error" ? key : error);
        }
        return keys;
    };
    const std::vector<std::string> before = keyDirectories();
    for (const PublicKeyAnswer& answer : answers) {
        SCOPED_TRACE(answer.name);
        card.Restore(withKeyPair);
        Reopen();
        AuthenticateAdministrator();
        answer.ready();
        std::string outcome = "no error";
        try {
            token->GenerateKeyPair(0, kSignature, 1024);
        } catch (const SmartcardException& error) {
            std::ostringstream code;
            code << std::hex << error.code();
            outcome = IsDeviceFailure(error) ? "device failure" : code.str();
        } catch (const Exception& error) {
            outcome = error.what();
        }
        card.ClearFaults();
        EXPECT_EQ(outcome, std::string(answer.outcome));
        const std::vector<std::string> after = keyDirectories();
        // The key-exchange DF is never touched; the signature DF holds its key pair, or a new one that reads.
        EXPECT_EQ(after[0], before[0]);
        EXPECT_EQ(after[1] == before[1], outcome != "no error");
        EXPECT_THAT(after[1], Not(HasSubstr(", ")));
    }
}

TEST_F(CardOSMiniDriver, KeepsAnAdministratorKeyAndRoomForAKeyPairWhenTheCardFailsOrIsPulledDuringAWrite) {
    const sim::Bytes issued = card.Snapshot();
    const auto firstKeySigns = [&] { ExpectTheFirstKeyToSign(); };
    // The old key or the new one; the card does not count wrong answers.
    const auto authenticateWithEither = [&] {
        if (ErrorOf([&] { AuthenticateAdministrator(); }) != "no error")
            AuthenticateAdministrator(kNewAdministratorKey);
    };
    FailAtEveryCommand(
        issued, [&] { token->ChangeAuthenticator(kNewAdministratorKey); },
        [&] {
            authenticateWithEither();
            token->ChangeAuthenticator(kNewAdministratorKey);
        },
        [&] {
            AuthenticateAdministrator(kNewAdministratorKey);
            ExpectTheFirstKeyToSign();
        },
        [&] {
            authenticateWithEither();
            ExpectTheFirstKeyToSign();
        });
    // The card refuses to make a key DF that is there. One that a failure left without a public key that reads goes
    // with the next write of its key pair; one whose key pair reads is shown, and its owner deletes it first.
    FailAtEveryCommand(
        issued, [&] { token->GenerateKeyPair(0, kSignature, 1024); },
        [&] {
            AuthenticateAdministrator();
            DeleteTheSignatureKeyIfShown();
            token->GenerateKeyPair(0, kSignature, 1024);
        },
        [&] {
            ExpectTheFirstKeyToSign();
            EXPECT_EQ(token->GetKeySize(0, kSignature), 1024U);
            EXPECT_TRUE(
                PublicKey(0, kSignature)
                    .Verifies(nullptr, hex2blob(kDigestInfo), token->SignHash(0, kSignature, hex2blob(kDigestInfo))));
        },
        firstKeySigns);
    // The last run of the sweep has made the key pair.
    const sim::Bytes withSecondKey = card.Snapshot();
    const auto deleteTheKeyPair = [&] {
        AuthenticateAdministrator();
        token->DeleteKeyPair(0, kSignature);
    };
    FailAtEveryCommand(
        withSecondKey, [&] { token->DeleteKeyPair(0, kSignature); }, deleteTheKeyPair,
        [&] {
            ExpectTheFirstKeyToSign();
            EXPECT_THROW(token->ReadPublicKey(0, kSignature), MiniDriverException);
        },
        firstKeySigns);
}

TEST_F(CardOSMiniDriver, KeepsItsKeysAndTakesAKeyPairOrACertificateAgainWhenTheCardFailsOrIsPulledDuringItsWrite) {
    const sim::Bytes issued = card.Snapshot();
    const auto firstKeySigns = [&] { ExpectTheFirstKeyToSign(); };
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    const auto import = [&] {
        token->ImportKeyPair(0, kSignature, key.Number("rsa-factor1"), key.Number("rsa-factor2"), key.Number("e"),
                             key.Number("d"));
    };
    // What the failure left of the key DF goes, and its number takes the key pair.
    FailAtEveryCommand(
        issued, import,
        [&] {
            AuthenticateAdministrator();
            DeleteTheSignatureKeyIfShown();
            import();
        },
        [&] {
            ExpectTheFirstKeyToSign();
            token->VerifyUserPin(Blob(test::kUserPin));
            EXPECT_TRUE(
                key.Verifies(nullptr, hex2blob(kDigestInfo), token->SignHash(0, kSignature, hex2blob(kDigestInfo))));
        },
        firstKeySigns);

    // A certificate is a file that only the administrator writes, made to its size and written whole.
    constexpr size_t kCertificateFile = 12;
    const Blob certificate = key.Certificate("pulled");
    // Whether the certificate's file is there, as its administrator sees it.
    const auto holdsTheFile = [&] {
        return test::CardErrorOf([&] { token->ReadFileByIndex(kCertificateFile); }) == "no error";
    };
    const auto writeCertificate = [&] {
        token->CreateDataFile(kCertificateFile, static_cast<uint16_t>(certificate.size()), 3);
        token->WriteFileByIndex(kCertificateFile, certificate);
    };
    FailAtEveryCommand(
        issued, writeCertificate,
        // A file that the failure left is deleted, and the certificate is written again.
        [&] {
            AuthenticateAdministrator();
            if (holdsTheFile()) token->DeleteFileByIndex(kCertificateFile);
            writeCertificate();
        },
        [&] {
            ExpectTheFirstKeyToSign();
            EXPECT_EQ(token->ReadFileByIndex(kCertificateFile), certificate);
        },
        firstKeySigns);
    const sim::Bytes withCertificate = card.Snapshot();
    // Run again only on a file that is still there.
    FailAtEveryCommand(
        withCertificate, [&] { token->DeleteFileByIndex(kCertificateFile); },
        [&] {
            AuthenticateAdministrator();
            if (holdsTheFile()) token->DeleteFileByIndex(kCertificateFile);
        },
        [&] {
            ExpectTheFirstKeyToSign();
            EXPECT_THROW(token->ReadFileByIndex(kCertificateFile), SmartcardException);
        },
        [&] {
            ExpectTheFirstKeyToSign();
            // The file is there whole, or gone.
            AuthenticateAdministrator();
            if (holdsTheFile()) {
                EXPECT_EQ(token->ReadFileByIndex(kCertificateFile), certificate);
            }
        });
}

TEST_F(CardOSMiniDriver, OpensOrThrowsOnAnswersCutShortOrEndlesslyAskingForMore) {
    const auto use = [&] {
        token = test::OpenToken<MiniDriverCardOS>();
        token->ContainerExists(0);
        token->GetKeySize(0, kExchange);
        token->ReadFile("mscp", "cmapfile");
    };
    std::vector<sim::Fault> faults{sim::fault::Status(0x61FF), sim::fault::Reply({}), sim::fault::Garble()};
    for (const size_t length : {0, 1, 2, 11, 55, 100, 200}) faults.push_back(sim::fault::Cut(length));
    for (size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE("fault " + std::to_string(i));
        reader.Reinsert();
        card.InjectOn("", faults[i], 10000);
        ErrorOf<std::exception>(use);
        card.ClearFaults();
    }
    reader.Reinsert();
    use();
}

TEST_F(CardOSMiniDriver, SendsNoPinChangeWithOneValueLeftToThePinPad) {
    card.ForgetCommands();
    EXPECT_THROW(token->ChangeUserPin(Blob(), Blob("654321")), PinLenRangeException);
    EXPECT_THROW(token->ChangeUserPin(Blob(test::kUserPin), Blob()), PinLenRangeException);
    EXPECT_THAT(card.Commands(), Not(Contains(StartsWith("0024"))));
    token->VerifyUserPin(Blob(test::kUserPin));
}

TEST_F(CardOSMiniDriver, IsNoOtherCardsLayout) {
    EXPECT_TRUE(DetectMiniDriverCardOS(*test::OpenCardOS<CardOS_V4>()));
    EXPECT_EQ(test::CardErrorOf([&] { token->GetTokenKeyCount(); }), "function not supported., , 0");
    reader.Insert(sim::cardos::MakeBlankCard(sim::cardos::kV4));
    EXPECT_FALSE(DetectMiniDriverCardOS(*test::OpenCardOS<CardOS_V4>()));
    reader.Insert(sim::java::IssueJavaMinidriver());
    EXPECT_FALSE(DetectMiniDriverCardOS(*test::OpenAnyCardOS()));
}

}  // namespace
}  // namespace tul
