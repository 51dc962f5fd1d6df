/*
 * Drives PlusID60OS against a simulated plusID device: device data, profiles, PIN and fingerprint
 * logins, RSA keys and files sent in pieces. The rig installs a profile as administrator and then
 * opens the device again, so that tests see what the device kept. Logins follow the factor mode:
 * with two factors a finger yields a session PIN, with three a finger has to come before the PIN.
 * Tests script fingers and inject faults by command prefix before the call under test, then
 * compare results, error texts, recorded commands or held logins. Signatures are verified with
 * OpenSSL.
 */
#include "lib/os/plusid/plusid60_os.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <functional>
#include <string>

#include "lib/cards/apdu_builder.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/pkcs15/model/token_info.h"
#include "sim/core/fault.h"
#include "sim/plusid/plusid_card.h"
#include "tests/lib/os/starcos/starcos_rig.h"
#include "tests/support/card_faults.h"
#include "tests/support/errors.h"
#include "tests/support/openssl.h"
#include "tests/support/sandbox.h"

namespace tul {
namespace {

using sim::plusid::Fingerprint;
using test::CardErrorOf;
using test::ErrorOf;

// These are the PINs that the simulated device starts with; a test that changes one must use the
// new value from then on.
const Blob kAdminPin{std::string_view(sim::plusid::kAdministratorPinValue)};
const Blob kUserPin{std::string_view(sim::plusid::kUserPinValue)};

// Owns the simulated card for one test. Open gives a new OS object on the same card, so opening
// again is how a test looks at lasting changes apart from the state of an earlier object.
struct PlusIdRig : test::StarcosRig {
    PlusIdRig() : StarcosRig("plusid-blank") {}

    std::unique_ptr<PlusID60OS> Open() { return Reconnect<PlusID60OS>(); }
    // The cast holds because the constructor asks for the plusid-blank card; another card name
    // there would make it invalid.
    sim::plusid::PlusId& Device() { return static_cast<sim::plusid::PlusIdCard&>(card).Os(); }

    /// With the zr profile, in that factor mode.
    std::unique_ptr<PlusID60OS> WithZrProfile(int factorMode) {
        // Installing and setting the factor mode both run under the administrator's login. The
        // logout comes before the device is opened again, so callers start without that login.
        auto os = Open();
        os->LoginAdmin(kAdminPin);
        os->Install_zrProfile({}, {}, {}, {}, {});
        os->SetNativeFactorMode(factorMode);
        os->LogoutAdmin();
        return Open();
    }

    /// With the zr profile in three-factor mode, its user logged in by PIN and finger.
    std::unique_ptr<PlusID60OS> WithZrUser() {
        // The PIN is handed over first and the finger is scripted before the login that consumes
        // it. Without a finger the device refuses the user PIN in this mode.
        auto os = WithZrProfile(3);
        os->SetUserPinMode(2, kUserPin);
        Device().ScriptFingers({Fingerprint::Match});
        os->LoginUserBiometric();
        return os;
    }

    /// WithZrUser, in the DF of the objects.
    std::unique_ptr<PlusID60OS> WithZrUserInObjectDF() {
        // Each DF is selected from the one above it, so the walk starts at the MF and its order
        // matters.
        auto os = WithZrUser();
        os->SelectMF();
        os->SelectDF(PlusID60OS::kZrProfileDF);
        os->SelectDF(PlusID60OS::kObjectDF);
        return os;
    }
};

/// The error of an import of the key as key 2.
std::string ImportErrorOf(PlusID60OS& os, const test::OpenSslKey& key) {
    return CardErrorOf([&] {
        os.ImportRSAKeyComponents(2, key.Number("rsa-factor1"), key.Number("rsa-factor2"), key.Number("d"),
                                  key.Number("e"));
    });
}

// Builds a PKCS #1 v1.5 signature block of the given size in bytes: 00 01, a run of ff, 00, then
// the SHA-256 digest info. The digest info has 19 + 32 = 51 bytes, so for size 128 the block first
// grows to 76 bytes, the separator makes 77 and the digest info fills it to 128. The size must
// leave room for the padding, since the subtraction has no check of its own.
Blob Pkcs1Block(size_t size, ByteView message) {
    Blob digest(SHA256_DIGEST_LENGTH);
    SHA256(message.data(), message.size(), digest.data());
    const Blob digestInfo = hex2blob("3031300d060960864801650304020105000420") + digest;
    Blob block{0x00, 0x01};
    block.resize(size - digestInfo.size() - 1, 0xFF);
    block.push_back(0x00);
    return block + digestInfo;
}

TEST(PlusID60OS, ComparesItsFirmwareNumberByNumber) {
    const std::pair<std::string_view, bool> cases[] = {
        {"1.2.1", false}, {"1.10.0", false}, {"2.0", false}, {"1.2.1.5", false}, {"1.2.0", true},
        {"1.1.9", true},  {"1.2", true},     {"0.99", true}, {"", true},         {"1.x", true},
    };
    for (const auto& [version, older] : cases) {
        // A new rig for each version, so that no device data carries over from the row before.
        PlusIdRig rig;
        sim::File& information =
            *rig.Device().Files().Root().Child(sim::plusid::kDeviceData)->Child(sim::plusid::kDeviceInformation);
        // The version is replaced in the simulated file before the device is opened, so the OS can
        // only meet the new one.
        rig.Device().NodeOf(information).objects[0x5F8204] = sim::Bytes(version.begin(), version.end());
        EXPECT_EQ(rig.Open()->IsFirmwareOlderThan({1, 2, 1}), older) << version;
        // PINs of 16 bytes from 1.2 on.
        const bool before12 = version == "1.1.9" || version == "0.99" || version.empty() || version == "1.x";
        // The limit turns at 1.2 and not at 1.2.1: versions 1.2 and 1.2.0 are older than 1.2.1 and
        // still allow 16 bytes.
        EXPECT_EQ(rig.Open()->GetMaxPinLength(), before12 ? 8u : 16u) << version;
    }
}

TEST(PlusID60OS, TellsWhatTheDeviceIs) {
    PlusIdRig rig;
    auto os = rig.Open();
    ASSERT_TRUE(os);
    EXPECT_EQ(os->GetName(), "Privaris plusID");
    EXPECT_EQ(os->GetNativeModel(), sim::plusid::kModel);
    EXPECT_EQ(os->GetNativeVersion(), sim::plusid::kVersion);
    // 1.10 is later than 1.2.
    EXPECT_EQ(os->GetMaxPinLength(), 16u);
    EXPECT_EQ(os->GetNativeFactorMode(), 3);
    EXPECT_FALSE(os->GetNativeSerialNumber().empty());
    EXPECT_GT(os->GetFreeMemory(), 0);
    EXPECT_GE(os->GetNativeLimit(), os->GetTotalMemory());
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    // The range 0 to 0 fits the refusal of SO PINs by both installations.
    EXPECT_EQ(os->GetPinLengthRange(TokenProfileType::Corporate, ProfileParameterKind::SOPin), (SizeRange{0, 0}));
    EXPECT_NE(os->GetChargeState().find('%'), std::string::npos);
    rig.card.ForgetCommands();
    // Setting the mode that is already in force must not write to the device, which the count of
    // 00db commands shows.
    os->SetNativeFactorMode(3);
    EXPECT_EQ(rig.card.CountCommands("00db"), 0u) << "the mode that the device has already";

    // Device information that is too short for its number is refused.
    os = rig.Open();
    rig.card.InjectOn("00cb", sim::fault::Reply(sim::Hex("5f8209020001"
                                                         "9000")));
    EXPECT_EQ(ErrorOf([&] { os->GetTotalMemory(); }), "datasize of device information invalid");
}

TEST(PlusID60OS, InstallsTheZrProfileAndErasesItWithTheAdministratorPin) {
    PlusIdRig rig;
    auto os = rig.Open();
    // Both calls run without an administrator login, so their errors come from the arguments
    // alone. The serial number here has 17 bytes.
    EXPECT_EQ(ErrorOf([&] { os->Install_zrProfile(Blob(17, 0x31), {}, {}, {}, {}); }), "serial number too long");
    EXPECT_EQ(ErrorOf([&] { os->Install_zrProfile({}, {}, Blob("12345678"), {}, {}); }),
              "plusID devices do not support so-pins");

    rig.card.ForgetCommands();
    os->LoginAdmin(kAdminPin);
    os->Install_zrProfile(Blob("0123456789"), {}, {}, {}, {});
    // In the second prefix c00201e0 gives the size, 0x01e0 = 480 bytes, and 83020001 the file
    // identifier 0001. The two counts are added, so one match between them passes.
    EXPECT_EQ(rig.card.CountCommands("00e000004262408201388302ffff8a0101") +
                  rig.card.CountCommands(
                      "00e00000426240c00201e0820101830200018a0101ab308c0800a480a800b000b190008c0200d6a008a406830101"
                      "9501088c0200e4a010a406830100950108a406830101950108"),
              1u);
    os->LogoutAdmin();

    // The profile type is read through a new OS object, after the administrator has logged out.
    os = rig.Open();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Corporate);
    const TokenInfoRecord info = os->ReadTokenInfoRecord();
    EXPECT_EQ(info.label, "Privaris plusID corporate profile");
    EXPECT_EQ(info.serialNumber, "0123456789");
    EXPECT_EQ(info.userPinMaxLength, 16);

    // A wrong administrator PIN. The comparison stops after 37 characters, so the end of the
    // message is left open.
    EXPECT_EQ(CardErrorOf([&] { os->Erase_Profile(Blob("87654321")); }).substr(0, 37),
              "login with administrator rights faile");
    // The refused login must leave the profile in place.
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::Corporate);
    os = rig.Open();
    // Erase_Profile does the administrator's login itself with the PIN it is given, so no
    // LoginAdmin comes before it.
    os->Erase_Profile(kAdminPin);
    os = rig.Open();
    EXPECT_EQ(os->GetTokenProfileType(), TokenProfileType::Unknown);
    EXPECT_EQ(ErrorOf([&] { os->Erase_Profile(kAdminPin); }), "no profile to delete available");

    // Of both profiles, zr is the one found.
    os->LoginAdmin(kAdminPin);
    os->Install_PKCS15({}, {}, {}, {}, {});
    // Installed after the PKCS #15 profile, so finding this one does not rest on it having been
    // made first.
    os->Install_zrProfile({}, {}, {}, {}, {});
    os->LogoutAdmin();
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::Corporate);
}

TEST(PlusID60OS, SetsTheAdministratorPinThatTheInstallationIsGiven) {
    PlusIdRig rig;
    auto os = rig.Open();
    // Eight digits, within the length that the installation accepts.
    const Blob newAdminPin("24681357");
    os->LoginAdmin(kAdminPin);
    os->Install_zrProfile({}, newAdminPin, {}, {}, {});
    os->LogoutAdmin();
    os = rig.Open();
    // The old PIN must fail, and the erasure below then shows that the new one works.
    EXPECT_THROW(os->LoginAdmin(kAdminPin), Exception);
    os = rig.Open();
    os->Erase_Profile(newAdminPin);
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::Unknown);
}

TEST(PlusID60OS, LogsTheAdministratorOutAfterAFailedErasure) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    // Meets the first DELETE FILE of the erasure, which comes after the administrator's login has
    // succeeded.
    rig.card.InjectOn(iso7816::kDeleteFile, sim::fault::Status(sw::MemoryFailure));
    EXPECT_NE(ErrorOf([&] { os->Erase_Profile(kAdminPin); }), "no error");
    // Erase_Profile logged the administrator in, so it has to log out on the failing path as well;
    // a login left behind would give later commands those rights.
    EXPECT_THAT(rig.card.HeldLogins(), testing::IsEmpty());
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::Corporate);
}

TEST(PlusID60OS, StopsClearingTheZrProfileWhereTheDeviceFailsToDeleteItsObjects) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    os->LoginAdmin(kAdminPin);
    // A DF that the device fails to delete stops the clearing before anything is made anew.
    rig.card.InjectOn(iso7816::kDeleteFile, sim::fault::Status(sw::MemoryFailure));
    rig.card.ForgetCommands();
    // 6581 is the injected status word; the error names the method that deletes the DF, not the
    // clearing around it.
    EXPECT_EQ(CardErrorOf([&] { os->ClearzrProfile(); }), "Delete DF error, PlusID60OS::DeleteDF, 6581");
    EXPECT_THAT(rig.card.Commands(), testing::Not(testing::Contains(testing::StartsWith("00e0"))));
}

TEST(PlusID60OS, RefusesPinsOfAWrongLengthBeforeWritingAnything) {
    PlusIdRig rig;
    auto os = rig.Open();
    // Three bytes are too few and 17 too many. An empty PIN means that none is given, so each row
    // checks one PIN alone, and both installations must answer with the same text.
    const struct {
        Blob adminPin, userPin;
        std::string error;
    } rows[] = {
        {Blob("123"), {}, "wrong pin length (admin pin)"},
        {Blob(17, 0x31), {}, "wrong pin length (admin pin)"},
        {{}, Blob("123"), "wrong pin length (user pin)"},
        {{}, Blob(17, 0x31), "wrong pin length (user pin)"},
    };
    // With the administrator logged in, a missing right cannot be the cause of the refusals.
    os->LoginAdmin(kAdminPin);
    rig.card.ForgetCommands();
    for (const auto& row : rows) {
        EXPECT_EQ(ErrorOf([&] { os->Install_zrProfile({}, row.adminPin, {}, row.userPin, {}); }), row.error);
        EXPECT_EQ(ErrorOf([&] { os->Install_PKCS15({}, row.adminPin, {}, row.userPin, {}); }), row.error);
    }
    // No CREATE FILE at all: the lengths are checked before the first file is made, so no partial
    // profile can remain.
    EXPECT_EQ(rig.card.CountCommands("00e0"), 0u);
    // A two-factor device has no user PIN to be given.
    os->SetNativeFactorMode(2);
    rig.card.ForgetCommands();
    // The element type is spelled out because two lambdas have different types and could not share
    // a list.
    for (const auto& install : {std::function<void()>([&] { os->Install_zrProfile({}, {}, {}, kUserPin, {}); }),
                                std::function<void()>([&] { os->Install_PKCS15({}, {}, {}, kUserPin, {}); })}) {
        EXPECT_EQ(ErrorOf(install), "the user pin can only be changed on a three-factor mode device");
    }
    EXPECT_EQ(rig.card.CountCommands("00e0"), 0u);
    os->LogoutAdmin();
    // Opening again confirms that none of the refused installations left a profile.
    EXPECT_EQ(rig.Open()->GetTokenProfileType(), TokenProfileType::Unknown);
}

TEST(PlusID60OS, WritesTheDevicesOwnNamesIntoThePkcs15Profile) {
    PlusIdRig rig;
    auto os = rig.Open();
    // Read before the installation, as the expected file contents below are built from it.
    const std::string model = os->GetNativeModel();
    rig.card.ForgetCommands();
    os->LoginAdmin(kAdminPin);
    EXPECT_EQ(ErrorOf([&] { os->Install_PKCS15({}, {}, Blob("12345678"), {}, {}); }),
              "so-pins are not supported on plusID devices");
    os->LogoutAdmin();
    // The SO PIN is refused before the first file is created, so the same device can take the real
    // installation next.
    EXPECT_EQ(rig.card.CountCommands("00e0"), 0u);
    os->LoginAdmin(kAdminPin);
    os->Install_PKCS15({}, {}, {}, {}, {});
    os->LogoutAdmin();
    // The files in the order of their creation, the application DF first and DF 2001 last.
    std::vector<std::string> created;
    for (const std::string& command : rig.card.Commands()) {
        // 83 with length 02 introduces the file identifier, so its four hex digits start four
        // characters further on: 83025015 gives 5015. Creations without that element are left out
        // of the list.
        const size_t id = command.find("8302");
        if (command.starts_with("00e0") && id != std::string::npos) created.push_back(command.substr(id + 4, 4));
    }
    EXPECT_EQ(created, (std::vector<std::string>{"5015", "5600", "5031", "5032", "4408", "4400", "4401", "4403", "4404",
                                                 "4407", "2001"}));

    os = rig.Open();
    os->SelectMF();
    // The second argument is the number of attempts, here one.
    os->SelectDF(0x5015, 1);
    // A model name longer than 48 bytes is cut and a shorter one is filled up with zeros, so the
    // file has 48 bytes in either case.
    Blob application(model.substr(0, 48));
    application.resize(48, 0x00);
    EXPECT_EQ(os->ReadBinary(0x5600), application);
    PKCS15TokenInfo info;
    info.Import(os->ReadBinary(0x5032));
    EXPECT_EQ(info.version, Blob(os->GetNativeVersion()));
    EXPECT_EQ(info.manufacturerID, Blob("Privaris " + model));
    // The label ends in a zero byte that belongs to the stored value.
    EXPECT_EQ(info.label, Blob(os->GetName() + " PKCS15 profile") + Blob{0x00});
    EXPECT_EQ(info.serialNumber, os->GetNativeSerialNumber());
    EXPECT_EQ(info.preferredLanguage, Blob("en-EN"));
}

TEST(PlusID60OS, TwoFactorModeTakesAFingerForTheUserPin) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(2);
    EXPECT_EQ(os->GetNativeFactorMode(), 2);
    rig.Device().ScriptFingers({Fingerprint::Match});
    // The match yields a session PIN, which stands in for the user PIN in this mode.
    const Blob session = os->GetBIOPIN();
    rig.card.ForgetCommands();
    // The second call must give back the PIN already held, without a command and so without
    // another finger.
    EXPECT_EQ(os->GetBIOPIN(), session);
    EXPECT_TRUE(rig.card.Commands().empty());
    EXPECT_TRUE(os->LoginUser(session));
    EXPECT_EQ(ErrorOf([&] { os->ChangePIN(1, Blob("654321")); }),
              "user pin can only be changed on a three-factor device");
    EXPECT_EQ(ErrorOf([&] { os->UnlockUserPIN(kAdminPin, Blob("654321")); }),
              "unlocking pin on a biometric token not possible");

    // A logout that the device refuses forgets the session PIN all the same.
    rig.card.InjectOn("80220101", sim::fault::Status(0x6f00));
    // The refusal of the logout is still reported to the caller. That the next call meets the
    // scripted mismatch shows that the held PIN is gone.
    EXPECT_THROW(os->LogoutUser(), SmartcardException);
    rig.Device().ScriptFingers({Fingerprint::NoMatch});
    EXPECT_THROW(os->GetBIOPIN(), InvalidPinException);

    // After a logout the next login needs a new finger.
    os->LogoutUser();
    // One result for each of the two calls below: a finger that does not match, then a device
    // without templates.
    rig.Device().ScriptFingers({Fingerprint::NoMatch, Fingerprint::NoTemplates});
    EXPECT_THROW(os->GetBIOPIN(), InvalidPinException);
    EXPECT_EQ(CardErrorOf([&] { os->GetBIOPIN(); }), "no biometric templates found, PlusID60OS::GetBIOPIN, 6984");

    // The answer is BER: an element of a two-byte tag may come before the session PIN.
    rig.card.InjectOn("80020000", sim::fault::Reply(sim::Hex("5f2002aaaa"
                                                             "8304"
                                                             "01020304"
                                                             "9000")));
    // The element 5f20 with its two bytes aaaa is passed over. Element 83 of length 4 holds the
    // session PIN 01020304.
    EXPECT_EQ(blob2hex(os->GetBIOPIN()), "01020304");
}

TEST(PlusID60OS, ThreeFactorModeTakesThePinOnlyAfterAFinger) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    // Before a finger the device answers 6985, which is reported as a failed biometric step and
    // not as a wrong PIN.
    EXPECT_EQ(CardErrorOf([&] { os->LoginUser(kUserPin); }),
              "biometric user pin verification failed, PlusID60OS::LoginUser, 6985");
    // The return value is the mode now in force.
    EXPECT_EQ(os->SetUserPinMode(2, kUserPin), 2);
    rig.Device().ScriptFingers({Fingerprint::Match});
    os->LoginUserBiometric();

    // A new PIN longer than the device stores is refused before anything changes.
    rig.card.ForgetCommands();
    // The new PIN has 20 bytes and the device stores 16.
    EXPECT_THROW(os->UnlockUserPIN(kAdminPin, Blob(20, 0x31)), PinLenRangeException);
    // Not even the administrator's VERIFY has gone out, so the refused call spends no try.
    EXPECT_EQ(rig.card.CountCommands("0020"), 0u);
    // A user who was logged in stays so, with the new PIN. The tries left are asked by a VERIFY with Lc 0.
    os->UnlockUserPIN(kAdminPin, Blob("24681357"));
    // P2 01 is the user PIN's reference and the last 00 the empty length, so this asks for the
    // tries without offering a PIN.
    EXPECT_GE(rig.card.CountCommands("0020000100"), 1u);
    // A new OS object and a new finger show that the changed PIN is kept by the device.
    os = rig.Open();
    EXPECT_EQ(os->SetUserPinMode(2, Blob("24681357")), 2);
    rig.Device().ScriptFingers({Fingerprint::Match});
    os->LoginUserBiometric();
}

TEST(PlusID60OS, CountsTheUserPinsWrongTriesDownToLockedUntilTheAdministratorUnblocksIt) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    os->SetUserPinMode(2, kUserPin);
    rig.Device().ScriptFingers({Fingerprint::Match});
    os->LoginUserBiometric();

    const Blob wrong("000000");
    // The last digit of the status word is the number of tries left: 63c2, 63c1, 63c0.
    for (const std::string tries : {"2", "1", "0"}) {
        EXPECT_EQ(CardErrorOf<InvalidPinException>([&] { os->LoginUser(wrong); }),
                  "the supplied pin was not valid, PlusID60OS::LoginUser, 63c" + tries);
    }
    // Even the right PIN is refused once no tries are left, and with another exception type than a
    // wrong one.
    EXPECT_EQ(CardErrorOf<PinLockedException>([&] { os->LoginUser(kUserPin); }),
              "PIN locked, PlusID60OS::LoginUser, 6983");

    // The unblock goes on only once the card has reset the tries.
    rig.card.InjectOn("002c", sim::fault::Status(sw::SecurityNotSatisfied));
    // RESET RETRY COUNTER is refused here, so the call stops and the PIN stays locked, as the next
    // line confirms.
    EXPECT_EQ(ErrorOf([&] { os->UnlockUserPIN(kAdminPin, kUserPin); }), "resetting user pin retry counter failed");
    EXPECT_THROW(os->LoginUser(kUserPin), PinLockedException);
    rig.card.ForgetCommands();
    os->UnlockUserPIN(kAdminPin, kUserPin);
    // The record holds the PIN padded with zeros to 16 bytes.
    const std::string padded = "8210" + blob2hex(kUserPin) + std::string(2 * (16 - kUserPin.size()), '0');
    EXPECT_THAT(rig.card.Commands(), testing::Contains(testing::HasSubstr(padded)));
    // No new finger is scripted for this login.
    EXPECT_TRUE(os->LoginUser(kUserPin));

    rig.card.ForgetCommands();
    // Number 2 is refused as a mistake of the caller, before a command is sent.
    EXPECT_EQ(ErrorOf<LogicalException>([&] { os->ChangePIN(2, Blob("654321")); }),
              "can only change pins 0(admin) and 1(user)");
    EXPECT_TRUE(rig.card.Commands().empty());
}

TEST(PlusID60OS, LogsTheUserInAgainWithTheNewPinAfterAnUnblock) {
    PlusIdRig rig;
    auto os = rig.WithZrUser();
    const Blob newPin("97531");
    os->UnlockUserPIN(kAdminPin, newPin);
    // Exactly one login may remain, the user's. The administrator's, needed for the unblock, must
    // be gone.
    EXPECT_THAT(rig.card.HeldLogins(), testing::ElementsAre(testing::Pair(testing::_, PlusID60OS::kUser)));
    os->LogoutUser();
    rig.Device().ScriptFingers({Fingerprint::Match});
    // Called for its finger only: in three-factor mode the PIN that follows is the user's own, so
    // the result is dropped.
    os->GetBIOPIN();
    EXPECT_TRUE(os->LoginUser(newPin));
}

TEST(PlusID60OS, SignsWithGeneratedAndImportedKeys) {
    PlusIdRig rig;
    auto os = rig.WithZrUser();
    // Shared by the generation and the import, so that both start in the DF of the objects
    // whatever was selected before.
    const auto toObjectDF = [&] {
        os->SelectMF();
        os->SelectDF(PlusID60OS::kZrProfileDF);
        os->SelectDF(PlusID60OS::kObjectDF);
    };

    toObjectDF();
    // 32 is 0x20, the first number past the range.
    EXPECT_EQ(ErrorOf([&] { os->GenerateRSAKeyPair(32, 2048); }), "only keys 0x00-0x1F are supported");
    rig.card.ForgetCommands();
    os->GenerateRSAKeyPair(31, 2048);
    // P2 is 9f, which is 0x80 with the key number 31 = 0x1f added.
    EXPECT_EQ(rig.card.CountCommands("0047809f05ac03800107"), 1u);
    // The object of key 31 holds the public key. Its first two elements rebuild the key in
    // OpenSSL, which then verifies the signature independently of the OS class.
    const BERCoder key = BERCoder::Decode(os->ReadPublicKeyObj(0xC07F));
    const auto generated = test::OpenSslKey::FromRsaPublicKey(key[0].getValue(), key[1].getValue());
    // The key and its strength must be set before a signature; the strength must suit the block,
    // 2048 bits for 256 bytes.
    os->SetKeyReference(31);
    os->SetRSAKeyStrength(2048);
    const Blob message("to be signed");
    rig.card.ForgetCommands();
    EXPECT_TRUE(generated.Verifies("SHA256", message, os->ComputeDigitalSignature(Pkcs1Block(256, message))));
    // The 266 bytes of the template go as 255 chained bytes and the last 11.
    EXPECT_EQ(rig.card.CountCommands("1087079fff7c820106820081820100"), 1u);
    // The template has a 4-byte head and 0x0106 = 262 bytes of content: 2 for the empty element
    // 82, 4 for the head of element 81 and 256 for the block. That is 266, and 266 - 255 = 11 =
    // 0x0b.
    EXPECT_EQ(rig.card.CountCommands("0087079f0b"), 1u);

    const auto imported = test::OpenSslKey::Rsa(1024);
    toObjectDF();
    // The exponent 3 is refused before the good import, which uses the key's own exponent.
    EXPECT_EQ(ErrorOf([&] {
                  os->ImportRSAKeyComponents(2, imported.Number("rsa-factor1"), imported.Number("rsa-factor2"),
                                             imported.Number("d"), hex2blob("03"));
              }),
              "the public key has to be 0x010001");
    rig.card.ForgetCommands();
    os->ImportRSAKeyComponents(2, imported.Number("rsa-factor1"), imported.Number("rsa-factor2"), imported.Number("d"),
                               imported.Number("e"));
    // The private key's object is longer than 255 bytes: one chained PUT DATA of 255, then the rest.
    EXPECT_EQ(rig.card.CountCommands("10db"), 1u);
    // ff is the full length of 255. As the count above is also 1, the single chained piece is the
    // one whose data starts with 7f48.
    EXPECT_EQ(rig.card.CountCommands("10db0000ff7f48"), 1u);
    os->SetKeyReference(2);
    os->SetRSAKeyStrength(1024);
    // 1024 bits need a block of 128 bytes.
    EXPECT_TRUE(imported.Verifies("SHA256", message, os->ComputeDigitalSignature(Pkcs1Block(128, message))));
    EXPECT_EQ(ErrorOf([&] { os->ReadPublicKeyObj(0xC040); }), "selected RSA key out of range");
}

// A device that fails, or has gone, is told as that where its commands are tried again or their errors retold; what
// the device answers stays the operation's own error.
TEST(PlusID60OS, TellsAFailingDeviceAsThatWhereItsErrorsAreRetold) {
    // A row gives the prefix of the command to disturb, how many times the fault applies, and the
    // operation that must report it.
    const struct {
        const char* name;
        const char* command;
        size_t times;
        std::function<void(PlusID60OS&)> run;
    } cases[] = {
        // Each of the ten tries of the read meets the fault.
        {"the public key's read", "004781", 10, [](PlusID60OS& os) { os.ReadPublicKeyObj(0xC07F); }},
        {"the profile's erasure", iso7816::kDeleteFile, 1, [](PlusID60OS& os) { os.Erase_Profile(kAdminPin); }},
        {"the user PIN's unblock", "00db", 1, [](PlusID60OS& os) { os.UnlockUserPIN(kAdminPin, kUserPin); }},
    };
    for (const auto& each : cases) {
        // A pulled device and the status word 6f00 both count as a failing device. 6a88 is an
        // answer of the device, so it must stay an ordinary error.
        for (const auto& [fault, told] :
             {std::pair{sim::fault::Pull(), "device failure"}, std::pair{sim::fault::Status(0x6F00), "device failure"},
              std::pair{sim::fault::Status(0x6A88), "refused"}}) {
            SCOPED_TRACE(std::string(each.name) + ", " + told);
            const test::InstantClock clock;  // The read pauses between its tries.
            PlusIdRig rig;
            auto os = rig.WithZrUserInObjectDF();
            // Makes key 31 exist, so that the read of its public key fails through the fault and
            // not for want of a key.
            os->GenerateRSAKeyPair(31, 1024);
            // Injected after the set-up, which may send the same commands and would use the fault
            // up.
            rig.card.InjectOn(each.command, fault, each.times);
            const std::string error = test::DeviceFailureOf([&] { each.run(*os); });
            if (std::string_view(told) == "refused") {
                // Where the device merely refuses, the exact text is left open, but the call must
                // neither succeed nor pass for a device failure.
                EXPECT_NE(error, "device failure");
                EXPECT_NE(error, "no error");
            } else {
                EXPECT_EQ(error, told);
            }
        }
    }
}

TEST(PlusID60OS, FindsNoProfileWhereTheDeviceFailsToSelectItsDF) {
    for (const auto& [name, fault] : test::CardFaults()) {
        PlusIdRig rig;
        // Only the state left on the device is wanted; the returned object is dropped and another
        // opened below.
        rig.WithZrProfile(3);
        auto os = rig.Open();
        rig.card.InjectOn(iso7816::kSelectChildDfNoResponse, fault);
        // Without the distinction the call would end like one on a blank device, with no profile
        // to delete, and the caller would take an installed profile for absent.
        EXPECT_EQ(test::DeviceFailureOf([&] { os->Erase_Profile(kAdminPin); }), "device failure") << name;
    }
}

// A zr profile DF without its token information holds an installation cut short; a device that fails to give it may
// hold it.
TEST(PlusID60OS, TellsADeviceThatFailsToGiveTheTokenInformationOfItsProfile) {
    for (const auto& [name, fault] : test::CardFaults()) {
        PlusIdRig rig;
        rig.WithZrProfile(3);
        auto os = rig.Open();
        // Injected after the opening, so the fault meets the read that GetTokenProfileType makes.
        rig.card.InjectOn(iso7816::kReadBinary, fault);
        EXPECT_EQ(test::DeviceFailureOf([&] { os->GetTokenProfileType(); }), "device failure") << name;
    }
}

// A device that failed the change of the user PIN may have made it: the old PIN's login would spend a try.
TEST(PlusID60OS, LogsInWithTheOldPinForAChangeOnlyWhereTheDeviceRefusedItWithout) {
    for (const auto& [name, fault] : test::CardFaults()) {
        SCOPED_TRACE(name);
        PlusIdRig rig;
        auto os = rig.WithZrProfile(3);
        rig.Device().ScriptFingers({Fingerprint::Match});
        // P1 01 is the form of CHANGE REFERENCE DATA that carries the new PIN alone, and P2 01
        // names the user PIN.
        rig.card.InjectOn("00240101", fault);
        rig.card.ForgetCommands();
        EXPECT_EQ(test::DeviceFailureOf([&] { os->ChangeUserPinAfterMatch(kUserPin, Blob("24681357"), "change"); }),
                  "device failure");
        // No VERIFY for the user PIN may follow the failed change.
        EXPECT_EQ(rig.card.CountCommands("00200001"), 0u);
    }
}

TEST(PlusID60OS, KeepsTheTokenInformationThatTheDeviceFailedToGiveWhileItClearsTheZrProfile) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    os->LoginAdmin(kAdminPin);
    // Reading the token information is what fails, so the clearing must stop while the profile
    // still holds it.
    rig.card.InjectOn(iso7816::kReadBinary, sim::fault::Status(0x6F00));
    EXPECT_EQ(test::DeviceFailureOf([&] { os->ClearzrProfile(); }), "device failure");
    // The label is still there, so nothing was deleted before the information had been read.
    EXPECT_EQ(rig.Open()->ReadTokenInfoRecord().label, "Privaris plusID corporate profile");
}

TEST(PlusID60OS, TakesTheNextCommandAfterRefusingAPieceOfAKey) {
    // The device keeps open the chain of the pieces that it took before the one it refused.
    const struct {
        // The key size decides how many pieces the import sends; refused counts, from 1, the
        // pieces with that prefix and picks the one to fail.
        size_t bits;
        const char* piece;
        size_t refused;
        const char* error;
    } rows[] = {
        // The public key takes a chained piece, the private key two and its last one: the second of those is refused.
        {2048, "10db0000", 3, "error setting data head on the device, PlusID60OS::SetData, 6f00"},
        // The public key goes in one piece, the private key in a chained one and its last one, which is refused.
        {1024, "00db0000", 2, "error setting data on the device, PlusID60OS::SetData, 6f00"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.piece);
        PlusIdRig rig;
        auto os = rig.WithZrUserInObjectDF();
        size_t pieces = 0;
        // The handler counts the matching pieces, answers 6f00 to the chosen one and passes the
        // others on to the simulated device. For 2048 bits that is the third chained piece: one of
        // the public key, then two of the private.
        rig.card.InjectOn(
            row.piece,
            [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
                return ++pieces == row.refused ? sim::Hex("6f00") : execute();
            },
            sim::Card::kForever);
        EXPECT_EQ(ImportErrorOf(*os, test::OpenSslKey::Rsa(row.bits)), row.error);
        // Selecting the MF right after the refusal must work, although the import stopped in the
        // middle of a chain.
        EXPECT_NO_THROW(os->SelectMF());
    }
}

TEST(PlusID60OS, ReportsTheRefusedPieceOfAKeyAlsoWhenTheDeviceIsPulledAfterIt) {
    PlusIdRig rig;
    auto os = rig.WithZrUserInObjectDF();
    // The private key's last piece, after its chained first one, is refused; the device goes at the next command.
    size_t lastPieces = 0;
    // Links the two handlers: the first sets it on refusing the piece, and the second pulls the
    // device only after that.
    bool refused = false;
    rig.card.InjectOn(
        "00db0000",
        [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            // The first match is the public key, sent in one piece, and is executed; the second is
            // the private key's last piece.
            if (++lastPieces < 2) return execute();
            refused = true;
            return sim::Hex("6f00");
        },
        sim::Card::kForever);
    // Selections pass untouched until the piece has been refused, so the import can still get to
    // its DF.
    rig.card.InjectOn(
        "00a4000c",
        [&](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
            return refused ? sim::fault::Pull()(execute) : execute();
        },
        sim::Card::kForever);
    // The first error must win: the loss of the device during the next command must not replace
    // the refusal that ended the import.
    EXPECT_EQ(ImportErrorOf(*os, test::OpenSslKey::Rsa(1024)),
              "error setting data on the device, PlusID60OS::SetData, 6f00");
    // Makes sure that the refusal really took place in this run.
    EXPECT_TRUE(refused);
}

TEST(PlusID60OS, CreatesWritesAndReadsFilesInTheDevicesPieces) {
    PlusIdRig rig;
    auto os = rig.WithZrUserInObjectDF();
    // Collects the first ten hex digits of the matching commands, which are the four header bytes
    // and the length byte.
    const auto sent = [&](std::string_view prefix) {
        std::vector<std::string> headers;
        for (const std::string& command : rig.card.Commands()) {
            if (command.starts_with(prefix)) headers.push_back(command.substr(0, 10));
        }
        return headers;
    };

    rig.card.ForgetCommands();
    EXPECT_EQ(ErrorOf([&] { os->CreateEF(hex2blob("2001C11C"), 16, uint16_t{0x0100}); }),
              "CreateEF does not support creation of special files");
    // The special file is refused without a single command.
    EXPECT_EQ(rig.card.CountCommands(), 0u);

    // 480 zero bytes fill the new file in parts of 127.
    os->CreateEF(hex2blob("20010091"), 480, uint16_t{0x0100});
    EXPECT_EQ(
        rig.card.Commands().front(),
        "00e0000042"
        "6240c00201e0820101830200918a0101ab308c0800a480a800b000b190008c0200d6a008a4068301019501088c0200e4a010a40683"
        "0100950108a406830101950108");
    // The offsets rise by 127: 0, 0x7f, 0xfe and 0x017d = 381. The last part holds the remaining
    // 480 - 381 = 99 = 0x63 bytes.
    EXPECT_THAT(sent("00d6"), testing::ElementsAre("00d600007f", "00d6007f7f", "00d600fe7f", "00d6017d63"));
    // Written by the administrator alone once active, and without a size nothing is written.
    rig.card.ForgetCommands();
    // With size 0 the template also lacks the size element c0, and the only command is the
    // creation.
    os->CreateEF(hex2blob("0092"), 0, uint16_t{0x0200});
    EXPECT_THAT(
        rig.card.Commands(),
        testing::ElementsAre("00e0000028"
                             "6226820101830200928a0101ab1a8c0800a480a800b000b190008c0200e4a008a406830100950108"));

    // One byte more than a single read can give, and next to it exactly as much, to try both sides
    // of the limit.
    os->CreateEF(hex2blob("0093"), 257, uint16_t{0x0100});
    os->CreateEF(hex2blob("0094"), 256, uint16_t{0x0100});
    rig.card.ForgetCommands();
    // 254 bytes are two parts of 127, at offsets 3 and 3 + 127 = 130 = 0x82, with no empty third
    // part. They end exactly at the file's end, 257.
    os->UpdateBinary(uint16_t{0x0093}, Blob(254, 0x5A), 3);
    EXPECT_THAT(sent("00d6"), testing::ElementsAre("00d600037f", "00d600827f"));
    rig.card.ForgetCommands();
    EXPECT_EQ(os->ReadBinary(uint16_t{0x0093}).size(), 257u);
    EXPECT_EQ(os->ReadBinary(uint16_t{0x0094}).size(), 256u);
    // Le 00 asks for 256 bytes. The 257-byte file needs a second read of one byte at offset
    // 0x0100; the 256-byte file is done after one and no empty read follows.
    EXPECT_THAT(sent("00b0"), testing::ElementsAre("00b0000000", "00b0010001", "00b0000000"));
}

TEST(PlusID60OS, EndsAReadThatGetsNoData) {
    PlusIdRig rig;
    auto os = rig.WithZrProfile(3);
    os->SelectMF();
    os->SelectDF(PlusID60OS::kZrProfileDF);
    os->SelectDF(PlusID60OS::kObjectDF);
    // A good status word without data. A loop that waits for the rest of the file would never get
    // further on such answers, so the read has to give up.
    rig.card.InjectOn("00b0", sim::fault::Reply(sim::Hex("9000")));
    EXPECT_EQ(ErrorOf([&] { os->ReadBinary(uint16_t{0x0001}); }), "reading binary body part failed");

    // Selections with attempts pause between them, and give up with the last status word.
    const test::InstantClock clock;
    // No DF has this identifier, so all ten attempts fail with 6a82.
    EXPECT_EQ(CardErrorOf([&] { os->SelectDF(0x1234, 10); }), "change directory failed, PlusID60OS::SelectDF, 6a82");
    // Ten attempts have nine pauses between them, one second each on average; none follows the
    // last attempt.
    EXPECT_EQ(clock.Slept(), std::chrono::milliseconds(9000));
    // The root's selection, which is tried once, gives the device's status word too.
    rig.card.InjectOn("00a4000c", sim::fault::Reply(sim::Hex("6f00")));
    EXPECT_EQ(CardErrorOf([&] { os->SelectMF(); }), "selecting root directory failed, PlusID60OS::SelectMF, 6f00");
}

TEST(PlusID60OS, RefusesAnAnswerOfAnotherLengthThanTheDeviceAnnounced) {
    // Under T=0 the device announces the length of its answer; a GET RESPONSE that gives more or less is not it.
    const struct {
        const char* change;
        // Applied to the answer to GET RESPONSE, the command that fetches the announced data.
        sim::Fault fault;
    } rows[] = {
        {"one byte short", sim::fault::Cut(2)},
        {"one byte over",
         [](const std::function<sim::Bytes()>& execute) -> std::optional<sim::Bytes> {
             // The extra byte goes in front of the two status bytes, so the answer still ends in a
             // valid status word and only its length is wrong.
             sim::Bytes answer = execute();
             answer.insert(answer.end() - 2, 0x00);
             return answer;
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.change);
        PlusIdRig rig;
        auto os = rig.Open();
        rig.card.InjectOn("00c0", row.fault);
        EXPECT_EQ(ErrorOf([&] { os->GetNativeSerialNumber(); }), "response from card incomplete");
        // The wrong answer is not asked for a second time.
        EXPECT_EQ(rig.card.CountCommands("00c0"), 1u);
    }
}

}  // namespace
}  // namespace tul
