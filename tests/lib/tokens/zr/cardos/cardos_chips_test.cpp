#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/sha.h>

#include "lib/cards/pin/scard_pin.h"
#include "lib/cards/token/token_key.h"
#include "lib/core/ber_coder.h"
#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/pkcs15/model/default_token_info.h"
#include "lib/tables/library.h"
#include "lib/tokens/zr/cardos/cardos_zr_keys.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/gdo.h"
#include "sim/cardos/images.h"
#include "sim/cardos/klvd.h"
#include "sim/cardos/siemens_cns.h"
#include "tests/lib/tokens/blank_cardos_chip.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// Our installers and tokens on the simulated CardOS chips, which check the bytes with code of their own.

namespace tul {
namespace {

using test::ErrorOf;

const Blob kSoPin(test::kSoPin);
const Blob kUserPin(test::kUserPin);

using BlankChip = test::BlankCardOSChip;

TEST(CardOSChips, InstallOrEraseAnM4OnlyOnceTheChipHasToldItsPackage) {
    // The package question picks the package and the erasure, and names a profile given no label: a chip that fails
    // it may hold either package, so the installation stops there, whether or not it was given a label, and so does the
    // erasure. Only the chip's refusal of the question (as a plain M4.01a gives it) names the plain one.
    for (const auto& [name, fault] : test::CardFaults()) {
        for (const bool labelled : {false, true}) {
            SCOPED_TRACE(testing::Message() << name << (labelled ? " labelled" : ""));
            BlankChip chip(sim::cardos::kM401a);
            const auto os = test::OpenCardOS<CardOS_M4>();
            chip.card.InjectOn("00ca0196", fault);
            chip.card.ForgetCommands();
            const Blob label = labelled ? Blob("Own") : Blob();
            EXPECT_EQ(
                test::DeviceFailureOf([&] { os->Install_zrProfile({}, Blob("1234"), kSoPin, kUserPin, label, 3); }),
                "device failure");
            ASSERT_FALSE(chip.card.Commands().empty());
            EXPECT_TRUE(chip.card.Commands().back().starts_with("00ca0196")) << chip.card.Commands().back();
            chip.reader.Reinsert();
            EXPECT_EQ(test::OpenCardOS<CardOS_M4>()->CheckPhase(), CardOSLifeCycle::Manufacturing);
        }

        SCOPED_TRACE(name);
        BlankChip chip(sim::cardos::kM401aEc);
        test::OpenCardOS<CardOS_M4>()->Install_zrProfile({}, Blob("1234"), kSoPin, kUserPin, {}, 3);
        chip.reader.Reinsert();
        const auto os = test::OpenCardOS<CardOS_M4>();
        chip.card.InjectOn("00ca0196", fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { os->Erase_Profile(Blob("1234")); }), "device failure");
        chip.reader.Reinsert();
        EXPECT_EQ(test::OpenCardOS<CardOS>()->GetTokenProfileType(), TokenProfileType::ZrEC);
    }
    BlankChip plain(sim::cardos::kM401a);
    test::OpenCardOS<CardOS_M4>()->Install_zrProfile({}, Blob("1234"), kSoPin, kUserPin, Blob("Own"), 3);
    plain.reader.Reinsert();
    EXPECT_EQ(test::OpenToken<M4zrProfile>()->GetProfileName(), "Own");
}

TEST(CardOSChips, GenerateAnEcKeyOnAnM4EcChipThatOpenSslVerifies) {
    BlankChip chip(sim::cardos::kM401aEc);
    // A blank M4.01a is an M4 until its answer to reset names the EC variant.
    test::OpenCardOS<CardOS_M4>()->Install_zrProfile({}, Blob("1234"), kSoPin, kUserPin, {}, 3);
    chip.reader.Reinsert();

    auto token = test::OpenToken<M4zrECProfile>();
    EXPECT_EQ(token->GetProfileName(), "CardOS M4.01a EC corporate profile");
    token->VerifyUserPin(kUserPin);
    auto key = token->NewKey(KeyKind::PrivateEC);
    key->SetParam(KeyParam::Curve, "ANSIp256r1");
    key->Generate(nullptr);

    token = test::OpenToken<M4zrECProfile>();
    token->VerifyUserPin(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    const IKey& signer = token->GetTokenKey(0);
    const test::OpenSslKey peer = test::PublicHalfOf(signer);
    // The key signs a thousand digests; OpenSSL checks each signature as strict DER, so an r or s with a leading 00
    // byte or a missing sign octet (one in a hundred or so) would fail.
    for (int i = 0; i < 1000; ++i) {
        Blob digest(SHA256_DIGEST_LENGTH);
        const std::string message = "message " + std::to_string(i);
        SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data());
        EXPECT_TRUE(peer.Verifies(nullptr, digest, Algorithm(signer, AlgorithmMode::Sign).Process(digest)));
    }
}

TEST(CardOSChips, KeepOneKeyOnTheDefaultDomainOfAnM4EcChip) {
    BlankChip chip(sim::cardos::kM401aEc);
    test::OpenCardOS<CardOS_M4>()->Install_zrProfile({}, Blob("1234"), kSoPin, kUserPin, {}, 3);
    chip.reader.Reinsert();
    {
        // The card as its maker issues it, with the default domain in DF EC01.
        auto token = test::OpenToken<M4zrECProfile>();
        token->VerifyUserPin(kUserPin);
        const SCardToken::Guard guard(*token);
        CardOS_M4_ECC& ec = token->GetECCardOS();
        token->SelectRecordFile();
        ec.CreateDF(M4zrECProfile::kDefaultDomain);
        CardOSAdminPhase admin(ec);
        ec.CreateECRecordEF(cardos_ec_key_df::kDomainFile);
        ec.SetECDomainParam(ECPGroup("ANSIp256r1"));
        admin.Done();
    }
    {
        auto token = test::OpenToken<M4zrECProfile>();
        token->VerifyUserPin(kUserPin);
        token->NewKey(KeyKind::PrivateEC)->Generate(nullptr);
        const size_t before = chip.card.Commands().size();
        EXPECT_EQ(test::CardErrorOf([&] { token->NewKey(KeyKind::PrivateEC)->Generate(nullptr); }),
                  "EC key with the default EC domain exists already, M4zrECProfile::GenerateECKeyPair, 0");
        // It is found before anything is written.
        for (size_t i = before; i < chip.card.Commands().size(); ++i) {
            EXPECT_EQ(chip.card.Commands()[i].substr(0, 4), "00a4") << chip.card.Commands()[i];
        }
        // A card that fails the selection of the key's file has not said that there is none: nothing is written.
        const std::string selectKey = chip.card.Commands().back();
        chip.card.InjectOn(selectKey, sim::fault::Status(0x6F00));
        const size_t failing = chip.card.Commands().size();
        EXPECT_EQ(test::DeviceFailureOf([&] { token->NewKey(KeyKind::PrivateEC)->Generate(nullptr); }),
                  "device failure");
        for (size_t i = failing; i < chip.card.Commands().size(); ++i) {
            EXPECT_EQ(chip.card.Commands()[i].substr(0, 4), "00a4") << chip.card.Commands()[i];
        }
    }
    {
        // A card that fails to give the key's point has not said that the key has none.
        auto token = test::OpenToken<M4zrECProfile>();
        auto& key = dynamic_cast<TokenKey&>(token->GetTokenKey(0));
        chip.card.InjectOn("", sim::fault::Status(0x6F00));
        EXPECT_EQ(test::DeviceFailureOf([&] { key.GetPublicKey(); }), "device failure");
        EXPECT_NE(key.GetPublicKey(), nullptr);
    }
    auto token = test::OpenToken<M4zrECProfile>();
    token->VerifyUserPin(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    const IKey& signer = token->GetTokenKey(0);
    const Blob digest(SHA256_DIGEST_LENGTH, 0x5a);
    EXPECT_TRUE(
        test::PublicHalfOf(signer).Verifies(nullptr, digest, Algorithm(signer, AlgorithmMode::Sign).Process(digest)));

    // Of the two environment commands before a signature, the first one's refusal is told as Mode SET with code 0,
    // the second one's as Mode RESTORE with the card's status, whatever each command does.
    for (const auto& [command, error] :
         {std::pair{"0022f34000", "MSE failure (Mode SET), M4zrECKey::ManageSecurityEnvironment, 0"},
          std::pair{"0022f1b6", "MSE failure (Mode RESTORE), M4zrECKey::ManageSecurityEnvironment, 6a88"}}) {
        chip.card.InjectOn(command, sim::fault::Status(0x6a88));
        const std::unique_ptr<IKey> key = signer.Clone();
        EXPECT_EQ(test::CardErrorOf([&] { dynamic_cast<M4zrECKey&>(*key).ManageSecurityEnvironment(key_usage::Sign); }),
                  error);
    }
}

TEST(CardOSChips, ImportAnEcPairIntoAnM4EcChipThatSignsForItsOwner) {
    BlankChip chip(sim::cardos::kM401aEc);
    test::OpenCardOS<CardOS_M4>()->Install_zrProfile({}, Blob("1234"), kSoPin, kUserPin, {}, 3);
    chip.reader.Reinsert();
    const test::OpenSslKey owner = test::OpenSslKey::Ec();
    const BERCoder info = BERCoder::Decode(owner.PublicKeyInfo());
    const Blob curveId = ber::Oid("1.2.840.10045.3.1.7").Export();
    PrivateKeyInfoRecord privateInfo;
    privateInfo.label = "imported";
    privateInfo.keyType = CKK_EC;
    PublicKeyInfoRecord publicInfo;
    publicInfo.label = "imported";
    publicInfo.keyType = CKK_EC;
    {
        auto token = test::OpenToken<M4zrECProfile>();
        token->VerifyUserPin(kUserPin);
        const size_t entry =
            token->ImportECKeyPair(privateInfo, publicInfo, curveId, DecodeECParameters(info[0][1].Export()),
                                   owner.Number("priv"), info[1].getValue().slice(1));
        EXPECT_EQ(token->GetDirectoryEntry(token->GetPublicKeyRecNr(entry)).valueRecord,
                  token->GetDirectoryEntry(entry).valueRecord);
    }

    auto token = test::OpenToken<M4zrECProfile>();
    token->VerifyUserPin(kUserPin);
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    const IKey& signer = token->GetTokenKey(0);
    EXPECT_EQ(token->ReadECPublicPoint(token->GetDirectoryEntry(signer.GetParam(KeyParam::DirectoryIndex)).valueRecord),
              info[1].getValue().slice(1));
    for (int i = 0; i < 20; ++i) {
        Blob digest(SHA256_DIGEST_LENGTH);
        const std::string message = "imported " + std::to_string(i);
        SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest.data());
        EXPECT_TRUE(owner.Verifies(nullptr, digest, Algorithm(signer, AlgorithmMode::Sign).Process(digest)));
    }
    // Each signature restores environment 40 and names key 01 of the key's DF for signing.
    EXPECT_EQ(chip.card.CountCommands("0022f34000"), 20u);
    EXPECT_EQ(chip.card.CountCommands("0022f1b60383010100"), 20u);
    EXPECT_EQ(test::OpenCardOS<CardOS_M4>()->CheckPhase(), CardOSLifeCycle::Operational);
}

TEST(CardOSChips, ErasesWithTheShortCardPinGivenAtCreation) {
    // A card PIN of six bytes, kept by the installers as ten; erasing takes it as typed.
    const Blob cardPin("123456");
    struct Case {
        const sim::cardos::Chip& chip;
        TokenProfileType profile;
        std::function<void()> install;
    };
    const Case cases[] = {
        {sim::cardos::kV4, TokenProfileType::Corporate,
         [&] { test::OpenCardOS<CardOS_V4>()->Install_zrProfile({}, cardPin, kSoPin, kUserPin, {}, 0, 1, 3); }},
        {sim::cardos::kM401, TokenProfileType::Corporate,
         [&] { test::OpenCardOS<CardOS_M4>()->Install_zrProfile({}, cardPin, kSoPin, kUserPin, {}, 3); }},
        {sim::cardos::kM401aEc, TokenProfileType::ZrEC,
         [&] { test::OpenCardOS<CardOS_M4>()->Install_zrProfile({}, cardPin, kSoPin, kUserPin, {}, 3); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chip.name);
        BlankChip chip(c.chip);
        c.install();
        chip.reader.Reinsert();

        auto os = test::OpenCardOS<CardOS>();
        EXPECT_EQ(os->GetTokenProfileType(), c.profile);
        EXPECT_EQ(ErrorOf([&] { os->Erase_Profile(Blob("654321")); }), "wrong adminPIN");
        chip.reader.Reinsert();
        EXPECT_EQ(test::OpenCardOS<CardOS>()->GetTokenProfileType(), c.profile);
        test::OpenCardOS<CardOS>()->Erase_Profile(cardPin);
        chip.reader.Reinsert();
        EXPECT_EQ(test::OpenCardOS<CardOS>()->CheckPhase(), CardOSLifeCycle::Manufacturing);
    }
}

TEST(CardOSChips, UpdateAFileUnderSecureMessagingThatTheChipUnwraps) {
    BlankChip chip(sim::cardos::kV4);
    auto os = test::OpenCardOS<CardOS_V4>();
    InstallPackage(*os, *FindV4Package(os->CheckVersion()));
    os->CreateEFPure(0x7777, 16);
    os->FixSM(5, 4);

    // The chip takes the update only under the MAC and cipher of the keys that the file names, and answers with a MAC
    // of its own, which is checked.
    EXPECT_EQ(os->SendSM(hex2blob("00d6000004a1a2a3a4"), 5, 4), Blob());
    EXPECT_EQ(os->ReadBinary(0x7777).slice(0, 4), hex2blob("a1a2a3a4"));
    EXPECT_FALSE(sw::IsSuccess(os->GetCardAccess().SendAPDU(hex2blob("00d60000"), hex2blob("b1b2b3b4"))));

    chip.card.InjectOn("0cd6", sim::fault::Reply(sim::Hex("870901"
                                                          "0011223344556677"
                                                          "8e08"
                                                          "0000000000000000"
                                                          "9000")));
    EXPECT_EQ(ErrorOf([&] { os->SendSM(hex2blob("00d6000004c1c2c3c4"), 5, 4); }), "Authentication failed.");
}

TEST(CardOSChips, PutTheCnsLayoutOnAV4CardWhoseFilesTakeSecureMessaging) {
    BlankChip chip(sim::cardos::kV4);
    test::OpenCardOS<CardOS_V4>()->Install_CNSProfile({}, {}, kSoPin, Blob("1234"), {}, 1, 1, 0, 1, 3);
    chip.reader.Reinsert();

    auto os = test::OpenCardOS<CardOS_V4>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::CNS);
    EXPECT_TRUE(os->HasCNSDF());
    // The global user PIN holds the one given, filled up with FF.
    EXPECT_EQ(os->GetCardAccess().SendAPDU(hex2blob("00200010"), Blob("1234") + Blob(4, 0xFF)), sw::Ok);
    os->SelectFile(SelectType::EF, hex2blob("3f000405"));
    EXPECT_EQ(os->SendSM(hex2blob("00d6000003a1a2a3"), 5, 4), Blob());
    EXPECT_EQ(os->ReadBinary(hex2blob("3f000405")).slice(0, 3), hex2blob("a1a2a3"));
    EXPECT_EQ(os->ReadBinary(hex2blob("3f0012001202")), hex2blob("4800"));
}

TEST(CardOSChips, PutTheHiPathApplicationOnAV4Card) {
    BlankChip chip(sim::cardos::kV4);
    test::OpenCardOS<CardOS_V4>()->Install_PKCS15Profile({}, {}, kSoPin, kUserPin, {}, 0, 1, 3, 4);
    chip.reader.Reinsert();
    auto os = test::OpenCardOS<CardOS_V4>();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::PKCS15);
    EXPECT_EQ(os->GetName(), "CardOS V4.2");

    // What the application holds is whole DER to OpenSSL: the ODF, the TokenInfo and the PINs of the AODF.
    os->SelectApp(hex2blob("A000000063504B43532D3135"));
    std::vector<Blob> elements{os->ReadBinary(0x5031).slice(0, 8), os->ReadBinary(0x5032)};
    os->SelectApp(hex2blob("A000000063504B43532D3135"));
    os->SelectFile(SelectType::EF, 0x4408);
    // A record is its number, its length and the object.
    for (uint8_t record = 1; record <= 3; ++record) elements.push_back(os->ReadRecord(record).slice(2));
    for (const Blob& element : elements) {
        const unsigned char* in = element.data();
        ASN1_TYPE* parsed = d2i_ASN1_TYPE(nullptr, &in, static_cast<long>(element.size()));
        ASSERT_NE(parsed, nullptr) << blob2hex(element);
        EXPECT_EQ(in, element.data() + element.size()) << blob2hex(element);
        ASN1_TYPE_free(parsed);
    }
}

TEST(CardOSChips, GiveAV42WithoutTheLargeKeyPackageTheShortTokenInfoAndTheMFItsConditionsBeforeTheLastDirectory) {
    const size_t longTemplate = PKCS15DefaultTokenInfo().supportedAlgorithms.size();
    for (const uint8_t rsa2048 : {0, 1}) {
        SCOPED_TRACE(static_cast<int>(rsa2048));
        BlankChip chip(sim::cardos::kV4);
        test::OpenCardOS<CardOS_V4>()->Install_PKCS15Profile({}, {}, kSoPin, kUserPin, {}, 0, rsa2048, 3, 4);
        const std::vector<std::string>& sent = chip.card.Commands();
        // The MF is closed before the last directory's DF, by which the card holds the application.
        ASSERT_GE(sent.size(), 5u);
        EXPECT_THAT(std::vector<std::string>(sent.end() - 5, sent.end()),
                    testing::ElementsAre("00a4000c00", "00da016f0b860900ffffffff7473007300",
                                         "00a404000ca000000063504b43532d313500",
                                         testing::StartsWith("00e000001d62198102008082013883024444"), "8010000000"));

        chip.reader.Reinsert();
        auto os = test::OpenCardOS<CardOS_V4>();
        os->SelectApp(hex2blob("A000000063504B43532D3135"));
        PKCS15TokenInfo info;
        info.Import(os->ReadBinary(0x5032));
        EXPECT_EQ(info.supportedAlgorithms.size(), rsa2048 ? longTemplate : 4u);
    }
}

TEST(CardOSChips, LeaveAV4ZrTokenEmptyOnlyOnACardWithoutItsApplication) {
    {
        // The KLVD card has the layout in an application of its own.
        BlankChip chip(sim::cardos::kV4);
        sim::cardos::klvd::Issue(chip.card);
        chip.reader.Reinsert();
        const auto os = test::OpenCardOS<CardOS_V4>();
        EXPECT_EQ(V4zrProfile(*os).GetPINCount(), 0u);
    }
    BlankChip chip(sim::cardos::kV4);
    test::OpenCardOS<CardOS_V4>()->Install_zrProfile({}, Blob("1234"), kSoPin, kUserPin, {}, 0, 0, 3);
    chip.reader.Reinsert();
    const auto os = test::OpenCardOS<CardOS_V4>();
    chip.card.InjectOn("00a404", sim::fault::Status(0x6f00));
    EXPECT_EQ(test::CardErrorOf([&] { V4zrProfile profile(*os); }), "error select AID, SCardOS::SelectFile, 6f00");
    EXPECT_EQ(V4zrProfile(*os).GetPINCount(), 2u);
}

TEST(CardOSChips, OpenTheKlvdCardThatTheSimulatorIssues) {
    BlankChip chip(sim::cardos::kV4);
    sim::cardos::klvd::Issue(chip.card);
    chip.reader.Reinsert();
    auto token = test::OpenToken<CardOSklvdProfile>();
    EXPECT_EQ(dynamic_cast<SCardPIN&>(token->GetUserPin()).GetPath(), hex2blob("A000000341000001"));
    token->VerifyUserPin(kUserPin);
    ASSERT_GE(token->GetTokenKeyCount(), 1u);
    test::ExpectSignsAndDecrypts(token->GetTokenKey(0), test::PublicHalfOf(token->GetTokenKey(0)));
}

TEST(CardOSChips, RecogniseTheGdoAndSiemensCnsCardsThatTheSimulatorIssues) {
    {
        BlankChip chip(sim::cardos::kM401);
        sim::cardos::gdo::Issue(chip.card);
        chip.reader.Reinsert();
        auto os = test::OpenCardOS<CardOS_M4>();
        EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::GDO);
        // Command 700 erases it with the card PIN as typed.
        EXPECT_EQ(ErrorOf([&] { os->Erase_Profile(Blob("12345679")); }), "wrong adminPIN");
        os->Erase_Profile(Blob("12345678"));
        chip.reader.Reinsert();
        EXPECT_EQ(test::OpenCardOS<CardOS_M4>()->CheckPhase(), CardOSLifeCycle::Manufacturing);
    }
    BlankChip chip(sim::cardos::kV4);
    sim::cardos::siemens_cns::Issue(chip.card);
    chip.reader.Reinsert();
    const auto v4 = test::OpenCardOS<CardOS_V4>();
    EXPECT_EQ(v4->GetTokenProfileType(), TokenProfileType::SiemensCNS);
    // Found at opening, the profile gives the PIN lengths of CNS whatever profile is asked about, and the conditions
    // of the files and keys that the chip makes.
    EXPECT_EQ(v4->GetPinLengthRange(TokenProfileType::Corporate, ProfileParameterKind::UserPin), (SizeRange{4, 8}));
    EXPECT_EQ(v4->GetPinLengthRange(TokenProfileType::Corporate, ProfileParameterKind::SOPin), (SizeRange{6, 8}));
    EXPECT_EQ(v4->DefaultAccessConditions(), Blob(8, 0x10));
}

}  // namespace
}  // namespace tul
