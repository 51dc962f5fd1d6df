/*
 * Sets up the applet's own commands, its personalisation, the rules for new files and the login by
 * template. The constructor fills the command table for the proprietary class. `Personalise` then
 * reads three PIN blocks, builds one of two directories from them and stores the PINs that the
 * access rules refer to. Template parts gather in `shownTemplate_` until an empty command has them
 * compared.
 */
#include "sim/java/vendor_applet.h"

#include "sim/java/vendor_layouts.h"

namespace sim::java {
namespace {

enum OwnInstruction : uint8_t { kVerifyTemplate = 0x9C, kReadPublicKey = 0xA2 };
enum Layout : uint8_t { kZrLayout = 0x01, kPkcs15Layout = 0x02 };

constexpr Dialect kDialect{.memory = 0, .sizeTag = fcp::TotalSize, .chooseKeyP1 = 0xF1, .paddingIndicator = false};

}  // namespace

VendorApplet::VendorApplet(Host host) : VendorBase(host, kDialect) {
    Files().Root().write = Access::After({kUserPin});
    On(cla::Proprietary, ins::ManageSecurityEnvironment, &VendorApplet::ManageSecurityEnvironment);
    On(cla::Proprietary, ins::PerformSecurityOperation, &VendorApplet::PerformSecurityOperation);
    On(cla::Proprietary, kVerifyTemplate, &VendorApplet::VerifyTemplate);
    On(cla::Proprietary, kDeleteKey, &VendorApplet::DeleteKey);
    On(cla::Proprietary, kGenerateKeyPair, &VendorApplet::GenerateKeyPair);
    On(cla::Proprietary, kReadPublicKey, &VendorApplet::ReadPublicKey);
    On(cla::Proprietary, kImportRsaKey, &VendorApplet::ImportRsaKey);
    On(cla::Proprietary, kImportSecretKey, &VendorApplet::ImportSecretKey);
}

// The whole command is parsed before anything is made, so a malformed one changes nothing and can
// be sent again.
void VendorApplet::Personalise(uint8_t layout, size_t memory, Cursor& in) {
    Require(layout == kZrLayout || layout == kPkcs15Layout, sw::WrongParameters);
    Pin user = TakePinBlock(in);
    const Pin so = TakePinBlock(in);
    const Pin card = TakePinBlock(in);
    in.ExpectEnd();

    File directory = layout == kZrLayout ? ZrDirectory(user, so) : Pkcs15Directory(user, so);
    // Such a card is used up by too large a request. It keeps a directory that nobody can open and
    // counts as personalised, and then `RequireMemory` refuses. `EndPersonalisation` is called
    // here because that refusal skips the call in `PersonaliseOnce`.
    if (memory > CardProfile().largestFileSystem && CardProfile().refusalSpoilsApplet) {
        Files().Root().children.push_back(File::Directory(directory.id, Access::Never()));
        EndPersonalisation();
    }
    RequireMemory(memory);
    Files().SetFreeMemory(memory);
    Files().Add(Files().Root(), std::move(directory));

    user.unblocker = kSoPin;
    PinStore().Add(kUserPin, user);
    PinStore().Add(kSoPin, so);
    PinStore().Add(kCardPin, card);
}

File VendorApplet::FileFrom(const TlvList& parameters) const {
    Require(parameters.Has(fcp::Security), sw::WrongData);
    File file = Applet::FileFrom(parameters);
    // Only transparent files can be made by command, so the directories come from personalisation.
    Require(file.type == File::Type::Transparent, sw::WrongData);
    if (file.read.always) file.write.pins.push_back(kSoPin);
    return file;
}

/// The template comes in parts; a command without data asks for the verdict.
Answer VendorApplet::VerifyTemplate(const Command& command) {
    Require(command.P1P2() == kUserPin, sw::WrongParameters);
    Append(shownTemplate_, command.data);
    if (!command.data.empty()) return {};

    // Emptied with the verdict, so the next attempt starts from nothing.
    const Bytes shown = std::exchange(shownTemplate_, {});
    // Logged out first, so a failed attempt also ends an earlier login.
    PinStore().LogOut(kUserPin);
    // Without an enrolled template both sides would be empty and equal, hence the test for an
    // empty one.
    Require(!shown.empty() && shown == enrolledTemplate_, sw::VerificationFailed);
    PinStore().LogIn(kUserPin);
    return {};
}

void VendorApplet::EndSession() {
    VendorBase::EndSession();
    shownTemplate_.clear();
    import_.Abandon();
}

void VendorApplet::Persist(Archive& archive) {
    VendorBase::Persist(archive);
    archive(enrolledTemplate_);
}

}  // namespace sim::java
