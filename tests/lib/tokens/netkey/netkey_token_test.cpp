#include "lib/tokens/netkey/netkey_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/readers/pcsc_access.h"
#include "lib/core/algorithm.h"
#include "lib/core/conversions.h"
#include "lib/os/tcos/tcos2.h"
#include "lib/tables/library.h"
#include "lib/tokens/netkey/etrust_token.h"
#include "lib/tokens/netkey/netkey_layout.h"
#include "sim/tcos/netkey.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/iso_token.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The TCOS 2 cards as their issuers hand them out, recognised through the full tables.

namespace tul {
namespace {

using sim::tcos::NetKeyLayout;
using test::ErrorOf;

const Blob kPin(sim::tcos::kPin);

class TcosCard : public testing::Test {
protected:
    TcosCard() {
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
    }

    sim::NativeCard& Insert(std::unique_ptr<sim::NativeCard> card) { return reader.Insert(std::move(card)); }

    std::unique_ptr<IToken> Reopen() {
        reader.Reinsert();
        return test::OpenAnyToken();
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
};

struct Variant {
    NetKeyLayout layout;
    const char* profileName;
    size_t keys;
    size_t pins;
    size_t certificates;
    /// Of each key.
    std::string_view applicationNumbers;
};
constexpr Variant kVariants[] = {
    {NetKeyLayout::Old, "NetKey(old) Card", 2, 2, 2, "00"},
    {NetKeyLayout::Pks, "NetKey(PKS) Card", 2, 2, 2, "00"},
    {NetKeyLayout::Y2000, "NetKey(2000) Card", 2, 3, 2, "11"},
    {NetKeyLayout::E4, "NetKey(E4) Card", 5, 4, 5, "11221"},
};

/// Signs with the key, which has that PIN value, and has OpenSSL verify the signature with its certificate.
void ExpectVerifiableSignature(const IKey& onCard, const Blob& pin = kPin) {
    const auto* tokenKey = dynamic_cast<const ITokenKey*>(&onCard);
    ASSERT_NE(tokenKey, nullptr);
    const Blob certificate = tokenKey->GetCertificate();
    ASSERT_FALSE(certificate.empty());
    const Blob message("to be signed");
    const auto key = onCard.Clone();
    key->SetParam(KeyParam::Pin, pin);
    key->SetParam(KeyParam::Hash, "SHA256");
    EXPECT_TRUE(test::OpenSslKey::FromCertificate(certificate)
                    .Verifies("SHA256", message, Algorithm(*key, AlgorithmMode::Sign).Process(message)));
}

/// Has OpenSSL encipher for the key with its certificate, and the key, which has that PIN value, decipher it.
void ExpectDeciphers(const IKey& onCard, const Blob& pin = kPin) {
    const auto peer = test::OpenSslKey::FromCertificate(dynamic_cast<const ITokenKey&>(onCard).GetCertificate());
    const Blob message("secret");
    const auto key = onCard.Clone();
    key->SetParam(KeyParam::Pin, pin);
    EXPECT_EQ(Algorithm(*key, AlgorithmMode::Decrypt).Process(peer.Encrypt(message)), message);
}

TEST_F(TcosCard, EachNetKeyComesUpAsItsOwnVariantAndEveryKeySigns) {
    for (const Variant& variant : kVariants) {
        SCOPED_TRACE(variant.profileName);
        Insert(sim::tcos::IssueNetKey(variant.layout));
        const auto token = test::OpenToken<NetKeyToken>();
        EXPECT_EQ(token->GetProfileName(), variant.profileName);
        const ISCardOS& os = token->GetCardOS();
        EXPECT_EQ(typeid(os), typeid(TCOS2));
        EXPECT_EQ(token->GetCardOS().GetTokenProfileType(), TokenProfileType::NetKey);
        EXPECT_EQ(token->GetTokenState(), TokenState::HasKeys);
        EXPECT_EQ(blob2hex(token->GetSerialNumber()), sim::tcos::kSerialNumber);
        ASSERT_EQ(token->GetTokenKeyCount(), variant.keys);
        EXPECT_EQ(token->GetPINCount(), variant.pins);
        EXPECT_EQ(token->GetCertificateCount(), variant.certificates);

        token->VerifyUserPin(kPin);
        for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
            SCOPED_TRACE(i);
            IKey& key = token->GetTokenKey(i);
            EXPECT_EQ(key.GetParam(KeyParam::KeySize), 1024);
            EXPECT_EQ(key.GetParam(KeyParam::ApplicationNumber), variant.applicationNumbers[i] - '0');
            EXPECT_EQ(key.GetParam(KeyParam::PinNotSet), 0);
            if (key.GetParam(KeyParam::Usage) & key_usage::Sign) ExpectVerifiableSignature(key);
            const auto byCertificate = token->GetKeyByCertificate(dynamic_cast<ITokenKey&>(key).GetCertificate());
            ASSERT_NE(byCertificate, nullptr);
            EXPECT_EQ(byCertificate->GetBlobParam(KeyParam::Modulus), key.GetBlobParam(KeyParam::Modulus));
        }
        // A new key has no PIN yet.
        EXPECT_EQ(token->NewKey(KeyKind::Private)->GetParam(KeyParam::PinNotSet), 1);
    }
}

TEST_F(TcosCard, TellsTheStateOfTheTokenOnlyAsTheCardAnswers) {
    sim::Card& card = Insert(sim::tcos::IssueNetKey(kVariants[0].layout));
    auto token = test::OpenToken<NetKeyToken>();
    // Its EF.DIR: the card says that it has none, or fails to say.
    card.InjectOn("00a4", sim::fault::Status(sw::FileNotFound));
    EXPECT_EQ(token->GetTokenState(), TokenState::Unusable);
    for (const auto& [name, fault] : test::CardFaults()) {
        card.InjectOn("00a4", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { token->GetTokenState(); }), "device failure") << name;
    }
}

TEST_F(TcosCard, KeysOfAPinBesideTheUserPinAreOpenedWithTheSameValueAndNoPinLosesATry) {
    for (const NetKeyLayout layout : {NetKeyLayout::Y2000, NetKeyLayout::E4}) {
        Insert(sim::tcos::IssueNetKey(layout));
        const auto token = test::OpenToken<NetKeyToken>();
        // The user PIN is the global PIN 00, which the keys take; the SigG keys of the E4 take the SigG PIN 81.
        token->VerifyUserPin(kPin);
        for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
            IKey& key = token->GetTokenKey(i);
            if (key.GetParam(KeyParam::Usage) & key_usage::Sign) ExpectVerifiableSignature(key);
        }
        for (size_t i = 0; i < token->GetPINCount(); ++i) {
            EXPECT_EQ(dynamic_cast<NetKeyPIN&>(token->GetPIN(i)).GetRetryCounter(), 3) << i;
        }
        EXPECT_EQ(token->GetUserPinRetries(), 3);
        EXPECT_EQ(token->GetSOPinRetries(), -1);
    }
}

/// The cards whose keys present the login's value to PINs beside the user PIN: the SigG PIN of the E4, the PINs of
/// DF02 and DF03 on eTrust. The 2000 card's keys all take its user PIN.
struct LoginPinsCard {
    const char* name;
    std::unique_ptr<sim::NativeCard> (*issue)();
    /// That a change of the user PIN changes: it and those of the keys.
    size_t changedPins;
};
const LoginPinsCard kLoginPinsCards[] = {
    {"2000", [] { return sim::tcos::IssueNetKey(NetKeyLayout::Y2000); }, 1},
    {"E4", [] { return sim::tcos::IssueNetKey(NetKeyLayout::E4); }, 2},
    {"eTrust", sim::tcos::IssueEtrust, 3},
};

/// Every key signs or deciphers with that login's value, each on a card opened anew, which has forgotten every login,
/// so that the key verifies its own PIN with the value that it is given; and then every PIN of the token has all its
/// tries.
void ExpectEveryKeyWorksAndNoPinLostATry(const std::function<std::unique_ptr<IToken>()>& reopen, const Blob& pin) {
    const size_t keys = reopen()->GetTokenKeyCount();
    for (size_t i = 0; i < keys; ++i) {
        SCOPED_TRACE(i);
        const auto opened = reopen();
        IKey& key = dynamic_cast<SCardToken&>(*opened).GetTokenKey(i);
        if (key.GetParam(KeyParam::Usage) & key_usage::Sign) ExpectVerifiableSignature(key, pin);
        if (key.GetParam(KeyParam::Usage) & key_usage::Decrypt) ExpectDeciphers(key, pin);
    }
    const auto opened = reopen();
    auto& token = dynamic_cast<SCardToken&>(*opened);
    const TransactionGuard transaction(token.GetCardAccess());
    for (size_t i = 0; i < token.GetPINCount(); ++i) {
        auto& onCard = dynamic_cast<SCardPIN&>(token.GetPIN(i));
        token.GetCardOS().SelectApp(onCard.GetPath());
        const StatusWord status = token.GetCardAccess().SendAPDU(hex2blob(iso7816::Verify(onCard.GetReference())));
        EXPECT_EQ(sw::TriesLeft(status), 3) << "PIN " << i;
    }
}

TEST_F(TcosCard, TheUserPinIsTheGlobalPinOfTheKeysAndTheyStillSignAndDecipherOnceItDiffersFromTheOthers) {
    const Blob newPin("654321");
    for (const LoginPinsCard& issued : kLoginPinsCards) {
        SCOPED_TRACE(issued.name);
        auto& card = Insert(issued.issue());
        // The change reaches the user PIN and each PIN of a key beside it; the NetKey application's 81 and 80, which
        // guard no key, keep the value that they were issued with.
        const auto changing = test::OpenToken<SCardToken>();
        card.ForgetCommands();
        changing->ChangeUserPin(kPin, newPin);
        EXPECT_EQ(card.CountCommands("0024"), issued.changedPins);
        // The E4's additional key, which deciphers only, is one of them.
        ExpectEveryKeyWorksAndNoPinLostATry([&] { return Reopen(); }, newPin);
    }
}

TEST_F(TcosCard, AChangeThatTheCardRefusesAtASecondPinLeavesEveryPinWithTheOldValue) {
    const Blob newPin("654321");
    for (const LoginPinsCard& issued : kLoginPinsCards) {
        if (issued.changedPins < 2) continue;
        for (const StatusWord refusal : {sw::NoDiagnosis, static_cast<StatusWord>(sw::NoTriesLeft | 2)}) {
            SCOPED_TRACE(std::string(issued.name) + " " + std::to_string(refusal));
            auto& card = Insert(issued.issue());
            const sim::Bytes fresh = card.Snapshot();
            // Where the second PIN's change comes among the commands of the whole change.
            auto token = test::OpenToken<SCardToken>();
            card.ForgetCommands();
            token->ChangeUserPin(kPin, newPin);
            const std::vector<std::string> commands = card.Commands();
            std::vector<size_t> changes;
            for (size_t i = 0; i < commands.size(); ++i) {
                if (commands[i].starts_with("0024")) changes.push_back(i);
            }
            ASSERT_EQ(changes.size(), issued.changedPins);

            card.Restore(fresh);
            token = test::Downcast<SCardToken>(Reopen());
            card.InjectAfter(changes[1], sim::fault::Status(refusal));
            EXPECT_THAT(test::CardErrorOf([&] { token->ChangeUserPin(kPin, newPin); }),
                        testing::EndsWith(", " + blob2hex(short2blob(refusal))));

            Reopen()->VerifyUserPin(kPin);
            ExpectEveryKeyWorksAndNoPinLostATry([&] { return Reopen(); }, kPin);
        }
    }
}

TEST_F(TcosCard, DecipheringKeysDecipherAndAPureSigningKeySignsWithoutMse) {
    auto& card = Insert(sim::tcos::IssueNetKey(NetKeyLayout::E4));
    const auto token = test::OpenToken<NetKeyToken>();
    token->VerifyUserPin(kPin);
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        IKey& key = token->GetTokenKey(i);
        SCOPED_TRACE(i);
        if (key.GetParam(KeyParam::Usage) & key_usage::Decrypt) ExpectDeciphers(key);
    }

    card.ForgetCommands();
    ExpectVerifiableSignature(token->GetTokenKey(0));
    EXPECT_EQ(card.CountCommands("0022"), 0U);
    EXPECT_EQ(card.CountCommands("002a9e9a"), 1U);
    card.ForgetCommands();
    ExpectVerifiableSignature(token->GetTokenKey(1));
    EXPECT_THAT(card.Commands(), testing::Contains("0022c1b806800110840181"));
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("002a80848000")));
}

TEST_F(TcosCard, ACertificateWrittenToAFreeFileIsListedAtOnceAndAfterReopening) {
    for (const NetKeyLayout layout : {NetKeyLayout::Old, NetKeyLayout::E4}) {
        Insert(sim::tcos::IssueNetKey(layout));
        auto token = test::OpenToken<NetKeyToken>();
        const size_t before = token->GetCertificateCount();
        const Blob certificate = dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetCertificate();
        token->VerifyUserPin(kPin);
        token->GetTokenKey(0).SetParam(KeyParam::Pin, kPin);
        token->GetPIN(0).VerifyPin(kPin);
        // C000 holds it already: the copy goes to 4331.
        token->WriteCertificate(certificate, nullptr);
        ASSERT_EQ(token->GetCertificateCount(), before + 1);
        EXPECT_EQ(token->GetCertificate(1).value, certificate);

        token.reset();
        token = test::Downcast<NetKeyToken>(Reopen());
        ASSERT_EQ(token->GetCertificateCount(), before + 1);
        EXPECT_EQ(token->GetCertificate(1).value, certificate);
        EXPECT_EQ(token->GetCertificate(1).kind, 1);
    }
}

/// The certificates that the token lists, with their kinds, and the tries left of each PIN.
std::vector<std::string> Contents(NetKeyToken& token) {
    std::vector<std::string> contents;
    for (size_t i = 0; i < token.GetCertificateCount(); ++i) {
        const CertificateEntry entry = token.GetCertificate(i);
        contents.push_back(std::to_string(entry.kind) + " " + blob2hex(entry.value));
    }
    for (size_t i = 0; i < token.GetPINCount(); ++i) {
        contents.push_back("tries " + std::to_string(dynamic_cast<NetKeyPIN&>(token.GetPIN(i)).GetRetryCounter()));
    }
    return contents;
}

TEST_F(TcosCard, ACertificateWrittenWhileTheCardFailsOrIsPulledIsThereWholeOrNotAtAll) {
    for (const NetKeyLayout layout : {NetKeyLayout::Old, NetKeyLayout::Pks, NetKeyLayout::Y2000, NetKeyLayout::E4}) {
        SCOPED_TRACE(static_cast<int>(layout));
        auto& card = Insert(sim::tcos::IssueNetKey(layout));
        const sim::Bytes issued = card.Snapshot();
        std::unique_ptr<NetKeyToken> token;
        const auto open = [&] {
            token.reset();
            token = test::Downcast<NetKeyToken>(Reopen());
        };
        // The files take a certificate once the PINs are verified.
        const auto logIn = [&] {
            token->VerifyUserPin(kPin);
            token->GetPIN(0).VerifyPin(kPin);
        };
        open();
        const Blob certificate = dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetCertificate();
        const std::vector<std::string> before = Contents(*token);
        logIn();
        token->WriteCertificate(certificate, nullptr);
        open();
        const std::vector<std::string> after = Contents(*token);
        ASSERT_NE(after, before);

        for (const test::Failure& failure : test::Failures()) {
            test::FailAtEveryCommand(
                card, failure,
                [&] {
                    card.Restore(issued);
                    open();
                    token->GetCertificateCount();
                    logIn();
                },
                [&] { token->WriteCertificate(certificate, nullptr); },
                [&](bool succeeded, const std::string& /*lastDone*/) {
                    // A card that stayed in the reader holds what the token shows.
                    const auto shown = failure.pulls ? std::vector<std::string>{} : Contents(*token);
                    ASSERT_EQ(ErrorOf<std::exception>(open), "no error");
                    const std::vector<std::string> found = Contents(*token);
                    if (!failure.pulls) {
                        EXPECT_EQ(found, shown);
                    }
                    // A card that fails the reading of a free file has the certificate written to the next one, which
                    // a second write would copy; only a pull can take the answer of a whole write.
                    if (succeeded || (failure.pulls && found == after)) {
                        EXPECT_EQ(found, after);
                        return;
                    }
                    EXPECT_EQ(found, before);
                },
                [&](const std::string&) {
                    return failure.pulls ? std::string() : testing::PrintToString(Contents(*token));
                },
                [&] {
                    return test::RunAgain{[&] {
                                              open();
                                              logIn();
                                              token->WriteCertificate(certificate, nullptr);
                                          },
                                          [&] {
                                              // The failure left the card as it was before the write.
                                              open();
                                              EXPECT_EQ(Contents(*token), after);
                                          }};
                });
        }
    }
}

TEST_F(TcosCard, WritesACertificateInPiecesIntoTheNextFreeFileOfItsKeysGroup) {
    auto& card = Insert(sim::tcos::IssueNetKey(NetKeyLayout::Old));
    auto token = test::OpenToken<NetKeyToken>();
    const Blob certificate = dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetCertificate();
    const auto logIn = [&] {
        token->VerifyUserPin(kPin);
        token->GetPIN(0).VerifyPin(kPin);
    };
    logIn();
    std::vector<std::string> pieces;
    for (size_t offset = 0; offset < certificate.size(); offset += 200) {
        const size_t length = std::min<size_t>(200, certificate.size() - offset);
        pieces.push_back(blob2hex(short2blob(static_cast<uint16_t>(offset)) + Blob{static_cast<uint8_t>(length)}));
    }
    // C000 holds the key's certificate already.
    for (const std::string_view file : {"4331", "4332"}) {
        card.ForgetCommands();
        token->WriteCertificate(certificate, nullptr);
        EXPECT_THAT(card.Commands(), testing::Contains("80e000001d8302" + std::string(file) + "8201018102" +
                                                       blob2hex(short2blob(static_cast<uint16_t>(certificate.size()))) +
                                                       "85020500860cb0000000ffffee000000ffff"));
        std::vector<std::string> written;
        for (const std::string& command : card.Commands()) {
            if (command.starts_with("00d6")) written.push_back(command.substr(4, 6));
        }
        EXPECT_THAT(written, testing::UnorderedElementsAreArray(pieces)) << file;
    }
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(certificate, nullptr); }), "not free space");

    // The card may warn that a write took more than one try; any other answer is a failure, and no other file is tried.
    struct Refusal {
        const char* command;
        sim::Fault fault;
        const char* error;
    };
    for (const Refusal& refusal : {Refusal{"80e0", sim::fault::Status(0x6A80), "create certificate file error"},
                                   Refusal{"00d6", sim::fault::Status(0x6A80), "write certificate file error"},
                                   Refusal{"00d6", sim::fault::Status(0x6381), "no error"}}) {
        SCOPED_TRACE(refusal.command);
        auto& fresh = Insert(sim::tcos::IssueNetKey(NetKeyLayout::Old));
        token = test::Downcast<NetKeyToken>(test::OpenAnyToken());
        logIn();
        const Blob own = dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetCertificate();
        fresh.InjectOn(refusal.command, refusal.fault);
        EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(own, nullptr); }), refusal.error);
    }
}

// A file that can't be read is taken for one that is not free, but a card that has gone is not a full one: its user
// would delete certificates to make room.
TEST_F(TcosCard, ReportsACardPulledWhileItLooksForAFreeFileAsGoneNotAsFull) {
    auto& card = Insert(sim::tcos::IssueNetKey(NetKeyLayout::E4));
    const sim::Bytes issued = card.Snapshot();
    std::unique_ptr<NetKeyToken> token;
    Blob certificate;
    const auto open = [&] {
        card.Restore(issued);
        token.reset();
        token = test::Downcast<NetKeyToken>(Reopen());
        certificate = dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetCertificate();
        token->GetCertificateCount();
        token->VerifyUserPin(kPin);
        token->GetPIN(0).VerifyPin(kPin);
        card.ForgetCommands();
    };
    open();
    token->WriteCertificate(certificate, nullptr);
    const size_t commands = card.CountCommands();
    for (size_t command = 0; command < commands; ++command) {
        SCOPED_TRACE("pulled at command " + std::to_string(command));
        open();
        card.InjectAfter(command, sim::fault::Pull());
        const std::string error = ErrorOf([&] { token->WriteCertificate(certificate, nullptr); });
        card.ClearFaults();
        EXPECT_NE(error, "not free space");
        EXPECT_NE(error, "no error");
    }
}

TEST_F(TcosCard, TheDecipheringKeysCertificateMayGoOnlyToTheFirstThreeFilesOfItsGroup) {
    auto& card = Insert(sim::tcos::IssueNetKey(NetKeyLayout::E4));
    const auto token = test::OpenToken<NetKeyToken>();
    Blob certificate;
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        IKey& key = token->GetTokenKey(i);
        if (key.GetParam(KeyParam::Usage) == key_usage::Decrypt)
            certificate = dynamic_cast<ITokenKey&>(key).GetCertificate();
    }
    ASSERT_FALSE(certificate.empty());
    card.ForgetCommands();
    // The additional application has none of them.
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(certificate, nullptr); }), "not free space");
    std::vector<std::string> tried;
    for (const std::string& command : card.Commands()) {
        if (command.starts_with("00a40200")) tried.push_back(command.substr(10, 4));
    }
    EXPECT_THAT(tried, testing::ElementsAre("c200", "43b1", "43b2"));
}

TEST_F(TcosCard, ListsEveryCertificateFileOfAGroupAndReadsNoMoreOfAFreeOneThanItsFirstByte) {
    auto made = sim::tcos::IssueNetKey(NetKeyLayout::Old);
    const Blob last = test::OpenSslKey::Rsa(1024).Certificate("last of the group");
    for (sim::File& application : sim::tcos::ApplicationOf(*made).Files().Root().children) {
        for (sim::File& file : application.children) {
            if (file.id == 0x4334) file.content = sim::Bytes(last.begin(), last.end());
        }
    }
    auto& card = Insert(std::move(made));
    const auto token = test::OpenToken<NetKeyToken>();
    card.ForgetCommands();
    ASSERT_EQ(token->GetCertificateCount(), 3U);
    EXPECT_EQ(token->GetCertificate(1).value, last);
    EXPECT_EQ(token->GetCertificate(1).kind, 1);
    const std::vector<std::string>& commands = card.Commands();
    const auto free = std::find_if(commands.begin(), commands.end(), [](const std::string& command) {
        return command.starts_with("00a4") && command.find("024332") != std::string::npos;
    });
    ASSERT_GE(std::distance(free, commands.end()), 3);
    EXPECT_EQ(*(free + 1), "00b0000001");
    EXPECT_FALSE((free + 2)->starts_with("00b0"));
}

TEST_F(TcosCard, WritingACertificateRefusesWhatHasNoPlace) {
    Insert(sim::tcos::IssueNetKey(NetKeyLayout::Y2000));
    const auto token = test::OpenToken<NetKeyToken>();
    const Blob second = dynamic_cast<ITokenKey&>(token->GetTokenKey(1)).GetCertificate();
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate({}, nullptr); }), "certificate is empty");
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(second, nullptr); }), "interner fehler");
    const Blob other = test::OpenSslKey::Rsa(1024).Certificate("other");
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(other, nullptr); }), "false key");
}

TEST_F(TcosCard, ETrustIsTakenOnlyWithoutEFDir) {
    auto& card = Insert(sim::tcos::IssueEtrust());
    const auto token = test::OpenToken<eTrustToken>();
    EXPECT_EQ(token->GetProfileName(), "eTRUST card");
    EXPECT_EQ(blob2hex(token->GetSerialNumber()), sim::tcos::kSerialNumber);
    ASSERT_EQ(token->GetTokenKeyCount(), 3U);
    EXPECT_EQ(token->GetCertificateCount(), 4U);
    // Those of DF02 and DF03, then the signature application's own and that of its CA.
    std::vector<int32_t> kinds;
    for (size_t i = 0; i < 4; ++i) kinds.push_back(token->GetCertificate(i).kind);
    EXPECT_THAT(kinds, testing::ElementsAre(2, 8, 1, 4));
    EXPECT_EQ(ErrorOf([&] { token->WriteCertificate(Blob{"x"}, nullptr); }), "function not supported.");

    // C_Login verifies the first PIN; the keys of DF02 and DF03 present the same value to their own.
    token->VerifyUserPin(kPin);
    std::set<Blob> certificates;
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        SCOPED_TRACE(i);
        ExpectVerifiableSignature(token->GetTokenKey(i));
        certificates.insert(dynamic_cast<ITokenKey&>(token->GetTokenKey(i)).GetCertificate());
    }
    EXPECT_EQ(certificates.size(), 3U);
    EXPECT_EQ(card.CountCommands("002a8084"), 4U);  // Key 3 and 9: once without, once after their PIN.
    for (const char* selection : {"00a4040c06d27600006601", "00a4040c02df02", "00a4040c02df03"}) {
        EXPECT_EQ(test::Send(card, selection), "9000");
        EXPECT_EQ(test::Send(card, "00200081"), "63c3") << selection;
    }
}

// A card OS of another class, even one made from TCOS 2, is asked nothing.
TEST_F(TcosCard, ETrustIsFoundOnlyByTcos2Itself) {
    struct OtherTcos2 : TCOS2 {
        using TCOS2::TCOS2;
    };
    auto& card = Insert(sim::tcos::IssueEtrust());
    const Ref<PCSCSystem> system = test::ListReaders();
    auto& slot = dynamic_cast<PCSCSlot&>(*system->FindSlotByName(test::SimulatedReader::kName));
    TCOS2 plain(std::make_unique<PCSCAccess>(slot));
    OtherTcos2 other(std::make_unique<PCSCAccess>(slot));
    EXPECT_TRUE(DetecteTrustToken(plain));
    card.ForgetCommands();
    EXPECT_FALSE(DetecteTrustToken(other));
    EXPECT_EQ(card.CountCommands("00a4"), 0u);
}

// An application that the card can't select has no certificates; without DF03 the card is no eTRUST card.
TEST_F(TcosCard, ETrustCountsNoCertificateOfAnApplicationThatTheCardCannotSelect) {
    const std::pair<const char*, std::vector<int32_t>> cases[] = {
        {"00a4040c02df02", {8, 1, 4}},
        {"00a4040c02df03", {2, 1, 4}},
        {"00a4040c06d27600006601", {2, 8}},
    };
    for (const auto& [selection, kinds] : cases) {
        SCOPED_TRACE(selection);
        auto& card = Insert(sim::tcos::IssueEtrust());
        const auto token = test::OpenToken<eTrustToken>();
        card.InjectOn(selection, sim::fault::Status(sw::FileNotFound));
        ASSERT_EQ(token->GetCertificateCount(), kinds.size());
        std::vector<int32_t> read;
        for (size_t i = 0; i < kinds.size(); ++i) read.push_back(token->GetCertificate(i).kind);
        EXPECT_EQ(read, kinds);
    }
    auto& card = Insert(sim::tcos::IssueEtrust());
    card.InjectOn("00a4040c02df03", sim::fault::Status(sw::FileNotFound));
    const auto token = test::OpenAnyToken();
    EXPECT_EQ(dynamic_cast<eTrustToken*>(token.get()), nullptr);
}

TEST_F(TcosCard, ACardWithoutCertificatesIsNotReadForThemAgain) {
    for (const bool eTrust : {false, true}) {
        SCOPED_TRACE(eTrust);
        auto& card = Insert(eTrust ? sim::tcos::IssueEtrust() : sim::tcos::IssueNetKey(NetKeyLayout::Pks));
        const auto token = test::OpenAnyToken();
        ASSERT_NE(token, nullptr);
        // Every file is missing now, as on a card that never had a certificate.
        card.InjectOn("00b0", sim::fault::Status(0x6a82), sim::Card::kForever);
        EXPECT_EQ(token->GetCertificateCount(), 0U);
        card.ForgetCommands();
        EXPECT_EQ(token->GetCertificateCount(), 0U);
        for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
            EXPECT_THAT(dynamic_cast<ITokenKey&>(token->GetTokenKey(i)).GetCertificate(), testing::IsEmpty());
        }
        EXPECT_THAT(card.Commands(), testing::IsEmpty());
    }
}

TEST_F(TcosCard, AnETrustKeyWithoutItsOwnCertificateReportsNone) {
    auto made = sim::tcos::IssueEtrust();
    auto& files = sim::tcos::ApplicationOf(*made).Files();
    for (sim::File& application : files.Root().children) {
        application.children.remove_if([](const sim::File& file) { return file.id == 0x8220; });
    }
    Insert(std::move(made));
    const auto token = test::OpenToken<eTrustToken>();
    EXPECT_EQ(token->GetCertificateCount(), 3U);
    EXPECT_TRUE(dynamic_cast<ITokenKey&>(token->GetTokenKey(1)).GetCertificate().empty());
    EXPECT_FALSE(dynamic_cast<ITokenKey&>(token->GetTokenKey(2)).GetCertificate().empty());
}

TEST_F(TcosCard, ReadsACertificateFileToItsCertificatesLengthOnACardThatNeverEndsAFile) {
    auto& card = Insert(sim::tcos::IssueNetKey(NetKeyLayout::E4));
    const auto certificateReads = [&] {
        const auto token = test::OpenAnyToken();
        EXPECT_NE(token, nullptr);
        card.ForgetCommands();
        if (token) token->GetCertificateCount();
        return card.CountCommands("00b0");
    };
    const size_t honest = certificateReads();
    // No size on selection, and every block in full and with success: a certificate's header, then filler.
    sim::Bytes endless = sim::Hex("30820400");
    endless.resize(256, 0x55);
    endless.insert(endless.end(), {0x90, 0x00});
    card.InjectOn("00a40200", sim::fault::Reply(sim::Hex("9000")), sim::Card::kForever);
    card.InjectOn("00b0", sim::fault::Reply(endless), sim::Card::kForever);
    // Read to the largest offset, each file would take 128 blocks.
    EXPECT_LT(certificateReads(), 3 * honest);
}

TEST_F(TcosCard, ReadsNoFurtherACertificateFileWhoseFirstElementIsLongerThanTheFile) {
    auto& card = Insert(sim::tcos::IssueNetKey(NetKeyLayout::E4));
    const auto token = test::OpenAnyToken();
    ASSERT_NE(token, nullptr);
    // The selections give the files' sizes, but every block claims a certificate of 32 KB.
    sim::Bytes claim = sim::Hex("30827ff0");
    claim.resize(255, 0x55);
    claim.insert(claim.end(), {0x90, 0x00});
    card.InjectOn("00b0", sim::fault::Reply(claim), sim::Card::kForever);
    card.ForgetCommands();
    EXPECT_EQ(token->GetCertificateCount(), 0U);
    // Its first byte and its header; read to its claimed length, each file would take 128 blocks more.
    EXPECT_EQ(card.CountCommands("00b0"), 2 * card.CountCommands("00a40200"));
}

TEST_F(TcosCard, ReadsOnlyTheSerialNumberOfACardDataFileThatNeverEnds) {
    for (const bool eTrust : {false, true}) {
        SCOPED_TRACE(eTrust);
        auto& card = Insert(eTrust ? sim::tcos::IssueEtrust() : sim::tcos::IssueNetKey(NetKeyLayout::Pks));
        const auto token = test::OpenAnyToken();
        ASSERT_NE(token, nullptr);
        // No size on selection, and every block with a serial number in front and filler behind it.
        card.InjectOn("00a40200", sim::fault::Reply(sim::Hex("9000")), sim::Card::kForever);
        card.InjectOn("00b0", sim::fault::Reply(sim::Hex("5a0401020304ffffffffffffffffffffffff9000")),
                      sim::Card::kForever);
        card.ForgetCommands();
        EXPECT_EQ(blob2hex(token->GetSerialNumber()), "01020304");
        // Read to the largest offset, the file would take 2,048 blocks.
        EXPECT_EQ(card.CountCommands("00b0"), 1U);
    }
}

TEST_F(TcosCard, CutOrEndlessAnswersLoadOrThrow) {
    const std::vector<std::function<std::unique_ptr<sim::NativeCard>()>> issuers = {
        [] { return sim::tcos::IssueNetKey(NetKeyLayout::Old); },
        [] { return sim::tcos::IssueNetKey(NetKeyLayout::E4); },
        sim::tcos::IssueEtrust,
    };
    const auto exercise = [&] {
        try {
            auto token = test::OpenAnyToken();
            if (!token) return;
            for (size_t i = 0; i < token->GetCertificateCount(); ++i) token->GetCertificate(i);
            for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
                dynamic_cast<ITokenKey&>(token->GetTokenKey(i)).GetCertificate();
            }
            token->GetSerialNumber();
        } catch (const Exception&) {
            // Refused is as good as loaded.
        }
    };
    for (const auto& issue : issuers) {
        auto& card = Insert(issue());
        for (const size_t length : {0, 1, 2, 3, 4, 5, 16, 64, 127, 128, 131, 200, 255}) {
            card.ClearFaults();
            card.InjectOn("00b0", sim::fault::Cut(length), sim::Card::kForever);
            card.InjectOn("00b2", sim::fault::Cut(length), sim::Card::kForever);
            exercise();
        }
        for (const sim::Bytes& answer : {sim::Bytes{0x61, 0x10}, sim::Bytes{0x90, 0x00}, sim::Bytes{}}) {
            card.ClearFaults();
            card.InjectOn("00b0", sim::fault::Reply(answer), sim::Card::kForever);
            card.InjectOn("00b2", sim::fault::Reply(answer), sim::Card::kForever);
            card.InjectOn("00c0", sim::fault::Reply(answer), sim::Card::kForever);
            exercise();
        }
        card.ClearFaults();
    }
}

}  // namespace
}  // namespace tul
