#include <gmock/gmock.h>

#include "lib/tables/library.h"
#include "manager/libext/display_text.h"
#include "manager/libext/registry.h"
#include "manager/shell/certificate_files.h"
#include "manager/shell/certificate_store.h"
#include "manager/shell/pin_settings.h"
#include "manager/shell/pin_timeout.h"
#include "manager/shell/single_instance.h"
#include "platform/certificate_store.h"
#include "platform/child_process.h"
#include "platform/local_channel.h"
#include "platform/settings.h"
#include "tests/manager/scripted_prompts.h"
#include "tests/support/command.h"
#include "tests/support/openssl.h"
#include "tests/support/sandbox.h"

namespace manager {
namespace {

using platform::Scope;
using testing::ElementsAre;
using testing::IsEmpty;
using tul::Blob;

struct ShellServices : testing::Test {
    ShellServices() { tul::InitializeLibrary(); }
    static Blob NewCertificate() { return test::OpenSslKey::Rsa(1024).Certificate("Someone"); }
    test::Sandbox sandbox;
};

TEST_F(ShellServices, ReadThePinPadSettingsOnlyWhereTheProductIsInstalled) {
    sandbox.Set("USE_PINPAD", "1");
    sandbox.Set("PIN_TYPE", "2");
    sandbox.Set("USE_PIN_RULES", "1");
    PinSettings settings = ReadPinSettings();
    EXPECT_FALSE(settings.usePinpad);
    EXPECT_EQ(settings.pinType, PinEntryMode::Text);
    EXPECT_TRUE(settings.usePinRules);

    sandbox.Set("KLVR_HOME", sandbox.Path());
    settings = ReadPinSettings();
    EXPECT_TRUE(settings.usePinpad);
    EXPECT_EQ(settings.pinType, PinEntryMode::Hexadecimal);

    // A value that is not a number is missing.
    sandbox.Set("PIN_TYPE", "two");
    sandbox.Set("USE_PIN_RULES", "one");
    settings = ReadPinSettings();
    EXPECT_EQ(settings.pinType, PinEntryMode::Text);
    EXPECT_FALSE(settings.usePinRules);
}

TEST_F(ShellServices, ReadCertificateFilesAsOpenSslWritesThem) {
    const Blob first = NewCertificate(), second = NewCertificate();
    sandbox.Write("1.der", tul::AsText(first));
    sandbox.Write("2.der", tul::AsText(second));
    test::OutputOf("cd " + sandbox.Path() +
                   " && openssl x509 -inform der -in 1.der -text > 1.pem && openssl x509 -inform der -in 2.der > 2.pem"
                   " && openssl crl2pkcs7 -nocrl -certfile 1.pem -certfile 2.pem -outform der -out both.P7B"
                   " && base64 1.der > 1.b64");
    for (const char* name : {"1.der", "1.pem", "1.b64"}) {
        EXPECT_THAT(ReadCertificateFiles(sandbox.Path(name)), ElementsAre(first)) << name;
    }
    EXPECT_THAT(ReadCertificateFiles(sandbox.Path("both.P7B")), ElementsAre(first, second));
    EXPECT_EQ(ReadCertificateFile(sandbox.Path("both.P7B")), first);

    EXPECT_THAT(ReadCertificateFiles(sandbox.Write("text.cer", "-----BEGIN CERTIFICATE-----\nQUJD\n")), IsEmpty());
    EXPECT_THAT(ReadCertificateFiles(sandbox.Write("single.p7b", tul::AsText(first))), IsEmpty());
    EXPECT_THAT(ReadCertificateFiles(sandbox.Path("missing")), IsEmpty());
}

TEST_F(ShellServices, StoreACertificateWithoutThePaddingOfItsFile) {
    const Blob certificate = NewCertificate();
    ASSERT_TRUE(WriteRegistryDword("SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider\\Typed", "Type", 24));
    ASSERT_TRUE(AddCertificateToMyStore(Scope::User, certificate + Blob(20), Blob("old"), "Other"));
    EXPECT_EQ(platform::CertificateStore::Get().Find(Scope::User, certificate)->providerType, 1u);
    ASSERT_TRUE(AddCertificateToMyStore(Scope::User, certificate, Blob{'n', 0, 'x'}, "Typed"));
    EXPECT_EQ(platform::CertificateStore::Get().Find(Scope::User, certificate),
              (platform::KeyProviderInfo{"n", "Typed", 24, 1, 1}));

    EXPECT_TRUE(IsCertificateInMyStore(Scope::User, certificate + Blob(3)));
    EXPECT_FALSE(IsCertificateInMyStore(Scope::Machine, certificate));
    EXPECT_FALSE(AddCertificateToMyStore(Scope::User, Blob{0x30, 0x00}, {}, "Typed"));
    EXPECT_TRUE(RemoveCertificateFromMyStore(Scope::User, certificate));
    EXPECT_FALSE(IsCertificateInMyStore(Scope::User, certificate));
}

TEST_F(ShellServices, KeepAdministrationKeysOutOfTheMachinesSettings) {
    sandbox.Set("KLVR_HOME", "/");
    ASSERT_TRUE(WriteRegistryString(platform::kProductKey, "PIV_3DES_KEY", "0102"));
    EXPECT_EQ(ReadHklmString(platform::kProductKey, "PIV_3DES_KEY"), "0102");
    EXPECT_THAT(sandbox.Read("settings.ini"), testing::Not(testing::HasSubstr("0102")));
}

TEST_F(ShellServices, StoreThePinTimeoutThroughPelloraOrSayThatItFailed) {
    test::ScriptedPrompts user;
    EXPECT_FALSE(HasUserPinTimeout());
    sandbox.Set("USER_PIN_TIMEOUT_SECONDS", "90");
    user.confirmations = {true, true};
    user.choices = {2, 3};
    ChangeUserPinTimeout(user);
    EXPECT_THAT(user.TakeMessages(),
                ElementsAre("User PIN Timeout: User PIN timeout is 1 minutes. Do you wish to select new one?"));
    EXPECT_EQ(platform::NumberSetting("USER_PIN_TIMEOUT_SECONDS"), 900u);
    EXPECT_THAT(sandbox.Read("settings.ini"), testing::HasSubstr("900")) << "the machine's setting";

    struct ReadOnly : platform::Settings {
        std::optional<std::string> Read(std::string_view, std::string_view) override { return "0"; }
        bool Write(Scope, std::string_view, std::string_view, std::string_view) override { return false; }
    } settings;
    struct Refused : platform::Elevation {
        bool Run(const std::string& program, const std::vector<std::string>& arguments) override {
            EXPECT_THAT(program, testing::EndsWith("/bin/pellora"));
            EXPECT_THAT(arguments, ElementsAre(platform::kProductKey, "USER_PIN_TIMEOUT_SECONDS", "REG_DWORD", "1200"));
            return false;
        }
    } elevation;
    const platform::Replacement<platform::Settings> readOnly(settings);
    const platform::Replacement<platform::Elevation> refused(elevation);
    ChangeUserPinTimeout(user);
    EXPECT_THAT(user.TakeMessages(), ElementsAre(testing::HasSubstr("is not set"), testing::StartsWith("Error: ")));
}

TEST_F(ShellServices, LetASecondInstanceEndOnlyIfTheFirstWasRaised) {
    struct Callback : SingleInstanceRaiserCallback {
        explicit Callback(bool hasWindow) : raised(hasWindow) {}
        bool Raise() override { return raised; }
        bool raised;
    };
    for (const bool hasWindow : {true, false}) {
        SingleInstanceRaiser first(std::make_unique<Callback>(hasWindow), "manager-user");
        EXPECT_TRUE(first.Raise());
        EXPECT_EQ(SingleInstanceRaiser(std::make_unique<Callback>(true), "manager-user").Raise(), !hasWindow);
        EXPECT_TRUE(SingleInstanceRaiser(std::make_unique<Callback>(true), "manager-other").Raise());
        // Only "rise" raises.
        for (const platform::LocalMessage& request : {platform::LocalMessage{"raise"}, platform::LocalMessage{}}) {
            EXPECT_NE(platform::CallLocalServer("manager-user", request), platform::LocalMessage{"raised"});
        }
    }
}

TEST(DisplayText, ShowsTextAsTextAndAllElseInHexadecimal) {
    EXPECT_EQ(BlobToDisplayText(Blob("Label 1")), "Label 1");
    EXPECT_EQ(BlobToDisplayText(Blob{'A', 0x80}), "4180");
    EXPECT_EQ(BlobToDisplayText(Blob("az")), "az");
    // Past "z" no byte counts as text.
    EXPECT_EQ(BlobToDisplayText(Blob("a{|}~")), "617b7c7d7e");
    EXPECT_EQ(BlobToDisplayText({}), "empty");
    EXPECT_EQ(BytesToDisplayText(Blob(" A   ")), " A");
    EXPECT_EQ(BytesToDisplayText(Blob(32, ' ')), "empty");
    EXPECT_EQ(BlobToHex(Blob{0x0a, 0xff}), "0AFF");
}

}  // namespace
}  // namespace manager
