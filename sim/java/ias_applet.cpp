/*
 * Sets up the IAS application: its command table, its first PINs and files, and the translation of
 * its compact access rules. The constructor registers handlers, and `Personalise` later stores the
 * PINs and builds the file tree; until then `AnswersTo` turns the application's AID down.
 * `Describe` writes compact rules and `RuleFor` reads them, and both take the user's condition
 * byte from `UserCondition`, so that they agree on either make of card. The key handlers
 * registered here share `sdos_`, which is archived, and `chosen_`, which ends with the session.
 */
#include "sim/java/ias_applet.h"

#include "sim/core/pkcs15.h"

namespace sim::java {
namespace {

enum Tag : uint32_t {
    kAidTag = 0x4F,
    kSerialNumberTag = 0x5A,
    kApplicationTemplate = 0x61,
    kShortIdTag = 0x88,
    kLifeCycleTag = 0x8A,
    kCompactRule = 0x8C,
    kSecurityAttributes = 0xA1,
};
// These are bits of the access mode in a compact rule, as `RuleFor` expects them, not running
// numbers.
enum FileOperation : uint8_t { kRead = 0x01, kUpdate = 0x02 };
enum Condition : uint8_t { kAlways = 0x00, kNever = 0xFF };

constexpr uint8_t kLayout = 0x02;
constexpr std::string_view kRootAid = "f0496173456363526f6f74";
constexpr size_t kObjectDirectorySize = 64;
constexpr uint8_t kUserAuthId = 0xC1;
constexpr uint8_t kSoAuthId = 0xC2;

/// The key is chosen with F1 only for the vendor's own commands with secret keys.
constexpr Dialect kDialect{.memory = 0, .chooseKeyP1 = 0xF1};

File ApplicationDirectory(const Pin& user, const Pin& so) {
    using namespace ias_file;
    using pkcs15::Directory;
    // One list feeds both the ODF and the loop that makes the files, so each directory the ODF
    // names also exists.
    const pkcs15::Directories directories = {{Directory::PrivateKeys, kPrKdf}, {Directory::PublicKeys, kPuKdf},
                                             {Directory::SecretKeys, kSkdf},   {Directory::Certificates, kCdf},
                                             {Directory::Data, kDodf},         {Directory::Pins, kAodf}};
    const Bytes aodf = Join({pkcs15::PinObject({"User PIN", IasApplet::kUserPin, kUserAuthId}, user),
                             pkcs15::PinObject({"SO PIN", IasApplet::kSoPin, kSoAuthId, /*isSo=*/true}, so)});

    File application =
        File::Directory(kApplication, Access::After({IasApplet::kUserPin}), Hex(IasApplet::kApplicationAid));
    const auto add = [&](uint16_t id, const Bytes& content) {
        // Each file takes over the directory's own write rule, so a change to the rule of the
        // application directory changes these files too.
        application.children.push_back(File::Transparent(id, content, Access::Always(), application.write));
    };
    add(pkcs15::kOdfId, pkcs15::Odf(directories));
    add(pkcs15::kTokenInfoId, pkcs15::BlankTokenInfo());
    // Only the AODF starts with content. The other directories get 64 blank bytes as room for
    // later entries.
    for (const auto& [kind, id] : directories) add(id, id == kAodf ? aodf : Bytes(kObjectDirectorySize));
    return application;
}

}  // namespace

IasApplet::IasApplet(Host host) : VendorBase(host, kDialect) {
    // `Personalise` assigns the root's children directly, so this rule does not stand in its way.
    Files().Root().write = Access::Never();
    On(cla::Iso, ins::DeleteFile, [this](const Command& command) {
        Require(command.data.empty(), sw::WrongLength);
        return DeleteFile(command);
    });
    On(cla::Iso, ins::GetDataObject, &IasApplet::GetSdo);
    On(cla::Iso, ins::PutDataObject, &IasApplet::PutSdo);
    On(cla::Iso, ins::GenerateKeyPair, &IasApplet::GenerateKeyPair);
    On(cla::Iso, ins::ManageSecurityEnvironment, &IasApplet::ChooseKey);
    On(cla::Iso, ins::PerformSecurityOperation, &IasApplet::SignOrDecipher);
    On(cla::Iso, ins::InternalAuthenticate, &IasApplet::InternalAuthenticate);

    On(cla::Proprietary, kImportSecretKey, &IasApplet::ImportSecretKey);
    On(cla::Proprietary, kDeleteKey, &IasApplet::DeleteKey);
    // The proprietary form is for secret keys alone: a reference to an RSA key ends here with
    // ConditionsNotMet. RSA keys are chosen through `ChooseKey` under the ISO class.
    On(cla::Proprietary, ins::ManageSecurityEnvironment, [this](const Command& command) {
        const auto reference = static_cast<uint8_t>(TlvList(command.data).Number(mse::SecretKeyTag, 1));
        Require(KeyAt(reference).secret.has_value(), sw::ConditionsNotMet);
        return ManageSecurityEnvironment(command);
    });
    On(cla::Proprietary, ins::PerformSecurityOperation, &IasApplet::PerformSecurityOperation);
}

// The blocks come in the order user, SO, card. All of the input and the memory size are checked
// before the first PIN is stored, so bad data leaves the applet as it was.
void IasApplet::Personalise(uint8_t layout, size_t memory, Cursor& in) {
    Require(layout == kLayout, sw::WrongParameters);
    Pin user = TakePinBlock(in);
    const Pin so = TakePinBlock(in);
    const Pin card = TakePinBlock(in);
    in.ExpectEnd();
    RequireMemory(memory);

    // The fill and the unblocker must be set before the PIN is stored and before
    // `ApplicationDirectory` describes it, or the PIN object and the stored PIN would differ.
    user.fill = 0xFF;
    user.unblocker = kSoPin;
    PinStore().Add(kUserPin, user);
    PinStore().Add(kSoPin, so);
    PinStore().Add(kCardPin, card);

    const Bytes applications = Tlv(kApplicationTemplate, Tlv(kAidTag, Hex(kApplicationAid)));
    const Bytes serialNumber = Tlv(kSerialNumberTag, {Hex("92500000"), CardProfile().chipSerial});
    File& root = Files().Root();
    root.name = Hex(kRootAid);
    root.children = {File::Transparent(ias_file::kDir, applications, Access::Always(), Access::Never()),
                     File::Transparent(ias_file::kSerialNumber, serialNumber, Access::Always(), Access::Never()),
                     ApplicationDirectory(user, so)};
    Files().SetFreeMemory(memory);
}

bool IasApplet::AnswersTo(const Bytes& aid) const {
    return IsPersonalised() && aid == Hex(kApplicationAid);
}

// Only the application directory gets a rule. The base's template is opened and wrapped again so
// that the rule lands inside it: A1 05 8C 03 03 17 17, where mode 03 sets two bits and is
// therefore followed by two condition bytes.
Bytes IasApplet::Describe(const File& file) const {
    constexpr uint8_t kCreateAndDeleteFiles = 0x03;
    Bytes parameters = VendorBase::Describe(file);
    if (file.id != ias_file::kApplication) return parameters;
    const Bytes rule = Tlv(kCompactRule, Bytes{kCreateAndDeleteFiles, UserCondition(), UserCondition()});
    return Tlv(fcp::Template, {TlvList(parameters).Get(fcp::Template), Tlv(kSecurityAttributes, rule)});
}

/// ISO 7816-4: the access mode, then a condition for each of its bits 7 to 1 that is set.
Access IasApplet::RuleFor(const TlvList& parameters, uint8_t operation) const {
    const Bytes rule = parameters.Inside(kSecurityAttributes).Get(kCompactRule);
    Cursor in(rule);
    const uint8_t mode = in.U8();
    // An operation whose bit is not set in the mode stays forbidden.
    Access access = Access::Never();
    // Conditions follow in the order of the bits from high to low, so each set bit must consume
    // its byte even if another operation is asked for. With 03 17 00, bit 02 takes 17 and bit 01
    // takes 00: updating needs the user PIN and reading is free.
    for (uint8_t bit = 0x40; bit != 0; bit >>= 1) {
        if ((mode & bit) == 0) continue;
        const uint8_t condition = in.U8();
        Require(condition == kAlways || condition == kNever || condition == UserCondition(), sw::WrongData);
        if (bit == operation && condition != kNever)
            access = condition == kAlways ? Access::Always() : Access::After({kUserPin});
    }
    // More condition bytes than set bits make the rule invalid.
    in.ExpectEnd();
    return access;
}

File IasApplet::FileFrom(const TlvList& parameters) const {
    // Access must be given as a compact rule, so parameters with the other security tag are
    // refused, and so are types other than transparent files.
    Require(!parameters.Has(fcp::Security), sw::WrongData);
    File file = VendorBase::FileFrom(parameters);
    Require(file.type == File::Type::Transparent, sw::WrongData);
    const bool newerForm = parameters.Has(kShortIdTag) || parameters.Has(kLifeCycleTag) || file.content.empty();
    Require(!otherMaker_ || !newerForm, sw::WrongData);
    file.read = RuleFor(parameters, kRead);
    file.write = RuleFor(parameters, kUpdate);
    return file;
}

void IasApplet::EndSession() {
    VendorBase::EndSession();
    // A key chosen in one session must not carry over into the next, where it has to be chosen
    // again.
    chosen_.clear();
}

void IasApplet::Persist(Archive& archive) {
    VendorBase::Persist(archive);
    archive(otherMaker_, sdos_);
}

}  // namespace sim::java
