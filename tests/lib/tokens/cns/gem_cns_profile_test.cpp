#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/os/java/gem_cns_os.h"
#include "lib/tables/library.h"
#include "lib/tokens/cns/cns_settings.h"
#include "lib/tokens/cns/gem_cns_profile.h"
#include "platform/settings.h"
#include "tests/lib/tokens/writable_card.h"
#include "tests/support/card_kinds.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/personalisation.h"
#include "tests/support/sandbox.h"
#include "tests/support/simulated_reader.h"

// The CNS applet on the Gemalto card and on the Tarn Java card, as the simulator issues them.

namespace tul {
namespace {

using test::ErrorOf;

const Blob kUserPin(test::kUserPin);
const Blob kAdminKey = hex2blob("3b5e0a917cd2486f21a4c8e05d73b619");

struct AppletCard {
    explicit AppletCard(std::string_view kind)
        : card(reader.Insert(test::PrepareCard(test::FindCardKind(kind), sandbox.Path()))) {
        InitializeLibrary();
    }

    test::Sandbox sandbox;
    test::SimulatedReader reader;
    sim::Card& card;
};

struct AppletCase {
    const char* kind;
    bool tarn;
};

class CNSApplet : public testing::TestWithParam<AppletCase> {
protected:
    std::unique_ptr<GemCNSProfile> Open() {
        auto token = test::OpenToken<GemCNSProfile>();
        EXPECT_EQ(dynamic_cast<TarnCNSProfile*>(token.get()) != nullptr, GetParam().tarn);
        return token;
    }

    AppletCard card{GetParam().kind};
};

TEST_P(CNSApplet, ListsTheCardMakersSignatureKeyWhichSignsAndDecrypts) {
    auto token = Open();
    EXPECT_EQ(token->GetProfileName(), "Demo card");
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_TRUE(token->HasBSOSignKey());
    EXPECT_FALSE(token->HasBSODecryptKey());
    EXPECT_EQ(token->CountOtherKeys(), 0u);
    ASSERT_EQ(token->GetPINCount(), 2u);

    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("654321")); }), "wrong PIN entered");
    EXPECT_EQ(ErrorOf([&] { token->VerifyUserPin(Blob("123456789")); }), "wrong PIN length");
    IKey& key = token->GetTokenKey(0);
    EXPECT_EQ(key.GetParam(KeyParam::KeyNumber), GemCNSProfile::kSignatureKey);
    key.SetParam(KeyParam::Pin, kUserPin);
    const Blob certificate = dynamic_cast<ITokenKey&>(key).GetCertificate();
    ASSERT_FALSE(certificate.empty());
    const test::OpenSslKey certified = test::OpenSslKey::FromCertificate(certificate);
    EXPECT_EQ(test::PublicHalfOf(key).Number("n"), certified.Number("n"));
    test::ExpectSignsAndDecrypts(key, certified);
}

TEST_P(CNSApplet, GeneratesAKeyOnlyAfterTheAdministrationKey) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    const Blob directory = token->ReadRecord(1);

    // A wrong key changes nothing on the card.
    token->SetAdminKey(Blob(16, 0x11));
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    EXPECT_EQ(ErrorOf([&] { key->Generate(nullptr); }), "External authenticate failed");
    token = Open();
    EXPECT_EQ(token->ReadRecord(1), directory);
    EXPECT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_EQ(ErrorOf([&] { token->SetAdminKey(Blob(10, 0x11)); }), "wrong TripleDES key");

    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    key->Generate(nullptr);

    token = Open();
    ASSERT_EQ(token->GetTokenKeyCount(), 2u);
    EXPECT_EQ(token->CountOtherKeys(), 1u);
    IKey& generated = token->GetTokenKey(1);
    generated.SetParam(KeyParam::Pin, kUserPin);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
}

TEST_P(CNSApplet, DeletingEverythingKeepsTheCardMakersKeyWhichStillSigns) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign);
    key->Generate(nullptr);
    const uint16_t generated =
        token->GetDirectoryEntry(token->FindEntries(ProfileObjectType::PrivateKey).back()).valueRecord;
    token->WriteData(DataInfoRecord{}, Blob("data"));

    token->DeleteAll();
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    // The new pair's public-key file went with it, so that the next key can have it.
    EXPECT_EQ(ErrorOf([&] {
                  token->SelectRecordFile();
                  token->Commands().SelectFile(SelectType::EF, GemCNSProfile::GetPublicKeyEF(generated));
              }),
              "error select file");

    token = Open();
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    EXPECT_TRUE(token->HasBSOSignKey());
    EXPECT_EQ(token->FindEntries(ProfileObjectType::Data).size(), 0u);
    EXPECT_EQ(token->FindEntries(ProfileObjectType::Container).size(), 1u);
    IKey& kept = token->GetTokenKey(0);
    kept.SetParam(KeyParam::Pin, kUserPin);
    test::ExpectSignsAndDecrypts(kept, test::PublicHalfOf(kept));
}

TEST_P(CNSApplet, EndsAReadThatTheCardAnswersWithoutData) {
    auto token = Open();
    const uint16_t record = token->GetDirectoryEntry(token->FindEntries(ProfileObjectType::Container).at(0)).infoRecord;
    card.card.InjectOn("00b0", sim::fault::Reply(sim::Hex("9000")));
    EXPECT_EQ(ErrorOf([&] { token->ReadRecord(record); }), "error read binary");
    EXPECT_FALSE(token->ReadRecord(record).empty());
}

TEST_P(CNSApplet, RefusesSecretKeysBeforeWritingAnything) {
    auto token = Open();
    token->VerifyUserPin(kUserPin);
    const Blob directory = token->ReadRecord(1);
    BlockCipherKeyInfoRecord record;
    record.cipherName = "TripleDES";
    record.keyLength = 16;
    EXPECT_EQ(ErrorOf([&] { token->ImportSecretKey(record, Blob(16)); }), "function not supported");
    EXPECT_EQ(Open()->ReadRecord(1), directory);
}

TEST(GemCNSOS, WritesAProfileThatTheTokenOpensAndThatTakesKeys) {
    AppletCard blank("gemalto-cns-blank");
    const auto write = [] {
        test::OpenCardOS<GemCNSOS>()->Write_CNSProfile(kAdminKey, kAdminKey, kUserPin, Blob(test::kSoPin),
                                                       Blob("CNS card"), Blob("0042"));
    };
    // A refusal of the administration key other than "security status not satisfied" ends it before DF 1400.
    blank.card.InjectOn("00da016e3b83020003", sim::fault::Reply(sim::Hex("6a80")));
    EXPECT_EQ(ErrorOf(write), "PUT DATA_OCI BSO_ROOT_KAUT");
    EXPECT_EQ(blank.card.CountCommands("00e00000"), 0u);

    write();
    blank.reader.Reinsert();
    auto token = test::OpenToken<GemCNSProfile>();
    EXPECT_EQ(token->GetProfileName(), "CNS card");
    EXPECT_EQ(token->GetTokenKeyCount(), 0u);
    EXPECT_EQ(token->GetUserPinLengths().max, 8u);
    token->VerifyUserPin(kUserPin);
    token->SetAdminKey(kAdminKey);
    auto key = token->NewKey(KeyKind::Private);
    key->SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
    key->Generate(nullptr);

    token = test::OpenToken<GemCNSProfile>();
    ASSERT_EQ(token->GetTokenKeyCount(), 1u);
    IKey& generated = token->GetTokenKey(0);
    generated.SetParam(KeyParam::Pin, kUserPin);
    test::ExpectSignsAndDecrypts(generated, test::PublicHalfOf(generated));
}

TEST(CNSAdminKey, IsKeptAsHexadecimalInTheUsersOwnSettings) {
    test::Sandbox sandbox;
    EXPECT_TRUE(LoadCNSAdminKey().empty());
    ASSERT_TRUE(StoreCNSAdminKey(kAdminKey));
    EXPECT_EQ(LoadCNSAdminKey(), kAdminKey);
    EXPECT_EQ(platform::Settings::Get().Read(platform::kProductKey, "BSO_ROOT_KAUT"), blob2hex(kAdminKey));
    // What is no TripleDES key counts as none.
    for (const char* stored : {"3b5e0a", "not hexadecimal"}) {
        ASSERT_TRUE(
            platform::Settings::Get().Write(platform::Scope::User, platform::kProductKey, "BSO_ROOT_KAUT", stored));
        EXPECT_TRUE(LoadCNSAdminKey().empty()) << stored;
    }
}

INSTANTIATE_TEST_SUITE_P(Cards, CNSApplet,
                         testing::Values(AppletCase{"gemalto-cns", false}, AppletCase{"tarn-cns", true}),
                         [](const auto& info) { return std::string(info.param.tarn ? "Tarn" : "Gemalto"); });

}  // namespace
}  // namespace tul
