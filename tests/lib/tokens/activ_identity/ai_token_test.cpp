/*
 * Opens a simulated ActivIdentity card through the library and checks what the token lists, signs,
 * deciphers and reports. The fixture issues and opens a card; a test that needs another card
 * restores the snapshot of one issued differently, reinserts it and opens a new token. Faults are
 * injected by the leading hex digits of a command, and the log of sent commands, cleared just
 * before the step under test, shows how the library went about it. The last tests feed the buffer
 * and attribute parsers literal bytes and need no card.
 */
#include "lib/tokens/activ_identity/ai_token.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/configuration.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/core/algorithm.h"
#include "lib/core/conversions.h"
#include "lib/os/aios/aios.h"
#include "lib/os/des.h"
#include "lib/tables/library.h"
#include "sim/java/activ_identity.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/card_kinds.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The ActivIdentity applet set as the simulator issues it, listed in ATRList.ini under its family.

namespace tul {
namespace {

using sim::fault::Status;
using test::CardErrorOf;

const Blob kPin(sim::java::kActivIdentityPin);

class ActivIdentityAppletCard : public testing::Test {
protected:
    // The order matters: the settings and the card's listing must be in place before the library
    // is initialized and reads the user's cards, and both must be done before a token is opened.
    // The log is cleared last, so a test sees only the commands it causes itself.
    ActivIdentityAppletCard() : card(reader.Insert(sim::java::IssueActivIdentity())) {
        sandbox.Set("KLVR_HOME", sandbox.Path());
        sandbox.Set("CARD_TABLES", "full");
        test::ListCardAs(sandbox.Path(), "ActivIdentity", card);
        InitializeLibrary();
        CardOSReg::ReadUserCardsINI(UserCardsPath().value());
        token = test::OpenToken<AIToken>();
        card.ForgetCommands();
    }

    // The index is looked up in the token that is open now, so fetch the key again after replacing
    // the token. A key of another type makes the cast throw.
    AITokenKey& Key(size_t index) { return dynamic_cast<AITokenKey&>(token->GetTokenKey(index)); }

    // Members are built in this order and destroyed in reverse: the card comes from the reader, so
    // the reader must be declared first, and the token goes before the reader through which it
    // talks.
    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::java::JavaCard& card;
    std::unique_ptr<AIToken> token;
};

TEST_F(ActivIdentityAppletCard, FindsBothContainersTheirCertificatesAndTheDataObjects) {
    EXPECT_NE(dynamic_cast<AIOS*>(&token->GetCardOS()), nullptr);
    EXPECT_EQ(token->GetProfileName(), "ActivIdentity");
    EXPECT_EQ(token->GetCardOS().GetTokenProfileType(), TokenProfileType::ActivIdentity);
    EXPECT_EQ(token->GetUserPinLengths().min, 4u);
    EXPECT_EQ(token->GetUserPinLengths().max, 8u);
    EXPECT_EQ(token->GetCPLCData().size(), 8u);
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    for (size_t index = 0; index < 2; ++index) {
        AITokenKey& key = Key(index);
        EXPECT_EQ(key.GetKeySize(), 1024);
        EXPECT_EQ(key.GetCertificate(), token->GetCertificate(index).value);
        EXPECT_FALSE(key.GetCertificate().empty()) << index;
        EXPECT_EQ(key.GetKeyReference(), Blob{static_cast<uint8_t>(index + 1)});
        EXPECT_EQ(token->GetContainerLabel(static_cast<uint8_t>(index)), Blob(index == 0 ? "Demo key" : "Second key"));
        const PublicKeyInfoRecord publicKey = key.GetPublicKeyInfo();
        for (const CK_ATTRIBUTE_TYPE type :
             {CKA_WRAP, CKA_MODULUS, CKA_MODULUS_BITS, CKA_PUBLIC_EXPONENT, CKA_KEY_GEN_MECHANISM}) {
            EXPECT_FALSE(publicKey.attributes.GetAttribute(type).empty()) << index << " " << type;
        }
        // The second container's certificate comes from its PKI applet.
        EXPECT_EQ(token->FindContainerName(static_cast<uint8_t>(index)), Blob(index == 0 ? "Demo key" : "Second key"));
        EXPECT_EQ(key.GetLabel(), Blob(index == 0 ? "Demo key" : "Second key pair"));
        EXPECT_EQ(token->GetContainerCertificate(static_cast<uint8_t>(index)), key.GetCertificate());
    }
    // Containers are numbered from 0, so 2 is the first number past the end. It gives empty
    // results and does not throw.
    EXPECT_THAT(token->FindContainerName(2), testing::IsEmpty());
    EXPECT_THAT(token->GetContainerCertificate(2), testing::IsEmpty());

    ASSERT_EQ(token->GetDataObjects().size(), 2u);
    EXPECT_EQ(token->GetDataObjects()[0]->GetDataInfo().label, "Demo data");
    EXPECT_EQ(token->GetDataObjects()[0]->GetValue(), Blob("public value"));
    // The private object is already counted before login, but its value is empty. After the PIN is
    // verified the same token gives its label and value without being opened again.
    EXPECT_TRUE(token->GetDataObjects()[1]->GetValue().empty());
    token->VerifyUserPin(kPin);
    EXPECT_EQ(token->GetDataObjects()[1]->GetDataInfo().label, "Private data");
    EXPECT_EQ(token->GetDataObjects()[1]->GetValue(), Blob("private value"));
    EXPECT_FALSE(Key(0).GetPrivateAttributes().empty());
}

TEST_F(ActivIdentityAppletCard, TakesTheIdentifierOfAKeyThatNamesNoneFromItsContainersCertificate) {
    // Restoring changes the contents of the inserted card and keeps the card object, so the
    // fixture's reference stays good. The open token still reflects the former contents, hence the
    // reinsertion and the new token.
    card.Restore(sim::java::IssueActivIdentity({.keyWithoutIdentifier = true})->Snapshot());
    reader.Reinsert();
    token = test::OpenToken<AIToken>();
    EXPECT_EQ(Key(0).GetKeyReference(), Blob{0x01});
    EXPECT_EQ(Key(1).GetKeyReference(), Blob{0x02});
}

// An object applet's own certificate belongs to no container, whatever its number.
TEST_F(ActivIdentityAppletCard, GivesAContainerOnlyTheCertificateOfItsPkiApplet) {
    card.Restore(sim::java::IssueActivIdentity({.certificateOfNoContainer = true})->Snapshot());
    reader.Reinsert();
    token = test::OpenToken<AIToken>();
    ASSERT_EQ(token->GetCertificateObjects().size(), 3u);
    // The loose certificate comes first in the list, so a match by position would give it to
    // container 0. The checks below show that container 0 takes entry 1 instead.
    EXPECT_FALSE(token->GetCertificateObjects()[0]->IsOnCard());
    EXPECT_EQ(token->GetCertificateObjects()[0]->GetLabel(), Blob("Loose"));
    EXPECT_EQ(token->GetContainerId(0), Blob{0x01});
    EXPECT_EQ(token->GetContainerLabel(0), Blob("Demo key"));
    EXPECT_EQ(Key(0).GetKeyReference(), Blob{0x01});
    EXPECT_NE(Key(0).GetCertificate(), token->GetCertificateObjects()[0]->GetValue());
    EXPECT_EQ(Key(0).GetCertificate(), token->GetCertificateObjects()[1]->GetValue());
}

// A container's certificate is its object of code 66; the attributes of code 67 need not be there.
TEST_F(ActivIdentityAppletCard, FindsAContainersCertificateByItsValueWithoutItsAttributes) {
    card.Restore(sim::java::IssueActivIdentity({.certificateWithoutAttributes = true})->Snapshot());
    reader.Reinsert();
    token = test::OpenToken<AIToken>();
    ASSERT_EQ(token->GetCertificateCount(), 2u);
    const Blob certificate = Key(0).GetCertificate();
    ASSERT_FALSE(certificate.empty());
    // With no attributes to go by, the equal modulus proves that the certificate belongs to this
    // key. Only the label is lost with them, and only for the first container.
    EXPECT_EQ(test::OpenSslKey::FromCertificate(certificate).Number("n"), test::PublicHalfOf(Key(0)).Number("n"));
    EXPECT_TRUE(token->GetCertificateObjects()[0]->GetLabel().empty());
    EXPECT_EQ(token->GetCertificateObjects()[1]->GetLabel(), Blob("Second key"));
}

TEST_F(ActivIdentityAppletCard, ACertificateReadThatGoesOnWithoutDataEnds) {
    // The first part as the card gives it, then "more left" without data; after a thousand the card would give up.
    size_t reads = 0;
    card.InjectOn(
        "0036",
        [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            // The real first part makes the library believe that a certificate has begun. The
            // final 9000 is there only to let a reader that never stops come to an end, so that
            // the test fails and does not hang.
            if (++reads == 1) return execute();
            return reads < 1000 ? sim::Bytes{0x63, 0x64} : sim::Bytes{0x90, 0x00};
        },
        sim::Card::kForever);
    reader.Reinsert();
    EXPECT_EQ(test::OpenToken<AIToken>()->GetTokenKeyCount(), 2u);
    // The counter covers every such command of the whole opening, not those of one certificate, so
    // the limit leaves room for ordinary reads.
    EXPECT_LT(reads, 20u);
}

TEST_F(ActivIdentityAppletCard, ReadsACertificateInPartsOf100BytesAndTheRestByTheCountLeft) {
    const auto part = [](size_t length, uint8_t first, uint16_t status) {
        // Builds an answer of the given data length, filled with 0x30 except for its first byte,
        // followed by the two status bytes.
        sim::Bytes answer(length, 0x30);
        answer[0] = first;
        answer.push_back(static_cast<uint8_t>(status >> 8));
        answer.push_back(static_cast<uint8_t>(status));
        return answer;
    };
    // A first part shorter than 100 bytes is no certificate; 6320 leaves 32 bytes, asked for by that count.
    for (const auto& parts : {std::vector<sim::Bytes>{part(50, 0x00, 0x6364)},
                              std::vector<sim::Bytes>{part(100, 0x00, 0x6364), part(100, 0x30, 0x6364),
                                                      part(100, 0x30, 0x6320), part(32, 0x30, 0x9000)}}) {
        size_t reads = 0;
        card.ClearFaults();
        card.InjectOn(
            "0036",
            [&](const std::function<sim::Bytes()>& /*execute*/) -> std::optional<sim::Bytes> {
                // Once the scripted parts are used up, any further read is refused, so a reader
                // that asks too often gets no more data.
                return reads < parts.size() ? parts[reads++] : sim::Bytes{0x6A, 0x82};
            },
            sim::Card::kForever);
        reader.Reinsert();
        card.ForgetCommands();
        const auto opened = test::OpenToken<AIToken>();
        // Key 1 is used because its certificate is the one read from a PKI applet with this
        // command.
        const Blob value = dynamic_cast<AITokenKey&>(opened->GetTokenKey(1)).GetCertificate();
        if (parts.size() == 1) {
            EXPECT_THAT(value, testing::IsEmpty());
            // The key's own modulus stands in for the certificate's.
            EXPECT_NE(dynamic_cast<AITokenKey&>(opened->GetTokenKey(1)).GetPublicKey(), nullptr);
        } else {
            // The parts hold 100 + 100 + 100 + 32 = 332 bytes. The leading 00 is the storage flag
            // and is dropped, which leaves 331. In the commands, 64 is hex for 100 and 20 is hex
            // for 32.
            EXPECT_EQ(value, Blob(331, 0x30));
            EXPECT_EQ(card.CountCommands("0036000064"), 3u);
            EXPECT_EQ(card.CountCommands("0036000020"), 1u);
        }
    }
}

// A card that fails any read of a certificate that its applet keeps (6F00, 6581, a pull) is told when the token is
// read: the key would be listed without it. Its refusal is a certificate that is not there, beside a listed key.
TEST_F(ActivIdentityAppletCard, TellsAFailureInAnyReadOfAnAppletsCertificate) {
    const auto read = [&] {
        token = test::OpenToken<AIToken>();
        std::vector<size_t> sizes;
        for (size_t index = 0; index < token->GetTokenKeyCount(); ++index) {
            sizes.push_back(Key(index).GetCertificate().size());
        }
        return sizes;
    };
    // The old token is closed before the card is taken out, so none of its commands fall into the
    // count that follows.
    token.reset();
    reader.Reinsert();
    card.ForgetCommands();
    const std::vector<size_t> healthy = read();
    ASSERT_EQ(healthy.size(), 2u);
    // The healthy run tells how many reads there are to fail in turn. At least two are needed, or
    // the loop would cover a first read but never a later one.
    const size_t reads = card.CountCommands("0036");
    ASSERT_GE(reads, 2u);
    for (const test::Failure& failure : test::Failures()) {
        for (size_t failing = 0; failing < reads; ++failing) {
            SCOPED_TRACE(std::string(failure.name) + " at read " + std::to_string(failing));
            token.reset();
            card.ClearFaults();
            reader.Reinsert();
            size_t sent = 0;
            card.InjectOn(
                "0036",
                [&, fault = failure.Fault()](const std::function<sim::Bytes()>& execute) {
                    // Only the read whose number equals failing gets the fault; those before and
                    // after it are carried out by the card. The counter starts at zero for each
                    // opening, so each pass hits a different read.
                    return sent++ == failing ? fault(execute) : std::optional<sim::Bytes>(execute());
                },
                sim::Card::kForever);
            EXPECT_EQ(test::DeviceFailureOf(read), "device failure");
        }
    }
    card.ClearFaults();
    reader.Reinsert();
    card.InjectOn("0036", Status(sw::SecurityNotSatisfied), sim::Card::kForever);
    // Here every read is refused, not just one. The first key keeps its certificate, as it does
    // not depend on this command, while the second is still listed but with an empty certificate.
    EXPECT_THAT(read(), testing::ElementsAre(healthy[0], 0u));
}

TEST_F(ActivIdentityAppletCard, TakesTheCardIdentificationFromItsCplcFieldsAndFromNoShorterAnswer) {
    sim::Bytes cplc(45);
    // Each byte holds its own position, so the result shows where it was taken from: 05 06 are
    // positions 5 and 6, 13 14 are 19 and 20, and 0f to 12 are 15 to 18. Position 20 is the
    // highest one needed, so 21 bytes are enough and 20 are not.
    for (size_t i = 0; i < cplc.size(); ++i) cplc[i] = static_cast<uint8_t>(i);
    cplc.insert(cplc.end(), {0x90, 0x00});
    sim::Bytes shorter(cplc.begin(), cplc.begin() + 20);
    shorter.insert(shorter.end(), {0x90, 0x00});
    card.InjectOn("80ca9f7f", sim::fault::Reply(shorter));
    EXPECT_THAT(token->GetCPLCData(), testing::IsEmpty());
    // The shortest answer that holds the batch identifier's last byte.
    sim::Bytes shortest(cplc.begin(), cplc.begin() + 21);
    shortest.insert(shortest.end(), {0x90, 0x00});
    card.InjectOn("80ca9f7f", sim::fault::Reply(shortest));
    // The same token gave an empty result a moment ago, so a failed attempt does not settle the
    // answer for later calls.
    EXPECT_EQ(blob2hex(token->GetCPLCData()), "050613140f101112");
    token.reset();
    token = test::OpenToken<AIToken>();
    card.InjectOn("80ca9f7f", sim::fault::Reply(cplc));
    EXPECT_EQ(blob2hex(token->GetCPLCData()), "050613140f101112");
    EXPECT_EQ(blob2hex(token->GetCPLCData()), "050613140f101112");
}

TEST_F(ActivIdentityAppletCard, ABufferWhosePartsComeShortEndsWithTheFirstShortOne) {
    // Each answer begins with a length, 32,257 or 65,535, and is shorter than the part asked for: read on where each
    // ends, the forged buffer would take thousands of commands.
    for (const std::string_view answer : {"017e9000", "ffffffffffffffff27010002270102029000"}) {
        SCOPED_TRACE(answer);
        card.ClearFaults();
        card.InjectOn("0052", sim::fault::Reply(sim::Hex(answer)), sim::Card::kForever);
        card.InjectOn("8052", sim::fault::Reply(sim::Hex(answer)), sim::Card::kForever);
        reader.Reinsert();
        card.ForgetCommands();
        try {
            test::OpenToken<AIToken>();
        } catch (const Exception&) {
            // Refused is as good as loaded.
        }
        EXPECT_LT(card.CountCommands("0052") + card.CountCommands("8052"), 20u);
    }
}

TEST_F(ActivIdentityAppletCard, ReadsTheValueBufferInPartsOf255Bytes) {
    reader.Reinsert();
    card.ForgetCommands();
    token = test::OpenToken<AIToken>();
    // 80 52, the offset, then 02 02 (the value buffer) and the count; the first read is the buffer's length.
    std::vector<std::string> parts;
    for (const std::string& command : card.Commands()) {
        // Two hex digits make a byte: characters 4 to 7 are the offset, 8 to 11 the buffer and its
        // fixed byte, and the count starts at 12. Offset 0000 is left out because that read
        // fetches the length, not a part.
        if (command.starts_with("8052") && command.substr(8, 4) == "0202" && command.substr(4, 4) != "0000") {
            parts.push_back(command);
        }
    }
    ASSERT_GE(parts.size(), 3u);
    for (size_t index = 0; index < parts.size(); ++index) {
        // The values start after the two length bytes, so the offsets run 2, 257, 512 and so on. A
        // gap or overlap between parts would show here. The last part is as long as what remains,
        // so its count is not checked.
        const size_t offset = 2 + 255 * index;
        EXPECT_EQ(parts[index].substr(4, 4), blob2hex(short2blob(static_cast<uint16_t>(offset)))) << index;
        if (index + 1 < parts.size()) {
            EXPECT_EQ(parts[index].substr(12), "ff") << index;
        }
    }
}

// Each container lists its certificate's value under a code ending in 66 and its attributes under one ending in 67.
TEST_F(ActivIdentityAppletCard, TakesAContainersCertificateFromTheEntryWhoseCodeEndsIn66) {
    const auto renaming = [&](uint8_t from) {
        return [from](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            sim::Bytes answer = execute();
            // A container's tag: its number, 00, the code's high byte (14 for container 0, 15 for 1), 00, the low byte.
            for (size_t at = 0; at + 5 <= answer.size(); ++at) {
                // For container 0 and code 66 this matches 00 00 14 00 66, and for container 1 it
                // matches 01 00 15 00 66. Only the last byte is changed, so the buffer keeps its
                // length and the entries after it stay where they were.
                if (answer[at] <= 1 && answer[at + 1] == 0 && answer[at + 2] == 0x14 + answer[at] &&
                    answer[at + 3] == 0 && answer[at + 4] == from) {
                    answer[at + 4] = 0x6F;
                }
            }
            return answer;
        };
    };
    struct Case {
        uint8_t renamed;
        size_t certificates;
    };
    // Without the attribute entries both certificates are still found. Without the value entries
    // neither is, not even that of the second container, whose bytes lie in its PKI applet. The
    // keys are listed in both cases.
    for (const Case row : {Case{0x67, 2}, Case{0x66, 0}}) {
        card.ClearFaults();
        // The object applet's tag buffer after its length.
        card.InjectOn("00520002", renaming(row.renamed));
        reader.Reinsert();
        token = test::OpenToken<AIToken>();
        EXPECT_EQ(token->GetCertificateCount(), row.certificates) << int{row.renamed};
        EXPECT_EQ(token->GetTokenKeyCount(), 2u);
    }
}

TEST_F(ActivIdentityAppletCard, EachKeySignsADigestInfoAndDeciphersWholeBlocks) {
    token->VerifyUserPin(kPin);
    for (size_t index = 0; index < 2; ++index) {
        const auto key = Key(index).Clone();
        key->SetParam(KeyParam::Pin, kPin);
        const auto openSsl = test::OpenSslKey::FromCertificate(Key(index).GetCertificate());
        // This makes 35 bytes, 15 of prefix and 20 of digest, far less than the 128 of a 1024-bit
        // modulus, so the signature also depends on the padding being added.
        const Blob digestInfo = hex2blob("3021300906052b0e03021a05000414") + Blob(20, 0x5A);
        EXPECT_TRUE(openSsl.Verifies(nullptr, digestInfo, dynamic_cast<AITokenKey&>(*key).SignHash(digestInfo)))
            << index;

        const Blob secret("a secret");
        const Blob block = dynamic_cast<AITokenKey&>(*key).DecryptData(openSsl.Encrypt(secret));
        // The deciphered block comes back with its padding in front, so the secret is compared
        // with the end of it.
        EXPECT_EQ(block.slice(block.size() - secret.size()), secret);
        // One byte short of the 128-byte modulus.
        EXPECT_EQ(CardErrorOf([&] { dynamic_cast<AITokenKey&>(*key).DecryptData(Blob(127, 1)); }),
                  "Invalid encrypted data size, AITokenKey::DecryptData, 0");
        // The container's applet is selected before the size is refused.
        EXPECT_EQ(card.Commands().back(), "00a4040007" + blob2hex(Key(index).GetInfo().aid));
    }
    // A block as long as the modulus goes as it is, in one command; one without room for the padding is refused.
    card.ForgetCommands();
    Key(0).SignHash(Blob(128, 0x01));
    // 80 is hex for the 128 data bytes, and the closing 00 is the expected answer length.
    EXPECT_EQ(card.Commands().back(), "0042000080" + blob2hex(Blob(128, 0x01)) + "00");
    // PKCS #1 signature padding takes at least 11 bytes, so a 128-byte modulus has room for 117
    // bytes of data. With 118 the block would need 129.
    EXPECT_EQ(CardErrorOf([&] { Key(0).SignHash(Blob(118, 0x01)); }), "Invalid data size, AITokenKey::SignHash, 0");
}

// The key has no signing or deciphering algorithm of its own; its callers use its bare card operations.
TEST_F(ActivIdentityAppletCard, GivesAnAlgorithmOnlyForEncryptingWithThePublicKey) {
    token->VerifyUserPin(kPin);
    Key(0).SetParam(KeyParam::Pin, kPin);
    const Blob secret("a secret");
    // The public half encrypts in software and the card deciphers, so a matching end proves that
    // both halves belong together.
    const Blob block = Key(0).DecryptData(Algorithm(Key(0), AlgorithmMode::Encrypt).Process(secret));
    EXPECT_EQ(block.slice(block.size() - secret.size()), secret);
    card.ForgetCommands();
    for (const auto mode : {AlgorithmMode::Sign, AlgorithmMode::Decrypt, AlgorithmMode::Verify, AlgorithmMode::MAC}) {
        EXPECT_EQ(CardErrorOf([&] { Algorithm(Key(0), mode); }),
                  "function not supported., AITokenKey::CreateAlgorithm, 0")
            << static_cast<int>(mode);
    }
    // Each refusal is made before anything goes to the card.
    EXPECT_TRUE(card.Commands().empty());

    card.Restore(sim::java::IssueActivIdentity({.secondKeyWithoutPublicKey = true})->Snapshot());
    reader.Reinsert();
    token = test::OpenToken<AIToken>();
    // A key can be listed without a public half. Encrypting is then refused with an error of its
    // own, distinct from that for an unsupported mode.
    ASSERT_EQ(Key(1).GetPublicKey(), nullptr);
    EXPECT_EQ(CardErrorOf([&] { Algorithm(Key(1), AlgorithmMode::Encrypt); }),
              "no public key, AITokenKey::CreateAlgorithm, 0");
}

// Another program's logout, or its question for the tries, drops the card's one login between our C_SignInit, which
// verifies the PIN, and our C_Sign.
TEST_F(ActivIdentityAppletCard, VerifiesThePinOnceMoreWhenAnotherProgramHasLoggedTheCardOut) {
    token->VerifyUserPin(kPin);
    const auto key = Key(0).Clone();
    key->SetParam(KeyParam::Pin, kPin);
    auto& aiKey = dynamic_cast<AITokenKey&>(*key);
    const auto openSsl = test::OpenSslKey::FromCertificate(Key(0).GetCertificate());
    const Blob digestInfo = hex2blob("3021300906052b0e03021a05000414") + Blob(20, 0x5A);

    token->ResetSecurityState();
    card.ForgetCommands();
    EXPECT_TRUE(openSsl.Verifies(nullptr, digestInfo, aiKey.SignHash(digestInfo)));
    // The lost login is met by verifying the PIN kept in the key once, not before each try. The
    // depth of zero below shows that the card is released again afterwards.
    EXPECT_EQ(card.CountCommands("00200000"), 1u);
    EXPECT_EQ(reader.TransactionDepth(), 0u);

    token->ResetSecurityState();
    const Blob secret("a secret");
    const Blob block = aiKey.DecryptData(openSsl.Encrypt(secret));
    EXPECT_EQ(block.slice(block.size() - secret.size()), secret);
    // The count is still full, so the repeated logins have cost nothing. The question itself also
    // drops the login, so the signature below starts logged out once more.
    EXPECT_EQ(token->GetUserPinRetries(), 3);

    // A refusal that the PIN does not mend is reported after one more try, and costs no try of the PIN.
    card.InjectOn("0042", Status(0x6A80), 2);
    // Two refusals are injected because the first is answered with a new login and another try.
    // With a single one that second try would succeed and no error would be seen.
    EXPECT_EQ(CardErrorOf([&] { aiKey.SignHash(digestInfo); }),
              "Error signing, AIToken::ComputeDigitalSignature, 6a80");
    EXPECT_EQ(token->GetUserPinRetries(), 3);
}

TEST_F(ActivIdentityAppletCard, FillsPinsToTheFieldAndSendsLongerOnesOnlyUnderTheConfiguredKey) {
    // The field is 8 bytes: four digits are followed by four FF bytes, and eight digits fill it
    // with no filler.
    EXPECT_EQ(blob2hex(token->EncodePin(Blob("1234"))), "31323334ffffffff");
    EXPECT_EQ(blob2hex(token->EncodePin(Blob("12345678"))), "3132333435363738");
    const Blob longPin("1234567890");
    EXPECT_EQ(CardErrorOf([&] { token->VerifyUserPin(longPin); }), "wrong PIN length, AIToken::EncodePin, 0");
    EXPECT_EQ(CardErrorOf([&] { token->ChangeUserPin(kPin, {}); }), "wrong PIN length, AIToken::ChangeUserPin, 0");
    EXPECT_EQ(CardErrorOf([&] { token->ChangeUserPin({}, kPin); }), "wrong PIN length, AIToken::ChangeUserPin, 0");
    // All three calls are refused by length alone, before a command is sent, so a bad length costs
    // no try.
    EXPECT_TRUE(card.Commands().empty());

    const Blob pinKey = hex2blob("0123456789abcdef");
    sandbox.Set(kAIPinKeySetting, blob2hex(pinKey));
    // The 10 digits are filled with six zero bytes to 16, two DES blocks, and encrypted in CBC
    // mode with the key also serving as the initial vector. Only the second block is sent, which
    // again fits the 8-byte field and depends on all the digits. The setting is made after the
    // token was opened, so it is read when a PIN is encoded.
    const Blob cipher = des::EncryptCbc(pinKey, longPin + Blob(6, 0x00), pinKey);
    EXPECT_EQ(token->EncodePin(longPin), cipher.slice(8));
}

TEST_F(ActivIdentityAppletCard, TellsTheTriesAndMapsRefusals) {
    EXPECT_EQ(token->GetUserPinRetries(), 3);
    EXPECT_EQ(CardErrorOf([&] { token->VerifyUserPin(Blob("654321")); }),
              "wrong PIN entered, AIToken::VerifyUserPin, 6302");
    // The count stands in the last byte of the status: 6302 above means that two tries are left.
    EXPECT_EQ(token->GetUserPinRetries(), 2);
    token->VerifyUserPin(kPin);
    // Asking drops the login, as the card forgets it with the card manager.
    EXPECT_EQ(token->GetUserPinRetries(), 3);
    // The form 63C2, which other cards use for two tries left, is not taken as a count here and
    // gives -1 for unknown. A blocked PIN and 6300 both give 0.
    for (const auto& [status, tries] : {std::pair{StatusWord{0x63C2}, -1}, {sw::PinBlocked, 0}, {0x6300, 0}}) {
        card.InjectOn("0020", Status(status));
        EXPECT_EQ(token->GetUserPinRetries(), tries) << std::hex << status;
    }
    // A PIN still verified after the reset has all its tries.
    card.InjectOn("0020", Status(sw::Ok), 2);
    // Both questions must be answered with success to get here: the first makes the library drop
    // the login and ask again, and only the second leads to 127.
    EXPECT_EQ(token->GetUserPinRetries(), 127);
    card.InjectOn("0020", Status(sw::PinBlocked));
    EXPECT_EQ(CardErrorOf([&] { token->VerifyUserPin(kPin); }), "PIN locked, AIToken::VerifyUserPin, 6983");
    // Only the 16 characters of the message are compared, not the method and status after them.
    EXPECT_EQ(CardErrorOf([&] { token->VerifySOPin(kPin); }).substr(0, 16), "so pin not found");
}

TEST_F(ActivIdentityAppletCard, APinChangePulledAtAnyCommandLeavesTheOldOrTheNewPinWithAllItsTries) {
    const Blob newPin("654321");
    const sim::Bytes issued = card.Snapshot();
    const auto open = [&] {
        token.reset();
        reader.Reinsert();
        token = test::OpenToken<AIToken>();
    };
    const auto contents = [&] {
        return std::tuple{token->GetTokenKeyCount(), token->GetCertificateCount(), token->GetDataObjects().size()};
    };
    const auto before = contents();

    test::PullAtEveryCommand(
        card,
        [&] {
            // Each round starts from the issued card, since an earlier round may have left either
            // PIN in place.
            card.Restore(issued);
            open();
        },
        [&] { token->ChangeUserPin(kPin, newPin); },
        [&](bool succeeded, const std::string& /*lastDone*/) {
            // The card must open normally after the pull before anything else can be judged.
            ASSERT_EQ(test::ErrorOf<std::exception>(open), "no error");
            EXPECT_EQ(contents(), before);
            EXPECT_EQ(token->GetUserPinRetries(), 3);
            // A change reported as done must have taken effect. One reported as failed may still
            // have reached the card, so the new PIN is tried first and the old one must work if it
            // does not.
            const std::string withNew = CardErrorOf([&] { token->VerifyUserPin(newPin); });
            if (succeeded) {
                EXPECT_EQ(withNew, "no error");
            } else if (withNew != "no error") {
                EXPECT_EQ(CardErrorOf([&] { token->VerifyUserPin(kPin); }), "no error");
            }
            // A wrong guess with the new PIN used up a try, and the right PIN after it restores
            // the count, so three is expected on either path.
            EXPECT_EQ(token->GetUserPinRetries(), 3);
        });
    open();
    EXPECT_EQ(CardErrorOf([&] { token->VerifyUserPin(newPin); }), "no error");
}

TEST(ActivIdentityBuffers, ParseTagsAndSplitStoredValues) {
    // An entry is a five-byte tag and a length. 0a 00 0c 00 c8 gives the code 0x0CC8 from its
    // third and fifth bytes, and 05 is the length. The second entry's length starts with ff, which
    // announces two more bytes, low byte first: 2c 01 is 0x012C, or 300.
    const auto entries = AIToken::ParseTagBuffer(hex2blob("0a000c00c8050b001e00c8ff2c01"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].tag.Code(), 0x0CC8);
    EXPECT_EQ(entries[0].length, 5);
    EXPECT_EQ(entries[1].tag.Code(), 0x1EC8);
    EXPECT_EQ(entries[1].length, 300);
    // A length cut after FF ends the parse.
    EXPECT_EQ(AIToken::ParseTagBuffer(hex2blob("0a000c00c8ff2c")).size(), 0u);

    const std::vector<AIBufferEntry> three = {{.tag = entries[0].tag, .length = 3},
                                              {.tag = entries[0].tag, .length = 2},
                                              {.tag = entries[0].tag, .length = 4}};
    // 01 and the zlib stream of "abc" does not fit the third, which runs past the buffer and is left out.
    const auto pairs = AIToken::SplitValueBuffer(hex2blob("0041420241") + hex2blob("01789c"), three);
    // The entries cut the buffer into 00 41 42, then 02 41, and then ask for four bytes where
    // three are left. Flag 00 means plain bytes and gives AB. Flag 02 is unknown, and its entry
    // stays in the result with an empty value, unlike the one that does not fit.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].value, Blob("AB"));
    EXPECT_TRUE(pairs[1].value.empty());
    const auto inflated =
        AIToken::SplitValueBuffer(hex2blob("01789c4b4c4a0600024d0127"), {{.tag = entries[0].tag, .length = 12}});
    ASSERT_EQ(inflated.size(), 1u);
    // Flag 01 marks a zlib stream, here the 11 bytes after it, so the entry's length of 12 counts
    // the flag and the packed size, not the 3 bytes that come out.
    EXPECT_EQ(inflated[0].value, Blob("abc"));

    // A stored object holds at most 2000 bytes with its flag; flags other than 0 and 1 give nothing.
    EXPECT_EQ(DecodeAIStored(Blob{0x00} + Blob(1999, 0x30)), Blob(1999, 0x30));
    EXPECT_THAT(DecodeAIStored(Blob{0x00} + Blob(2000, 0x30)), testing::IsEmpty());
    EXPECT_THAT(DecodeAIStored(hex2blob("02414243")), testing::IsEmpty());
}

TEST(ActivIdentityBuffers, ParseAttributesPastAnUnknownTagUpToOneThatRunsPastTheEnd) {
    // An attribute is a four-byte type and a four-byte length, both low byte first, and then the
    // value. 03000000 02000000 6162 is therefore the label ab. The last one claims 9 bytes where 2
    // are left, so it is dropped while those before it are kept.
    const auto attributes = ParseAIAttributes(hex2blob("030000000200000061629999000001000000ff") +
                                              hex2blob("11000000010000007601010000090000000000"));
    ASSERT_EQ(attributes.size(), 3u);
    EXPECT_EQ(attributes[0], (std::pair<uint32_t, Blob>{CKA_LABEL, Blob("ab")}));
    // The value is at index 2 because the unknown attribute before it keeps its place in the list.
    EXPECT_EQ(attributes[2], (std::pair<uint32_t, Blob>{CKA_VALUE, Blob("v")}));
}

}  // namespace
}  // namespace tul
