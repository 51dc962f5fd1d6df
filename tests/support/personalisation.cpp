/*
 * Runs the product's installers on the card in the first reader, and gives personalised cards a
 * demo key with a self-signed certificate. FirstSlot sets up the library and the reader list anew
 * on each call. Most installers then go through OpenCardOS, which throws unless the card is
 * recognised as the expected type; those for ACOS and STARCOS 3.0 build the card OS on the slot
 * themselves. The AddDemoKey overloads log in before they touch keys, and write the certificate
 * last or just before the container. A few functions read or change the files of a simulated card
 * directly.
 */
#include "tests/support/personalisation.h"

#include <algorithm>

#include "lib/core/conversions.h"
#include "lib/os/abacos/abacos_os.h"
#include "lib/os/acos/acos_os.h"
#include "lib/os/plusid/plusid60_os.h"
#include "sim/acos/acos_card.h"
#include "sim/core/native_card.h"

#include "lib/cards/configuration.h"
#include "lib/cards/pin/default_pins.h"
#include "lib/cards/readers/pcsc_access.h"
#include "lib/cards/readers/pcsc_system.h"
#include "lib/cards/recognition/card_os_reg.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/os/feitian/feitian_cos.h"
#include "lib/os/java/java_card_os.h"
#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos30_layout.h"
#include "lib/os/starcos/starcos_aids.h"
#include "lib/os/timecos/timecos.h"
#include "lib/pkcs15/pkcs15_token_key.h"
#include "lib/tables/library.h"
#include "lib/tokens/cns/v4_cns_profile.h"
#include "lib/tokens/fineid/fineid_installation.h"
#include "lib/tokens/fineid/fineid_token.h"
#include "lib/tokens/timecos/timecos_p15_token.h"
#include "lib/x509/x509_cert.h"
#include "platform/settings.h"
#include "sim/cardos/cardos_card.h"
#include "sim/cardos/images.h"
#include "sim/feitian/feitian.h"

namespace test {

using namespace tul;

namespace {

Ref<ISlot> FirstSlot() {
    InitializeLibrary();
    // After the tables, which would drop them: the cards that are known only through ATRList.ini.
    if (const auto path = UserCardsPath()) CardOSReg::ReadUserCardsINI(*path);
    // No monitor keeps the reader list current, so it is refreshed by hand before slot 0 is asked
    // for.
    const Ref<PCSCSystem> system = PCSCSystem::Create(/*noMonitor=*/true);
    system->Refresh();
    return system->GetSlot(0)->Clone();
}

JavaProfileParameters DemoParameters() {
    return {.cardPin = ManagerCardPin(),
            .soPin = Blob(kSoPin),
            .userPin = Blob(kUserPin),
            .label = "Demo card",
            .memorySize = 32768};
}

// A card that stops at 1024 bits gets a key of 1024, one that can do 4096 gets 2048.
size_t DemoKeySize(SCardToken& token) {
    return std::min<size_t>(2048, token.GetCardOS().GetRSAKeySizeRange().max);
}

}  // namespace

std::unique_ptr<ISCardOS> OpenAnyCardOS() {
    return FirstSlot()->CreateCardOS();
}

std::unique_ptr<IToken> OpenAnyToken() {
    return FirstSlot()->CreateToken();
}

void InstallJavaPKCS15() {
    OpenCardOS<JavaCardOS>()->Install_PKCS15(DemoParameters());
}

void InstallJavaPKCS15Infineon() {
    OpenCardOS<JavaCardOS>()->Install_PKCS15_Infineon(DemoParameters());
}

void InstallJavaZr() {
    OpenCardOS<JavaCardOS>()->Install_zrProfile(DemoParameters());
}

void InstallCardOSZr() {
    // The installer loads its images from this directory, so they are written first. KLVR_HOME
    // must be set by then, as its value is used without a test.
    sim::cardos::WriteStandInImages(*ReadRegistryString("KLVR_HOME") + "/images");
    const Blob soPin(kSoPin), userPin(kUserPin);
    auto os = OpenAnyCardOS();
    // The M4 is tried first through a plain pointer, which leaves the ownership with `os`. Any
    // other card must be a V4, or Downcast throws. The SO PIN is passed twice because it also
    // serves as the card PIN.
    if (auto* m4 = dynamic_cast<CardOS_M4*>(os.get())) return m4->Install_zrProfile({}, soPin, soPin, userPin, {}, 3);
    Downcast<CardOS_V4>(std::move(os))->Install_zrProfile({}, soPin, soPin, userPin, {}, 0, 1, 3);
}

void InstallCardOSCns() {
    constexpr bool kOn = true, kOff = false;
    sim::cardos::WriteStandInImages(*ReadRegistryString("KLVR_HOME") + "/images");
    const Blob soPin(kSoPin), userPin(kUserPin);
    OpenCardOS<CardOS_V4>()->Install_CNSProfile({}, soPin, soPin, userPin, {}, kOn, kOn, kOff, kOn, 3);
}

void WithdrawCnsRecords(sim::Card& card) {
    constexpr std::string_view kVendorApplication = "d276000098c00000";
    constexpr uint16_t kRecordFiles = 0x2001;
    // A card of another kind throws std::bad_cast here, whereas CardOsAccessRules answers it with
    // an empty map.
    sim::cardos::CardOs& os = dynamic_cast<sim::cardos::CardOsCard&>(card).Os();
    sim::File* application = os.Files().FindByName(sim::Hex(kVendorApplication));
    // A missing application and a missing directory both end as null, and so in the same
    // exception.
    sim::File* records = application ? application->Child(kRecordFiles) : nullptr;
    if (records == nullptr) throw std::logic_error("the card has no CNS record files");
    os.Withdraw(*records);
}

std::map<std::string, std::string> CardOsAccessRules(sim::Card& card) {
    std::map<std::string, std::string> rules;
    auto* cardOs = dynamic_cast<sim::cardos::CardOsCard*>(&card);
    if (cardOs == nullptr) return rules;
    // Each value is the access bytes, a space and the secure-messaging bytes, all in hexadecimal.
    // As the map is ordered by path, the rules taken before and after a step can be compared
    // directly.
    for (const auto& [path, node] : cardOs->Os().Nodes()) {
        rules[sim::ToHex(path)] = sim::ToHex(node.access) + " " + sim::ToHex(node.secureMessaging);
    }
    return rules;
}

void InstallCardOSHiPath() {
    // The six digits of kUserPin satisfy this minimum.
    constexpr size_t kMinUserPinLength = 4;
    sim::cardos::WriteStandInImages(*ReadRegistryString("KLVR_HOME") + "/images");
    const Blob soPin(kSoPin), userPin(kUserPin);
    OpenCardOS<CardOS_V4>()->Install_PKCS15Profile({}, soPin, soPin, userPin, {}, 0, 1, 3, kMinUserPinLength);
}

void InstallAbacos() {
    OpenCardOS<ABACOS>()->InstallPKCS15Profile(
        {.cardPin = std::string(kAbacosCardPin), .soPin = Blob(kSoPin), .userPin = Blob(kUserPin)});
}

namespace {

/// The device's administrator PIN is the SO PIN already, and its user PIN the user PIN.
template <class Install>
void InstallOnPlusId(Install install) {
    auto os = OpenCardOS<PlusID60OS>();
    // The installers run here are given empty values in place of PINs, so the administrator's
    // login has to come before them and last until they return.
    os->LoginAdmin(Blob(kSoPin));
    install(*os);
    os->LogoutAdmin();
}

}  // namespace

void InstallPlusIdZr() {
    InstallOnPlusId([](PlusID60OS& os) { os.Install_zrProfile({}, {}, {}, {}, {}); });
}

void InstallPlusIdPKCS15() {
    InstallOnPlusId([](PlusID60OS& os) { os.Install_PKCS15({}, {}, {}, {}, {}); });
}

void InstallAcosZr(bool withECApplication) {
    const AcosZrValues values{.serialNumber = {},
                              .transportPin = hex2blob(sim::acos::kTransportPin),
                              .soPin = Blob(kSoPin),
                              .userPin = Blob(kUserPin),
                              .label = {},
                              .retryCounter = 3};
    // The card is known as ACOS only through the tables of the run that uses it.
    const Ref<ISlot> slot = FirstSlot();
    // Builds the card OS without asking the slot what card it holds. A slot that is no PCSCSlot
    // throws std::bad_cast.
    ACOS os(std::make_unique<PCSCAccess>(dynamic_cast<PCSCSlot&>(*slot)));
    withECApplication ? os.Install_zrProfileECC(values) : os.Install_zrProfile(values, ACOS::kMainApplication);
}

namespace {

constexpr std::string_view kStarcos3CardPin = "87654321";
constexpr std::string_view kStarcos2CardPin = "87654321";

/// The card is known as STARCOS 3.0 only through ATRList.ini, which the run that uses it may not have read yet.
template <class Install>
void OnStarcos3(Install install) {
    // As in InstallAcosZr, the slot outlives the card OS, which exists only while `install` runs.
    const Ref<ISlot> slot = FirstSlot();
    StarCOS30 os(std::make_unique<PCSCAccess>(dynamic_cast<PCSCSlot&>(*slot)));
    install(os);
}

}  // namespace

void InstallStarcos3PKCS15() {
    OnStarcos3(
        [](StarCOS30& os) { os.Install_PKCS15({}, Blob(kStarcos3CardPin), Blob(kSoPin), Blob(kUserPin), "", 3); });
}

void InstallStarcos3Zr() {
    OnStarcos3(
        [](StarCOS30& os) { os.Install_zrProfile({}, Blob(kStarcos3CardPin), Blob(kSoPin), Blob(kUserPin), "", 3); });
}

void InstallStarcos2Zr() {
    OpenCardOS<StarCOS20>()->Install_zrProfile({}, Blob(kStarcos2CardPin), Blob(kSoPin), Blob(kUserPin), "", 3);
}

void InstallFinEID() {
    // The installer gets a PIN of its own besides the demo parameters, which hold one user PIN
    // only.
    Install_FinEID(*OpenCardOS<JavaCardOS>(), DemoParameters(), FinEIDInstallPin());
}

void InstallIAS() {
    OpenCardOS<JavaCardOS>()->Install_IAS(DemoParameters());
}

void InstallTimeCOSPKCS15() {
    constexpr uint32_t kUserTries = 3;
    constexpr uint32_t kSOTries = 5;
    OpenCardOS<TimeCOS>()->Install_PKCS15Profile({}, TimeCOSUnblockKey(), Blob(kSoPin), Blob(kUserPin), {}, kUserTries,
                                                 kSOTries);
}

void InstallFeitianPKCS15() {
    constexpr uint32_t kUserTries = 3;
    constexpr uint32_t kSOTries = 5;
    // The setting is written before the installation, which takes the block from there. It goes to
    // the machine's scope and stays there afterwards.
    if (!platform::Settings::Get().Write(platform::Scope::Machine, platform::kProductKey,
                                         "FEITIAN_INITIALISATION_BLOCK", sim::feitian::kInitialisationBlock)) {
        throw std::runtime_error("cannot write the settings");
    }
    OpenCardOS<FeitianCOS>()->Install_PKCS15Profile({}, FeitianCardPin(), Blob(kSoPin), Blob(kFeitianUserPin), {},
                                                    kUserTries, kSOTries);
}

// Works for keys on a card and in software alike. Subject and issuer get the same name, such as
// "cn=Demo key".
Blob SelfSignedCertificate(const IKey& key, std::string_view commonName) {
    const std::string name = "cn=" + std::string(commonName);
    // A token key hands out its public half separately; any other key is given to the certificate
    // as it is.
    const auto* onCard = dynamic_cast<const ITokenKey*>(&key);
    // The hash is set on a clone, as the caller's key is const and keeps its own parameters.
    const auto signer = key.Clone();
    signer->SetParam(KeyParam::Hash, "SHA256");

    X509Cert certificate;
    certificate.SetParam(CertParam::Subject, name);
    certificate.SetParam(CertParam::Issuer, name);
    certificate.SetPublicKey(onCard ? *onCard->GetPublicKey() : key);
    // Comes after the names and the public key, which the signature covers.
    certificate.Sign(*signer);
    return certificate.Export();
}

void AddDemoKey(PKCS15Token& token, std::string_view userPin) {
    // The private key, the public key and the certificate share this ID, which is how they are
    // matched. The new key is found again by it, so no other key on the token should have it.
    const Blob iD{0x01};
    AttributeList name;
    name.SetAttribute(CKA_LABEL, Blob(kDemoKeyLabel));
    name.SetAttribute(CKA_ID, iD);

    token.VerifyUserPin(Blob(userPin));
    token.GenerateKeyPair(name, name, DemoKeySize(token));
    token.WriteCertificate(SelfSignedCertificate(*token.FindTokenKey(iD), kDemoKeyLabel), iD, Blob(kDemoKeyLabel));
}

void AddDemoKey(zrProfile& token) {
    PrivateKeyInfoRecord privateKey;
    PublicKeyInfoRecord publicKey;
    CertificateInfoRecord certificate;
    ContainerInfoRecord container;
    privateKey.label = publicKey.label = certificate.label = container.name = kDemoKeyLabel;
    privateKey.id = publicKey.id = certificate.id = Blob{0x01};

    // The first application keeps the RSA keys, and the login is that of the application entered.
    token.EnterApplication(0);
    token.VerifyUserPin(Blob(kUserPin));
    const size_t index = token.GenerateRSAKeyPair(privateKey, publicKey, DemoKeySize(token));
    // The key's index in the directory leads to its value record, under which the key is added to
    // the profile for signing and decryption.
    token.AddProfileKey(key_usage::Sign | key_usage::Decrypt, token.GetDirectoryEntry(index).valueRecord, index);
    // The key just added is the last one: with two keys there before, the count is now 3 and its
    // index 2.
    const IKey& key = token.GetTokenKey(token.GetTokenKeyCount() - 1);
    container.keyIndex = index;
    container.certificateIndex = token.WriteCertificate(certificate, SelfSignedCertificate(key, kDemoKeyLabel));
    // The container refers to both the key and the certificate by index, so it can be written only
    // once both exist.
    token.WriteContainer(container);
}

void AddDemoKey(V4CNSProfile& token) {
    token.VerifyUserPin(Blob(kUserPin));
    token.GenerateAuthenticationKeyPair();
    const auto key = token.GetTokenKey(0).Clone();
    // The PIN is given to a clone, which leaves the token's own key as it was.
    // SelfSignedCertificate then signs with a further clone of this one.
    key->SetParam(KeyParam::Pin, Blob(kUserPin));
    token.WriteFile(FindCNSFile("EF.C_Carta"), SelfSignedCertificate(*key, kDemoKeyLabel));
}

void AddDemoKey(FinEIDToken& token) {
    CertificateInfoRecord record;
    record.label = kDemoKeyLabel;
    // No key is generated: the first private key on the token is used, so there must be one. Its
    // ID goes into the certificate's record to pair the two.
    record.id = token.GetPKCS15PrKeyObj(0)->iD;

    token.VerifyUserPin(Blob(kUserPin));
    // Renames the existing key, so that key and certificate are both found under the demo label.
    token.ChangePrivKeyLabel(record.id, Blob(kDemoKeyLabel));
    token.WriteCertificate(record, SelfSignedCertificate(*token.FindTokenKey(record.id), kDemoKeyLabel));
}

// Edits the simulated card's files in place, without any command to the card. The card must be a
// NativeCard, as the cast does not test it. An SKDF that already has room throws, so this works
// once per card.
void ListStarcos3SecretKey(sim::Card& card) {
    sim::File* application =
        static_cast<sim::NativeCard&>(card).App().Files().FindByName(sim::Hex(tul::starcos::kPkcs15Aid));
    if (!application) throw std::logic_error("no PKCS#15 application");
    const tul::starcos30::DirectoryFile& directory = tul::starcos30::kDirectoryFiles[3];
    sim::File* skdf = application->Child(directory.id);
    // The entry is picked by its position in the table. The tag A3, which marks secret keys in a
    // PKCS#15 ODF, confirms that it is the right one should the order change.
    if (directory.odfTag != 0xA3 || !skdf) throw std::logic_error("no SKDF");
    // Our installer gives the SKDF no room; that personalisation gave it some (85 02: the size it reserves).
    const sim::Bytes noRoom = sim::Hex("85020000");
    const auto reserved = std::search(skdf->control.begin(), skdf->control.end(), noRoom.begin(), noRoom.end());
    if (reserved == skdf->control.end()) throw std::logic_error("the SKDF has room");
    // Turns the reserved size from 0000 into 0400, which is 1024 bytes.
    reserved[2] = 0x04;
    sim::Bytes object = sim::Hex("a426300c0c0673656372657403020640300a040105030206c0020110a10a30083006040443024501");
    // The object takes 40 bytes, a header of 2 and the 38 (hexadecimal 26) that it announces.
    // Zeros fill the rest of the record, and the assignment below replaces whatever records the
    // file had.
    object.resize(directory.recordSize, 0x00);
    skdf->records.assign(1, object);
}

}  // namespace test
