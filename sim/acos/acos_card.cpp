/*
 * Simulates a card on which each application DF has PINs and keys of its own. The saved state of
 * every DF lies in `directories_`, while the PINs that count at the moment, those of the master
 * file and of the current DF, are worked on in the single live PIN store. `owners_` records which
 * DF each live PIN came from, so that SaveState can copy values, counters and logins back before
 * LoadState fills the store anew. Code that touches PINs must therefore know which of the two
 * copies is up to date: for a PIN in force it is the live one.
 */
#include "sim/acos/acos_card.h"

namespace sim::acos {
namespace {

enum Proprietary : uint8_t {
    kRegister = 0x52,
    kCreate = 0xE0,
    kInstall = 0xF4,
    kChange = 0x24,
    kReadSerialNumber = 0xF6,
    kFreeMemory = 0xFA,
};
enum CreateWhat : uint8_t { kDirectory = 0x01, kFinishDirectory = 0x02, kElementaryFile = 0x03 };
// P1 00 belongs to the ISO class and the other two to the proprietary class, although both classes
// use instruction 24.
enum ChangeMode : uint8_t { kIsoChange = 0x00, kOldAndNew = 0x20, kResettingCodeAndNew = 0x30 };

constexpr uint32_t kFci = 0x6F;
constexpr uint8_t kTransparent = 0x01;
constexpr uint8_t kDirectoryDescriptor = 0x38;
constexpr uint32_t kLifeCycle = 0x8A;
constexpr uint8_t kInitialisation = 0x03;
constexpr uint8_t kOperational = 0x05;
constexpr uint8_t kTransportTries = 8;
constexpr size_t kLongestAid = 16;

// Both texts are 16 bytes long and differ in the generation digit and in the last word; counted
// from 0, byte 13 is the E of ECC or the R of RSA.
Bytes ChipFile(const Chip& chip) {
    return Ascii(chip.ecKeys ? "ACOS-EMV-A05 ECC" : "ACOS-EMV-A04 RSA");
}

}  // namespace

// 00 means anyone as well, just like 60. No bits are masked off, so 01 and 81 name two different
// PINs.
Access AccessFrom(uint8_t condition) {
    constexpr uint8_t kFree = 0x60;
    constexpr uint8_t kNobody = 0xFF;
    if (condition == kFree || condition == 0) return Access::Always();
    return condition == kNobody ? Access::Never() : Access::After({condition});
}

AcosApplication::AcosApplication(const Chip& chip) : Application({.memory = chip.memory}), chip_(chip) {
    // Takes the record, create and delete commands of the ISO class away from those that the base
    // class offers; files are made through the proprietary class instead.
    for (const uint8_t gone :
         {ins::ReadRecord, ins::UpdateRecord, ins::AppendRecord, ins::CreateFile, ins::DeleteFile}) {
        Without(cla::Iso, gone);
    }
    On(cla::Iso, ins::Select, &AcosApplication::Select);
    On(cla::Iso, ins::Verify, &AcosApplication::Verify);
    On(cla::Iso, ins::ChangeReferenceData, &AcosApplication::Change);
    On(cla::Iso, ins::ManageSecurityEnvironment, &AcosApplication::ChooseKey);
    On(cla::Iso, ins::InternalAuthenticate, &AcosApplication::InternalAuthenticate);
    On(cla::Iso, ins::PerformSecurityOperation, &AcosApplication::SecurityOperation);
    On(cla::Iso, kGenerateInstruction, &AcosApplication::Generate);
    On(cla::Proprietary, kRegister, &AcosApplication::Register);
    On(cla::Proprietary, kCreate, &AcosApplication::Create);
    On(cla::Proprietary, kInstall, &AcosApplication::Install);
    On(cla::Proprietary, kChange, &AcosApplication::Change);
    On(cla::Proprietary, kReadSerialNumber, &AcosApplication::SerialNumber);
    On(cla::Proprietary, kFreeMemory, &AcosApplication::FreeMemory);
    // The master file counts as finished from the start, so this condition applies at once:
    // registering and making a DF needs the transport PIN.
    directories_[kMasterFile].creator = Access::After({kTransportPinReference});
}

// Saves first, so that the caller sees current counters and logins. If the caller alters a PIN
// that is in force, Refresh has to follow before anything else saves, or the live copy overwrites
// the change.
Security& AcosApplication::SecurityOf(uint16_t directory) {
    SaveState();
    return directories_[directory];
}

void AcosApplication::Refresh() {
    // Loads without saving: a save at this point would undo what the caller has just changed.
    LoadState();
}

void AcosApplication::EndSession() {
    // Values and counters have to be saved before the store is reloaded below; otherwise a try
    // lost since the last save would come back with the reset.
    SaveState();
    Application::EndSession();
    for (auto& [id, security] : directories_) security.verified.clear();
    inForce_ = kMasterFile;
    chosenKeys_.clear();
    hash_.clear();
    LoadState();
}

void AcosApplication::Persist(Archive& archive) {
    // `owners_` and the live store are derived from the DFs, so they are brought home before
    // writing and rebuilt after reading. Logins, the chosen keys and the hash are not archived.
    if (!archive.IsLoading()) SaveState();
    Application::Persist(archive);
    archive(chip_, directories_, registered_, inForce_);
    if (archive.IsLoading()) LoadState();
}

Security& AcosApplication::Here() {
    // Makes an entry if the DF has none yet; by its defaults it is finished and nobody may create
    // in it.
    return directories_[inForce_];
}

void AcosApplication::Sync() {
    const uint16_t now = Files().CurrentDirectory().id;
    // If the DF is still the same, the chosen keys and the hash survive; a change of DF drops
    // them.
    if (now == inForce_) return;
    // Must come before LoadState, which replaces both the live store and the owners that saving
    // relies on.
    SaveState();
    inForce_ = now;
    chosenKeys_.clear();
    hash_.clear();
    LoadState();
}

// Being const, it cannot save first. It starts from the saved logins of all DFs and then corrects
// those of the PINs in force by the live store. A PIN 02 verified since the last save is added
// this way, and one that has lost its login is removed.
Logins AcosApplication::HeldLogins() const {
    Logins held;
    for (const auto& [id, security] : directories_) {
        for (const uint8_t reference : security.verified) held.insert({BigEndian16(id), reference});
    }
    for (const auto& [reference, owner] : owners_) {
        const Security& security = directories_.at(owner);
        // A DF that is being personalised lets its own PINs count without their values; that is no login.
        if (security.finished && Application::HeldLogins().contains({Bytes{}, reference})) {
            held.insert({BigEndian16(owner), reference});
        } else {
            held.erase({BigEndian16(owner), reference});
        }
    }
    return held;
}

// Goes by the owner and not by the current DF, so it stays correct after the file system has moved
// on to another DF.
void AcosApplication::SaveState() {
    Pins& live = PinStore();
    for (const auto& [reference, owner] : owners_) {
        Security& security = directories_[owner];
        security.pins[reference] = live.At(reference);
        if (live.IsVerified(reference)) {
            security.verified.insert(reference);
        } else {
            security.verified.erase(reference);
        }
    }
}

// The master file is loaded first and the current DF second. If both have a PIN 01, the DF becomes
// its owner, and the master file's own 01 stays as last saved until the DF is left.
void AcosApplication::LoadState() {
    Pins live;
    owners_.clear();
    const auto load = [&](uint16_t id) {
        const Security& security = directories_[id];
        for (const auto& [reference, pin] : security.pins) {
            live.Add(reference, pin);
            owners_[reference] = id;
            if (security.verified.contains(reference)) {
                live.LogIn(reference);
            } else {
                live.LogOut(reference);
            }
        }
    };
    load(kMasterFile);
    if (inForce_ != kMasterFile) load(inForce_);
    // While a DF is being personalised, its own conditions do not hold yet.
    if (!Here().finished) {
        // These logins are only granted for the set-up. SaveState still copies them into the DF,
        // which is why finishing it clears them.
        for (const auto& [reference, pin] : Here().pins) live.LogIn(reference);
    }
    PinStore() = std::move(live);
}

void AcosApplication::DemandCreator() {
    const Security& here = Here();
    PinStore().Demand(here.finished ? here.creator : Access::Always());
}

Bytes AcosApplication::Describe(const File& file) const {
    const Bytes id = Tlv(fcp::Id, BigEndian16(file.id));
    if (file.IsDirectory()) {
        const Bytes name = file.name.empty() ? Bytes{} : Tlv(fcp::Name, file.name);
        const auto security = directories_.find(file.id);
        // A DF without an entry is reported as finished, in line with the default of its security
        // state.
        const bool finished = security == directories_.end() || security->second.finished;
        const Bytes lifeCycle = Tlv(kLifeCycle, Bytes{finished ? kOperational : kInitialisation});
        return Tlv(kFci, {Tlv(fcp::Descriptor, Bytes{kDirectoryDescriptor}), id, name, lifeCycle});
    }
    return Tlv(kFci,
               {Tlv(fcp::DataSize, BigEndian16(file.content.size())), Tlv(fcp::Descriptor, Bytes{kTransparent}), id});
}

Answer AcosApplication::Select(const Command& command) {
    // The base class moves the file system first; Sync then compares the new DF with the one in
    // force. After a refused selection it is not reached.
    Answer answer = Application::Select(command);
    Sync();
    return answer;
}

Answer AcosApplication::Register(const Command& command) {
    constexpr uint16_t kAnyFile = 0xFFFF;
    Require(command.P1P2() == kAnyFile, sw::WrongParameters);
    Require(inForce_ == kMasterFile, sw::ConditionsNotMet);
    DemandCreator();
    Cursor in(command.data);
    const uint16_t id = in.U16();
    const Bytes aid = in.TakeCounted();
    in.ExpectEnd();
    Require(!aid.empty() && aid.size() <= kLongestAid, sw::WrongData);
    // An identifier is taken as soon as it is registered, even before its DF is made.
    Require(!registered_.contains(id) && Files().Root().Child(id) == nullptr, sw::FileExists);
    registered_[id] = aid;
    return {};
}

Answer AcosApplication::Create(const Command& command) {
    constexpr size_t kPlainDirectory = 13;
    constexpr size_t kExtendedDirectory = 14;
    constexpr size_t kConditions = 6;
    Require(command.p2 == 0, sw::WrongParameters);
    DemandCreator();
    Cursor in(command.data);
    File& here = Files().CurrentDirectory();

    switch (command.p1) {
        case kDirectory: {
            Require(inForce_ == kMasterFile, sw::ConditionsNotMet);
            const size_t size = command.data.size();
            Require(size == kPlainDirectory || size == kExtendedDirectory, sw::WrongLength);
            // The plain form is 2 bytes of identifier, 6 of conditions, 4 fixed ones and 1 more,
            // 13 in all; the extended form has one extra byte in front, which is skipped.
            if (size == kExtendedDirectory) in.U8();
            const uint16_t id = in.U16();
            const Bytes conditions = in.Take(kConditions);
            in.Expect(Hex("0000ffff"));
            in.U8();
            Require(registered_.contains(id), sw::ConditionsNotMet);
            File& directory = Files().Add(here, File::Directory(id, Access::Never(), registered_.at(id)));
            // Must be in place before Sync loads the DF. Otherwise Sync would create a default
            // entry, which counts as finished, and the personalisation could not begin.
            directories_[id] = {
                .finished = false, .creator = AccessFrom(conditions[1]), .extended = size == kExtendedDirectory};
            Files().Select(directory);
            Sync();
            return {};
        }
        case kFinishDirectory: {
            const uint16_t id = in.U16();
            in.ExpectEnd();
            // The DF is sought among the children of the current directory, so it is finished from
            // its parent and not from within.
            File* directory = here.Child(id);
            Require(directory != nullptr && directory->IsDirectory(), sw::FileNotFound);
            Require(!directories_[id].finished, sw::ConditionsNotMet);
            directories_[id].finished = true;
            // Removes the logins that were granted for the set-up; from now on each PIN has to be
            // presented.
            directories_[id].verified.clear();
            return {};
        }
        // The header is 17 bytes long. A size field of 0100 gives a file of 256 zero bytes, and
        // conditions 60 and 01 let anyone read it but only PIN 01 write it.
        case kElementaryFile: {
            const uint16_t id = in.U16();
            in.U8();
            Require(in.U8() == kTransparent, sw::WrongData);
            const uint16_t size = in.U16();
            in.Expect(Hex("0000"));
            const Access read = AccessFrom(in.U8());
            const Access write = AccessFrom(in.U8());
            in.Take(kConditions);
            in.U8();
            in.ExpectEnd();
            Files().Select(Files().Add(here, File::Transparent(id, Bytes(size), read, write)));
            return {};
        }
        default:
            throw Refusal{sw::WrongParameters};
    }
}

// P1 tells headers (00) from values (01), and the data is exactly one object of tag, length and
// body. A header with an unknown tag is refused here, while any value other than that of a PIN is
// passed on as part of a key.
Answer AcosApplication::Install(const Command& command) {
    enum Tag : uint8_t { kPinHeader = 0xC1, kPinValue = 0xC2, kKeyHeader = 0xC3 };
    Require(command.p2 == 0 && command.p1 <= 1, sw::WrongParameters);
    Require(inForce_ != kMasterFile, sw::ConditionsNotMet);
    DemandCreator();
    Cursor in(command.data);
    const uint8_t tag = in.U8();
    const Bytes body = in.TakeCounted();
    in.ExpectEnd();
    Cursor parts(body);
    const bool header = command.p1 == 0;
    if (header && tag == kPinHeader) {
        InstallPin(parts);
    } else if (header && tag == kKeyHeader) {
        InstallKey(parts);
    } else if (!header && tag == kPinValue) {
        InstallPinValue(parts);
    } else {
        Require(!header, sw::WrongData);
        InstallKeyPart(tag, parts);
    }
    return {};
}

void AcosApplication::InstallPin(Cursor& in) {
    constexpr uint8_t kTriesTag = 0x16;
    constexpr uint8_t kResettingCode = 0x40;
    constexpr size_t kLongestField = 16;
    Require(!Here().finished, sw::ConditionsNotMet);
    const uint8_t reference = in.U8();
    const uint16_t field = in.U16();
    const Bytes kind = in.Take(4);
    in.Expect({kTriesTag, reference, 0x00});
    const uint8_t tries = in.U8();
    in.Expect({0x5A});
    const uint8_t check = in.U8();
    in.ExpectEnd();
    // The check byte holds the tries in its low nibble and their complement in the high one: 3
    // tries need C3, 8 tries need 78.
    Require(tries >= 1 && tries <= 0x0F && check == static_cast<uint8_t>(~tries << 4 | tries), sw::WrongData);
    Require(field >= 1 && field <= kLongestField, sw::WrongData);
    Require(!Here().pins.contains(reference), sw::FileExists);

    const Pin pin{.maxTries = tries, .triesLeft = tries, .minLength = 1, .maxLength = field, .fill = 0xFF};
    // The new PIN goes into the saved state and the live store alike, and gets its owner and login
    // as LoadState would have given them. Without the owner, a value set later would never be
    // copied back to the DF.
    Here().pins[reference] = pin;
    PinStore().Add(reference, pin);
    PinStore().LogIn(reference);
    owners_[reference] = inForce_;
    // Links a resetting code to the PIN it serves, which must already be in this DF; otherwise no
    // link is made. The link is set on the live PIN and reaches the DF with the next save.
    if (kind[3] == kResettingCode && Here().pins.contains(kind[1])) PinStore().At(kind[1]).unblocker = reference;
}

void AcosApplication::InstallPinValue(Cursor& in) {
    Require(!Here().finished, sw::ConditionsNotMet);
    const uint8_t reference = in.U8();
    const Bytes value = in.TakeRest();
    Require(Here().pins.contains(reference), sw::ReferenceNotFound);
    // The live PIN is asked, since the saved copy may not have its value yet. A value can be
    // installed once, and at the full field length: a field of 8 needs 8 bytes, fill included.
    Pin& pin = PinStore().At(reference);
    Require(pin.value.empty(), sw::ConditionsNotMet);
    Require(value.size() == pin.maxLength, sw::WrongLength);
    Require(pin.Assign(value), sw::WrongData);
}

Answer AcosApplication::Verify(const Command& command) {
    Require(command.p1 == chip_.verifyP1, sw::WrongParameters);
    Pins& pins = PinStore();
    if (command.data.empty()) {
        Require(pins.At(command.p2).triesLeft > 0, sw::Blocked);
        Require(pins.IsVerified(command.p2), pins.TriesStatus(command.p2));
        return {};
    }
    const Pin& pin = pins.At(command.p2);
    // A PIN with a fill byte must arrive at its full length. The check precedes the comparison, so
    // a wrong length costs no try.
    Require(!pin.fill || command.data.size() == pin.maxLength, sw::WrongLength);
    pins.Verify(command.p2, command.data);
    return {};
}

Answer AcosApplication::Change(const Command& command) {
    const bool iso = command.cla == cla::Iso;
    if (!iso && command.p1 == kResettingCodeAndNew) return SetAfterResettingCode(command);
    Require(command.p1 == (iso ? kIsoChange : kOldAndNew), sw::WrongParameters);
    Pins& pins = PinStore();
    const size_t field = pins.At(command.p2).maxLength;
    // The old and the new value each fill a whole field: with a field of 8 bytes, the data has 16.
    Require(command.data.size() == 2 * field, sw::WrongLength);
    Cursor in(command.data);
    pins.Verify(command.p2, in.Take(field));
    pins.Set(command.p2, in.TakeRest());
    return {};
}

// P2 may name either the PIN or its resetting code. If code 03 serves PIN 02, P2 02 finds the code
// through the PIN's link, and P2 03 finds the PIN through the loop; both end with target 02 and
// code 03. A PIN without a link is opened by its own value.
Answer AcosApplication::SetAfterResettingCode(const Command& command) {
    Pins& pins = PinStore();
    uint8_t target = command.p2;
    uint8_t code = pins.At(command.p2).unblocker.value_or(command.p2);
    // The saved maps only supply the references, while the links are read from the live store,
    // where InstallPin sets them. The current DF comes second, so its match prevails over one in
    // the master file.
    for (const Security* security : {&directories_[kMasterFile], &Here()}) {
        for (const auto& [reference, pin] : security->pins) {
            if (pins.At(reference).unblocker == command.p2) {
                target = reference;
                code = command.p2;
            }
        }
    }
    const size_t field = pins.At(target).maxLength;
    Require(command.data.size() == 2 * field, sw::WrongLength);
    Cursor in(command.data);
    pins.Verify(code, in.Take(field));
    pins.Set(target, in.TakeRest());
    return {};
}

Answer AcosApplication::SerialNumber(const Command& command) {
    const Bytes serial = Hex(kSerialNumber);
    Require(command.P1P2() == 0, sw::WrongParameters);
    // Le has to be exactly 8, the length of the serial number.
    Require(command.data.empty() && command.le == serial.size(), sw::WrongLength);
    return serial;
}

Answer AcosApplication::FreeMemory(const Command& command) {
    constexpr size_t kMostShown = 0xFFFF;
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.empty() && command.le, sw::WrongLength);
    // The answer has two bytes, so 70000 free bytes would be shown as FFFF.
    return BigEndian16(std::min(Files().FreeMemory(), kMostShown));
}

std::unique_ptr<AcosCard> MakeBlankCard(const Chip& chip) {
    auto application = std::make_unique<AcosApplication>(chip);
    FileSystem& files = application->Files();
    files.Add(files.Root(), File::Transparent(kChipFile, ChipFile(chip), Access::Always(), Access::Never()));
    // This writes to the saved state alone; the transport PIN comes into force only with the
    // Refresh below.
    application->SecurityOf(kMasterFile).pins[kTransportPinReference] = {
        .value = Hex(kTransportPin), .maxTries = kTransportTries, .triesLeft = kTransportTries, .minLength = 1};
    application->Refresh();
    return std::make_unique<AcosCard>(chip, std::move(application));
}

}  // namespace sim::acos
