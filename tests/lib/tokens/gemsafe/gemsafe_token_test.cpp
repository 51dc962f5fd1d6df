#include "lib/tokens/gemsafe/gemsafe_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "lib/core/algorithm.h"
#include "lib/core/conversions.h"
#include "lib/tables/library.h"
#include "sim/java/gemsafe_applet.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The GemSAFE applet as the simulator issues it, found through the tables for PIV and GemSAFE.

namespace tul {
namespace {

using sim::fault::Status;
using test::CardErrorOf;
using test::ErrorOf;

const Blob kPin(sim::java::kGemSafePin);

class GemSafeAppletCard : public testing::Test {
protected:
    GemSafeAppletCard() : card(reader.Insert(sim::java::IssueGemSafe())) {
        sandbox.Set("CARD_TABLES", "piv-gemsafe");
        InitializeLibrary();
        token = test::OpenToken<GemSafeToken>();
        card.ForgetCommands();
    }

    GemSafeTokenKey& Key() { return dynamic_cast<GemSafeTokenKey&>(token->GetTokenKey(0)); }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::java::JavaCard& card;
    std::unique_ptr<GemSafeToken> token;
};

TEST_F(GemSafeAppletCard, PairsItsKeyWithTheCertificateAndTheDefaultContainer) {
    EXPECT_EQ(token->GetProfileName(), "GemSAFE");
    EXPECT_EQ(blob2hex(token->GetSerialNumber()), sim::java::kGemSafeSerialNumber);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    GemSafeTokenKey& key = Key();
    EXPECT_EQ(key.GetParam(KeyParam::KeyNumber), sim::java::kGemSafeKeyNumber);
    EXPECT_EQ(key.GetCertificate(), token->GetCertificate(0).value);
    EXPECT_EQ(key.GetKeyReference().size(), 20u);
    EXPECT_EQ(AsText(key.GetName()), sim::java::kGemSafeKeyLabel);
    EXPECT_EQ(AsText(key.GetContainerName()), sim::java::kGemSafeContainer);
    EXPECT_EQ(key.GetParam(KeyParam::IsDefaultContainer), 1);
    ASSERT_EQ(token->GetContainers().size(), 1u);
    EXPECT_EQ(token->GetContainers()[0].CertificateIdentifier(), key.GetKeyReference());
    EXPECT_GT(token->GetFreeSpace(), 0);
    EXPECT_LT(token->GetFreeSpace(), static_cast<int32_t>(sim::java::kObjectFileSize));
}

TEST_F(GemSafeAppletCard, SignsAndDeciphersAfterThePinAndTheKeysEnvironment) {
    const auto key = Key().Clone();
    key->SetParam(KeyParam::Pin, kPin);
    key->SetParam(KeyParam::Hash, "SHA256");
    const Blob message("to be signed");
    const auto openSsl = test::OpenSslKey::FromCertificate(Key().GetCertificate());
    EXPECT_TRUE(openSsl.Verifies("SHA256", message, Algorithm(*key, AlgorithmMode::Sign).Process(message)));
    EXPECT_THAT(card.Commands(), testing::Contains("002241b6068001128401" + blob2hex(Blob{3})));

    const Blob secret("a secret");
    EXPECT_EQ(dynamic_cast<ITokenKey&>(*key).DecryptData(openSsl.Encrypt(secret)), secret);
    EXPECT_THAT(card.Commands(), testing::Contains("002241b8068001128401" + blob2hex(Blob{3})));

    card.InjectOn("002241", Status(0x6A80));
    EXPECT_EQ(CardErrorOf([&] { dynamic_cast<ITokenKey&>(*key).DecryptData(openSsl.Encrypt(secret)); }),
              "MSE failure (Mode SET), GemSafeTokenKey::ManageSecurityEnvironment, 6a80");
}

TEST_F(GemSafeAppletCard, SendsPinsAsPackedDigitsAndMapsTheirRefusals) {
    struct Case {
        std::string_view pin;
        std::string_view field;
    };
    for (const Case& c : {Case{"1234", "1234ffffffffffff"}, Case{"12345", "12345fffffffffff"},
                          Case{"1234567890123456", "1234567890123456"}}) {
        EXPECT_EQ(blob2hex(GemSafeToken::EncodePin(Blob(c.pin))), c.field);
    }
    EXPECT_EQ(CardErrorOf([&] { token->VerifyUserPin(Blob("12345678901234567")); }),
              "wrong PIN length, GemSafeToken::VerifyUserPin, 0");
    EXPECT_TRUE(card.Commands().empty());

    for (const auto& [status, error] :
         {std::pair{StatusWord{0x63C2}, "wrong PIN entered, GemSafeToken::VerifyUserPin, 63c2"},
          {sw::PinBlocked, "PIN locked, GemSafeToken::VerifyUserPin, 6983"},
          {sw::ReferenceNotFound, "pin number not found, GemSafeToken::VerifyUserPin, 6a88"},
          {StatusWord{0x6F00}, "verify pin failure, GemSafeToken::VerifyUserPin, 6f00"}}) {
        card.InjectOn("0020", Status(status));
        EXPECT_EQ(CardErrorOf([&] { token->VerifyUserPin(kPin); }), error);
    }
    token->VerifyUserPin(kPin);
    EXPECT_EQ(card.Commands().back(), "0020000108123456ffffffffff");
}

TEST_F(GemSafeAppletCard, GeneratesIntoTheNextFreeNumberOnlyAt1024Bits) {
    EXPECT_EQ(CardErrorOf([&] { token->GenerateKeyPair(2048); }),
              "key size not supported,  GemSafeToken::GenerateRSAKeyPair, 0");
    EXPECT_TRUE(card.Commands().empty());
    token->VerifyUserPin(kPin);
    for (uint8_t number = 4; number <= 7; ++number) {
        token->GenerateKeyPair(1024);
        EXPECT_EQ(card.Commands().back().substr(0, 8), "8c4600" + blob2hex(Blob{number}));
    }
    EXPECT_EQ(CardErrorOf([&] { token->GenerateKeyPair(1024); }),
              "Maximal key number reached, GemSafeToken::GenerateKeyPair, 0");
}

TEST(GemSafeKeyWithoutEntry, SignsWithTheNumberOfItsOwnKeySlot) {
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::java::JavaCard& card =
        reader.Insert(sim::java::IssueGemSafe(sim::java::kGemSafePin, sim::java::GemSafeKeys::AndOneWithoutKeyEntry));
    sandbox.Set("CARD_TABLES", "piv-gemsafe");
    InitializeLibrary();
    const auto token = test::OpenToken<GemSafeToken>();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    const auto& bare = dynamic_cast<GemSafeTokenKey&>(token->GetTokenKey(1));
    EXPECT_EQ(AsText(bare.GetName()), sim::java::kGemSafeBareKeyLabel);
    ASSERT_EQ(bare.GetCertificate(), token->GetCertificate(1).value);

    const auto key = bare.Clone();
    key->SetParam(KeyParam::Pin, kPin);
    key->SetParam(KeyParam::Hash, "SHA256");
    const Blob message("to be signed");
    const auto openSsl = test::OpenSslKey::FromCertificate(bare.GetCertificate());
    EXPECT_TRUE(openSsl.Verifies("SHA256", message, Algorithm(*key, AlgorithmMode::Sign).Process(message)));
    EXPECT_THAT(card.Commands(),
                testing::Contains("002241b6068001128401" + blob2hex(Blob{sim::java::kGemSafeBareKeyNumber})));
}

TEST_F(GemSafeAppletCard, WritesACertificateThatTheNextOpeningFinds) {
    token->VerifyUserPin(kPin);
    const int32_t free = token->GetFreeSpace();
    const Blob certificate = Key().GetCertificate();
    const Blob id(20, 0xA5);
    token->WriteCertificate(certificate, id, Blob("Second"));
    EXPECT_EQ(token->GetCertificateCount(), 2u);
    EXPECT_EQ(token->GetFreeSpace(), free - static_cast<int32_t>(2 + 20 + 2 + 6 + 3 + certificate.size() + 1));

    reader.Reinsert();
    const auto reopened = test::OpenToken<GemSafeToken>();
    ASSERT_EQ(reopened->GetCertificateObjects().size(), 2u);
    const GemSafeCertificate& written = *reopened->GetCertificateObjects()[1];
    EXPECT_EQ(written.GetValue(), certificate);
    EXPECT_EQ(written.GetKeyIdentifier(), id);
    EXPECT_EQ(AsText(written.GetName()), "Second");
    // One more than the largest reference in use: the certificate's 02 and the container's 03.
    EXPECT_EQ(written.GetKeyNumber(), 0x04);
    // The modulus was claimed by the first certificate.
    EXPECT_FALSE(written.HasKey());
    EXPECT_EQ(reopened->GetTokenKeyCount(), 1u);
}

TEST_F(GemSafeAppletCard, TakesTheTagOfAClaimedModulusFromRightAfterItWhenItStandsThere) {
    // A modulus with a byte 80 inside, neither first nor beside another one.
    sim::CertifiedKey second;
    size_t split = 0;
    for (int attempt = 0; attempt < 40 && split == 0; ++attempt) {
        second = sim::CertifiedKey::Generate(1024, "second");
        const sim::Bytes& modulus = second.key.modulus;
        for (size_t at = 1; at + 1 < modulus.size() && split == 0; ++at) {
            if (modulus[at] == 0x80 && modulus[at - 1] != 0x80 && modulus[at + 1] != 0x80) split = at;
        }
    }
    ASSERT_NE(split, 0u);
    token->VerifyUserPin(kPin);
    token->WriteCertificate(Blob(second.certificate), Blob(20, 0xA5), Blob("Second"));

    // The first key's modulus between the two parts of the second one, with a second 80 after it: taking the first
    // modulus and the 80 right after it leaves the second modulus whole.
    sim::Bytes& publicKeys =
        card.InstalledApplet(sim::java::GemSafeApplet::kAid).Files().Find({0x1600, 0x0005})->content;
    const sim::Bytes first(publicKeys.begin() + 3, publicKeys.end());
    const sim::ByteView modulus(second.key.modulus);
    publicKeys = sim::Join({modulus.first(split), first, sim::Bytes{0x80}, modulus.subspan(split)});
    reader.Reinsert();
    const auto reopened = test::OpenToken<GemSafeToken>();
    ASSERT_EQ(reopened->GetCertificateObjects().size(), 2u);
    EXPECT_TRUE(reopened->GetCertificateObjects()[0]->HasKey());
    EXPECT_TRUE(reopened->GetCertificateObjects()[1]->HasKey());
}

/// What a card that fails a command or is pulled may not change: the card's objects as a new token lists them, and
/// the keys that the card holds.
class PulledGemSafeCard : public GemSafeAppletCard {
protected:
    PulledGemSafeCard() : issued(card.Snapshot()) {}

    void Open() {
        token.reset();
        reader.Reinsert();
        token = test::OpenToken<GemSafeToken>();
    }

    std::vector<std::string> Contents() const {
        std::vector<std::string> lines;
        for (const auto& certificate : token->GetCertificateObjects()) {
            lines.push_back(blob2hex(certificate->GetValue()) + " " + blob2hex(certificate->GetKeyIdentifier()) + " " +
                            std::string(AsText(certificate->GetName())));
        }
        for (const auto& container : token->GetContainers())
            lines.push_back("container " + std::string(AsText(container.name)));
        lines.push_back("keys " + std::to_string(token->GetTokenKeyCount()));
        lines.push_back("free " + std::to_string(token->GetFreeSpace()));
        return lines;
    }

    std::set<std::string> HeldKeys() {
        std::set<std::string> keys;
        for (const auto& [number, slot] : card.InstalledApplet(sim::java::GemSafeApplet::kAid).Keys()) {
            if (slot.rsa) keys.insert(std::to_string(number) + " " + sim::ToHex(slot.rsa->modulus));
        }
        return keys;
    }

    /// Fails the card in each way, or pulls it, at each command of `write`, run after the login on the card as
    /// issued. `check` is told whether the write has reported success, on a new token; a card that stayed in the reader
    /// shows it as the token that met the failure does. After a failure that the write told, the user logs in to a new
    /// token and runs it once more: it must succeed, and `checkAgain` judges the card opened anew.
    void FailAtEveryCommand(const std::function<void()>& write, const std::function<void(bool)>& check,
                            const std::function<void()>& checkAgain) {
        for (const test::Failure& failure : test::Failures()) {
            test::FailAtEveryCommand(
                card, failure,
                [&] {
                    card.Restore(issued);
                    Open();
                    token->VerifyUserPin(kPin);
                },
                write,
                [&](bool succeeded, const std::string& /*lastDone*/) {
                    const std::vector<std::string> shown = failure.pulls ? std::vector<std::string>{} : Contents();
                    ASSERT_EQ(ErrorOf<std::exception>([&] { Open(); }), "no error");
                    if (!failure.pulls) {
                        EXPECT_EQ(Contents(), shown);
                    }
                    EXPECT_THAT(HeldKeys(), testing::IsSupersetOf(keys));
                    check(succeeded);
                },
                [&](const std::string&) { return failure.pulls ? std::string() : testing::PrintToString(Contents()); },
                [&] {
                    return test::RunAgain{[&] {
                                              Open();
                                              token->VerifyUserPin(kPin);
                                              write();
                                          },
                                          [&] {
                                              Open();
                                              EXPECT_THAT(HeldKeys(), testing::IsSupersetOf(keys));
                                              checkAgain();
                                          }};
                });
        }
    }

    /// Uses the key that a generation made, as a healthy generation leaves it: the card holds one key more than it was
    /// issued with, which the token lists not (its number has no entry in the object file) and which signs and
    /// deciphers under its number; its public half, the modulus that the generation added last to EF 0005, verifies
    /// the signature and enciphers for it.
    void UsesTheNewKey() {
        std::vector<std::string> made;
        std::ranges::set_difference(HeldKeys(), keys, std::back_inserter(made));
        ASSERT_EQ(made.size(), 1u) << testing::PrintToString(HeldKeys());
        EXPECT_EQ(token->GetTokenKeyCount(), 1u);
        const auto number = static_cast<uint8_t>(std::stoi(made[0]));

        const sim::Bytes& publicKeys =
            card.InstalledApplet(sim::java::GemSafeApplet::kAid).Files().Find({0x1600, 0x0005})->content;
        // Each modulus is 80 81 80 and its 128 bytes.
        ASSERT_GE(publicKeys.size(), 131u);
        const Blob modulus(publicKeys.end() - 128, publicKeys.end());
        ASSERT_EQ(sim::ToHex(sim::Bytes(publicKeys.end() - 131, publicKeys.end() - 128)), "808180");
        const auto publicHalf = test::OpenSslKey::FromRsaPublicKey(modulus, hex2blob("010001"));

        GemSafeTokenKey key(*token, number, {}, {}, nullptr);
        token->VerifyUserPin(kPin);
        key.SetParam(KeyParam::Pin, kPin);
        key.SetParam(KeyParam::Hash, "SHA256");
        const Blob message("signed by the new key");
        EXPECT_TRUE(publicHalf.Verifies("SHA256", message, Algorithm(key, AlgorithmMode::Sign).Process(message)));
        const Blob secret("for the new key");
        EXPECT_EQ(static_cast<ITokenKey&>(key).DecryptData(publicHalf.Encrypt(secret)), secret);
    }

    const sim::Bytes issued;
    const std::set<std::string> keys = HeldKeys();
};

TEST_F(PulledGemSafeCard, ACertificateWrittenWhileTheCardFailsOrIsPulledIsThereWholeOrNotAtAll) {
    const Blob certificate = Key().GetCertificate();
    const auto write = [&] { token->WriteCertificate(certificate, Blob(20, 0xA5), Blob("Second")); };
    const std::vector<std::string> before = Contents();
    token->VerifyUserPin(kPin);
    write();
    Open();
    const std::vector<std::string> after = Contents();
    ASSERT_NE(after, before);

    FailAtEveryCommand(
        write,
        [&](bool succeeded) {
            const std::vector<std::string> found = Contents();
            EXPECT_EQ(HeldKeys(), keys);
            if (succeeded || found == after) {
                EXPECT_EQ(found, after);
                return;
            }
            EXPECT_EQ(found, before);
        },
        // The failure left the card as it was before the write.
        [&] {
            EXPECT_EQ(HeldKeys(), keys);
            EXPECT_EQ(Contents(), after);
        });
}

TEST_F(PulledGemSafeCard, AKeyGeneratedWhileTheCardFailsOrIsPulledEndsNoOtherKey) {
    const std::vector<std::string> before = Contents();
    // The token lists no generated key (see docs/pulled-cards.md). The card holds it where the generation has reported
    // success, and may hold it where it has not; a new generation takes the place of either.
    const auto holdsTheNewKey = [&] {
        EXPECT_EQ(Contents(), before);
        UsesTheNewKey();
    };
    FailAtEveryCommand([&] { token->GenerateKeyPair(1024); },
                       [&](bool succeeded) {
                           if (succeeded) {
                               holdsTheNewKey();
                               // A generation after a whole one, too.
                               token->VerifyUserPin(kPin);
                               token->GenerateKeyPair(1024);
                               holdsTheNewKey();
                               return;
                           }
                           EXPECT_EQ(Contents(), before);
                           EXPECT_LE(HeldKeys().size(), keys.size() + 1);
                       },
                       holdsTheNewKey);
}

TEST_F(GemSafeAppletCard, LoadsOrThrowsWhereverTheUsedAreaIsCut) {
    sim::Bytes& objects = card.InstalledApplet(sim::java::GemSafeApplet::kAid).Files().Find({0x1600, 0x0004})->content;
    const size_t used = objects[0] << 8 | objects[1];
    // Every length through the key directory, the container and the certificate's header, then in steps.
    for (size_t length = 0; length < used + 64; length += length < 160 || length + 24 > used ? 1 : 5) {
        objects[0] = static_cast<uint8_t>(length >> 8);
        objects[1] = static_cast<uint8_t>(length);
        try {
            const auto cut = test::OpenToken<GemSafeToken>();
            EXPECT_EQ(cut->GetCertificateCount(), length < used ? 0u : 1u) << length;
            EXPECT_LE(cut->GetTokenKeyCount(), 1u);
        } catch (const Exception&) {
            // A refusal is as good as a token.
        }
    }
}

TEST_F(GemSafeAppletCard, AContainerRecordCutShortAtTheEndOfTheUsedAreaIsPassedOver) {
    sim::Bytes& objects = card.InstalledApplet(sim::java::GemSafeApplet::kAid).Files().Find({0x1600, 0x0004})->content;
    const sim::Bytes original = objects;
    const size_t used = objects[0] << 8 | objects[1];
    // "CSP" alone, with one byte more, with a name that runs past the end, and without its key-reference data.
    for (const std::string_view tail : {"435350", "43535005", "4353500501", "435350010141", "43535001014103"}) {
        objects = original;
        const sim::Bytes bytes = sim::Hex(tail);
        objects.insert(objects.begin() + 2 + used, bytes.begin(), bytes.end());
        objects[0] = static_cast<uint8_t>((used + bytes.size()) >> 8);
        objects[1] = static_cast<uint8_t>(used + bytes.size());
        const auto cut = test::OpenToken<GemSafeToken>();
        EXPECT_EQ(cut->GetCertificateCount(), 1u) << tail;
        EXPECT_EQ(cut->GetContainers().size(), 1u) << tail;
    }
}

/// An item of the object file: its length, a reference byte and the value.
sim::Bytes Item(uint8_t reference, sim::ByteView value) {
    return sim::Join({sim::Bytes{static_cast<uint8_t>(value.size()), reference}, value});
}

/// A container record: "CSP", the name item and the key reference 01 14 and a certificate's identifier.
sim::Bytes ContainerRecord(uint8_t reference, std::string_view name, sim::ByteView identifier) {
    return sim::Join({sim::Ascii("CSP"), Item(reference, sim::Ascii(name)),
                      Item(0x00, sim::Join({sim::Bytes{0x01, 0x14}, identifier}))});
}

/// The header that ends right before a certificate: the label item and the certificate's length and reference.
sim::Bytes CertificateHeader(uint8_t reference, std::string_view label, size_t size) {
    return sim::Join({Item(reference, sim::Ascii(label)),
                      sim::Bytes{static_cast<uint8_t>(0x80 | size >> 8), static_cast<uint8_t>(size), reference}});
}

TEST_F(GemSafeAppletCard, JoinsKeysCertificatesAndContainersOfAnObjectFileWithTwoKeys) {
    sim::java::Applet& applet = card.InstalledApplet(sim::java::GemSafeApplet::kAid);
    sim::Bytes& objects = applet.Files().Find({0x1600, 0x0004})->content;
    sim::Bytes& publicKeys = applet.Files().Find({0x1600, 0x0005})->content;
    const Blob first = Key().GetCertificate();
    const sim::CertifiedKey second = sim::CertifiedKey::Generate(1024, "second");
    publicKeys = sim::Join({publicKeys, sim::Tlv(0x80, second.key.modulus)});

    const sim::Bytes idA(20, 0xA1), idC(20, 0xC1), idD(20, 0xD1), idE(20, 0xE1), idN(20, 0x01);
    const sim::Bytes area = sim::Join(
        {// An ignored slot of eight bytes, the keys 3 (reference 01) and 4 (reference 04), two empty slots.
         sim::Hex("01f0000000000000"), sim::Hex("010000010000000003"), sim::Hex("010000040000000004"), sim::Hex("0000"),
         // Two key blocks, then the entries: key 3 with its identifier, key 4 with none.
         sim::Hex("20841111 20841111 00"), Item(0x01, idA), Item(0x01, sim::Ascii("Key A")), sim::Bytes(9, 0x11),
         sim::Hex("0004"), Item(0x04, sim::Ascii("Key B")), sim::Bytes(9, 0x11),
         // The default container names no certificate here, "First" the first one's, "Other" none. A second default
         // container and a record without a name count for nothing.
         ContainerRecord(0x03, "Default Key Container", idD), ContainerRecord(0x06, "First", idA),
         ContainerRecord(0x08, "Default Key Container", idE), ContainerRecord(0x30, "", idN),
         ContainerRecord(0x07, "Other", idC),
         // The first certificate with its identifier, the second without one.
         Item(0x02, idA), sim::Bytes{0x00}, CertificateHeader(0x02, "Key A", first.size()), first,
         CertificateHeader(0x05, "Key B", second.certificate.size()), second.certificate, sim::Bytes{0xFF}});
    std::copy(area.begin(), area.end(), objects.begin() + 2);
    objects[0] = static_cast<uint8_t>(area.size() >> 8);
    objects[1] = static_cast<uint8_t>(area.size());

    const auto loaded = test::OpenToken<GemSafeToken>();
    EXPECT_EQ(loaded->GetKeyNumbers(), (std::vector<uint8_t>{3, 4}));
    EXPECT_EQ(loaded->GetDefaultContainerReference(), hex2blob("0114") + Blob(idD));
    EXPECT_EQ(loaded->GetContainers().size(), 4u);
    ASSERT_EQ(loaded->GetCertificateObjects().size(), 2u);
    const GemSafeCertificate& withId = *loaded->GetCertificateObjects()[0];
    EXPECT_EQ(withId.GetKeyIdentifier(), Blob(idA));
    EXPECT_EQ(AsText(withId.GetContainerName()), "First");
    // Of the containers that no certificate has matched, the default one is passed over.
    const GemSafeCertificate& withoutId = *loaded->GetCertificateObjects()[1];
    EXPECT_EQ(withoutId.GetKeyIdentifier(), Blob(idC));
    EXPECT_EQ(AsText(withoutId.GetContainerName()), "Other");

    ASSERT_EQ(loaded->GetTokenKeyCount(), 2u);
    const auto& keyA = dynamic_cast<GemSafeTokenKey&>(loaded->GetTokenKey(0));
    EXPECT_EQ(keyA.GetParam(KeyParam::KeyNumber), 3);
    EXPECT_EQ(keyA.GetIdentifier(), Blob(idA));
    EXPECT_EQ(keyA.GetCertificate(), first);
    // A key without an identifier is found by its label.
    const auto& keyB = dynamic_cast<GemSafeTokenKey&>(loaded->GetTokenKey(1));
    EXPECT_EQ(keyB.GetParam(KeyParam::KeyNumber), 4);
    EXPECT_EQ(AsText(keyB.GetName()), "Key B");
    EXPECT_EQ(keyB.GetCertificate(), Blob(second.certificate));
    // Its certificate gives it the identifier that the container named.
    EXPECT_EQ(keyB.GetKeyReference(), Blob(idC));
}

TEST_F(GemSafeAppletCard, AnObjectFileReadThatEndsWithoutDataIsAnErrorRatherThanACutToken) {
    // The used length, the first piece of the used area, and a later one.
    for (const std::string_view read : {"00b0000002", "00b00002", "00b00081"}) {
        card.ClearFaults();
        const auto os = test::OpenAnyCardOS();
        card.InjectOn(read, sim::fault::Reply({0x90, 0x00}));
        EXPECT_EQ(CardErrorOf([&] { GemSafeToken{*os}; }), "error read binary, GemSafeToken::ReadBinary, 0") << read;
    }
}

TEST(GemSafeCertificateHeader, GivesTheKeyNumberIdentifierAndName) {
    const Blob identifier(20, 0x11);
    struct Case {
        Blob header;
        std::string_view identifier;
        std::string_view name;
    };
    const Blob alpha("Alpha");
    for (const Case& c : {
             // The form of the card's own entries, with 00 after the identifier.
             Case{Blob{0x14, 0x02} + identifier + Blob{0x00, 0x05, 0x02} + alpha + Blob{0x02},
                  "1111111111111111111111111111111111111111", "Alpha"},
             // The form that the token writes, without it.
             Case{Blob{0x14, 0x02} + identifier + Blob{0x05, 0x02} + alpha + Blob{0x02},
                  "1111111111111111111111111111111111111111", "Alpha"},
             Case{Blob{0x05, 0x02} + alpha + Blob{0x02}, "", "Alpha"},
             // 14 02 across two bytes is no identifier item.
             Case{Blob{0x01, 0x40, 0x20} + Blob{0x09, 0x02} + alpha + Blob{0x02}, "", ""},
             Case{Blob{0x40, 0x02} + alpha + Blob{0x02}, "", ""},
             // An identifier item that ends right before the last byte, with no room for a name.
             Case{Blob{0x14, 0x02} + identifier + Blob{0x02}, "1111111111111111111111111111111111111111", ""},
             // An item that would reach the last byte, or has no length, is passed over.
             Case{Blob{0x06, 0x02} + alpha + Blob{0x02}, "", ""},
             Case{Blob{0x08, 0x02, 0x05, 0x02} + alpha + Blob{0x02}, "", "Alpha"},
             Case{Blob{0x00, 0x02, 0x05, 0x02} + alpha + Blob{0x02}, "", "Alpha"},
         }) {
        const GemSafeCertificate certificate(Blob("der"), c.header);
        EXPECT_EQ(certificate.GetKeyNumber(), 0x02);
        EXPECT_EQ(blob2hex(certificate.GetKeyIdentifier()), c.identifier) << blob2hex(c.header);
        EXPECT_EQ(AsText(certificate.GetName()), c.name) << blob2hex(c.header);
    }
}

}  // namespace
}  // namespace tul
