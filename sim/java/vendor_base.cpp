/*
 * Carries the commands common to the vendor's applets, from one-time personalisation to the
 * transport of long commands and answers. `PutLongCommand` gathers parts in `longCommand_`, runs
 * the whole through `Process` and leaves the data in `longAnswer_`, which `GetLongAnswer` hands
 * out piece by piece. `AnswerInParts` lets a derived applet use the same way out. Both buffers end
 * with the session, while the personalised state persists.
 */
#include "sim/java/vendor_base.h"

#include <algorithm>

namespace sim::java {
namespace {

enum SharedInstruction : uint8_t {
    kResetSecurityState = 0xA3,
    kGetInformation = 0xA7,
    kPersonalise = 0xA8,
    kPutLongCommand = 0xAA,
    kGetLongAnswer = 0xAB,
    kSetHistoricalBytes = 0xAD,
};
enum Information : uint16_t { kFreeMemory = 0x0000, kVersion = 0x0001 };
enum SecretKeyType : uint8_t { kDesType = 0x03, kAesType = 0x0F };

constexpr uint8_t kSeedClass = 0x22;
constexpr uint8_t kSeedInstruction = 0x90;
constexpr uint8_t kLastPart = 0x80;
constexpr size_t kLongAnswerPart = 112;
constexpr size_t kLongCommandMax = 512;
constexpr uint16_t kLongAnswerWaits = 0x6AA5;

}  // namespace

VendorBase::VendorBase(Host host, const Dialect& dialect) : Applet(dialect), host_(host) {
    // The base class brings these record commands along, so they are taken out again.
    for (const uint8_t instruction : {ins::ReadRecord, ins::UpdateRecord, ins::AppendRecord}) {
        Without(cla::Iso, instruction);
    }
    On(cla::Iso, ins::Select, &VendorBase::SelectFile);
    // One instruction serves two purposes: `ProbeTries` takes the form with P1 = 0 and no data,
    // and everything else is a real reset.
    On(cla::Iso, ins::ResetRetryCounter, [this](const Command& command) {
        const std::optional<Answer> tries = ProbeTries(command);
        return tries ? *tries : ResetRetryCounter(command);
    });

    On(cla::Proprietary, kGetInformation, &VendorBase::GetInformation);
    On(cla::Proprietary, kPersonalise, &VendorBase::PersonaliseOnce);
    On(cla::Proprietary, kPutLongCommand, &VendorBase::PutLongCommand);
    On(cla::Proprietary, kGetLongAnswer, &VendorBase::GetLongAnswer);
    On(cla::Proprietary, kResetSecurityState, [this](const Command&) {
        PinStore().LogOutAll();
        return Answer{};
    });
    On(cla::Proprietary, kSetHistoricalBytes, [this](const Command& command) {
        host_.card.SetHistoricalBytes(command.data);
        return Answer{};
    });
    // Accepted without effect: the data is ignored.
    On(kSeedClass, kSeedInstruction, [](const Command&) { return Answer{}; });
}

Answer VendorBase::PersonaliseOnce(const Command& command) {
    Require(!personalised_, sw::ConditionsNotMet);
    Require(command.p2 == 0, sw::WrongParameters);
    Cursor in(command.data);
    const size_t memory = in.U16();
    Personalise(command.p1, memory, in);
    // Reached only if `Personalise` did not refuse, so a refused command can be repeated unless
    // `Personalise` itself ended the phase.
    EndPersonalisation();
    return {};
}

// For example, 04 08 03 00 06 and six digits make a PIN of 4 to 8 characters with three tries. The
// cursor is left at the next block, so several can be read in a row.
Pin VendorBase::TakePinBlock(Cursor& in, std::optional<size_t> fieldSize) {
    Pin pin;
    pin.minLength = in.U8();
    pin.maxLength = in.U8();
    pin.triesLeft = pin.maxTries = in.U8();
    Require(pin.maxTries > 0, sw::WrongData);
    in.Expect({0});
    const size_t length = in.U8();
    if (fieldSize) pin.fill = 0xFF;
    Require(length <= pin.maxLength, sw::WrongData);
    // With a field size the whole field is read, whatever the length says: size 8 and length 6
    // take eight bytes, the last two being filler.
    Require(pin.Assign(in.Take(fieldSize.value_or(length))), sw::WrongData);
    return pin;
}

SecretKey VendorBase::SecretKeyFrom(const Command& command, uint8_t pin) {
    // P2 selects the cipher, which in turn decides the key sizes allowed below.
    Require(command.p2 == kDesType || command.p2 == kAesType, sw::WrongParameters);
    Cursor in(command.data);
    in.Expect({pin});
    SecretKey key{command.p2 == kAesType ? Cipher::Aes : Cipher::Des, in.TakeCounted()};
    in.ExpectEnd();
    Require(IsKeySize(key.cipher, key.value.size()), sw::WrongData);
    return key;
}

void VendorBase::RequireMemory(size_t size) const {
    // Measured against the limit in the profile, not against the memory still free.
    Require(size <= host_.profile.largestFileSystem, sw::NoMemory);
}

Answer VendorBase::SelectFile(const Command& command) {
    Require(personalised_, sw::FileNotFound);
    return Select(command);
}

Answer VendorBase::GetInformation(const Command& command) {
    if (command.P1P2() == kVersion) return host_.profile.appletVersion;
    Require(command.P1P2() == kFreeMemory, sw::WrongParameters);
    return BigEndian16(Files().FreeMemory());
}

std::optional<Answer> VendorBase::ProbeTries(const Command& command) {
    if (command.p1 != 0 || !command.data.empty()) return std::nullopt;
    return Answer::Status(PinStore().TriesStatus(command.p2));
}

Answer VendorBase::AnswerInParts(Bytes answer) {
    // Replaces an answer that has not been fetched completely.
    longAnswer_ = std::move(answer);
    return Answer::Status(kLongAnswerWaits);
}

/// Collects a command with an extended length from its parts. The last part runs it and has its status.
Answer VendorBase::PutLongCommand(const Command& command) {
    // Taken out before the checks, so a refused part discards all that was collected and the host
    // must start over. Only an accepted part that is not the last puts it back.
    const Bytes collected = Join({std::exchange(longCommand_, {}), command.data});
    longAnswer_.clear();
    Require((command.p1 == 0 || command.p1 == kLastPart) && command.p2 == 0, sw::WrongParameters);
    // The limit holds for the sum: after two parts of 250 bytes, a third of 20 would make 520 and
    // is refused.
    Require(!command.data.empty() && collected.size() <= kLongCommandMax, sw::WrongLength);
    if (command.p1 != kLastPart) {
        longCommand_ = collected;
        return {};
    }
    const Command inner = Command::Parse(collected);
    // A long command may not contain another one, which keeps `Process` from coming back here.
    Require(inner.extended && inner.ins != kPutLongCommand, sw::WrongData);
    const Answer answer = Process(inner);
    longAnswer_ = answer.data;
    // Only the status goes out now, as the data waits in `longAnswer_`.
    return Answer::Status(answer.status);
}

Answer VendorBase::GetLongAnswer(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(!longAnswer_.empty(), sw::EndOfFile);
    Cursor in(longAnswer_);
    // An answer of 256 bytes comes as 112, 112 and 32. The call after that finds nothing left and
    // gets `sw::EndOfFile`.
    Bytes part = in.Take(std::min(in.Left(), kLongAnswerPart));
    longAnswer_ = in.TakeRest();
    return part;
}

void VendorBase::EndSession() {
    Applet::EndSession();
    longCommand_.clear();
    longAnswer_.clear();
}

void VendorBase::Persist(Archive& archive) {
    Applet::Persist(archive);
    archive(personalised_);
}

}  // namespace sim::java
