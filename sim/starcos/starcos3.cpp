/*
 * Plays a STARCOS 3 card whose security lives in its own files: access rules in 0030 of the
 * directory that holds a file, PIN values, descriptions and counters in 0012, 0015 and 0016, and
 * key descriptions in 0013. Until the master file is activated DemandRule lets everything pass, so
 * a card can be filled before its rules bind. A PIN command goes from FindPin through the rule of
 * the PIN file to Present. A key command needs an earlier ManageSecurityEnvironment; ChosenKey
 * then looks the key up afresh, checks its rule and hands its files on.
 */
#include "sim/starcos/starcos3.h"

#include <algorithm>

namespace sim::starcos {
namespace {

constexpr uint8_t kActivate = 0x44;
constexpr uint8_t kGenerate = 0x46;

constexpr uint16_t kRuleFile = 0x0030;
constexpr uint16_t kPinFile = 0x0012;
constexpr uint16_t kKeyDescriptions = 0x0013;
constexpr uint16_t kPinDescriptions = 0x0015;
constexpr uint16_t kPinCounters = 0x0016;
constexpr uint16_t kResettingCode = 0x0034;
constexpr uint16_t kResettingCodeCounter = 0x0036;

/// FCP tags beyond those of the core.
constexpr uint32_t kReservedSize = 0x85;
constexpr uint32_t kShortId = 0x88;
constexpr uint32_t kLifeCycle = 0x8A;
constexpr uint32_t kRuleReference = 0xA1;
constexpr uint32_t kRuleNumber = 0x8B;

constexpr uint8_t kOperational = 0x05;
constexpr uint8_t kDeactivated = 0x04;
constexpr uint8_t kDirectory = 0x38;

/// Access-mode bits of ISO 7816-4: of an EF, and in brackets of a DF.
enum Mode : uint8_t {
    kRead = 0x01,          // (delete a child)
    kUpdate = 0x02,        // (create an EF)
    kAppend = 0x04,        // (create a DF)
    kActivateMode = 0x10,  // (the same)
    kDeleteSelf = 0x40,    // (the same)
};

/// Objects of an access rule in the expanded format.
enum RuleTag : uint32_t {
    kAccessMode = 0x80,
    kCommandToP1 = 0x8E,
    kCommandToP2 = 0x8F,
    kAlways = 0x90,
    kNever = 0x97,
    kUserAuthentication = 0xA4,
    kPinReference = 0x83,
};

// The tags under which a PIN description names its PIN: the tag tells a global PIN from a local
// one, and the two bytes are the number and the record.
enum PinTag : uint32_t { kGlobalPin = 0x93, kLocal = 0x83 };

/// The private-key records.
enum KeyTag : uint8_t {
    kPrime1 = 0x92,
    kPrime2 = 0x93,
    kCoefficient = 0x94,
    kExponent1 = 0x95,
    kExponent2 = 0x96,
    kPublicExponent = 0x97
};
// Length forms of BER: 81 is followed by one byte of length, 82 by two. In the public key file the
// same two values are also the tags of modulus and exponent.
constexpr uint8_t kLongLength = 0x81;
constexpr uint8_t kTwoByteLength = 0x82;

constexpr size_t kPinSize = 8;
constexpr uint8_t kPinRecordTag = 0x08;
constexpr uint8_t kFormat2 = 0x20;

constexpr uint8_t kChooseKey = 0x41;
constexpr uint8_t kNoIndication = 0x00;
constexpr uint8_t kProprietaryIndication = 0x81;
constexpr uint8_t kSearchRecord = 0xA2;
constexpr uint32_t kKeyReferenceTag = 0x84;
constexpr uint8_t kGenerationTemplate = 0xB6;

constexpr uint16_t kChipData = 0xDF20;

/// Objects of an EF_KEYD record: the key identifier and its two files, then the modulus length.
constexpr uint32_t kKeyNames = 0x94;
constexpr uint32_t kKeyDetails = 0xD0;
// In place of a file identifier it marks a key record that is not in use.
constexpr uint16_t kFree = 0xFFFF;

Bytes BlankMasterFile() {
    // A directory (38) with identifier 3F00, life cycle 01 and rule 1. As 01 is not the
    // operational state 05, the rules do not bind yet.
    return Hex("8201 38 8302 3f00 8a01 01 a103 8b01 01");
}

std::optional<Bytes> Find(const std::vector<std::pair<uint32_t, Bytes>>& objects, uint32_t tag) {
    for (const auto& [objectTag, value] : objects) {
        if (objectTag == tag) return value;
    }
    return std::nullopt;
}

// Gives the first byte of the object; a missing or empty one gives nothing, which compares unequal
// to any state or identifier.
std::optional<uint8_t> Byte(const Bytes& control, uint32_t tag) {
    const std::optional<Bytes> value = Find(TlvObjects(control), tag);
    if (!value || value->empty()) return std::nullopt;
    return value->front();
}

// A1 03 8B 01 01 gives rule 1. A reference without a number of exactly one byte counts as no rule,
// which DemandRule refuses on an activated card.
std::optional<uint8_t> RuleOf(const File& file) {
    const std::optional<Bytes> reference = Find(TlvObjects(file.control), kRuleReference);
    if (!reference) return std::nullopt;
    const std::optional<Bytes> number = Find(TlvObjects(*reference), kRuleNumber);
    if (!number || number->size() != 1) return std::nullopt;
    return number->front();
}

void SetLifeCycle(File& file, uint8_t state) {
    Bytes control;
    bool set = false;
    // The control is rebuilt object by object, so that the others keep their order and values; a
    // life cycle that was missing goes to the end.
    for (const auto& [tag, value] : TlvObjects(file.control)) {
        set = set || tag == kLifeCycle;
        Append(control, tag == kLifeCycle ? Tlv(kLifeCycle, Bytes{state}) : Tlv(tag, value));
    }
    if (!set) Append(control, Tlv(kLifeCycle, Bytes{state}));
    file.control = std::move(control);
}

struct RecordLimits {
    bool fixed = false;
    size_t greatest = 0;
    size_t count = 0;
    std::optional<size_t> reserved{};
};

// Reads the descriptor as type, coding, greatest record length and number of records. From 02 41
// 00 09 02 come fixed records of 9 bytes, at most two of them. Without tag 85 the total size has
// no limit of its own.
RecordLimits LimitsOf(const File& file) {
    const auto objects = TlvObjects(file.control);
    const std::optional<Bytes> descriptor = Find(objects, fcp::Descriptor);
    Require(descriptor && descriptor->size() == 5, sw::WrongData);
    Cursor in(*descriptor);
    RecordLimits limits{.fixed = (in.U8() & 0x07) == 0x02};
    in.U8();
    limits.greatest = in.U16();
    limits.count = in.U8();
    if (const std::optional<Bytes> reserved = Find(objects, kReservedSize)) {
        Require(reserved->size() == 2, sw::WrongData);
        limits.reserved = Cursor(*reserved).U16();
    }
    return limits;
}

/// ISO 9564 format 2 gives the digits; the card compares them as typed, filled with zeros.
std::optional<Bytes> DigitsOfFormat2(ByteView block) {
    // A PIN typed in ASCII digits begins with a byte from 30 to 39, whose high nibble is 3, so it
    // is not mistaken for a block.
    if (block.size() != kPinSize || (block[0] & 0xF0) != kFormat2) return std::nullopt;
    const size_t count = block[0] & 0x0F;
    if (count < 4 || count > kPinSize) return std::nullopt;
    Bytes digits(kPinSize, 0);
    // Looks at the 14 nibbles after the control byte. 26 12 34 56 FF FF FF FF gives the digits
    // 123456 and two zero bytes. The nibbles past the count must all be F, and as the count is at
    // most 8 the digits stay within the field.
    for (size_t i = 0; i < 2 * (kPinSize - 1); ++i) {
        const uint8_t nibble = (block[1 + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0x0F;
        if (i < count && nibble > 9) return std::nullopt;
        if (i >= count && nibble != 0x0F) return std::nullopt;
        if (i < count) digits[i] = static_cast<uint8_t>('0' + nibble);
    }
    return digits;
}

// Records are numbered from 1. The result is a copy, so a caller that changes it must write it
// back into the file.
Bytes Record(const File& file, size_t number) {
    Require(file.type == File::Type::Records, sw::WrongFileType);
    Require(number >= 1 && number <= file.records.size(), sw::RecordNotFound);
    return file.records[number - 1];
}

Bytes PrivateRecord(KeyTag tag, ByteView value) {
    // The form 81 leaves one byte for the length. The exponent 01 00 01 becomes 97 81 03 01 00 01.
    Require(value.size() <= 0xFF, sw::WrongLength);
    return Join({Bytes{tag, kLongLength, static_cast<uint8_t>(value.size())}, value});
}

}  // namespace

/// Other values are kept as DES of the value under itself, which is how hosts that write PIN records store them.
Bytes StoredPinForm(ByteView value) {
    // The listed values come first because their records are given as they stand and need not be
    // the DES form below.
    for (const StoredPin& known : kInstallerPins) {
        if (std::ranges::equal(Hex(known.value), value)) return Hex(known.record);
    }
    // The value is key and block at once, so it must have eight bytes; Present checks that, and
    // the other callers cut out exactly eight.
    return Ecb(Cipher::Des, Direction::Encrypt, value, value);
}

// Where a PIN's value and counter lie. The pointers lead into the file tree, so they serve for the
// running command only. The two record numbers are equal for PINs that FindPin returns; the
// resetting code uses the same structure with files of its own.
struct Starcos3::PinRecords {
    uint8_t reference;
    File* pins;
    size_t pinRecord;
    File* counters;
    size_t counterRecord;
};

Starcos3::Starcos3() : Application({.memory = 60000}), serial_(RandomBytes(8)) {
    // The master file exists from the start, not yet activated, so files can be created in it at
    // once.
    Files().Root().control = BlankMasterFile();
    On(cla::Iso, ins::CreateFile, &Starcos3::CreateFile);
    On(cla::Iso, ins::DeleteFile, &Starcos3::DeleteFile);
    On(cla::Iso, kActivate, &Starcos3::ActivateFile);
    On(cla::Iso, ins::ReadRecord, [this](const Command& c) { return RecordCommand(c, &Starcos3::ReadRecord); });
    On(cla::Iso, ins::UpdateRecord, [this](const Command& c) { return RecordCommand(c, &Starcos3::UpdateRecord); });
    On(cla::Iso, ins::AppendRecord, [this](const Command& c) { return RecordCommand(c, &Starcos3::AppendRecord); });
    On(cla::Iso, ins::Verify, &Starcos3::Verify);
    On(cla::Iso, ins::ChangeReferenceData, &Starcos3::ChangeReferenceData);
    On(cla::Iso, ins::ResetRetryCounter, &Starcos3::ResetRetryCounter);
    On(cla::Iso, ins::ManageSecurityEnvironment, &Starcos3::ManageSecurityEnvironment);
    On(cla::Iso, kGenerate, &Starcos3::GenerateKeyPair);
    On(cla::Iso, ins::PerformSecurityOperation, &Starcos3::PerformSecurityOperation);
    On(cla::Iso, ins::GetData, &Starcos3::GetData);
    On(cla::Iso, ins::InternalAuthenticate, &Starcos3::InternalAuthenticate);
    On(cla::Iso, kSearchRecord, &Starcos3::SearchRecord);
}

// The chosen keys end with the session and are not archived; the host has to choose again.
void Starcos3::EndSession() {
    Application::EndSession();
    chosen_.clear();
}

void Starcos3::Persist(Archive& archive) {
    Application::Persist(archive);
    // PINs, counters and keys are files here and not members, which leaves the serial number as
    // the only addition.
    archive(serial_);
}

bool Starcos3::IsActivated() {
    // Only the state of the master file counts, for the whole card. A missing life cycle compares
    // unequal and means not activated.
    return Byte(Files().Root().control, kLifeCycle) == kOperational;
}

// Access rules

File& Starcos3::HolderOf(const File& file) {
    // Rules are looked up beside the file, in its parent. The master file has no parent and so
    // holds its own.
    File* parent = Files().ParentOf(file);
    return parent ? *parent : Files().Root();
}

void Starcos3::DemandRule(File& holder, std::optional<uint8_t> number, const RuleMatcher& matches) {
    if (!IsActivated()) return;
    File* rules = holder.Child(kRuleFile);
    // From activation on, a missing rule number, a missing rule file or a number past its last
    // record refuses.
    Require(number && rules && rules->type == File::Type::Records && *number >= 1 && *number <= rules->records.size(),
            sw::NotAuthorised);

    // The first access mode or command that matches decides; any of the conditions after it will do.
    bool inScope = false;
    bool granted = false;
    for (const auto& [tag, value] : TlvObjects(rules->records[*number - 1])) {
        if (tag == kAccessMode || tag == kCommandToP1 || tag == kCommandToP2) {
            // With the rule 80 01 01, 90 00, 80 01 02, A4..., reading matches the first mode, is
            // granted by 90, and stops at the second mode. Updating passes over the first pair and
            // is left to the PIN in A4.
            if (inScope) break;
            inScope = matches(tag, value);
        } else if (inScope && tag == kAlways) {
            granted = true;
        } else if (inScope && tag == kUserAuthentication) {
            const Bytes pin = TlvList(value).Get(kPinReference);
            Require(pin.size() == 2, sw::WrongData);
            // The first byte gives the local bit and the second the number: 80 01 asks for PIN 81,
            // 00 01 for the global PIN 01. The condition Never needs no branch, because an object
            // not named here grants nothing.
            granted = granted || PinStore().IsVerified(static_cast<uint8_t>((pin[0] & kLocalPin) | pin[1]));
        }
    }
    Require(inScope && granted, sw::NotAuthorised);
}

void Starcos3::DemandMode(const File& file, uint8_t mode) {
    DemandRule(HolderOf(file), RuleOf(file), [mode](uint32_t tag, const Bytes& value) {
        // One common bit is enough: an access mode of 03 covers reading as well as updating.
        return tag == kAccessMode && value.size() == 1 && (value[0] & mode) != 0;
    });
}

void Starcos3::DemandCommand(File& holder, std::optional<uint8_t> number, const Command& command) {
    const Bytes header = command.Header();
    DemandRule(holder, number, [&header](uint32_t tag, const Bytes& value) {
        // 8E fixes class, instruction and P1, and 8F also P2. Other tags get size 0 and do not
        // match, so an access-mode byte cannot open a command.
        const size_t size = tag == kCommandToP1 ? 3 : tag == kCommandToP2 ? 4 : 0;
        return size != 0 && value.size() == size && std::equal(value.begin(), value.end(), header.begin());
    });
}

/// A PIN file that names no rule leaves its commands to the PIN's value.
void Starcos3::DemandPinCommand(const PinRecords& pin, const Command& command) {
    if (const std::optional<uint8_t> rule = RuleOf(*pin.pins)) DemandCommand(HolderOf(*pin.pins), rule, command);
}

void Starcos3::DemandAccess(const File& file, Operation operation) {
    // The bits mean different things for files and directories. For a directory, 02 is creating an
    // EF in it, so Create shares the bit with Write, and 01 is deleting a child, so Delete shares
    // it with Read.
    switch (operation) {
        case Operation::Read:
            // A file that names no rule may be read, and nothing else.
            if (!RuleOf(file)) return;
            return DemandMode(file, kRead);
        case Operation::Write:
        case Operation::Create:
            return DemandMode(file, kUpdate);
        case Operation::Delete:
            return DemandMode(file, kRead);
    }
}

Bytes Starcos3::Describe(const File& file) const {
    // The control is kept as the objects that CREATE FILE brought, so the answer gives them back
    // unchanged. A directory also reports the free memory, clipped to what two bytes can hold.
    if (!file.IsDirectory()) return Tlv(fcp::Template, file.control);
    const size_t free = Files().FreeMemory();
    return Tlv(fcp::Template, {Tlv(kReservedSize, BigEndian16(std::min<size_t>(free, 0xFFFF))), file.control});
}

// Files

Answer Starcos3::CreateFile(const Command& command) {
    constexpr uint16_t kElementaryFile = 0x0000;
    constexpr uint16_t kDedicatedFile = 0x3800;
    Require(command.P1P2() == kElementaryFile || command.P1P2() == kDedicatedFile, sw::WrongParameters);
    const bool directory = command.P1P2() == kDedicatedFile;
    File& here = Files().CurrentDirectory();
    // The rule asked is that of the current directory, read from the rule file of its parent.
    // Creating a directory needs another bit than creating a file.
    DemandMode(here, directory ? kAppend : kUpdate);

    const TlvList outer(command.data);
    const Bytes& control = outer.Get(fcp::Template);
    const TlvList parameters(control);
    const auto id = static_cast<uint16_t>(parameters.Number(fcp::Id, 2));
    const uint8_t descriptor = Cursor(parameters.Get(fcp::Descriptor)).U8();
    File file;
    if (descriptor == kDirectory) {
        // P1-P2 and the descriptor must agree: this refuses a directory sent as a file, and the
        // check after the branches a file sent as a directory.
        Require(directory, sw::WrongParameters);
        file = File::Directory(id, {}, parameters.Has(fcp::Name) ? parameters.Get(fcp::Name) : Bytes{});
    } else if ((descriptor & 0x07) == 0x01) {
        file = File::Transparent(id, Bytes(parameters.Number(fcp::DataSize, 2)));
    } else {
        Require(parameters.Get(fcp::Descriptor).size() == 5, sw::WrongData);
        file = File::Records(id, {});
    }
    Require(!directory || file.IsDirectory(), sw::WrongParameters);
    file.control = control;
    // Called only for its refusals, so that a malformed descriptor or reserved size shows now and
    // not at the first record written.
    if (file.type == File::Type::Records) LimitsOf(file);
    // The new file is selected; after a directory, the commands that follow work inside it.
    Files().Select(Files().Add(here, std::move(file)));
    return {};
}

// The root cannot be removed, so it is emptied and gets its first control back. That also ends
// activation, and the rules stay off until ACTIVATE comes again. Logins and chosen keys referred
// to what has gone and are dropped too.
void Starcos3::EmptyMasterFile() {
    File& root = Files().Root();
    root.children.clear();
    root.control = BlankMasterFile();
    Files().Select(root);
    PinStore().LogOutAll();
    chosen_.clear();
}

Answer Starcos3::DeleteFile(const Command& command) {
    enum DeleteBy : uint8_t { kCurrentOrChild = 0x00, kChildDirectory = 0x01, kChildFile = 0x02 };
    Require(command.p2 == 0 && command.p1 <= kChildFile, sw::WrongParameters);
    File& here = Files().CurrentDirectory();
    if (command.data.empty()) {
        Require(command.p1 == kCurrentOrChild, sw::WrongLength);
        DemandMode(here, kDeleteSelf);
        if (&here == &Files().Root()) {
            EmptyMasterFile();
            return {};
        }
        File* parent = Files().ParentOf(here);
        // The identifier is copied while the directory still exists. The parent is selected next,
        // so that the selection does not rest on what Remove destroys; here must not be used after
        // that.
        const uint16_t id = here.id;
        Files().Select(*parent);
        Files().Remove(id);
        return {};
    }
    Require(command.data.size() == 2, sw::WrongLength);
    File* file = here.Child(Cursor(command.data).U16());
    Require(file != nullptr, sw::FileNotFound);
    // P1 00 takes a child of either kind, 01 only a directory and 02 only a file; the wrong kind
    // answers as if it were not there.
    Require(command.p1 == kCurrentOrChild || file->IsDirectory() == (command.p1 == kChildDirectory), sw::FileNotFound);
    // Here the child's own rule decides, by its bit for deleting itself, and not the rule of the
    // directory.
    DemandMode(*file, kDeleteSelf);
    Files().Remove(file->id);
    return {};
}

Answer Starcos3::ActivateFile(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty(), sw::WrongParameters);
    File& here = Files().CurrentDirectory();
    DemandMode(here, kActivateMode);
    // On the master file this is the moment from which the rules bind. On another directory it
    // changes the stored state, but DemandRule does not ask for it.
    SetLifeCycle(here, kOperational);
    return {};
}

// Checks a write before it happens. The first size is that of the record to be replaced, or 0 for
// a new one, which must also fit the greatest number of records.
void Starcos3::CheckRecordLimits(const File& file, size_t replaced, size_t added) {
    const RecordLimits limits = LimitsOf(file);
    Require(added <= limits.greatest && (!limits.fixed || added == limits.greatest), sw::WrongLength);
    if (replaced == 0) Require(file.records.size() < limits.count, sw::NoMemory);
    // Counts the file as it will be: with 100 bytes reserved and 90 in use, replacing a record of
    // 10 bytes by one of 25 would make 105 and is refused.
    Require(!limits.reserved || file.Size() - replaced + added <= *limits.reserved, sw::NoMemory);
}

Command Starcos3::SelectByShortId(const Command& command) {
    Command local = command;
    // The five high bits of P2 are the identifier: EC gives 1D and leaves 04, the way of
    // addressing the record. With zero there the current file stays.
    if (const uint8_t shortId = command.p2 >> 3; shortId != 0) {
        File& here = Files().CurrentDirectory();
        const auto named = std::ranges::find_if(here.children, [shortId](const File& child) {
            // The control also holds the identifier in its five high bits, so 1D is stored as E8.
            return !child.IsDirectory() && Byte(child.control, kShortId) == shortId << 3;
        });
        Require(named != here.children.end(), sw::FileNotFound);
        Files().Select(*named);
        local.p2 &= 0x07;
    }
    return local;
}

/// P2 may name the file by its short identifier in its five high bits.
Answer Starcos3::RecordCommand(const Command& command, Answer (Application::*base)(const Command&)) {
    const Command local = SelectByShortId(command);
    File* file = Files().CurrentFile();
    if (file && file->type == File::Type::Records && base != &Starcos3::ReadRecord && !command.data.empty()) {
        const bool appends = base == &Starcos3::AppendRecord;
        // Access is checked before the limits, so a host without the right is told that and learns
        // nothing about the room in the file.
        DemandAccess(*file, Operation::Write);
        const size_t number = local.p1;
        // A record that does not exist has no size to compare, so an update of it skips the limits
        // and is left to the base command.
        const bool known = !appends && number >= 1 && number <= file->records.size();
        if (appends || known)
            CheckRecordLimits(*file, known ? file->records[number - 1].size() : 0, command.data.size());
    }
    return (this->*base)(local);
}

// PINs

Starcos3::PinRecords Starcos3::FindPin(uint8_t reference) {
    const bool local = (reference & kLocalPin) != 0;
    const uint8_t number = reference & ~kLocalPin;
    File* directory = local ? &Files().CurrentDirectory() : &Files().Root();
    // A local PIN is sought in the current directory and then in each one above it, so the nearest
    // description wins. A global one is sought in the master file alone.
    for (; directory != nullptr; directory = local ? Files().ParentOf(*directory) : nullptr) {
        File* descriptions = directory->Child(kPinDescriptions);
        if (!descriptions || descriptions->type != File::Type::Records) continue;
        for (const Bytes& description : descriptions->records) {
            const std::optional<Bytes> names = Find(TlvObjects(description), local ? kLocal : kGlobalPin);
            // For reference 82 the number is 02, and a description with 83 02 02 01 matches it and
            // points to record 1.
            if (!names || names->size() != 2 || (*names)[0] != number) continue;
            File* pins = directory->Child(kPinFile);
            File* counters = directory->Child(kPinCounters);
            Require(pins && counters, sw::ReferenceNotFound);
            // The same record number serves in the PIN file and in the counter file, so the two
            // must be laid out in step.
            return {reference, pins, (*names)[1], counters, (*names)[1]};
        }
        if (local) continue;
    }
    throw Refusal{sw::ReferenceNotFound};
}

/// A wrong value costs a try and ends the login; a right one restores the tries.
void Starcos3::Present(const PinRecords& pin, ByteView value) {
    Bytes counter = Record(*pin.counters, pin.counterRecord);
    Bytes stored = Record(*pin.pins, pin.pinRecord);
    // A counter record holds the tries allowed and then the tries left; a PIN record holds a tag
    // byte and the eight bytes of the stored form.
    Require(counter.size() >= 2 && stored.size() == kPinSize + 1, sw::MemoryFailure);
    // Comes before the checks below, so that a blocked PIN or a value of the wrong length also
    // ends an earlier login.
    PinStore().LogOut(pin.reference);
    Require(counter[1] > 0, sw::Blocked);
    Require(value.size() == kPinSize, sw::WrongLength);
    if (!std::ranges::equal(StoredPinForm(value), ByteView(stored).subspan(1))) {
        --counter[1];
        // The counter is a copy and must be written back before the refusal, or the wrong try
        // would cost nothing.
        pin.counters->records[pin.counterRecord - 1] = counter;
        // The status word has four bits for the tries, so 20 left are reported as 15.
        throw Refusal{static_cast<uint16_t>(sw::TriesLeft | std::min<uint8_t>(counter[1], 0x0F))};
    }
    counter[1] = counter[0];
    pin.counters->records[pin.counterRecord - 1] = counter;
    PinStore().LogIn(pin.reference);
}

Answer Starcos3::Verify(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    const PinRecords pin = FindPin(command.p2);
    // Without data the command only asks for the state: it needs no rule and costs no try.
    if (command.data.empty()) {
        const Bytes counter = Record(*pin.counters, pin.counterRecord);
        Require(counter.size() == 2 && counter[1] > 0, sw::Blocked);
        Require(PinStore().IsVerified(pin.reference),
                static_cast<uint16_t>(sw::TriesLeft | std::min<uint8_t>(counter[1], 0x0F)));
        return {};
    }
    DemandPinCommand(pin, command);
    // Global PINs also come as ISO 9564 format 2 blocks.
    const std::optional<Bytes> digits = (command.p2 & kLocalPin) == 0 ? DigitsOfFormat2(command.data) : std::nullopt;
    Present(pin, digits ? *digits : command.data);
    return {};
}

Answer Starcos3::ChangeReferenceData(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinSize, sw::WrongLength);
    const PinRecords pin = FindPin(command.p2);
    DemandPinCommand(pin, command);
    // Proves the old value, with a try at stake, and leaves the PIN logged in. If it refuses, the
    // record below is not reached and the old value stays.
    Present(pin, ByteView(command.data).first(kPinSize));
    pin.pins->records[pin.pinRecord - 1] =
        Join({Bytes{kPinRecordTag}, StoredPinForm(ByteView(command.data).subspan(kPinSize))});
    return {};
}

/// Needs the resetting code and is only for a blocked PIN.
Answer Starcos3::ResetRetryCounter(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinSize, sw::WrongLength);
    const PinRecords pin = FindPin(command.p2);
    DemandPinCommand(pin, command);
    Bytes counter = Record(*pin.counters, pin.counterRecord);
    Require(counter.size() == 2, sw::MemoryFailure);
    // Checked before the resetting code is looked at, so a PIN that still has tries costs the code
    // none.
    Require(counter[1] == 0, sw::ConditionsNotMet);

    // The code belongs to the directory of the PIN, which for a local PIN may lie above the
    // current one.
    File* directory = Files().ParentOf(*pin.pins);
    File* code = directory->Child(kResettingCode);
    File* codeCounter = directory->Child(kResettingCodeCounter);
    Require(code && codeCounter, sw::ConditionsNotMet);
    constexpr uint8_t kResettingCodeReference = 0x00;
    // The resetting code is treated as a PIN with a counter of its own, so wrong codes use up that
    // counter and finally block the code.
    Present({kResettingCodeReference, code, 1, codeCounter, 1}, ByteView(command.data).first(kPinSize));
    // Present has logged the reference in. It is logged out at once, so that the code opens
    // nothing beyond this command.
    PinStore().LogOut(kResettingCodeReference);

    pin.pins->records[pin.pinRecord - 1] =
        Join({Bytes{kPinRecordTag}, StoredPinForm(ByteView(command.data).subspan(kPinSize))});
    // The copy taken above is still right, because Present changed only the counter of the code.
    // The PIN gets all its tries back but is not logged in.
    counter[1] = counter[0];
    pin.counters->records[pin.counterRecord - 1] = counter;
    return {};
}

// Keys

/// 84 holds the key identifier alone, or 80, the identifier and a version.
Answer Starcos3::ManageSecurityEnvironment(const Command& command) {
    Require(command.p1 == kChooseKey, sw::WrongParameters);
    Require(
        command.p2 == mse::Authentication || command.p2 == kGenerationTemplate || command.p2 == mse::Confidentiality,
        sw::WrongParameters);
    // The earlier choice goes first, so after a malformed reference no key is chosen, rather than
    // the old one.
    chosen_.erase(command.p2);
    const Bytes reference = TlvList(command.data).Get(kKeyReferenceTag);
    Require(reference.size() == 1 || reference.size() == 3, sw::WrongData);
    // 84 alone gives key 04, and 80 04 01 gives it too; the version is not looked at.
    chosen_[command.p2] = reference.size() == 1 ? reference[0] & ~kLocalPin : reference[1];
    // The files are not needed yet. The call refuses an unknown key now and not at its first use.
    ChosenKey(command.p2, command);
    return {};
}

Starcos3::KeyFiles Starcos3::ChosenKey(uint8_t purpose, const Command& command) {
    Require(chosen_.contains(purpose), sw::ConditionsNotMet);
    File& here = Files().CurrentDirectory();
    File* descriptions = here.Child(kKeyDescriptions);
    Require(descriptions && descriptions->type == File::Type::Records, sw::ReferenceNotFound);
    for (size_t i = 0; i < descriptions->records.size(); ++i) {
        const auto objects = TlvObjects(descriptions->records[i]);
        const std::optional<Bytes> names = Find(objects, kKeyNames);
        // The six bytes are the identifier, a byte that is passed over, and the private and public
        // files: 04 01 0F 01 0E 01 means key 04 in 0F01 and 0E01.
        if (!names || names->size() != 6 || (*names)[0] != chosen_[purpose]) continue;
        Cursor in(ByteView(*names).subspan(2));
        const uint16_t privateId = in.U16();
        const uint16_t publicId = in.U16();
        const std::optional<Bytes> lifeCycle = Find(objects, kLifeCycle);
        // Free and deactivated records are passed over and the search goes on, so a later record
        // of the same key can still serve.
        if (privateId == kFree || publicId == kFree || lifeCycle == Bytes{kDeactivated}) continue;
        File* privateKey = here.Child(privateId);
        File* publicKey = here.Child(publicId);
        Require(privateKey && privateKey->type == File::Type::Records && publicKey &&
                    publicKey->type == File::Type::Transparent,
                sw::ReferenceNotFound);
        // Choosing a key is free; using it is not. The rule in the key's record is matched against
        // the header of the running command, so one key may allow deciphering and forbid
        // generation. Without a readable rule number an activated card refuses.
        if (command.ins != ins::ManageSecurityEnvironment) {
            const std::optional<Bytes> rule = Find(objects, kRuleReference);
            const std::optional<Bytes> number = rule ? Find(TlvObjects(*rule), kRuleNumber) : std::nullopt;
            DemandCommand(here, number && number->size() == 1 ? std::optional(number->front()) : std::nullopt, command);
        }
        // D0 begins with 81 and the modulus size in the form of a BER length: 81 80 for 128 bytes, 82 01 00 for 256.
        const std::optional<Bytes> details = Find(objects, kKeyDetails);
        Require(details && details->size() >= 3, sw::WrongData);
        Cursor size(ByteView(*details).subspan(1));
        const uint8_t form = size.U8();
        // Any other first byte is the size itself, so 40 means 64 bytes.
        const size_t modulusSize = form == 0x81 ? size.U8() : form == 0x82 ? size.U16() : form;
        return {privateKey, publicKey, modulusSize};
    }
    throw Refusal{sw::ReferenceNotFound};
}

Answer Starcos3::GenerateKeyPair(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.empty(), sw::WrongLength);
    const KeyFiles key = ChosenKey(kGenerationTemplate, command);
    // From 512 to 2048 bits.
    Require(key.modulusSize >= 64 && key.modulusSize <= 256, sw::WrongData);

    // The records are there already; the exponent must be the one that the card generates with. In a file of fixed
    // records, zeros fill each record after its value.
    std::vector<Bytes>& records = key.privateKey->records;
    const auto exponent =
        std::ranges::find_if(records, [](const Bytes& r) { return !r.empty() && r[0] == kPublicExponent; });
    Require(exponent != records.end(), sw::WrongData);
    const Bytes expected = PrivateRecord(kPublicExponent, Hex("010001"));
    // The record must begin with 97 81 03 01 00 01 and go on with nothing but zeros, else the
    // stored exponent would not belong to the new key.
    Require(exponent->size() >= expected.size() && std::equal(expected.begin(), expected.end(), exponent->begin()) &&
                std::all_of(exponent->begin() + static_cast<std::ptrdiff_t>(expected.size()), exponent->end(),
                            [](uint8_t byte) { return byte == 0x00; }),
            sw::WrongData);
    const RsaKey generated = RsaKey::Generate(key.modulusSize * 8);
    // The private file has no modulus and no private exponent; PrivateKeyOf computes the key again
    // from these parts and the public exponent.
    const std::pair<KeyTag, const Bytes*> parts[] = {{kPrime1, &generated.p},
                                                     {kPrime2, &generated.q},
                                                     {kCoefficient, &generated.qInverse},
                                                     {kExponent1, &generated.dP},
                                                     {kExponent2, &generated.dQ}};
    for (const auto& part : parts) {
        const KeyTag tag = part.first;
        const auto record = std::ranges::find_if(records, [tag](const Bytes& r) { return !r.empty() && r[0] == tag; });
        Require(record != records.end(), sw::WrongData);
        // The size is noted before the record is overwritten. For a modulus of 128 bytes a prime
        // takes 3 + 64 = 67 bytes, and in a record of 80 bytes 13 zeros follow it.
        const size_t size = record->size();
        *record = PrivateRecord(tag, *part.second);
        if (record->size() < size) record->resize(size, 0x00);
    }
    // For a modulus of 256 bytes this is 81 82 01 00 and the modulus, then 82 82 00 03 and 01 00
    // 01, together 267 bytes.
    const Bytes content =
        Join({Bytes{kLongLength, kTwoByteLength}, BigEndian16(generated.modulus.size()), generated.modulus,
              Bytes{kTwoByteLength, kTwoByteLength}, BigEndian16(generated.exponent.size()), generated.exponent});
    Bytes& file = key.publicKey->content;
    Require(content.size() <= file.size(), sw::NoMemory);
    // Copied over the beginning, so the file keeps the size with which it was created and what
    // lies behind stays as it was.
    std::ranges::copy(content, file.begin());
    return {};
}

RsaKey Starcos3::PrivateKeyOf(const KeyFiles& key) {
    std::map<uint8_t, Bytes> parts;
    for (const Bytes& record : key.privateKey->records) {
        Cursor in(record);
        const uint8_t tag = in.U8();
        Require(in.U8() == kLongLength, sw::WrongData);
        // Takes exactly the counted value. Zeros that fill a fixed record are left unread and do
        // no harm.
        parts[tag] = in.TakeCounted();
    }
    for (const uint8_t tag : {kPrime1, kPrime2, kCoefficient, kExponent1, kExponent2, kPublicExponent}) {
        // Records that are there but hold no value mean a key yet to be generated, which is a
        // matter of state and not of wrong data.
        Require(parts.contains(tag) && !parts[tag].empty(), sw::ConditionsNotMet);
    }
    RsaKey rsa = RsaKey::FromPrimes(parts[kPrime1], parts[kPrime2], parts[kPublicExponent]);
    rsa.dP = parts[kExponent1];
    rsa.dQ = parts[kExponent2];
    rsa.qInverse = parts[kCoefficient];
    // The stored parts replace the computed ones, so this check is what catches records that do
    // not belong to the same key.
    Require(rsa.IsConsistent(), sw::WrongData);
    return rsa;
}

/// Deciphering is the only operation: it serves for signatures too, over a block that the host has padded.
Answer Starcos3::PerformSecurityOperation(const Command& command) {
    Require(command.P1P2() == pso::Decipher, sw::WrongParameters);
    const RsaKey rsa = PrivateKeyOf(ChosenKey(mse::Confidentiality, command));
    Cursor in(command.data);
    const uint8_t indicator = in.U8();
    // Either indicator leads to the same plain RSA operation; the padding stays in the answer for
    // the host to remove.
    Require(indicator == kNoIndication || indicator == kProprietaryIndication, sw::WrongData);
    return rsa.Apply(in.TakeRest());
}

/// Signs a DigestInfo in a block of PKCS#1 type 1, with the key chosen for authentication.
Answer Starcos3::InternalAuthenticate(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    return PrivateKeyOf(ChosenKey(mse::Authentication, command)).SignPadded(command.data);
}

/// From record P1 on, the numbers of the records that hold the search string; P2 names the file by its short
/// identifier. The first two data bytes say how to search: 04, then the offset, here always from the start.
Answer Starcos3::SearchRecord(const Command& command) {
    constexpr uint8_t kForwardFromP1 = 0x06;
    Require((command.p2 & 0x07) == kForwardFromP1 && command.p1 >= 1, sw::WrongParameters);
    Command select = command;
    select.p2 = static_cast<uint8_t>((command.p2 & 0xF8) | 0x04);
    // Called for the selection alone. P2 EE names the file 1D, and with zero in the five high bits
    // the current file is searched.
    SelectByShortId(select);
    File* file = Files().CurrentFile();
    Require(file && file->type == File::Type::Records, sw::WrongFileType);
    DemandAccess(*file, Operation::Read);
    // Enhanced search: the indication 04 looks from record P1 on, and from the offset in the next byte of each.
    Cursor in(command.data);
    in.Expect(Hex("04"));
    const size_t offset = in.U8();
    const Bytes wanted = in.TakeRest();
    Require(!wanted.empty(), sw::WrongLength);
    Bytes found;
    // The answer gives each number in one byte, so the search ends at record 255.
    for (size_t number = command.p1; number <= file->records.size() && number <= 0xFF; ++number) {
        const Bytes& record = file->records[number - 1];
        // The size is compared first, because in a record shorter than the offset the search would
        // start past its end.
        if (record.size() >= offset && std::search(record.begin() + static_cast<long>(offset), record.end(),
                                                   wanted.begin(), wanted.end()) != record.end())
            found.push_back(static_cast<uint8_t>(number));
    }
    Require(!found.empty(), sw::EndOfFile);
    return found;
}

Answer Starcos3::GetData(const Command& command) {
    constexpr uint32_t kChipDataTag = 0x9F6A;
    Require(command.P1P2() == kChipData, sw::ReferenceNotFound);
    Require(command.data.empty(), sw::WrongLength);
    // The host asks for DF20, but the object in the answer has the tag 9F6A: four fixed bytes and
    // the serial number of eight.
    return Tlv(kChipDataTag, {Hex("4790 5130"), serial_});
}

std::unique_ptr<NativeCard> MakeBlankStarcos3() {
    return std::make_unique<NativeCard>(Contacts{.historicalBytes = Hex(kStarcos3HistoricalBytes)},
                                        std::make_unique<Starcos3>());
}

}  // namespace sim::starcos
