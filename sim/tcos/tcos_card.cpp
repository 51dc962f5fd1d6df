/*
 * Runs the TCOS commands on top of the core's ISO 7816-4 application. Its central idea is the
 * stored reference: a local PIN or key number is turned into one that is unique on the card, both
 * when a layout is set up and when a command arrives, so the core's stores need not know about
 * directories. MSE leaves a chosen key and PSO HASH a hash, which a later PSO uses up or falls
 * back from. Slots and signature keys belong to the card and are archived; the choice and the hash
 * end with the session.
 */
#include "sim/tcos/tcos_card.h"

namespace sim::tcos {
namespace {

constexpr uint8_t kLocalBit = 0x80;
// Four bits of the stored number hold the slot, so 16 is the limit: slot 15 with reference 87
// gives FF.
constexpr size_t kSlots = 16;
constexpr uint8_t kRestore = 0xF3;
constexpr uint8_t kSetForBoth = 0xC1;
constexpr uint8_t kSetForComputation = 0x41;
constexpr uint16_t kHash = 0x90A0;
constexpr uint16_t kDecipherBare = 0x8084;
constexpr uint32_t kHashCodeTag = 0x90;
constexpr size_t kSha1Size = 20;
constexpr std::string_view kSha1DigestInfoPrefix = "3021300906052b0e03021a05000414";
constexpr uint8_t kTransparentDescriptor = 0x01;

}  // namespace

// The PIN handlers translate the reference and pass the command on to the core. CREATE FILE moves
// to the proprietary class, and the ISO forms of the commands below are taken out.
TcosApplication::TcosApplication(const Chip& chip) : Application(Dialect{.memory = 131072}), chip_(chip) {
    On(cla::Iso, ins::Verify, &TcosApplication::Verify);
    On(cla::Iso, ins::ChangeReferenceData, &TcosApplication::Change);
    On(cla::Iso, ins::ResetRetryCounter, &TcosApplication::Reset);
    On(cla::Iso, ins::ManageSecurityEnvironment, &TcosApplication::ManageEnvironment);
    On(cla::Iso, ins::PerformSecurityOperation, &TcosApplication::SecurityOperation);
    On(cla::Iso, ins::ReadRecord, &TcosApplication::ReadRecord);
    On(cla::Proprietary, ins::CreateFile, &TcosApplication::CreateFile);
    Without(cla::Iso, ins::CreateFile);
    Without(cla::Iso, ins::DeleteFile);
    Without(cla::Iso, ins::AppendRecord);
}

uint8_t TcosApplication::Stored(const File& directory, uint8_t reference) {
    if ((reference & kLocalBit) == 0) return reference;
    // Three bits are left for the number, so local references run from 80 to 87; 88 would run into
    // the slot bits.
    Require((reference & ~kLocalBit) < 8, sw::ReferenceNotFound);
    const Bytes path = Files().PathOf(directory);
    auto slot = slots_.find(path);
    // The first local reference of a directory gives it the next free slot: slot 0 keeps 81 as 81,
    // slot 1 turns it into 89 and slot 2 into 91. Slots are not given back, which keeps the size
    // of the map a fresh number.
    if (slot == slots_.end()) {
        Require(slots_.size() < kSlots, sw::ReferenceNotFound);
        slot = slots_.emplace(path, static_cast<uint8_t>(slots_.size())).first;
    }
    return static_cast<uint8_t>(kLocalBit | slot->second << 3 | (reference & ~kLocalBit));
}

void TcosApplication::AddPin(const File& directory, uint8_t reference, Pin pin) {
    // The unblocker is translated as well, since the core looks it up among the stored numbers.
    if (pin.unblocker) pin.unblocker = Stored(directory, *pin.unblocker);
    PinStore().Add(Stored(directory, reference), std::move(pin));
}

void TcosApplication::AddKey(const File& directory, uint8_t reference, const RsaKey& key,
                             std::initializer_list<uint8_t> pins) {
    // The PINs are alternatives: after one of them the key may be used.
    Bytes stored;
    for (const uint8_t pin : pins) stored.push_back(Stored(directory, pin));
    PutKey(Stored(directory, reference), {.rsa = key, .use = Access::After(stored)});
}

void TcosApplication::SetSignatureKey(const File& directory, uint8_t reference) {
    signatureKeys_[Files().PathOf(directory)] = Stored(directory, reference);
}

// Slots and signature keys stay, because the stored PINs and keys would be out of reach without
// them.
void TcosApplication::EndSession() {
    Application::EndSession();
    chosen_.clear();
    hash_.clear();
}

void TcosApplication::Persist(Archive& archive) {
    Application::Persist(archive);
    // The choice of MSE and the hash are left out, as they do not outlive a session.
    archive(chip_, slots_, signatureKeys_);
}

// Works on a copy, so that the caller still has the reference as it was sent.
Command TcosApplication::WithStoredReference(const Command& command) {
    Command stored = command;
    stored.p2 = Here(command.p2);
    return stored;
}

Answer TcosApplication::Verify(const Command& command) {
    const Command stored = WithStoredReference(command);
    Pin& pin = PinStore().At(stored.p2);
    // Comes before the look at the data, so a PIN without a value is refused for a status query
    // and a login alike.
    Require(pin.value != Hex(kNullPin), sw::ConditionsNotMet);
    if (!command.data.empty()) return Application::Verify(stored);
    Require(command.p1 == 0, sw::WrongParameters);
    Require(pin.triesLeft > 0, sw::Blocked);
    // A query answers with the tries left even after a successful login, so it cannot tell whether
    // the PIN holds.
    return Answer::Status(PinStore().TriesStatus(stored.p2));
}

Answer TcosApplication::Change(const Command& command) {
    return Application::ChangeReferenceData(WithStoredReference(command));
}

Answer TcosApplication::Reset(const Command& command) {
    return Application::ResetRetryCounter(WithStoredReference(command));
}

Answer TcosApplication::ManageEnvironment(const Command& command) {
    if (command.p1 == kRestore) {
        // Drops the choices for signing and for deciphering together, whatever P2 says.
        chosen_.clear();
        return {};
    }
    Require(command.p1 == kSetForBoth || command.p1 == kSetForComputation, sw::WrongParameters);
    Require(command.p2 == mse::Signature || command.p2 == mse::Confidentiality, sw::WrongParameters);
    const TlvList choice(command.data);
    const uint8_t stored = Here(static_cast<uint8_t>(choice.Number(mse::PrivateKeyTag, 1)));
    Require(Keys().contains(stored), sw::ReferenceNotFound);
    // The stored number is kept, not the one sent. The choice therefore still means the key of the
    // directory in which it was made after another one is selected.
    chosen_[command.p2] = stored;
    return {};
}

// A key chosen with MSE goes first. Without one, signing falls back to the signature key of the
// current directory, while deciphering is refused with ConditionsNotMet.
const KeySlot& TcosApplication::KeyFor(uint8_t purpose) {
    std::optional<uint8_t> reference;
    if (chosen_.contains(purpose)) {
        reference = chosen_.at(purpose);
    } else if (purpose == mse::Signature) {
        const auto own = signatureKeys_.find(Files().PathOf(Files().CurrentDirectory()));
        if (own != signatureKeys_.end()) reference = own->second;
    }
    Require(reference.has_value(), sw::ConditionsNotMet);
    const KeySlot& key = KeyAt(*reference);
    // The PIN is demanded for each use of a key, not when MSE chooses it, so MSE may come before
    // VERIFY.
    PinStore().Demand(key.use);
    Require(key.rsa.has_value(), sw::ConditionsNotMet);
    return key;
}

Answer TcosApplication::SecurityOperation(const Command& command) {
    switch (command.P1P2()) {
        case kHash: {
            Cursor in(command.data);
            // The operands of && run from left to right, which reads the tag before the length:
            // 90, then 14.
            Require(in.U8() == kHashCodeTag && in.U8() == kSha1Size, sw::WrongData);
            hash_ = in.Take(kSha1Size);
            in.ExpectEnd();
            return {};
        }
        case pso::Sign: {
            // Looked up before the data or the hash, so a missing login is reported first and does
            // not use up the hash.
            const KeySlot& key = KeyFor(mse::Signature);
            if (!command.data.empty()) return key.rsa->SignPadded(command.data);
            Require(!hash_.empty(), sw::ConditionsNotMet);
            // The prefix of 15 bytes and the hash of 20 make a DigestInfo of 35 bytes: 30 21 and
            // the 33 bytes it counts.
            const Bytes digestInfo = Join({Hex(kSha1DigestInfoPrefix), hash_});
            // A hash serves for one signature; the next one without data needs a new PSO HASH.
            hash_.clear();
            return key.rsa->SignPadded(digestInfo);
        }
        case kDecipherBare:
            return KeyFor(mse::Confidentiality).rsa->Apply(command.data);
        default:
            throw Refusal{sw::WrongParameters};
    }
}

Answer TcosApplication::ReadRecord(const Command& command) {
    const File* file = Files().CurrentFile();
    // With no current file the core decides on the answer; it also handles files that do hold
    // records.
    if (file && file->type == File::Type::Transparent) return Answer::Status(chip_.recordOfTransparentFile);
    return Application::ReadRecord(command);
}

Answer TcosApplication::CreateFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    // For example 83 02 43 31, 82 01 01, 81 02 08 00 makes the file 4331 with 2048 bytes of FF.
    const TlvList parameters(command.data);
    Require(parameters.Get(fcp::Descriptor) == Bytes{kTransparentDescriptor}, sw::WrongData);
    File& here = Files().CurrentDirectory();
    DemandAccess(here, Operation::Create);
    const auto id = static_cast<uint16_t>(parameters.Number(fcp::Id, 2));
    const size_t size = parameters.Number(fcp::TotalSize, 2);
    // The new file takes the write access of its directory and becomes the current one, so that
    // the next command can fill it without a SELECT.
    Files().Select(Files().Add(here, File::Transparent(id, Bytes(size, 0xFF), Access::Always(), here.write)));
    return {};
}

std::unique_ptr<NativeCard> MakeCard(const Chip& chip) {
    const Contacts contacts{chip.historicalBytes, Protocol::T1};
    return std::make_unique<NativeCard>(contacts, std::make_unique<TcosApplication>(chip));
}

// The cast to a reference throws std::bad_cast for a card that runs another application.
TcosApplication& ApplicationOf(NativeCard& card) {
    return dynamic_cast<TcosApplication&>(card.App());
}

}  // namespace sim::tcos
