#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/cards/pin/scard_pin.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/tables/library.h"
#include "lib/tokens/cns/v4_cns_keys.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/images.h"
#include "sim/cardos/siemens_cns.h"
#include "tests/lib/tokens/blank_cardos_chip.h"
#include "tests/lib/tokens/pulled_card.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/lib/tokens/zr_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The CNS layout on CardOS V4, as our writer puts it on a blank chip and as the Siemens cards come, on the simulated
// chip.

namespace tul {
namespace {

using test::ErrorOf;

const Blob kUserPin(test::kUserPin);
const Blob kSoPin(test::kSoPin);
/// The signature PIN of the vendor application, which our writer leaves as the setting has it.
const Blob kSignaturePin("75296048");
/// The authentication key and the four keys of secure messaging, on a card without the NETLINK tree.
constexpr size_t kCardKeys = 5;

/// A number as the chip keeps it in a key object: after a byte of its length plus one and a zero, without its own
/// leading zero.
Blob KeyComponent(Blob value) {
    if (!value.empty() && value[0] == 0) value.erase(value.begin());
    return Blob{static_cast<uint8_t>(value.size() + 1), 0x00} + value;
}

/// PUT DATA OCI of a key object: its header up to the tag 8F, a length byte and the component.
std::string KeyObjectCommand(std::string_view header, const Blob& value) {
    const Blob encoded = KeyComponent(value);
    const Blob data = hex2blob(header) + Blob{static_cast<uint8_t>(encoded.size())} + encoded;
    return "00da016e" + blob2hex(Blob{static_cast<uint8_t>(data.size())}) + blob2hex(data);
}

/// The objects of the installed public key that the token writes, modulus and exponent.
constexpr std::string_view kInstalledModulus = "83022003850821000c0fffff0000860800101010101010108f";
constexpr std::string_view kInstalledExponent = "83022103850801000c0fffff0000860800101010101010108f";

struct CnsChip : test::BlankCardOSChip {
    CnsChip() : BlankCardOSChip(sim::cardos::kV4) {}

    /// Our writer's CNS layout, with the NETLINK tree or without it.
    std::unique_ptr<V4CNSProfile> Written(bool netlink = false) {
        test::OpenCardOS<CardOS_V4>()->Install_CNSProfile({}, {}, kSoPin, kUserPin, {}, 1, 1, 0, netlink, 3);
        reader.Reinsert();
        return test::OpenToken<V4CNSProfile>();
    }

    /// Our writer's CNS layout, whose authentication key is `own`.
    std::unique_ptr<V4CNSProfile> WrittenWithKey(const test::OpenSslKey& own) {
        auto token = Written();
        token->VerifyUserPin(kUserPin);
        token->UpdateAuthenticationKeyPair(own.Number("n"), own.Number("d"), own.Number("e"));
        return token;
    }

    /// The Siemens layout, which the simulator issues.
    std::unique_ptr<V4SiemensCNSProfile> Siemens() {
        sim::cardos::siemens_cns::Issue(card);
        reader.Reinsert();
        return test::OpenToken<V4SiemensCNSProfile>();
    }
};

TEST(V4CNSProfile, OpensOurWritersCardWithTheAuthenticationKeyAndItsPins) {
    CnsChip chip;
    auto token = chip.Written(true);
    EXPECT_EQ(token->GetProfileName(), "CardOS V4.2 CNS profile");
    // The authentication key, the four keys of secure messaging and the eight of the NETLINK tree.
    ASSERT_EQ(token->GetTokenKeyCount(), 13u);
    // The writer leaves no authentication key: EF 3F01 has no record yet.
    EXPECT_EQ(token->GetTokenKey(0).GetParam(KeyParam::Usage), 0);
    EXPECT_FALSE(token->HasAuthenticationKey());
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(token->GetCertificate(0).kind, V4CNSProfile::kCardCertificate);
    ASSERT_EQ(token->GetPINCount(), 4u);

    // The CNS PIN of the MF is the token's user PIN, the signature PIN that of the vendor application.
    EXPECT_EQ(static_cast<SCardPIN&>(token->GetUserPin()).GetReference(), 0x10);
    EXPECT_EQ(static_cast<SCardPIN&>(token->GetSOPin()).GetReference(), 0x11);
    EXPECT_EQ(static_cast<SCardPIN&>(token->GetSignaturePin()).GetReference(), 0x81);
    // The authentication key takes the CNS PIN.
    EXPECT_EQ(&dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetPIN(), &token->GetUserPin());
    token->VerifyUserPin(kUserPin);
    token->VerifySignaturePin(kSignaturePin);
    // The CNS PIN takes 4 to 8 characters, its PUK 6 to 8.
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("123")); }), "wrong PIN length");
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("123456789")); }), "wrong PIN length");
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("1234")); }), "wrong PIN entered");
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("654321")); }), "wrong PIN entered");
    token->VerifyUserPin(kUserPin);
    EXPECT_EQ(ErrorOf([&] { token->VerifySOPin(Blob("12345")); }), "wrong PIN length");
    EXPECT_EQ(ErrorOf([&] { token->VerifySOPin(Blob("123456789")); }), "wrong PIN length");
    EXPECT_EQ(ErrorOf([&] { token->VerifySOPin(Blob("654321")); }), "wrong PIN entered");
    token->VerifySOPin(kSoPin);

    // The card keeps each PIN in a field of its greatest length, filled with FF.
    EXPECT_EQ(ErrorOf([&] { token->VerifySecondPin(Blob("12345")); }), "wrong PIN length");
    chip.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->VerifySecondPin(Blob("123456")); }), "wrong PIN entered");
    EXPECT_THAT(chip.card.Commands(), testing::Contains("002000820a313233343536ffffffff"));
    token->VerifySecondPin(Blob("4967025836"));
}

TEST(V4CNSProfile, InstallsOverThePukAndCnsPinOfItsSettingsAndRefusesWhatTheirPinsCannotTake) {
    {
        CnsChip chip;
        // The PIN objects keep them as they are, and VERIFY presents each whole.
        chip.sandbox.Set("CARDOS_CNS_PUK", "654321");
        chip.sandbox.Set("CARDOS_CNS_USER_PIN", "1234");
        chip.card.ForgetCommands();
        auto token = chip.Written();
        EXPECT_THAT(chip.card.Commands(), testing::Contains("0020001106363534333231"));
        EXPECT_THAT(chip.card.Commands(), testing::Contains("002000100431323334"));
        token->VerifySOPin(kSoPin);
        token->VerifyUserPin(kUserPin);
    }
    // The PUK takes 6 to 8 bytes and the CNS PIN 4 to 8; other values are refused before the card is changed.
    const std::pair<const char*, const char*> refused[] = {{"CARDOS_CNS_PUK", "12345"},
                                                           {"CARDOS_CNS_PUK", "123456789"},
                                                           {"CARDOS_CNS_USER_PIN", "123"},
                                                           {"CARDOS_CNS_USER_PIN", "123456789"}};
    for (const auto& [name, value] : refused) {
        SCOPED_TRACE(value);
        CnsChip chip;
        chip.sandbox.Set(name, value);
        const sim::Bytes blank = chip.card.Snapshot();
        EXPECT_EQ(ErrorOf([&] { chip.Written(); }), std::string("wrong value in the setting ") + name);
        EXPECT_TRUE(chip.card.Snapshot() == blank);
    }
}

TEST(V4CNSProfile, IsEmptyWithoutTheVendorApplicationButFailsWhereTheCardFails) {
    CnsChip chip;
    chip.Written();
    const auto os = test::OpenCardOS<CardOS_V4>();
    chip.card.InjectOn("00a404", sim::fault::Reply(sim::Hex("6a82")));
    const auto token = CreateV4CNSProfile(*os);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    EXPECT_EQ(token->GetPINCount(), 0u);
    // The application's DF is missing too.
    chip.card.InjectOn("00a40100022001", sim::fault::Reply(sim::Hex("6a82")));
    EXPECT_EQ(CreateV4CNSProfile(*os)->GetTokenKeyCount(), 0u);
    // A card that cannot answer has not told that it lacks the application.
    chip.card.InjectOn("00a404", sim::fault::Reply(sim::Hex("6f00")));
    EXPECT_EQ(ErrorOf([&] { CreateV4CNSProfile(*os); }), "error select AID");
    chip.card.InjectOn("00a404", sim::fault::Pull());
    EXPECT_THAT(ErrorOf([&] { CreateV4CNSProfile(*os); }), testing::Not("no error"));
}

TEST(V4CNSProfile, IsEmptyWhereTheVendorApplicationHoldsNoRecordFiles) {
    CnsChip chip;
    chip.Written(true).reset();
    test::WithdrawCnsRecords(chip.card);
    chip.reader.Reinsert();
    const auto token = test::OpenToken<V4CNSProfile>();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetCertificateCount(), 0u);
    EXPECT_EQ(token->GetPINCount(), 0u);
    EXPECT_EQ(ErrorOf([&] { token->GetUserPin(); }), "wrong parameter");
}

TEST(V4CNSProfile, ChangesPinsInFullFieldsAndRefusesWrongLengthsBeforeAnyCommand) {
    CnsChip chip;
    auto token = chip.Written();
    const Blob puk("4967025836");
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* error;
    };
    const Case refused[] = {
        {"short old PIN", [&] { token->ChangeSignaturePin(Blob("123"), Blob("1234")); }, "wrong old PIN length"},
        {"long new PIN", [&] { token->ChangeSignaturePin(kSignaturePin, Blob("123456789")); }, "wrong new PIN length"},
        {"no old PIN", [&] { token->ChangeSignaturePin({}, Blob("1234")); }, "no PIN set"},
        {"no new PIN", [&] { token->ChangeUserPin(kUserPin, {}); }, "no PIN set"},
        {"short new PIN to unblock", [&] { token->UnlockSignaturePin(puk, Blob("12")); }, "wrong new PIN length"},
        {"short CNS PIN to verify", [&] { token->VerifyUserPin(Blob("123")); }, "wrong PIN length"},
        {"long PUK to verify", [&] { token->VerifySOPin(Blob("123456789")); }, "wrong PIN length"},
        {"short signature PIN to verify", [&] { token->VerifySignaturePin(Blob("123")); }, "wrong PIN length"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        chip.card.ForgetCommands();
        EXPECT_EQ(ErrorOf(c.change), c.error);
        EXPECT_TRUE(chip.card.Commands().empty());
    }

    // To VERIFY, 6984 is a refusal and not a blocked PIN.
    chip.card.InjectOn("0020008108", sim::fault::Reply(sim::Hex("6984")));
    EXPECT_EQ(ErrorOf([&] { token->VerifySignaturePin(kSignaturePin); }), "verify pin failure");

    chip.card.ForgetCommands();
    token->ChangeSignaturePin(kSignaturePin, Blob("1234"));
    EXPECT_THAT(chip.card.Commands(), testing::Contains("002401810831323334ffffffff"));
    token->VerifySignaturePin(Blob("1234"));
    EXPECT_EQ(ErrorOf([&] { token->VerifySignaturePin(kSignaturePin); }), "wrong PIN entered");
}

TEST(V4CNSProfile, ReplacesAndGeneratesTheAuthenticationKeyWhichOpenSslVerifies) {
    CnsChip chip;
    auto token = chip.Written();
    const test::OpenSslKey imported = test::OpenSslKey::Rsa(1024);
    const auto modulus = [&] {
        const IKey& key = token->GetTokenKey(0);
        return test::OpenSslKey::FromRsaPublicKey(key.GetBlobParam(KeyParam::Modulus),
                                                  key.GetBlobParam(KeyParam::PublicKey))
            .Number("n");
    };
    token->VerifyUserPin(kUserPin);
    const test::OpenSslKey first = test::OpenSslKey::Rsa(1024);
    chip.card.ForgetCommands();
    token->UpdateAuthenticationKeyPair(first.Number("n"), first.Number("d"), first.Number("e"));
    // EF 3F01 of 300 bytes for the public half; the private key's objects, and those of the installed public key.
    for (const char* command : {
             "00e000001b62198002012c82010583023f018501008609000000000000000000",
             "00da016e..83022001850822000c0fffff0000860810101010101010108f.*",
             "00da016e..83022101850802000c0fffff0000860810101010101010108f.*",
         }) {
        EXPECT_THAT(chip.card.Commands(), testing::Contains(testing::MatchesRegex(command)));
    }
    EXPECT_THAT(chip.card.Commands(), testing::Contains(KeyObjectCommand(kInstalledModulus, first.Number("n"))));
    EXPECT_THAT(chip.card.Commands(), testing::Contains(KeyObjectCommand(kInstalledExponent, first.Number("e"))));
    EXPECT_EQ(modulus(), first.Number("n"));
    token->UpdateAuthenticationKeyPair(imported.Number("n"), imported.Number("d"), imported.Number("e"));
    EXPECT_EQ(token->GetTokenKey(0).GetParam(KeyParam::Usage), key_usage::Sign | key_usage::Decrypt);
    EXPECT_EQ(modulus(), imported.Number("n")) << "the token's key has the new public half at once";

    token = test::OpenToken<V4CNSProfile>();
    ASSERT_TRUE(token->HasAuthenticationKey());
    IKey& key = token->GetTokenKey(0);
    key.SetParam(KeyParam::Pin, kUserPin);
    EXPECT_EQ(key.GetBlobParam(KeyParam::Identifier), Blob("BSO_Kpri"));
    chip.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(key, imported);
    // In environment 3 of the MF, key 01.
    EXPECT_GE(chip.card.CountCommands("00220303"), 1u);
    EXPECT_GE(chip.card.CountCommands("0022f1b80383010100"), 1u);

    // A card that has the key refuses a second one through the key; the token replaces it.
    EXPECT_EQ(ErrorOf([&] { key.Generate(nullptr); }), "key exists already.");
}

TEST(V4CNSProfile, GeneratesNoKeyOverTheCardsOwnWhileTheCardFailsItsPresenceTest) {
    CnsChip chip;
    const test::OpenSslKey own = test::OpenSslKey::Rsa(1024);
    auto token = chip.WrittenWithKey(own);
    chip.card.ForgetCommands();
    ASSERT_TRUE(token->HoldsAuthenticationKey());
    const size_t presenceTest = chip.card.Commands().size();
    ASSERT_GE(presenceTest, 2u);
    for (const auto& [name, fault] : test::CardFaults()) {
        for (size_t command = 0; command < presenceTest; ++command) {
            SCOPED_TRACE(std::string(name) + " at command " + std::to_string(command));
            chip.reader.Reinsert();
            token = test::OpenToken<V4CNSProfile>();
            IKey& key = token->GetTokenKey(0);
            key.SetParam(KeyParam::Pin, kUserPin);
            chip.card.InjectAfter(command, fault);
            EXPECT_NE(ErrorOf([&] { key.Generate(nullptr); }), "no error");
            chip.card.ClearFaults();
            // The listing still takes a card that fails for one without the key.
            chip.card.InjectAfter(command, fault);
            EXPECT_FALSE(token->HasAuthenticationKey());
            chip.card.ClearFaults();
            chip.reader.Reinsert();
            token = test::OpenToken<V4CNSProfile>();
            EXPECT_EQ(test::PublicHalfOf(token->GetTokenKey(0)).Number("n"), own.Number("n"));
        }
    }
}

TEST(V4CNSProfile, FailsToOpenWhereTheCardFailsItsPresenceTestAndTakesItsRefusalForNoKey) {
    CnsChip chip;
    const test::OpenSslKey own = test::OpenSslKey::Rsa(1024);
    auto token = chip.WrittenWithKey(own);
    constexpr std::string_view kPresenceTest = "00b2010400";
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        chip.reader.Reinsert();
        chip.card.InjectOn(kPresenceTest, fault);
        EXPECT_NE(ErrorOf([&] { test::OpenToken<V4CNSProfile>(); }), "no error");
        chip.card.ClearFaults();
        // Nor is the public half of a key that the card failed to show none.
        chip.reader.Reinsert();
        token = test::OpenToken<V4CNSProfile>();
        chip.card.InjectOn(kPresenceTest, fault);
        EXPECT_NE(ErrorOf([&] { dynamic_cast<V4CNSKey&>(token->GetTokenKey(0)).GetPublicKey(); }), "no error");
        chip.card.ClearFaults();
    }
    // What the card answers is what it holds: a key it won't show is none.
    chip.reader.Reinsert();
    chip.card.InjectOn(kPresenceTest, sim::fault::Reply(sim::Hex("6982")));
    EXPECT_EQ(test::OpenToken<V4CNSProfile>()->GetTokenKey(0).GetParam(KeyParam::Usage), 0);
    chip.card.ClearFaults();
    chip.reader.Reinsert();
    EXPECT_EQ(test::OpenToken<V4CNSProfile>()->GetTokenKey(0).GetParam(KeyParam::Usage),
              key_usage::Sign | key_usage::Decrypt);
}

TEST(V4CNSProfile, TheKeyGivesThePublicHalfThatTheCardHoldsAfterAReplacementThatItRefusesPartWay) {
    CnsChip chip;
    auto token = chip.Written();
    token->VerifyUserPin(kUserPin);
    const test::OpenSslKey old = test::OpenSslKey::Rsa(1024), refused = test::OpenSslKey::Rsa(1024);
    token->UpdateAuthenticationKeyPair(old.Number("n"), old.Number("d"), old.Number("e"));
    ASSERT_EQ(test::PublicHalfOf(token->GetTokenKey(0)).Number("n"), old.Number("n"));
    // Refused at the private modulus, after EF 3F01 has taken the new public half.
    chip.card.InjectOn("00da016e", sim::fault::Status(0x6F00));
    EXPECT_EQ(ErrorOf([&] {
                  token->UpdateAuthenticationKeyPair(refused.Number("n"), refused.Number("d"), refused.Number("e"));
              }),
              "PUT DATA_OCI:  BSO_KpriMod");
    const Blob held = test::PublicHalfOf(test::OpenToken<V4CNSProfile>()->GetTokenKey(0)).Number("n");
    EXPECT_EQ(held, refused.Number("n"));
    EXPECT_EQ(test::PublicHalfOf(token->GetTokenKey(0)).Number("n"), held) << "the card read anew";
}

TEST(V4CNSProfile, WritesTheInstalledPublicKeyBesideTheEmptyOneOfTheWriter) {
    CnsChip chip;
    auto token = chip.Written();
    // The objects numbered 03 of a DF, by class and number.
    const auto publicKeyObjects = [&](const sim::Bytes& directory) {
        std::map<uint16_t, std::string> objects;
        for (const auto& [key, object] : chip.card.Os().Nodes().at(directory).objects) {
            if ((key & 0xFF) == cns_key_objects::kPublicNumber) objects[key] = sim::ToHex(object.value);
        }
        return objects;
    };
    const std::string empty = sim::ToHex(sim::Bytes(130, 0x00));
    const std::map<uint16_t, std::string> emptyKey{{0x0003, empty}, {0x0103, empty}};
    EXPECT_EQ(publicKeyObjects({}), emptyKey);
    EXPECT_EQ(publicKeyObjects({0x12, 0x00}), emptyKey);

    token->VerifyUserPin(kUserPin);
    const test::OpenSslKey key = test::OpenSslKey::Rsa(1024);
    token->UpdateAuthenticationKeyPair(key.Number("n"), key.Number("d"), key.Number("e"));
    std::map<uint16_t, std::string> installed = emptyKey;
    installed[0x2003] = blob2hex(KeyComponent(key.Number("n")));
    installed[0x2103] = blob2hex(KeyComponent(key.Number("e")));
    EXPECT_EQ(publicKeyObjects({}), installed);
    EXPECT_EQ(publicKeyObjects({0x12, 0x00}), emptyKey);
}

TEST(V4CNSProfile, GeneratesTheAuthenticationKeyOnTheCardAlsoWhereEF3F01IsMissing) {
    CnsChip chip;
    auto token = chip.Written();
    // The file goes, and is made anew; the card's refusal to delete it is no missing file.
    {
        auto os = test::OpenCardOS<CardOS_V4>();
        os->SelectMasterFile();
        os->SetAdminPhase();
        os->DeleteEF(CNSFileOf(CNSObject::AuthenticationKey).id);
        os->SetOperationalPhase();
    }
    IKey& key = token->GetTokenKey(0);
    key.SetParam(KeyParam::Pin, kUserPin);
    chip.card.InjectOn("00e4", sim::fault::Reply(sim::Hex("6985")));
    EXPECT_EQ(ErrorOf([&] { key.Generate(nullptr); }), "error delete EF");
    chip.card.ForgetCommands();
    key.Generate(nullptr);
    EXPECT_EQ(key.GetParam(KeyParam::Usage), key_usage::Sign | key_usage::Decrypt);
    // The installed public key is the generated one.
    const test::OpenSslKey generatedHalf = test::PublicHalfOf(key);
    EXPECT_THAT(chip.card.Commands(),
                testing::Contains(KeyObjectCommand(kInstalledModulus, generatedHalf.Number("n"))));
    EXPECT_THAT(chip.card.Commands(),
                testing::Contains(KeyObjectCommand(kInstalledExponent, generatedHalf.Number("e"))));

    token = test::OpenToken<V4CNSProfile>();
    IKey& generated = token->GetTokenKey(0);
    generated.SetParam(KeyParam::Pin, kUserPin);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
}

TEST(V4CNSProfile, FreesAnEntryOnlyWhereTheCardHasNoFileLeft) {
    CnsChip chip;
    chip.Written();
    test::ExpectEntryFreedOnlyWithoutItsFile(chip.card, "00e4000002", [] {
        auto token = test::OpenToken<V4CNSProfile>();
        token->VerifyUserPin(kUserPin);
        return token;
    });
}

TEST(V4CNSProfile, KeepsTheVendorKeysUnderTheSignaturePin) {
    CnsChip chip;
    auto token = chip.Written();
    // The application's files are the CNS PIN's to change.
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    key->SetParam(KeyParam::Pin, kUserPin);
    key->Generate(nullptr);

    token = test::OpenToken<V4CNSProfile>();
    ASSERT_EQ(token->GetTokenKeyCount(), kCardKeys + 1);
    IKey& stored = token->GetTokenKey(kCardKeys);
    EXPECT_EQ(&dynamic_cast<ITokenKey&>(stored).GetPIN(), &token->GetSignaturePin());
    // The key asks for its own PIN once the card refuses.
    stored.SetParam(KeyParam::Pin, kSignaturePin);
    chip.card.ForgetCommands();
    test::ExpectSignsAndDecrypts(stored, test::PublicHalfOf(stored));
    // The card's environment is set in the short form of the CNS cards.
    EXPECT_GT(chip.card.CountCommands("00220340"), 0u);
    EXPECT_EQ(chip.card.CountCommands("0022034000"), 0u);
}

TEST(V4CNSProfile, DeletingEverythingKeepsTheCardsOwnKeyAndCertificate) {
    CnsChip chip;
    auto token = chip.Written();
    token->VerifyUserPin(kUserPin);
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign);
    key->Generate(nullptr);
    ASSERT_EQ(token->GetTokenKeyCount(), kCardKeys + 1);

    token->DeleteAll();
    ASSERT_EQ(token->GetTokenKeyCount(), kCardKeys);
    EXPECT_EQ(token->GetTokenKey(0).GetParam(KeyParam::DirectoryIndex), V4CNSProfile::kAuthenticationKeyIndex);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(token->GetCertificate(0).kind, V4CNSProfile::kCardCertificate);
    EXPECT_EQ(test::OpenToken<V4CNSProfile>()->GetTokenKeyCount(), kCardKeys);
}

TEST(V4CNSProfile, KnowsTheCardsOwnKeysByNameAndOnlyWritesThem) {
    CnsChip chip;
    auto token = chip.Written(true);
    token->VerifyUserPin(kUserPin);
    const auto encryption = token->GetKeyByCertificate(Blob("BSO_Kic"));
    const auto netlink = token->GetKeyByCertificate(Blob("BSO_NKAF_KEY_W"));
    ASSERT_TRUE(encryption && netlink);
    EXPECT_EQ(encryption->GetTextParam(KeyParam::Cipher), "TripelDES");
    EXPECT_EQ(encryption->GetParam(KeyParam::KeySize), 24);
    EXPECT_EQ(netlink->GetParam(KeyParam::KeySize), 16);
    // They are not the stored TripleDES keys, of which there is none.
    EXPECT_FALSE(token->GetKeyByCertificate(Blob("TripleDES")));

    encryption->SetParam(KeyParam::RawKey, Blob(24, 0x11));
    netlink->SetParam(KeyParam::RawKey, Blob(16, 0x22));
    EXPECT_EQ(ErrorOf([&] { Algorithm(*encryption, AlgorithmMode::Encrypt).Process(Blob(8)); }),
              "function not supported");
    // A write under secure messaging brings keys of its own.
    const CNSFile& file = FindCNSFile("EF.Memoria_residua");
    token->WriteFile(file, hex2blob("0102"));
    EXPECT_EQ(token->ReadFile(file).slice(0, 2), hex2blob("0102"));
}

TEST(V4CNSProfile, SelectsTheTreeFromTheMasterFileOneDirectoryAtATime) {
    CnsChip chip;
    auto token = chip.Written(true);
    token->VerifyUserPin(kUserPin);
    chip.card.ForgetCommands();
    token->WriteFile(FindCNSFile("EF.ID_Carta"), Blob("0123"));
    token->WriteFile(FindCNSFile("EF.Memoria_residua"), hex2blob("0102"));
    token->GetKeyByCertificate(Blob("BSO_NKAF_KEY_W"))->SetParam(KeyParam::RawKey, Blob(16, 0x22));
    EXPECT_FALSE(token->HasAuthenticationKey());

    const std::vector<std::string> commands = chip.card.Commands();
    for (const char* selection : {"00a4000c023f00", "00a40100021000", "00a40100021200", "00a4010002d000",
                                  "00a4010002d100", "00a4020002120200", "00a40200023f0100"}) {
        EXPECT_THAT(commands, testing::Contains(testing::StartsWith(selection)));
    }
    // A path with the MF in it, from the current DF, is not for every card.
    EXPECT_THAT(commands, testing::Each(testing::Not(testing::StartsWith("00a409"))));
}

TEST(V4CNSProfile, StoresSecretKeysThatCipherAsPublishedAndRefusesAShortAnswer) {
    CnsChip chip;
    auto token = chip.Written();
    token->VerifyUserPin(kUserPin);
    const test::CipherVector vector = test::CipherVectors()[1];
    BlockCipherKeyInfoRecord record;
    record.label = "stored";
    record.cipherName = vector.cipher;
    record.keyLength = static_cast<uint32_t>(vector.key.size() / 2);
    const auto key = token->NewKey(KeyKind::Secret);
    key->SetParam(KeyParam::KeyInfo, record.Export());
    key->SetParam(KeyParam::RawKey, hex2blob(vector.key));

    const auto stored = token->GetKeyByCertificate(Blob("TripleDES"));
    ASSERT_TRUE(stored);
    test::ExpectEnciphers(*stored, vector);
    // An answer that holds no whole block is the card's error, not a result.
    chip.card.InjectOn("002a8680", sim::fault::Reply(sim::Hex("01a1a2a39000")));
    stored->SetParam(KeyParam::Mode, "ECB");
    stored->SetParam(KeyParam::Padding, "NOPAD");
    EXPECT_THROW(Algorithm(*stored, AlgorithmMode::Encrypt).Process(Blob(8)), SmartcardException);

    // The card keeps DES and TripleDES keys only, which it is told before anything is written.
    record.cipherName = "AES";
    chip.card.ForgetCommands();
    try {
        token->ImportSecretKey(record, Blob(16, 0x11));
        ADD_FAILURE() << "the key was taken";
    } catch (const SmartcardException& error) {
        EXPECT_STREQ(error.what(), "wrong algorithm id");
        EXPECT_STREQ(error.where(), "V4CNSProfile::ImportSecretKey");
    }
    EXPECT_TRUE(chip.card.Commands().empty());
}

TEST(V4CNSProfile, WritesTheGuardedFilesUnderSecureMessagingAndKeepsThemWhenRefused) {
    CnsChip chip;
    auto token = chip.Written();
    // The card writes the keys of secure messaging after the CNS PIN.
    token->VerifyUserPin(kUserPin);
    for (const char* name : {"EF.Memoria_residua", "EF.Servizi istallati", "EF.INST FILE", "EF_Root_InstFile"}) {
        SCOPED_TRACE(name);
        const CNSFile& file = FindCNSFile(name);
        token->WriteFile(file, hex2blob("a1b2"));
        EXPECT_EQ(token->ReadFile(file).slice(0, 2), hex2blob("a1b2"));
        // The card checks the MAC; one it does not take leaves the old value.
        chip.card.InjectOn("0cd6", sim::fault::Reply(sim::Hex("6988")));
        EXPECT_EQ(ErrorOf([&] { token->WriteFile(file, hex2blob("c3d4")); }), "Command send failed");
        EXPECT_EQ(token->ReadFile(file).slice(0, 2), hex2blob("a1b2"));
    }
    EXPECT_EQ(ErrorOf([&] { token->WriteFile(FindCNSFile("EF.INST FILE"), Blob(256)); }), "wrong data length");

    const CNSFile& plain = FindCNSFile("EF.ID_Carta");
    token->WriteFile(plain, Blob("0123"));
    EXPECT_EQ(token->ReadFile(plain).slice(0, 4), Blob("0123"));
}

TEST(V4CNSProfile, KeepsAFileWhoseNewContentIsTooLong) {
    CnsChip chip;
    auto token = chip.Written();
    token->VerifyUserPin(kUserPin);
    const CNSFile& certificate = FindCNSFile("EF.C_Carta");
    const Blob before = token->ReadFile(certificate);
    chip.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->WriteFile(certificate, Blob(before.size() + 1, 0x30)); }), "not enough memory.");
    EXPECT_EQ(chip.card.CountCommands("00d6"), 0u);
    EXPECT_EQ(token->ReadFile(certificate), before);

    // The authentication key's certificate is the file's content only while that decodes as one.
    token->GenerateAuthenticationKeyPair();
    const auto& key = dynamic_cast<const ITokenKey&>(token->GetTokenKey(0));
    const Blob own = test::SelfSignedCertificate(token->GetTokenKey(0), "own");
    token->WriteFile(certificate, own);
    // The file keeps its size.
    EXPECT_EQ(key.GetCertificate().slice(0, own.size()), own);
    token->WriteFile(certificate, Blob(own.size(), 0x30));
    EXPECT_TRUE(key.GetCertificate().empty());
}

/// Logs the user in and fills EF.C_Carta with 11 bytes, the old content of a rewrite.
Blob FillCertificateFile(V4CNSProfile& token) {
    token.VerifyUserPin(kUserPin);
    const CNSFile& certificate = FindCNSFile("EF.C_Carta");
    const Blob old(token.ReadFile(certificate).size(), 0x11);
    token.WriteFile(certificate, old);
    return old;
}

// A plain file is written in pieces: a card that fails one after the first gets the old content back.
TEST(V4CNSProfile, HoldsAFileOldOrNewWhenTheCardFailsAPieceOfItsRewrite) {
    CnsChip chip;
    std::unique_ptr<V4CNSProfile> token = chip.Written();
    const Blob old = FillCertificateFile(*token);
    const CNSFile& certificate = FindCNSFile("EF.C_Carta");
    const Blob written(old.size(), 0x22);
    const sim::Bytes before = chip.card.Snapshot();
    const auto reopen = [&] {
        token.reset();
        chip.reader.Reinsert();
        token = test::OpenToken<V4CNSProfile>();
        token->VerifyUserPin(kUserPin);
    };
    reopen();
    chip.card.ForgetCommands();
    token->WriteFile(certificate, written);
    ASSERT_GT(chip.card.CountCommands("00d6"), 1u);

    for (const test::Failure& failure : test::Failures()) {
        const auto begin = [&] {
            chip.card.Restore(before);
            reopen();
        };
        test::FailAtEveryCommand(
            chip.card, failure, begin, [&] { token->WriteFile(certificate, written); },
            [&](bool succeeded, const std::string&) {
                ASSERT_EQ(ErrorOf([&] { reopen(); }), "no error");
                // A pulled card gets nothing back.
                if (failure.pulls) return;
                EXPECT_EQ(token->ReadFile(certificate), succeeded ? written : old);
            },
            {},
            [&] {
                return test::RunAgain{[&] {
                                          reopen();
                                          token->WriteFile(certificate, written);
                                      },
                                      [&] {
                                          reopen();
                                          EXPECT_EQ(token->ReadFile(certificate), written);
                                      }};
            });
    }
}

// A read of the old content that ends short could not put back what the write covers beyond it: nothing is written.
TEST(V4CNSProfile, WritesNoPlainFileWhoseOldContentItReadsShort) {
    CnsChip chip;
    std::unique_ptr<V4CNSProfile> token = chip.Written();
    const Blob old = FillCertificateFile(*token);
    const CNSFile& certificate = FindCNSFile("EF.C_Carta");
    // The second piece of the read answers success with no data, and the third piece of the write fails.
    chip.card.InjectOn("00b00070", sim::fault::Cut(0));
    chip.card.InjectOn("00d600fe", sim::fault::Status(0x6F00));
    EXPECT_NE(ErrorOf([&] { token->WriteFile(certificate, Blob(old.size(), 0x22)); }), "no error");
    chip.card.ClearFaults();
    EXPECT_EQ(token->ReadFile(certificate), old);
}

TEST(V4CNSProfile, StaysOpenWhenTheChipAnswersTheSearchForItsNetlinkTreeWithAnError) {
    CnsChip chip;
    chip.Written(true);
    chip.card.ForgetCommands();
    chip.card.InjectOn("00a4010002d000", sim::fault::Reply(sim::Hex("6f00")));
    EXPECT_EQ(ErrorOf([&] { test::OpenCardOS<CardOS_V4>()->Close_CNSProfile({}); }), "error select file");
    // Neither the NETLINK tree nor the MF got the access conditions of a closed profile.
    EXPECT_EQ(chip.card.CountCommands("00da016f0b8609007373737373737373"), 0u);
}

TEST(V4CNSProfile, ClosesTheNetlinkTreeOnlyOnACardThatHasIt) {
    // The chip's search for DF D000 from the MF; a card without it answers "file not found" and skips the tree.
    const struct {
        bool netlink;
        size_t searches;
        size_t netlinkFiles;
    } rows[] = {{false, 1, 0}, {true, 2, 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.netlink);
        CnsChip chip;
        chip.Written(row.netlink);
        chip.card.ForgetCommands();
        EXPECT_EQ(ErrorOf([&] { test::OpenCardOS<CardOS_V4>()->Close_CNSProfile({}); }), "no error");
        EXPECT_EQ(chip.card.CountCommands("00a4010002d000"), row.searches + row.netlinkFiles);
        EXPECT_EQ(chip.card.CountCommands("00a4000002d00200"), row.netlink ? 1u : 0u);
        EXPECT_EQ(chip.card.Commands().back(), "00da016f0b8609007373737373737373");
    }
}

TEST(V4CNSProfile, ClosesOnlyAfterTheAdminPinAndThenKeepsTheAuthenticationKey) {
    CnsChip chip;
    const auto close = [](const Blob& adminPin) {
        return ErrorOf([&] { test::OpenCardOS<CardOS_V4>()->Close_CNSProfile(adminPin); });
    };
    // A blank chip has not even the MF.
    EXPECT_EQ(close({}), "Select File MF");
    auto token = chip.Written(true);
    EXPECT_FALSE(token->IsCNSProfileLocked());
    EXPECT_EQ(close(Blob("wrong")), "wrong adminPIN");
    EXPECT_FALSE(token->IsCNSProfileLocked());

    // Our writer leaves the admin PIN empty.
    chip.card.ForgetCommands();
    EXPECT_EQ(close({}), "no error");
    // The MF is the admin PIN's for good. EF_Root_InstFile stays free to write, which no write shows (below).
    const std::vector<std::string>& commands = chip.card.Commands();
    EXPECT_EQ(commands.back(), "00da016f0b8609007373737373737373");
    const auto rootInstFile = std::find(commands.begin(), commands.end(), "00a4000002040500");
    ASSERT_NE(rootInstFile, commands.end());
    EXPECT_EQ(*std::next(rootInstFile), "00da016f0b86090000ffffffffffffff");
    chip.reader.Reinsert();
    token = test::OpenToken<V4CNSProfile>();
    EXPECT_TRUE(token->IsCNSProfileLocked());

    // The files keep what they hold, but for those that the card's users go on writing, some after the CNS PIN.
    enum class Access { Never, Free, Pin };
    struct Row {
        const char* name;
        Access read;
        Access write;
    };
    const Row rows[] = {
        {"EF.GDO", Access::Free, Access::Never},
        // Free to write, but under secure messaging with fresh keys, which go to the MF: the admin PIN's now.
        {"EF_Root_InstFile", Access::Free, Access::Never},
        {"EF_CardStatus", Access::Free, Access::Pin},
        {"EF.Dati_processore", Access::Free, Access::Never},
        {"EF.ID_Carta", Access::Free, Access::Never},
        {"EF.C_Carta", Access::Free, Access::Never},
        {"EF.Dati_personali", Access::Free, Access::Never},
        {"EF.Dati_personali_aggiuntivi", Access::Free, Access::Never},
        {"EF.DIR", Access::Free, Access::Never},
        {"EF.NETLINK", Access::Free, Access::Never},
        {"EF.NETKITA", Access::Free, Access::Never},
        {"EF.NKCF", Access::Free, Access::Never},
        {"EF.NKAF", Access::Free, Access::Pin},
        {"EF.NKEF", Access::Free, Access::Pin},
        {"EF.NKAP", Access::Pin, Access::Pin},
        {"EF.NKEP", Access::Pin, Access::Pin},
        {"EF.NKPP", Access::Pin, Access::Pin},
    };
    for (const bool afterPin : {false, true}) {
        if (afterPin) token->VerifyUserPin(kUserPin);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (afterPin ? " after the PIN" : ""));
            const CNSFile& file = FindCNSFile(row.name);
            const auto allows = [&](Access access) {
                return access == Access::Free || (afterPin && access == Access::Pin);
            };
            Blob content;
            EXPECT_EQ(ErrorOf([&] { content = token->ReadFile(file); }) == "no error", allows(row.read));
            if (!allows(row.read)) continue;
            EXPECT_EQ(ErrorOf([&] { token->WriteFile(file, content); }) == "no error", allows(row.write));
        }
    }
    token->VerifyUserPin(kUserPin);
    EXPECT_EQ(ErrorOf([&] { token->GenerateAuthenticationKeyPair(); }), "cannot update key. profile is locked already");
}

TEST(V4SiemensCNSProfile, ListsTheCardsKeyAndCertificateWithThePinsOfTheMasterFile) {
    CnsChip chip;
    auto token = chip.Siemens();
    EXPECT_EQ(token->GetProfileName(), "CardOS V4.2 Siemens CNS profile");
    const TokenInfoRecord info = token->ReadTokenInfo();
    EXPECT_EQ(info.label, "Tessera Sanitaria");
    EXPECT_EQ(info.serialNumber, blob2hex(token->GetSerialNumber()));
    EXPECT_EQ(info.userPinMaxLength, 8);
    EXPECT_EQ(info.userPinMinLength, 4);
    EXPECT_EQ(info.spareByte, 8);
    // The authentication key and the two root keys of secure messaging; this card has no NETLINK tree.
    ASSERT_EQ(token->GetTokenKeyCount(), 3u);
    EXPECT_EQ(token->GetTokenKey(0).GetParam(KeyParam::Usage), key_usage::Sign | key_usage::Decrypt);
    ASSERT_EQ(token->GetCertificateCount(), 1u);
    EXPECT_EQ(token->GetCertificate(0).kind, V4CNSProfile::kCardCertificate);
    ASSERT_EQ(token->GetPINCount(), 2u);
    EXPECT_EQ(&token->GetSignaturePin(), &token->GetUserPin());
    EXPECT_EQ(static_cast<SCardPIN&>(token->GetUserPin()).GetReference(), 0x10);
    EXPECT_EQ(static_cast<SCardPIN&>(token->GetSOPin()).GetReference(), 0x11);
    // The certificate is that of the key.
    const test::OpenSslKey certified =
        test::OpenSslKey::FromCertificate(dynamic_cast<ITokenKey&>(token->GetTokenKey(0)).GetCertificate());
    EXPECT_EQ(test::PublicHalfOf(token->GetTokenKey(0)).Number("n"), certified.Number("n"));
}

TEST(V4SiemensCNSProfile, TellsACardThatFailsToGiveTheSerialNumberOfItsTokenInformation) {
    CnsChip chip;
    chip.Siemens();
    for (const auto& [name, fault] : test::CardFaults()) {
        chip.reader.Reinsert();
        auto token = test::OpenToken<V4SiemensCNSProfile>();
        chip.card.InjectOn("00ca018100", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { token->ReadTokenInfo(); }), "device failure") << name;
    }
    // A card that does not give one has none to show.
    chip.reader.Reinsert();
    auto token = test::OpenToken<V4SiemensCNSProfile>();
    chip.card.InjectOn("00ca018100", sim::fault::Status(sw::ReferenceNotFound));
    EXPECT_EQ(token->ReadTokenInfo().serialNumber, "");
}

TEST(V4SiemensCNSProfile, SignsAndDecryptsWithTheCardsKey) {
    CnsChip chip;
    auto token = chip.Siemens();
    IKey& key = token->GetTokenKey(0);
    key.SetParam(KeyParam::Pin, kUserPin);
    test::ExpectSignsAndDecrypts(key, test::PublicHalfOf(key));
    // Its records are in DF 1400 of the MF.
    chip.card.ForgetCommands();
    token->ResetSecurityState();
    EXPECT_THAT(chip.card.Commands(), testing::ElementsAre("00a4000c023f00", "00a4000c023f00", "00a4010002140000"));
}

TEST(V4SiemensCNSProfile, WritesTheFilesOfTheTreeThroughTheCardWhichRulesOnEach) {
    CnsChip chip;
    auto token = chip.Siemens();
    // The card's own files take a plain write after the CNS PIN.
    const char* const plain[] = {"EF_CardStatus", "EF.Dati_personali"};
    chip.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { token->WriteFile(FindCNSFile(plain[0]), hex2blob("a1b2")); }), "update binary error");
    // And the old bytes that the token then puts back, which the card refuses too.
    EXPECT_EQ(chip.card.CountCommands("00d6"), 2u);
    token->VerifyUserPin(Blob(sim::cardos::siemens_cns::kUserPin));
    for (const char* name : plain) token->WriteFile(FindCNSFile(name), hex2blob("a1b2"));
    // Those under secure messaging go to the card too, which keeps its keys of secure messaging to itself.
    for (const char* name : {"EF_Root_InstFile", "EF.Memoria_residua"}) {
        SCOPED_TRACE(name);
        const CNSFile& file = FindCNSFile(name);
        chip.card.ForgetCommands();
        EXPECT_EQ(ErrorOf([&] { token->WriteFile(file, hex2blob("a1b2")); }), "Set encryption key failed");
        EXPECT_EQ(chip.card.CountCommands(kPutDataOci), 1u);
        // and is left in its working phase.
        EXPECT_EQ(chip.card.Os().GetPhase(), sim::cardos::Phase::Operational);
    }
    chip.reader.Reinsert();
    token = test::OpenToken<V4SiemensCNSProfile>();
    for (const char* name : plain) EXPECT_EQ(token->ReadFile(FindCNSFile(name)).slice(0, 2), hex2blob("a1b2"));
}

TEST(V4SiemensCNSProfile, RefusesEveryWriteBeforeAnyCommand) {
    CnsChip chip;
    auto token = chip.Siemens();
    chip.card.ForgetCommands();
    const test::OpenSslKey other = test::OpenSslKey::Rsa(1024);
    const std::vector<std::pair<std::string, std::function<void()>>> writes = {
        {"DeleteAll", [&] { token->DeleteAll(); }},
        {"DeleteObj", [&] { token->DeleteObj(1); }},
        {"UpdateAuthenticationKeyPair",
         [&] { token->UpdateAuthenticationKeyPair(other.Number("n"), other.Number("d"), other.Number("e")); }},
        {"GenerateAuthenticationKeyPair", [&] { token->GenerateAuthenticationKeyPair(); }},
        {"GenerateRSAKeyPair", [&] { token->GenerateRSAKeyPair({}, {}, 1024); }},
        {"WriteCertificate", [&] { token->WriteCertificate(other.Certificate("other"), {}, Blob("other")); }},
        {"WriteCertificate", [&] { token->WriteData(DataInfoRecord{}, Blob("data")); }},
        {"ImportSecretKey", [&] { token->ImportSecretKey(BlockCipherKeyInfoRecord{}, Blob(16)); }},
    };
    for (const auto& [operation, write] : writes) {
        SCOPED_TRACE(operation);
        try {
            write();
            ADD_FAILURE() << "the write was taken";
        } catch (const SmartcardException& error) {
            EXPECT_STREQ(error.what(), "function not supported.");
            EXPECT_EQ(error.where(), "V4SiemensCNSProfile::" + operation);
        }
    }
    for (const std::string& command : chip.card.Commands()) {
        EXPECT_THAT(command, testing::Not(testing::AnyOf(testing::StartsWith("00d6"), testing::StartsWith("00e"),
                                                         testing::StartsWith("00da"), testing::StartsWith("0046"))));
    }
}

}  // namespace
}  // namespace tul
