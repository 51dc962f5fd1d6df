/*
 * Plays a StarCOS SPK 2.x card on top of Application: Parse turns the bytes into a Command, and
 * the handlers that the constructor registers serve it or refuse with a status word. Whether the
 * current directory is closed decides much of what they allow: while it is open, files, PINs and
 * key headers are made without a PIN. Files hang in the tree, but PINs and keys share one map for
 * the whole card. Signing and deciphering need a key chosen beforehand by
 * ManageSecurityEnvironment and a verified PIN, and an imported key also takes its public exponent
 * from EF 4601.
 */
#include "sim/starcos/starcos2.h"

#include "sim/starcos/key_entries.h"

#include <algorithm>

namespace sim::starcos {
namespace {

namespace ins2 {
constexpr uint8_t Generate = 0x46;
constexpr uint8_t ChangePin = 0x24;
constexpr uint8_t Register = 0x52;
constexpr uint8_t Create = 0xE0;
constexpr uint8_t Delete = 0xE4;
constexpr uint8_t PublicKey = 0xF0;
constexpr uint8_t PinTries = 0xF2;
constexpr uint8_t WriteKey = 0xF4;
constexpr uint8_t CardData = 0xF6;
}  // namespace ins2

enum CreateWhat : uint8_t { kMasterFile = 0x00, kDirectory = 0x01, kEnd = 0x02, kElementaryFile = 0x03 };
// Compared with P1 and P2 together, while CreateWhat is compared with P1 alone.
enum WriteWhat : uint16_t { kKeyHeader = 0x0000, kKeyBody = 0x0100 };
/// P1 of the CREATE KEY that stands for a command that makes a PIN.
constexpr uint8_t kPinByPrefix = 0xFF;
constexpr uint32_t kHeaderTag = 0xC1;
constexpr uint32_t kBodyTag = 0xC2;
constexpr uint32_t kFciTemplate = 0x6F;

// The single byte of a directory's control. It has to be stored although it is zero, because an
// empty control at the root means that there is no master file.
constexpr uint8_t kOpen = 0x00;
constexpr uint8_t kClosed = 0x01;

/// Conditions in an EF header.
constexpr uint8_t kAnyone = 0x40;
constexpr uint8_t kAfterPin = 0x10;
constexpr uint8_t kShortHeaderMark = 0x05;

constexpr size_t kEntryHead = 10;

constexpr size_t kPinSize = 8;
constexpr size_t kUnframedSize = 24 + kPinSize;
/// Where the user PIN's command carries its tries: byte 13, or byte 15, whose 55 in the template reads as five tries.
constexpr size_t kTriesByte = 13;
constexpr size_t kOtherTriesByte = 15;
constexpr uint8_t kDefaultTries = 3;

constexpr uint16_t kMasterFileId = 0x3F00;
constexpr uint8_t kSignTemplate = 0xA4;

}  // namespace

Starcos2::Starcos2(char version) : Application({.memory = 32768}), version_(version), serial_(RandomBytes(8)) {
    // These leave class 00 because the card makes and deletes files, changes PINs and generates
    // keys by instruction codes of its own, registered below, most of them in class 80.
    for (const uint8_t unknown :
         {ins::CreateFile, ins::DeleteFile, ins::ChangeReferenceData, ins::ResetRetryCounter, ins::GenerateKeyPair}) {
        Without(cla::Iso, unknown);
    }
    On(cla::Iso, ins::Select, &Starcos2::Select);
    On(cla::Iso, ins::ReadBinary, [this](const Command& c) { return ByShortId(c, &Starcos2::ReadBinary); });
    On(cla::Iso, ins::UpdateBinary, [this](const Command& c) { return ByShortId(c, &Starcos2::UpdateBinary); });
    On(cla::Iso, ins::Verify, &Starcos2::Verify);
    On(cla::Iso, ins::ManageSecurityEnvironment, &Starcos2::ManageSecurityEnvironment);
    On(cla::Iso, ins::InternalAuthenticate, &Starcos2::InternalAuthenticate);
    On(cla::Iso, ins::PerformSecurityOperation, &Starcos2::PerformSecurityOperation);
    On(cla::Iso, ins2::Generate, &Starcos2::GenerateKey);
    On(cla::Proprietary, ins2::Create, &Starcos2::CreateFile);
    On(cla::Proprietary, ins2::Register, &Starcos2::RegisterDirectory);
    On(cla::Proprietary, ins2::Delete, &Starcos2::DeleteMasterFile);
    On(cla::Proprietary, ins2::CardData, &Starcos2::CardData);
    On(cla::Proprietary, ins2::ChangePin, &Starcos2::ChangePin);
    On(cla::Proprietary, ins2::PinTries, &Starcos2::PinTries);
    On(cla::Proprietary, ins2::WriteKey, &Starcos2::WriteKey);
    On(cla::Proprietary, ins2::PublicKey, &Starcos2::ReadPublicKey);
}

// A choice of key lasts for one session, so it is dropped here and left out of Persist;
// ManageSecurityEnvironment has to come again before the next signature.
void Starcos2::EndSession() {
    Application::EndSession();
    chosen_.clear();
}

void Starcos2::Persist(Archive& archive) {
    Application::Persist(archive);
    // version_ is not archived: it is what the constructor was given.
    archive(serial_, keys_, registered_);
}

// A directory without control counts as open, so the check may be made before a master file
// exists.
bool Starcos2::IsClosed(const File& directory) const {
    return !directory.control.empty() && directory.control.front() == kClosed;
}

// Either PIN will do, and the directory itself is not looked at. Select logs both PINs out
// whenever the current directory changes, so a login that still stands was made since this one was
// selected.
void Starcos2::DemandPinOf(const File& /*directory*/) {
    Require(PinStore().IsVerified(kStarcos2UserPin) || PinStore().IsVerified(kStarcos2SoPin), sw::NotAuthorised);
}

// Only the directory right above the file counts: while that is open, its files are free even if
// the master file is closed. Directories pass here, and their own commands check them.
void Starcos2::DemandAccess(const File& file, Operation operation) {
    if (file.IsDirectory()) return;
    File* directory = Files().ParentOf(file);
    if (!directory || !IsClosed(*directory)) return;
    Require(file.control.size() == 16, sw::NotAuthorised);
    const size_t first = file.control[2] == kShortHeaderMark ? 3 : 2;
    // With 05 at byte 2, reading is ruled by byte 3 and anything else by byte 4; without it, by
    // bytes 2 and 3. A condition other than 40 and 10 refuses even after a PIN.
    const uint8_t condition = file.control[operation == Operation::Read ? first : first + 1];
    if (condition == kAnyone) return;
    Require(condition == kAfterPin, sw::NotAuthorised);
    DemandPinOf(*directory);
}

Bytes Starcos2::Describe(const File& file) const {
    const Bytes id = Tlv(fcp::Id, BigEndian16(file.id));
    if (file.IsDirectory()) return Tlv(kFciTemplate, {id, file.name.empty() ? Bytes{} : Tlv(fcp::Name, file.name)});
    return Tlv(kFciTemplate, {Tlv(fcp::DataSize, BigEndian16(file.Size())), id});
}

Answer Starcos2::Select(const Command& command) {
    Require(HasMasterFile(), sw::FileNotFound);
    // Remembered before the base moves the selection. Choosing another file of the same directory
    // keeps the logins, and the card PIN is not touched in either case. If the base refuses, the
    // exception passes the logout by.
    const File* left = &Files().CurrentDirectory();
    Answer answer = Application::Select(command);
    // The PINs of the application hold only while it is the current directory.
    if (&Files().CurrentDirectory() != left) {
        PinStore().LogOut(kStarcos2UserPin);
        PinStore().LogOut(kStarcos2SoPin);
    }
    return answer;
}

// Files

/// P1 may name the file by its short identifier (bit 8 set), which byte 12 of its header gives; P2 is then the offset.
Answer Starcos2::ByShortId(const Command& command, Answer (Application::*base)(const Command&)) {
    constexpr uint8_t kShortIdFlag = 0x80;
    constexpr size_t kShortIdByte = 12;
    if ((command.p1 & kShortIdFlag) == 0) return (this->*base)(command);
    // P1 9B gives the short identifier 1B.
    const uint8_t shortId = command.p1 & 0x1F;
    File& here = Files().CurrentDirectory();
    const auto named = std::ranges::find_if(here.children, [shortId](const File& child) {
        return !child.IsDirectory() && child.control.size() == 16 && child.control[kShortIdByte] == shortId;
    });
    // Zero is refused even if a header has zero at byte 12, since that means a file without a
    // short identifier.
    Require(shortId != 0 && named != here.children.end(), sw::FileNotFound);
    // The base command works on the current file, so the selection must come first; it also
    // outlasts the command.
    Files().Select(*named);
    Command local = command;
    // With P1 cleared the base takes P2 alone as the offset, so this way reaches offsets 0 to 255.
    local.p1 = 0;
    return (this->*base)(local);
}

// Each form reads its data to the end before it changes the tree, so a command of the wrong shape
// leaves no half-made file behind.
Answer Starcos2::CreateFile(const Command& command) {
    Require(command.p2 == 0, sw::WrongParameters);
    Cursor in(command.data);
    if (command.p1 == kMasterFile) {
        Require(!HasMasterFile(), sw::FileExists);
        const Bytes value = in.Take(kPinSize);
        in.Expect(Hex("00f4 0032 00000000000000"));
        in.ExpectEnd();
        Require(value == Hex(kMasterFileCreationValue), sw::NotAuthorised);
        // The root object exists from the start; it is this control that makes HasMasterFile true.
        Files().Root().control = {kOpen};
        Files().Select(Files().Root());
        return {};
    }
    Require(HasMasterFile(), sw::FileNotFound);
    File& here = Files().CurrentDirectory();
    switch (command.p1) {
        case kDirectory: {
            Require(!IsClosed(here), sw::NotAuthorised);
            const uint16_t id = in.U16();
            const Bytes name = in.TakeCounted();
            in.Expect(Bytes(8, 0));
            // These six bytes may hold anything. They are taken so that ExpectEnd can still tell a
            // command of the wrong length.
            in.Take(6);
            in.ExpectEnd();
            // The name must be the registered one, byte for byte. The test with contains comes
            // first because the subscript would add an empty registration for an unknown
            // identifier.
            Require(registered_.contains(id) && registered_[id] == name, sw::ConditionsNotMet);
            File directory = File::Directory(id, {}, name);
            directory.control = {kOpen};
            Files().Add(here, std::move(directory));
            // One registration serves for one directory. It goes only after Add, so a refusal
            // there leaves it in place.
            registered_.erase(id);
            return {};
        }
        case kEnd: {
            const uint16_t id = in.U16();
            in.ExpectEnd();
            // 3F00 means the root from anywhere, then the current directory is tried and then its
            // children. Nothing reopens a closed directory; only deleting the master file and
            // making a new one starts afresh.
            File* directory = id == kMasterFileId ? &Files().Root() : id == here.id ? &here : here.Child(id);
            Require(directory && directory->IsDirectory(), sw::FileNotFound);
            directory->control = {kClosed};
            return {};
        }
        case kElementaryFile: {
            Bytes header = in.Take(16);
            in.ExpectEnd();
            // A closed directory still takes new files after a PIN, whereas new directories, PINs
            // and key headers are refused in it outright.
            if (IsClosed(here)) DemandPinOf(here);
            Cursor fields(header);
            const uint16_t id = fields.U16();
            // Two bytes of identifier and these twelve lead to bytes 14-15, the size: 01 00 there
            // makes a file of 256 zeros.
            fields.Take(12);
            File file = File::Transparent(id, Bytes(fields.U16()));
            // Moved only now, because the cursor above reads from the header.
            file.control = std::move(header);
            // The new file becomes the current one, ready for UPDATE BINARY.
            Files().Select(Files().Add(here, std::move(file)));
            return {};
        }
        default:
            throw Refusal{sw::WrongParameters};
    }
}

/// P1-P2 give the room that the directory will take.
Answer Starcos2::RegisterDirectory(const Command& command) {
    Require(command.P1P2() != 0, sw::WrongParameters);
    Require(HasMasterFile(), sw::FileNotFound);
    Require(!IsClosed(Files().CurrentDirectory()), sw::NotAuthorised);
    Cursor in(command.data);
    const uint16_t id = in.U16();
    // Registering the same identifier again replaces the name given before.
    registered_[id] = in.TakeCounted();
    in.ExpectEnd();
    return {};
}

Answer Starcos2::DeleteMasterFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data == BigEndian16(kMasterFileId), sw::WrongData);
    Require(HasMasterFile(), sw::FileNotFound);
    if (IsClosed(Files().Root())) Require(PinStore().IsVerified(kStarcos2CardPin), sw::NotAuthorised);
    // The root object stays and is only emptied; without control it is again a card with no master
    // file.
    Files().Root().children.clear();
    Files().Root().control.clear();
    // The selection may have rested on one of the children just removed, so it has to move to the
    // root.
    Files().Select(Files().Root());
    // Keys and registrations live outside the tree and would survive the files. A key left here
    // would make WriteKey refuse its number on the newly built card.
    keys_.clear();
    registered_.clear();
    chosen_.clear();
    PinStore().LogOutAll();
    return {};
}

/// P2 00: the serial number; P2 01: data whose third byte names the version.
Answer Starcos2::CardData(const Command& command) {
    Require(command.p1 == 0 && command.p2 <= 1, sw::WrongParameters);
    Require(command.data.empty(), sw::WrongLength);
    if (command.p2 == 0) return serial_;
    return Join({Ascii("SP"), Bytes{static_cast<uint8_t>(version_)}, Hex("01")});
}

// PINs

/// The commands that make PINs are known by their first 24 bytes. The card reads them as CREATE KEY of that PIN, with
/// the whole command as data.
Command Starcos2::Parse(ByteView apdu) const {
    // The length is tested first because PinCommandOf reads 24 bytes without checking that they
    // are there.
    if (const std::optional<uint8_t> number = apdu.size() == kUnframedSize ? PinCommandOf(apdu) : std::nullopt) {
        return {cla::Proprietary, ins2::WriteKey, kPinByPrefix, *number, Join({apdu})};
    }
    return Command::Parse(apdu);
}

std::optional<uint8_t> Starcos2::PinCommandOf(ByteView apdu) {
    const auto startsWith = [&apdu](std::string_view prefix, bool withTries) {
        const Bytes expected = Hex(prefix);
        for (size_t i = 0; i < expected.size(); ++i) {
            if (apdu[i] != expected[i] && !(withTries && (i == kTriesByte || i == kOtherTriesByte))) return false;
        }
        // Byte 13 or byte 15 may differ from the template, but not both: a command that changes
        // the two is no PIN command.
        return !withTries || apdu[kTriesByte] == expected[kTriesByte] ||
               apdu[kOtherTriesByte] == expected[kOtherTriesByte];
    };
    if (startsWith(kCardPinCommand, false)) return kStarcos2CardPin;
    if (startsWith(kSoPinCommand, false)) return kStarcos2SoPin;
    if (startsWith(kUserPinCommand, true)) return kStarcos2UserPin;
    return std::nullopt;
}

Answer Starcos2::MakePin(const Command& command) {
    const Bytes& apdu = command.data;
    const std::optional<uint8_t> number = apdu.size() == kUnframedSize ? PinCommandOf(apdu) : std::nullopt;
    // The prefix is examined again because a well-formed 80 F4 FF also arrives here. An empty
    // number equals no P2, so the dereferences below are reached only with a value.
    Require(number == command.p2, sw::WrongParameters);
    Require(HasMasterFile(), sw::FileNotFound);
    File& here = Files().CurrentDirectory();
    // The card PIN is made in the master file only and the other two only outside it, each while
    // the directory is open.
    Require(!IsClosed(here) && (*number == kStarcos2CardPin) == (&here == &Files().Root()), sw::NotAuthorised);
    Key pin{.header = Join({ByteView(apdu).first(kUnframedSize - kPinSize)}),
            .body = Join({ByteView(apdu).last(kPinSize)}),
            .isPin = true,
            .maxTries = kDefaultTries};
    if (*number == kStarcos2UserPin) {
        const uint8_t tries =
            apdu[kTriesByte] != Hex(kUserPinCommand)[kTriesByte] ? apdu[kTriesByte] : apdu[kOtherTriesByte];
        // 33 at byte 13 gives three tries, and the template unchanged gives five by its 55 at byte
        // 15; 35 and 00 are refused.
        Require((tries >> 4) == (tries & 0x0F) && tries != 0, sw::WrongData);
        pin.maxTries = tries & 0x0F;
    }
    pin.triesLeft = pin.maxTries;
    // Making a PIN again replaces it together with its tries, unlike a key header, whose number
    // must be new.
    keys_[*number] = std::move(pin);
    return {};
}

Starcos2::Key& Starcos2::PinAt(uint8_t number) {
    // Tested before the subscript, which would otherwise create an empty key under an unknown
    // number.
    Require(keys_.contains(number) && keys_[number].isPin, sw::ReferenceNotFound);
    return keys_[number];
}

void Starcos2::Present(uint8_t number, ByteView value) {
    Key& pin = PinAt(number);
    // The login ends before anything is checked, so a refused presentation of an existing PIN
    // leaves it logged out. A value of the wrong length is refused before the comparison and costs
    // no try; a wrong one with three tries left reports two.
    PinStore().LogOut(number);
    Require(pin.triesLeft > 0, sw::Blocked);
    Require(value.size() == kPinSize, sw::WrongLength);
    if (!std::ranges::equal(value, pin.body)) {
        --pin.triesLeft;
        throw Refusal{static_cast<uint16_t>(sw::TriesLeft | pin.triesLeft)};
    }
    pin.triesLeft = pin.maxTries;
    PinStore().LogIn(number);
}

/// P1 00 or 20.
Answer Starcos2::Verify(const Command& command) {
    Require(command.p1 == 0x00 || command.p1 == 0x20, sw::WrongParameters);
    if (!command.data.empty()) {
        Present(command.p2, command.data);
        return {};
    }
    // Without data the command only asks: success if the PIN is verified, else the tries left, and
    // none is spent.
    const Key& pin = PinAt(command.p2);
    Require(pin.triesLeft > 0, sw::Blocked);
    Require(PinStore().IsVerified(command.p2), static_cast<uint16_t>(sw::TriesLeft | pin.triesLeft));
    return {};
}

/// The old value and the new one, eight bytes each.
Answer Starcos2::ChangePin(const Command& command) {
    Require(command.p1 == 0x00 || command.p1 == 0x20, sw::WrongParameters);
    Require(command.data.size() == 2 * kPinSize, sw::WrongLength);
    // A wrong old value costs a try as in Verify. A right one restores the tries and leaves the
    // PIN logged in, also after the change.
    Present(command.p2, ByteView(command.data).first(kPinSize));
    PinAt(command.p2).body = Join({ByteView(command.data).subspan(kPinSize)});
    return {};
}

/// One byte: the tries in the high nibble, those left in the low one.
Answer Starcos2::PinTries(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data.empty() && command.le == 1, sw::WrongLength);
    const Key& pin = PinAt(command.p2);
    Require(pin.triesLeft > 0, sw::Blocked);
    // Three tries of which two are left give 32.
    return Bytes{static_cast<uint8_t>(pin.maxTries << 4 | pin.triesLeft)};
}

// Keys

Answer Starcos2::WriteKey(const Command& command) {
    if (command.p1 == kPinByPrefix) return MakePin(command);
    Require(HasMasterFile(), sw::FileNotFound);
    const bool creating = !IsClosed(Files().CurrentDirectory());
    if (command.P1P2() == kKeyHeader) {
        Require(creating, sw::NotAuthorised);
        const Bytes header = TlvList(command.data).Get(kHeaderTag);
        Cursor in(header);
        const uint8_t number = in.U8();
        Require(!keys_.contains(number), sw::FileExists);
        keys_[number] = {.header = in.TakeRest()};
        return {};
    }
    Require(command.P1P2() == kKeyBody, sw::WrongParameters);
    const Bytes body = TlvList(command.data).Get(kBodyTag);
    Cursor in(body);
    const uint8_t number = in.U8();
    const uint16_t offset = in.U16();
    const Bytes part = in.TakeRest();
    Require(keys_.contains(number), sw::ReferenceNotFound);
    Key& key = keys_[number];
    if (key.isPin) {
        // A new value for a PIN, as its unblocker gives it.
        Require(creating || PinStore().IsVerified(kStarcos2SoPin), sw::NotAuthorised);
        Require(offset == 0 && part.size() == kPinSize, sw::WrongLength);
        key.body = part;
        key.triesLeft = key.maxTries;
        return {};
    }
    if (!creating) DemandPinOf(Files().CurrentDirectory());
    // Parts may overwrite or extend the body but leave no gap. With 100 bytes present, 50 bytes at
    // offset 80 make 130, and offset 101 is refused. The maximum below keeps a part in the middle
    // from cutting off the end.
    Require(offset <= key.body.size(), sw::WrongOffset);
    key.body.resize(std::max(key.body.size(), offset + part.size()));
    std::ranges::copy(part, key.body.begin() + offset);
    // PrivateKey prefers a generated key to the body, so it must go for the written one to count.
    key.generated.reset();
    return {};
}

std::pair<Bytes, std::optional<Bytes>> Starcos2::KeyEntry(uint8_t number) {
    // Only the current directory is searched although keys are numbered across the card, so a key
    // can be used only where its entry lies.
    File* entries = Files().CurrentDirectory().Child(kKeyEntries);
    Require(entries && !entries->IsDirectory(), sw::ReferenceNotFound);
    // Inside the class the name KeyEntry means this method and hides the struct, hence auto.
    const auto found = FindKeyEntry(entries->content, number);
    return {found.head, found.exponent};
}

RsaKey Starcos2::PrivateKey(uint8_t number) {
    Require(keys_.contains(number) && !keys_[number].isPin, sw::ReferenceNotFound);
    const Key& key = keys_[number];
    if (key.generated) return *key.generated;

    Cursor in(key.body);
    // A key with a header but no body yet is refused as not ready, before the parse could fail on
    // it.
    Require(in.Left() > 0, sw::ConditionsNotMet);
    in.Expect(Hex("0690"));
    const size_t modulusSize = in.U8();
    in.Expect(Hex("93"));
    in.U8();
    in.Expect(Hex("0057"));
    // The size has one byte, so 80 means 128 bytes and 00 stands for 256.
    const Bytes modulus = Reversed(in.Take(modulusSize == 0 ? 256 : modulusSize));
    in.Expect(Bytes(16, 0));
    const Bytes privateExponent = WithoutLeadingZeros(Reversed(in.TakeRest()));
    const std::optional<Bytes> exponent = KeyEntry(number).second;
    // An entry issued with zeros yields an empty exponent, from which no key can be built.
    Require(exponent && !exponent->empty(), sw::ConditionsNotMet);
    return RsaKey::FromPrivateExponent(modulus, *exponent, privateExponent);
}

/// The entry in EF 4601 says how long the modulus is.
Answer Starcos2::GenerateKey(const Command& command) {
    Require(command.p1 == 0, sw::WrongParameters);
    Require(command.data == Hex("0400"), sw::WrongData);
    Require(keys_.contains(command.p2) && !keys_[command.p2].isPin, sw::ReferenceNotFound);
    DemandPinOf(Files().CurrentDirectory());
    // Read before the key is touched: a key without an entry is refused and keeps its old value.
    const Bytes head = KeyEntry(command.p2).first;
    const size_t modulusSize = size_t{head[1]} << 8 | head[kEntryHead + 4];
    // From 512 to 2048 bits.
    Require(modulusSize >= 64 && modulusSize <= 256, sw::WrongData);
    Key& key = keys_[command.p2];
    key.generated = RsaKey::Generate(modulusSize * 8);
    // The old import is dropped, so that a later body starts again at offset 0.
    key.body.clear();
    return {};
}

Answer Starcos2::ReadPublicKey(const Command& command) {
    Require(command.P1P2() == 0x9C00, sw::WrongParameters);
    Require(command.data.size() == 1, sw::WrongLength);
    const uint8_t number = command.data[0];
    // No PIN is asked for here: only the public half leaves the card. With an 06 entry and a
    // modulus of 128 bytes the answer has 18 + 128 + 4 = 150 bytes.
    const RsaKey key = PrivateKey(number);
    return Join({KeyEntry(number).first, Reversed(key.modulus), LittleEndian(key.exponent, 4)});
}

Answer Starcos2::ManageSecurityEnvironment(const Command& command) {
    Require(command.p1 == mse::Set, sw::WrongParameters);
    Require(command.p2 == kSignTemplate || command.p2 == mse::Confidentiality, sw::WrongParameters);
    const TlvList choice(command.data);
    const auto number = static_cast<uint8_t>(choice.Number(mse::PrivateKeyTag, 1));
    Require(keys_.contains(number) && !keys_[number].isPin, sw::ReferenceNotFound);
    // Kept by template, so a signing key and a deciphering key can stand chosen side by side. The
    // PIN is asked for only when UsableKey fetches the key.
    chosen_[command.p2] = number;
    return {};
}

RsaKey Starcos2::UsableKey(uint8_t purpose) {
    Require(chosen_.contains(purpose), sw::ConditionsNotMet);
    DemandPinOf(Files().CurrentDirectory());
    return PrivateKey(chosen_[purpose]);
}

/// Signs a DigestInfo in a block of PKCS#1 type 1.
Answer Starcos2::InternalAuthenticate(const Command& command) {
    Require(command.P1P2() == 0x1000, sw::WrongParameters);
    return UsableKey(kSignTemplate).SignPadded(command.data);
}

/// Deciphers a cryptogram of PKCS#1 type 2 and gives back the message without its padding.
Answer Starcos2::PerformSecurityOperation(const Command& command) {
    Require(command.P1P2() == pso::Decipher, sw::WrongParameters);
    const RsaKey key = UsableKey(mse::Confidentiality);
    Cursor in(command.data);
    // The byte before the cryptogram is the padding indicator, and only 00 is taken.
    Require(in.U8() == 0x00, sw::WrongData);
    return key.DecryptPadded(in.TakeRest());
}

std::unique_ptr<NativeCard> MakeBlankStarcos2() {
    return std::make_unique<NativeCard>(Contacts{.historicalBytes = Hex(kStarcos23HistoricalBytes)},
                                        std::make_unique<Starcos2>());
}

}  // namespace sim::starcos
