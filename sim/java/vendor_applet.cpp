#include "sim/java/vendor_applet.h"

#include <algorithm>

#include "sim/java/vendor_layouts.h"

namespace sim::java {
namespace {

enum Instruction : uint8_t {
    kVerifyTemplate = 0x9C,
    kDeleteKey = 0xA0,
    kGenerateKeyPair = 0xA1,
    kReadPublicKey = 0xA2,
    kResetSecurityState = 0xA3,
    kImportRsaKey = 0xA5,
    kImportSecretKey = 0xA6,
    kGetInformation = 0xA7,
    kPersonalise = 0xA8,
    kPutLongCommand = 0xAA,
    kGetLongAnswer = 0xAB,
    kSetHistoricalBytes = 0xAD,
};
enum Layout : uint8_t { kZrLayout = 0x01, kPkcs15Layout = 0x02 };
enum Information : uint16_t { kFreeMemory = 0x0000, kVersion = 0x0001 };

constexpr uint8_t kSeedClass = 0x22;
constexpr uint8_t kSeedInstruction = 0x90;
constexpr uint8_t kLastPart = 0x80;
constexpr size_t kLongAnswerPart = 112;
constexpr size_t kLongCommandMax = 512;

constexpr Dialect kDialect{.memory = 0, .sizeTag = fcp::TotalSize, .chooseKeyP1 = 0xF1, .paddingIndicator = false};

Pin TakePinBlock(Cursor& in) {
    Pin pin;
    pin.minLength = in.U8();
    pin.maxLength = in.U8();
    pin.triesLeft = pin.maxTries = in.U8();
    in.Expect({0});
    pin.value = in.TakeCounted();
    Require(pin.maxTries > 0 && pin.value.size() >= pin.minLength && pin.value.size() <= pin.maxLength, sw::WrongData);
    return pin;
}

}  // namespace

VendorApplet::VendorApplet(Host host) : Applet(kDialect), host_(host) {
    Files().Root().write = Access::After({kUserPin});
    for (const uint8_t instruction : {ins::ReadRecord, ins::UpdateRecord, ins::AppendRecord}) {
        Without(cla::Iso, instruction);
    }
    On(cla::Iso, ins::Select, &VendorApplet::SelectFile);
    On(cla::Iso, ins::ResetRetryCounter, &VendorApplet::ProbeOrResetRetryCounter);

    On(cla::Proprietary, ins::ManageSecurityEnvironment, &VendorApplet::ManageSecurityEnvironment);
    On(cla::Proprietary, ins::PerformSecurityOperation, &VendorApplet::PerformSecurityOperation);
    On(cla::Proprietary, kVerifyTemplate, &VendorApplet::VerifyTemplate);
    On(cla::Proprietary, kDeleteKey, &VendorApplet::DeleteKey);
    On(cla::Proprietary, kGenerateKeyPair, &VendorApplet::GenerateKeyPair);
    On(cla::Proprietary, kReadPublicKey, &VendorApplet::ReadPublicKey);
    On(cla::Proprietary, kImportRsaKey, &VendorApplet::ImportRsaKey);
    On(cla::Proprietary, kImportSecretKey, &VendorApplet::ImportSecretKey);
    On(cla::Proprietary, kGetInformation, &VendorApplet::GetInformation);
    On(cla::Proprietary, kPersonalise, &VendorApplet::Personalise);
    On(cla::Proprietary, kPutLongCommand, &VendorApplet::PutLongCommand);
    On(cla::Proprietary, kGetLongAnswer, &VendorApplet::GetLongAnswer);
    On(cla::Proprietary, kResetSecurityState, [this](const Command&) {
        PinStore().LogOutAll();
        return Answer{};
    });
    On(cla::Proprietary, kSetHistoricalBytes, [this](const Command& command) {
        host_.card.SetHistoricalBytes(command.data);
        return Answer{};
    });
    On(kSeedClass, kSeedInstruction, [](const Command&) { return Answer{}; });
}

Answer VendorApplet::Personalise(const Command& command) {
    Require(state_ == State::Installed, sw::ConditionsNotMet);
    Require((command.p1 == kZrLayout || command.p1 == kPkcs15Layout) && command.p2 == 0, sw::WrongParameters);
    Cursor in(command.data);
    const size_t size = in.U16();
    Pin user = TakePinBlock(in);
    const Pin so = TakePinBlock(in);
    const Pin card = TakePinBlock(in);
    in.ExpectEnd();

    File layout = command.p1 == kZrLayout ? ZrDirectory(user, so) : Pkcs15Directory(user, so);
    if (size > host_.profile.largestFileSystem) {
        if (host_.profile.refusalSpoilsApplet) {
            Files().Root().children.push_back(File::Directory(layout.id, Access::Never()));
            state_ = State::Spoilt;
        }
        throw Refusal{sw::NoMemory};
    }
    Files().SetFreeMemory(size);
    Files().Add(Files().Root(), std::move(layout));

    user.unblocker = kSoPin;
    PinStore().Add(kUserPin, user);
    PinStore().Add(kSoPin, so);
    PinStore().Add(kCardPin, card);
    state_ = State::Personalised;
    return {};
}

Answer VendorApplet::SelectFile(const Command& command) {
    Require(state_ != State::Installed, sw::FileNotFound);
    return Select(command);
}

File VendorApplet::FileFrom(const TlvList& parameters) const {
    Require(parameters.Has(fcp::Security), sw::WrongData);
    File file = Applet::FileFrom(parameters);
    Require(file.type == File::Type::Transparent, sw::WrongData);
    if (file.read.always) file.write.pins.push_back(kSoPin);
    return file;
}

Answer VendorApplet::GetInformation(const Command& command) {
    if (command.P1P2() == kVersion) return host_.profile.appletVersion;
    Require(command.P1P2() == kFreeMemory, sw::WrongParameters);
    return BigEndian16(Files().FreeMemory());
}

Answer VendorApplet::ProbeOrResetRetryCounter(const Command& command) {
    if (command.p1 == 0 && command.data.empty()) return Answer::Status(PinStore().TriesStatus(command.p2));
    return ResetRetryCounter(command);
}

/// The template comes in parts; a command without data asks for the verdict.
Answer VendorApplet::VerifyTemplate(const Command& command) {
    Require(command.P1P2() == kUserPin, sw::WrongParameters);
    Append(shownTemplate_, command.data);
    if (!command.data.empty()) return {};

    const Bytes shown = std::exchange(shownTemplate_, {});
    PinStore().LogOut(kUserPin);
    Require(!shown.empty() && shown == enrolledTemplate_, sw::VerificationFailed);
    PinStore().LogIn(kUserPin);
    return {};
}

/// Collects a command with an extended length from its parts. The last part runs it and has its status.
Answer VendorApplet::PutLongCommand(const Command& command) {
    const Bytes collected = Join({std::exchange(longCommand_, {}), command.data});
    longAnswer_.clear();
    Require((command.p1 == 0 || command.p1 == kLastPart) && command.p2 == 0, sw::WrongParameters);
    Require(!command.data.empty() && collected.size() <= kLongCommandMax, sw::WrongLength);
    if (command.p1 != kLastPart) {
        longCommand_ = collected;
        return {};
    }
    const Command inner = Command::Parse(collected);
    Require(inner.extended && inner.ins != kPutLongCommand, sw::WrongData);
    const Answer answer = Process(inner);
    longAnswer_ = answer.data;
    return Answer::Status(answer.status);
}

Answer VendorApplet::GetLongAnswer(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(!longAnswer_.empty(), sw::EndOfFile);
    Cursor in(longAnswer_);
    Bytes part = in.Take(std::min(in.Left(), kLongAnswerPart));
    longAnswer_ = in.TakeRest();
    return part;
}

void VendorApplet::EndSession() {
    Applet::EndSession();
    shownTemplate_.clear();
    longCommand_.clear();
    longAnswer_.clear();
    import_.reset();
}

void VendorApplet::Persist(Archive& archive) {
    Applet::Persist(archive);
    archive(state_, enrolledTemplate_);
}

}  // namespace sim::java
