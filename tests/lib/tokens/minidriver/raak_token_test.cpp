/*
 * Drives MiniDriverRaak against a simulated Raak card and checks both what the token reports and
 * the exact bytes that it sends. The fixture only starts the library with the full tables; each
 * test inserts its own card, with the class byte and historical bytes that it needs, and opens the
 * token afterwards. Many tests replace a card answer by injecting a fault on a command prefix, and
 * where they do so decides whether the opening of the token or a later call meets it. Signatures,
 * ciphertexts and moduli are checked with OpenSSL from the certificate, independently of the
 * library.
 */
#include "lib/tokens/minidriver/raak_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/status_words.h"
#include "lib/core/algorithm.h"
#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "lib/tokens/minidriver/raak_pin.h"
#include "sim/core/minidriver.h"
#include "sim/java/raak_applet.h"
#include "tests/lib/tokens/outsider.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The Raak card as the simulator issues it, recognised through the full tables.

namespace tul {
namespace {

using test::CardErrorOf;
using test::ErrorOf;

const Blob kPin(sim::java::kRaakPin);

class RaakToken : public testing::Test {
protected:
    RaakToken() {
        sandbox.Set("CARD_TABLES", "full");
        InitializeLibrary();
    }

    // By default the card is one whose historical bytes and class byte agree; the tests of the
    // class byte pass other pairs.
    sim::Card& Insert(uint8_t classByte = 0xB0, std::string_view historicalBytes = sim::java::kRaakHistoricalBytes) {
        return reader.Insert(sim::java::IssueRaak(classByte, historicalBytes));
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
};

TEST_F(RaakToken, ListsAKeyForEachKeyOfAValidContainerWithItsCertificateAndSignsAndDeciphers) {
    Insert();
    const auto token = test::OpenToken<MiniDriverRaak>();
    EXPECT_EQ(token->GetProfileName(), "Raak Minidriver");
    EXPECT_EQ(blob2hex(token->GetSerialNumber()), "33221100554477668899aabbccddeeff");
    ASSERT_EQ(token->GetTokenKeyCount(), 2U);
    ASSERT_EQ(token->GetCertificateCount(), 2U);
    EXPECT_EQ(token->GetContainerName(0), "Demo key");
    EXPECT_EQ(token->GetUserPinLengths().min, 4U);
    EXPECT_EQ(token->GetUserPinLengths().max, 14U);
    EXPECT_EQ(ErrorOf([&] { token->GetSOPin(); }), "function not supported.");
    EXPECT_EQ(ErrorOf([&] { token->NewKey(KeyKind::Private); }), "function not supported.");

    const RaakTokenInfo& info = token->GetLabel();
    // The label field is 32 characters wide and filled with spaces: 9 of the label and 23 spaces.
    EXPECT_EQ(std::string(AsText(info.Label())), std::string(sim::java::kRaakLabel) + std::string(23, ' '));
    // The serial text is the first 16 hex digits of the serial number, that is its first 8 bytes.
    EXPECT_EQ(std::string(AsText(info.SerialText())), "3322110055447766");
    EXPECT_GT(token->GetInfoTag80(), 0);
    EXPECT_GT(token->GetInfoTag81(), 0);

    token->VerifyUserPin(kPin);
    for (size_t i = 0; i < token->GetTokenKeyCount(); ++i) {
        SCOPED_TRACE(i);
        IKey& key = token->GetTokenKey(i);
        const Blob certificate = dynamic_cast<ITokenKey&>(key).GetCertificate();
        // The OpenSSL key below is made from the certificate, so an empty one ends the test here.
        ASSERT_FALSE(certificate.empty());
        const auto openssl = test::OpenSslKey::FromCertificate(certificate);
        EXPECT_EQ(key.GetBlobParam(KeyParam::Modulus), openssl.SignedNumber("n"));
        EXPECT_EQ(key.GetParam(KeyParam::KeySize), 1024);
        // Only the first key belongs to the default container.
        EXPECT_EQ(key.GetParam(KeyParam::IsDefaultContainer), i == 0 ? 1 : 0);
        // PIN and hash are set on a copy, which leaves the token's own key as it was listed.
        const auto clone = key.Clone();
        clone->SetParam(KeyParam::Pin, kPin);
        clone->SetParam(KeyParam::Hash, "SHA256");
        const Blob message("to be signed");
        EXPECT_TRUE(openssl.Verifies("SHA256", message, Algorithm(*clone, AlgorithmMode::Sign).Process(message)));
        // Usage is a set of bits; a key that lacks the Decrypt bit is only tested for signing.
        if (key.GetParam(KeyParam::Usage) & key_usage::Decrypt) {
            EXPECT_EQ(Algorithm(*clone, AlgorithmMode::Decrypt).Process(openssl.Encrypt(message)), message);
        }
    }
}

TEST_F(RaakToken, SelectsAndReadsThePublicKeyWithoutAnLe) {
    auto& card = Insert();
    const auto token = test::OpenToken<MiniDriverRaak>();
    // The length byte 08 covers the eight characters of the name, and the command ends with them.
    // Contains compares whole commands, so a trailing Le would make this fail.
    EXPECT_THAT(card.Commands(), testing::Contains("b0a4080108" + blob2hex(Blob("cardapps"))));
    EXPECT_THAT(card.Commands(),
                testing::Contains("b0a4080110" + blob2hex(Blob("mscp")) + "00000000" + blob2hex(Blob("cmapfile"))));
    card.ForgetCommands();
    token->GetTokenKey(0).GetBlobParam(KeyParam::Modulus);
    // Exactly two commands, which differ in P2 alone, 01 and then 02. Each ends with its two data
    // bytes 00 01.
    EXPECT_THAT(card.Commands(), testing::ElementsAre("b0560201020001", "b0560202020001"));
}

TEST_F(RaakToken, DescribesItselfFromTheCardInformation) {
    // One answer to the card information command and what the token makes of it. A free or
    // capacity of -1 means that the token has no value for it.
    struct Case {
        bool refused;
        std::string_view answer;
        int32_t free, capacity;
        uint8_t containers;
        uint16_t shortest, longest;
    };
    // In the third case tag 80 gives the free space 4000, tag 81 the capacity 8000, the two tags
    // 82 the key sizes 0200 and 0800, and tag 84 six containers. An answer without tags is not the
    // same as a refusal: the capacity is then 0 instead of -1, while the free space is -1 in both.
    for (const Case& c : {
             Case{true, "", -1, -1, 0, 0, 0},
             Case{false, "", -1, 0, 0, 0, 0},
             Case{false, "80024000 81028000 82020200 82020800 840106", 0x4000, 0x8000, 6, 0x200, 0x800},
             // Both forms of the container count, the second one last; a single key size is the shortest.
             Case{false, "840107 84020009 82020400", -1, 0, 9, 0x400, 0},
             // A tag of another length is passed over with it, and one cut off by the end is absent.
             Case{false, "800155 80020100 81028000 8002 01", 0x100, 0x8000, 0, 0, 0},
         }) {
        SCOPED_TRACE(c.answer);
        // A new card for each case, so that the lasting fault of the case before is gone.
        auto& card = Insert();
        // The fault stays for good, so that the command gets the same answer however often the
        // token sends it. The status word 9000 is added to the data of an answer that is not
        // refused.
        card.InjectOn(
            "b056010000",
            c.refused ? sim::fault::Status(0x6A80) : sim::fault::Reply(sim::Hex(std::string(c.answer) + "9000")),
            sim::Card::kForever);
        const auto token = test::OpenToken<MiniDriverRaak>();
        const RaakTokenInfo& info = token->GetLabel();
        // Of these four bytes only the last one depends on the card's answer.
        EXPECT_EQ(blob2hex(info.record.slice(48, 4)), blob2hex(Blob{4, 16, 3, c.containers}));
        EXPECT_EQ(info.ShortestKey(), c.shortest);
        EXPECT_EQ(info.LongestKey(), c.longest);
        EXPECT_EQ(token->GetInfoTag80(), c.free);
        EXPECT_EQ(token->GetInfoTag81(), c.capacity);
    }
}

TEST_F(RaakToken, TakesMissingAndShortFilesAsTheyAre) {
    auto& card = Insert();
    auto& applet = dynamic_cast<sim::java::RaakApplet&>(
        dynamic_cast<sim::java::JavaCard&>(card).InstalledApplet(sim::java::RaakApplet::kAid));
    // An empty label file counts like none: the label becomes the default name, 15 characters and
    // 17 spaces.
    applet.SetFile("P11/label", {});
    // The serial number is the file as it stands; five bytes are not filled up to the usual
    // sixteen.
    applet.SetFile("cardid", sim::Hex("0102030405"));
    // A certificate that inflates to more than 2000 bytes is none.
    applet.SetFile("mscp/ksc01", sim::minidriver::CertificateFile(sim::Bytes(2001, 0x30)));
    // The token opened next has to meet the changed files on a freshly inserted card.
    reader.Reinsert();
    const auto token = test::OpenToken<MiniDriverRaak>();
    EXPECT_EQ(std::string(AsText(token->GetLabel().Label())), "Raak Minidriver" + std::string(17, ' '));
    EXPECT_EQ(blob2hex(token->GetSerialNumber()), "0102030405");
    // Two certificates are usual; the one of 2001 bytes is dropped without an error and the other
    // remains.
    EXPECT_EQ(token->GetCertificateCount(), 1U);

    // A file whose size the card does not tell is read at once, with Le 00.
    card.InjectOn("b0a40801", sim::fault::Reply({0x90, 0x00}));
    card.ForgetCommands();
    token->ReadFile("", "cardid");
    EXPECT_THAT(card.Commands(), testing::ElementsAre(testing::StartsWith("b0a40801"), "b0b0000000"));

    card.ForgetCommands();
    token->ResetSecurityState();
    // Resetting the security state takes one command and no new selection.
    EXPECT_THAT(card.Commands(), testing::ElementsAre("b028000100"));
    card.InjectOn("b0420001", sim::fault::Status(0x6A80));
    EXPECT_EQ(CardErrorOf([&] { token->SignDecryptCmd(0, 1, Blob(16, 0x01)); }),
              "Sign_Decrypt error, MiniDriverRaak::SignDecryptCmd, 6a80");
}

// The card's answer that it has no label file, or that it gives no card information, leaves the token described by
// its defaults; a card that fails either command (6F00, 6581, a pull) has said nothing, and is told.
TEST_F(RaakToken, TakesTheDefaultLabelWhereTheCardFindsNoLabelFile) {
    // Returns the label, or the error if GetLabel threw, so that one comparison covers both
    // outcomes. The fault is injected after the token is opened: it has to hit the reading done by
    // GetLabel, not the recognition of the card.
    const auto described = [&](std::string_view command, sim::Fault fault) {
        auto& card = Insert();
        const auto token = test::OpenToken<MiniDriverRaak>();
        card.InjectOn(command, std::move(fault));
        std::string label;
        const std::string error =
            test::DeviceFailureOf([&] { label = std::string(AsText(token->GetLabel().Label())); });
        return error == "no error" ? label : error;
    };
    for (const auto& [command, label] :
         {std::pair{"b0a408", "Raak Minidriver"}, std::pair{"b056010000", "Demo card"}}) {
        SCOPED_TRACE(command);
        // Padded to the 32 characters of the field: 15 + 17 for the default name, 9 + 23 for "Demo
        // card".
        EXPECT_EQ(described(command, sim::fault::Status(sw::FileNotFound)),
                  label + std::string(32 - std::string_view(label).size(), ' '));
        for (const test::Failure& failure : test::Failures()) {
            EXPECT_EQ(described(command, failure.Fault()), "device failure") << failure.name;
        }
    }
}

TEST_F(RaakToken, GivesEachKeyTheCertificateOfItsOwnKindAndElseTheCardsPublicKey) {
    auto& card = Insert();
    auto& applet = dynamic_cast<sim::java::RaakApplet&>(
        dynamic_cast<sim::java::JavaCard&>(card).InstalledApplet(sim::java::RaakApplet::kAid));
    // The second container with both keys, and a certificate of its key-exchange key only.
    applet.SetFile("mscp/cmapfile", sim::Join({sim::minidriver::ContainerRecord("Demo key", 3, 0, 1024),
                                               sim::minidriver::ContainerRecord("Both", 1, 1024, 1024)}));
    // The key pair is made here and is not among the card's keys, so its modulus can reach the
    // token only through the certificate.
    const sim::CertifiedKey exchange = sim::CertifiedKey::Generate(1024, "exchange");
    applet.SetFile("mscp/kxc01", sim::minidriver::CertificateFile(exchange.certificate));
    applet.SetFile("mscp/ksc01", {});
    reader.Reinsert();
    const auto token = test::OpenToken<MiniDriverRaak>();
    ASSERT_EQ(token->GetTokenKeyCount(), 3U);
    const auto certificateOf = [&](size_t index) {
        return dynamic_cast<ITokenKey&>(token->GetTokenKey(index)).GetCertificate();
    };
    // Keys are listed container by container: index 1 is the key-exchange key of the second
    // container and index 2 its signature key, whose certificate file was emptied.
    EXPECT_EQ(certificateOf(1), Blob(exchange.certificate));
    EXPECT_TRUE(certificateOf(2).empty());

    // A public key that the card does not give, or gives empty, is that of the certificate.
    for (const sim::Fault& fault : {sim::fault::Status(0x6A88), sim::fault::Reply({0x90, 0x00})}) {
        // A new clone in each round, so that a modulus found in one round can't serve the next.
        const auto key = token->GetTokenKey(1).Clone();
        card.InjectOn("b0560201", fault);
        // The same modulus is expected for a refusal and for an empty success: both lead to the
        // certificate.
        EXPECT_EQ(key->GetBlobParam(KeyParam::Modulus),
                  test::OpenSslKey::FromCertificate(Blob(exchange.certificate)).SignedNumber("n"));
    }
    // A failure of the card or the reader where it reads the first key's public half says nothing of that half, and is
    // told. The pull comes last.
    for (const test::NamedFault& failure : test::CardFaults()) {
        // The public key is read with two commands, and a failure at either of them has to come
        // through.
        for (const char* command : {"b0560201", "b0560202"}) {
            SCOPED_TRACE(std::string(command) + " " + failure.name);
            const auto key = token->GetTokenKey(0).Clone();
            card.InjectOn(command, failure.fault);
            EXPECT_EQ(test::DeviceFailureOf([&] { key->GetBlobParam(KeyParam::Modulus); }), "device failure");
            // Removes a fault that may still be waiting, before the next command is tried.
            card.ClearFaults();
        }
    }
}

TEST_F(RaakToken, SendsTheClassByteOfItsCardTypeFirst) {
    // The Raak card's own type takes B0, any other D0: an applet that takes that one is never refused.
    for (const auto& [historicalBytes, classByte] : {std::pair{sim::java::kRaakHistoricalBytes, uint8_t{0xB0}},
                                                     std::pair{sim::java::chip::kJcop41, uint8_t{0xD0}}}) {
        SCOPED_TRACE(historicalBytes);
        auto& card = Insert(classByte, historicalBytes);
        const auto token = test::OpenToken<MiniDriverRaak>();
        EXPECT_EQ(token->GetClassByte(), classByte);
        // The exclusive or with 0x60 turns each class byte into the other one: B0 ^ 60 = D0 and D0
        // ^ 60 = B0.
        const std::string other = blob2hex(Blob{static_cast<uint8_t>(classByte ^ 0x60)});
        // The record is not cleared after the opening, so the commands that recognise the card are
        // covered too.
        EXPECT_THAT(card.Commands(), testing::Not(testing::Contains(testing::StartsWith(other))));
    }
}

TEST_F(RaakToken, TakesTheOtherClassByteWhenTheCardRefusesItsOwn) {
    // The historical bytes are those of the Raak card, for which B0 is tried first, but the applet
    // accepts D0 only.
    auto& card = Insert(0xD0);
    const auto token = test::OpenToken<MiniDriverRaak>();
    EXPECT_EQ(token->GetClassByte(), 0xD0);
    card.ForgetCommands();
    token->VerifyUserPin(kPin);
    // The byte found while opening is kept for the later commands.
    EXPECT_THAT(card.Commands(), testing::Contains(testing::StartsWith("d0200000")));
}

TEST_F(RaakToken, ChangesThePinWithBothValuesAndRefusesASingleEmptyOneUnsent) {
    auto& card = Insert();
    const auto token = test::OpenToken<MiniDriverRaak>();
    card.ForgetCommands();
    // One value given and the other empty is refused by its length, whichever of the two is
    // missing.
    EXPECT_EQ(ErrorOf([&] { token->ChangeUserPin(kPin, {}); }), "wrong PIN length");
    EXPECT_EQ(ErrorOf([&] { token->ChangeUserPin({}, Blob("654321")); }), "wrong PIN length");
    // Both refusals come before any command, so they can't cost a try on the card.
    EXPECT_TRUE(card.Commands().empty());

    // The token holds a PIN of at least four characters.
    EXPECT_FALSE(token->GetUserPin().CheckPinLength(Blob("123")));
    EXPECT_TRUE(token->GetUserPin().CheckPinLength(Blob("1234")));
    token->ChangeUserPin(Blob("123456"), Blob("6543"));
    // The data is 0x0c = 12 bytes: the length 06 and the six digits of the old PIN, then the
    // length 04 and the four digits of the new one.
    EXPECT_EQ(card.Commands().back(),
              "b02400000c"
              "06313233343536"
              "0436353433");
    // The old value failing and the new one passing shows that the card itself took the change.
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(kPin); }), "wrong PIN entered");
    token->VerifyUserPin(Blob("6543"));
}

// Someone who watched a change of the PIN but does not know the old one sets no PIN with its commands.
TEST_F(RaakToken, KeepsThePinFromWhoeverDoesNotKnowIt) {
    auto& card = Insert();
    // Taken before the change, so that restoring it brings back the card on which the old PIN is
    // valid.
    const sim::Bytes issued = card.Snapshot();
    card.ForgetCommands();
    test::OpenToken<MiniDriverRaak>()->ChangeUserPin(kPin, Blob("654321"));
    // Copied, because the record goes on growing with the commands that follow.
    const std::vector<std::string> change = card.Commands();

    card.Restore(issued);
    const std::vector<std::string> answers = test::SetPinWithoutProof(card, change, AsText(kPin), "654321");
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(answers.empty());
    // The last four hex digits of an answer are its status word.
    for (const std::string& answer : answers) EXPECT_FALSE(test::Succeeded(answer.substr(answer.size() - 4))) << answer;
    const auto token = test::OpenToken<MiniDriverRaak>();
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("654321")); }), "wrong PIN entered");
    // The issued PIN must still work: the attempts neither replaced nor blocked it.
    token->VerifyUserPin(kPin);
}

TEST_F(RaakToken, AFileOfKnownSizeIsWholeOrAnError) {
    auto& card = Insert();
    const auto token = test::OpenToken<MiniDriverRaak>();
    // The file has to be longer than one piece of 0x70 = 112 bytes, or there would be no second
    // read to disturb.
    ASSERT_GT(token->ReadFile("mscp", "kxc00").size(), 0x70u);
    // The second piece refused, or answered without data.
    for (const auto& [fault, error] :
         {std::pair{sim::fault::Status(0x6A82), "error read binary, MiniDriverRaak::ReadFile, 6a82"},
          {sim::fault::Reply({0x90, 0x00}), "error read binary, MiniDriverRaak::ReadFile, 0"}}) {
        // The prefix holds the offset 0070, so the first piece, read at 0000, is still answered
        // normally.
        card.InjectOn("b0b00070", fault);
        EXPECT_EQ(CardErrorOf([&] { token->ReadFile("mscp", "kxc00"); }), error);
    }
}

TEST_F(RaakToken, SendsLongDataInPartsOf127Bytes) {
    auto& card = Insert();
    const auto token = test::OpenToken<MiniDriverRaak>();
    token->VerifyUserPin(kPin);
    // The largest length that one length byte can state, and one byte more.
    for (const size_t size : {255, 256}) {
        card.ForgetCommands();
        try {
            token->SignDecryptCmd(0, 1, Blob(size, 0x01));
        } catch (const Exception&) {
            // The key is shorter: only the commands count.
        }
        std::vector<std::string> headers;
        // Ten hex digits are the five bytes of class, instruction, P1, P2 and length.
        for (const std::string& command : card.Commands()) headers.push_back(command.substr(0, 10));
        if (size == 255) {
            EXPECT_THAT(headers, testing::ElementsAre("b0420001ff"));
        } else {
            // 256 bytes go as 127 + 127 + 2. P1 is 80 while more parts follow and 00 on the last
            // one.
            EXPECT_THAT(headers, testing::ElementsAre("b04280017f", "b04280017f", "b042000102"));
        }
        // Each part is its data alone, with no Le after it.
        EXPECT_EQ(card.Commands().back(), headers.back() + blob2hex(Blob(size == 255 ? 255 : 2, 0x01)));
    }
}

}  // namespace
}  // namespace tul
