#include "sim/cardos/cardos.h"

#include <algorithm>
#include <cctype>

#include "sim/cardos/data_objects.h"
#include "sim/cardos/images.h"

namespace sim::cardos {
namespace {

constexpr uint8_t kVersionPrefix = 0xC8;
constexpr uint16_t kSecureMessagingFailed = sw::WrongSecureMessaging;
constexpr size_t kObjectOverhead = 16;
constexpr size_t kMasterFileBody = 1024;
constexpr uint8_t kAdministratorPin = 0x73;

namespace cla_cardos {
constexpr uint8_t Secured = 0x84;
constexpr uint8_t SecureMessaging = 0x0C;
}  // namespace cla_cardos

namespace ins_cardos {
constexpr uint8_t PhaseControl = 0x10;
constexpr uint8_t ChangeKey = 0x24;
constexpr uint8_t Format = 0x40;
constexpr uint8_t LoadExecutable = 0x20;
constexpr uint8_t EraseFiles = 0x06;
constexpr uint8_t RegisterPackage = 0xE4;
constexpr uint8_t PutData = 0xDA;
constexpr uint8_t GenerateKeyPair = 0x46;
}  // namespace ins_cardos

/// P1 P2 of GET DATA.
enum DataObject : uint16_t {
    kSerialNumber = 0x0181,
    kVersion = 0x0182,
    kLifeCycle = 0x0183,
    kPackages = 0x0188,
    kFreeMemory = 0x018A,
    kPackageKey = 0x0196,
};

/// P1 P2 of PUT DATA.
enum PutDataObject : uint16_t {
    kObject = 0x016E,
    kEnvironment = 0x016D,
    kControl = 0x016F,
    kAnswerToReset = 0x02C0,
    kStatusCode = 0x02C1,
};

/// GET DATA 96 on a chip with the EC package: its third byte says that the package key is there.
constexpr std::string_view kPackageKeyInitialised = "0101c0";

size_t Cost(const Object& object) {
    return kObjectOverhead + object.value.size();
}

/// A package of GET DATA 88: its identification (tag 01 or 10, four bytes ending in the chip's version) and status.
Bytes PackageEntry(ByteView identification) {
    return Tlv(0xE1, {identification, Hex("8f0101")});
}

/// As the chip maker names code files: CF1C.
std::string CodeFileName(uint16_t id) {
    std::string name = ToHex(BigEndian16(id));
    for (char& digit : name) digit = static_cast<char>(std::toupper(static_cast<unsigned char>(digit)));
    return name;
}

bool StartsWith(const Bytes& path, const Bytes& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

CardOs::CardOs(const Chip& chip, std::function<void(Bytes)> showHistoricalBytes)
    : Application(Dialect{.memory = chip.memory}),
      chip_(chip),
      showHistoricalBytes_(std::move(showHistoricalBytes)),
      serial_(RandomBytes(16)) {
    Files().SetFreeMemory(chip.memory);
    On(cla::Iso, ins::Select, &CardOs::SelectFile);
    On(cla::Iso, ins::ReadBinary, &CardOs::ReadFile);
    On(cla::Iso, ins::UpdateBinary, &CardOs::UpdateFile);
    On(cla::Iso, ins::ReadRecord, &CardOs::ReadRecords);
    On(cla::Iso, ins::UpdateRecord, &CardOs::UpdateRecords);
    On(cla::Iso, ins::AppendRecord, &CardOs::AppendRecords);
    On(cla::Iso, ins::CreateFile, &CardOs::CreateCardOsFile);
    On(cla::Iso, ins::DeleteFile, &CardOs::DeleteCardOsFile);
    On(cla::Iso, ins::Verify, &CardOs::VerifyPin);
    On(cla::Iso, ins::ChangeReferenceData, &CardOs::ChangePin);
    Without(cla::Iso, ins::ResetRetryCounter);
    On(cla::Iso, ins::ManageSecurityEnvironment, &CardOs::SetEnvironment);
    On(cla::Iso, ins::PerformSecurityOperation, &CardOs::Compute);
    On(cla::Iso, ins::GetChallenge, &CardOs::Challenge);
    On(cla::Iso, ins::ExternalAuthenticate, &CardOs::Authenticate);
    On(cla::Iso, ins_cardos::GenerateKeyPair, &CardOs::GenerateRsa);
    On(cla::Iso, ins::GetData, &CardOs::GetData);
    On(cla::Iso, ins_cardos::PutData, &CardOs::PutData);
    On(cla::Proprietary, ins_cardos::PhaseControl, &CardOs::PhaseControl);
    On(cla_cardos::Secured, ins_cardos::ChangeKey, &CardOs::ChangeKey);
    On(cla_cardos::Secured, ins_cardos::Format, &CardOs::Format);
    On(cla_cardos::Secured, ins_cardos::LoadExecutable, &CardOs::LoadExecutable);
    On(cla_cardos::Secured, ins_cardos::EraseFiles, &CardOs::EraseFiles);
    On(cla_cardos::SecureMessaging, ins::UpdateBinary, &CardOs::UpdateUnderSecureMessaging);
    if (chip.ellipticCurves) {
        On(cla::Proprietary, ins_cardos::GenerateKeyPair, &CardOs::GenerateEc);
        On(cla::Proprietary, ins::AppendRecord, &CardOs::AppendDomainRecord);
        On(cla::Proprietary, ins_cardos::RegisterPackage, &CardOs::RegisterPackage);
    }
}

void CardOs::EndSession() {
    Application::EndSession();
    verified_.clear();
    chosen_.clear();
    challenge_.clear();
}

void CardOs::Persist(Archive& archive) {
    Application::Persist(archive);
    archive(phase_, startKeyChanged_, serial_, packages_, wrongLength_, nodes_);
}

Answer CardOs::GetData(const Command& command) {
    switch (command.P1P2()) {
        case kSerialNumber:
            return serial_;
        case kVersion:
            return Bytes{kVersionPrefix, chip_.version};
        case kLifeCycle:
            return Bytes{static_cast<uint8_t>(phase_)};
        case kPackages: {
            Bytes list;
            for (const Bytes& entry : packages_) Append(list, entry);
            return list;
        }
        case kFreeMemory:
            return BigEndian16(std::min<size_t>(Files().FreeMemory(), 0xFFFF));
        case kPackageKey:
            Require(chip_.ellipticCurves, sw::ReferenceNotFound);
            return Hex(kPackageKeyInitialised);
        default:
            throw Refusal{sw::ReferenceNotFound};
    }
}

Answer CardOs::PhaseControl(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty(), sw::WrongParameters);
    RequireFormatted();
    phase_ = phase_ == Phase::Operational ? Phase::Administration : Phase::Operational;
    return {};
}

Answer CardOs::ChangeKey(const Command& command) {
    RequirePhase(Phase::Manufacturing);
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(chip_.changesStartKey && IsStandIn(chip_, ImageName(chip_, "change-key"), command.data),
            kSecureMessagingFailed);
    Require(!startKeyChanged_, sw::UnusableData);
    startKeyChanged_ = true;
    return {};
}

Answer CardOs::Format(const Command& command) {
    RequirePhase(Phase::Manufacturing);
    Require(command.P1P2() == 0x0001 && IsStandIn(chip_, ImageName(chip_, "format"), command.data),
            kSecureMessagingFailed);
    Require(startKeyChanged_ || !chip_.changesStartKey, kSecureMessagingFailed);
    Wipe();
    nodes_[PathOf(Files().Root())] = {.descriptor = 0x38, .size = kMasterFileBody, .access = Bytes(9, 0x00)};
    phase_ = Phase::Administration;
    return {};
}

Answer CardOs::LoadExecutable(const Command& command) {
    constexpr uint8_t kCodeFile = 0x21;
    RequirePhase(Phase::Administration);
    Require(command.P1P2() == 0, sw::WrongParameters);
    File& code = CurrentEf(File::Type::Transparent);
    Require(NodeOf(code).descriptor == kCodeFile, sw::ConditionsNotMet);
    const std::string name = CodeFileName(code.id);
    Require(IsStandIn(chip_, ImageName(chip_, name), code.content) &&
                IsStandIn(chip_, ImageName(chip_, "load-executable-" + name), command.data),
            kSecureMessagingFailed);
    // A package is known by the low byte of its code file, a release and the chip's version.
    const uint8_t release = code.id == 0xCF1C ? 0x02 : 0x01;
    packages_.insert(
        packages_.begin(),
        PackageEntry(Tlv(0x01, Bytes{static_cast<uint8_t>(code.id), release, kVersionPrefix, chip_.version})));
    return {};
}

Answer CardOs::RegisterPackage(const Command& command) {
    RequirePhase(Phase::Administration);
    Require(command.P1P2() == 0, sw::WrongParameters);
    const auto objects = SimpleObjects(command.data);
    Require(objects.size() == 1, sw::WrongData);
    const auto& [tag, identification] = *objects.begin();
    Require(identification.size() == 4 && identification[2] == kVersionPrefix && identification[3] == chip_.version,
            sw::WrongData);
    packages_.insert(packages_.begin(), PackageEntry(command.data));
    return {};
}

Answer CardOs::EraseFiles(const Command& command) {
    Require(phase_ != Phase::Operational, sw::ConditionsNotMet);
    if (phase_ == Phase::Administration) {
        const Bytes masterFile = PathOf(Files().Root());
        const Found administrator = FindObject(masterFile, ObjectKey(object_class::Pin, kAdministratorPin), false);
        Require(!administrator.object || verified_.contains({masterFile, kAdministratorPin}), sw::NotAuthorised);
    }
    Require(command.P1P2() == 0 && IsStandIn(chip_, chip_.erase, command.data), kSecureMessagingFailed);
    Wipe();
    phase_ = Phase::Manufacturing;
    return {};
}

void CardOs::Wipe() {
    Files().Root() = File::Directory(kMasterFile);
    Files().Select(Files().Root());
    Files().SetFreeMemory(chip_.memory);
    nodes_.clear();
    packages_.clear();
    verified_.clear();
    chosen_.clear();
    challenge_.clear();
    wrongLength_ = sw::WrongLength;
}

Answer CardOs::PutData(const Command& command) {
    RequirePhase(Phase::Administration);
    switch (command.P1P2()) {
        case kObject:
            PutObject(command);
            break;
        case kEnvironment:
            PutEnvironment(command);
            break;
        case kControl:
            PutControl(command);
            break;
        case kAnswerToReset:
            PutAnswerToReset(command);
            break;
        case kStatusCode: {
            // The package that changes the status of a cryptogram of the wrong length.
            Cursor in(command.data);
            in.Expect({0x2C});
            wrongLength_ = in.U16();
            in.ExpectEnd();
            break;
        }
        default:
            throw Refusal{sw::ReferenceNotFound};
    }
    return {};
}

void CardOs::PutObject(const Command& command) {
    File& directory = Files().CurrentDirectory();
    Demand(directory, operation::WriteObjects);
    const auto objects = SimpleObjects(command.data);
    const Bytes& name = Needed(objects, 0x83, 2, 2);
    Object object{.control = Needed(objects, 0x85, 8, 8),
                  .access = Needed(objects, 0x86, 7, 9),
                  .value = Needed(objects, 0x8F, 0, 255)};
    object.triesLeft = object.control[1];

    Node& node = NodeOf(directory);
    const uint16_t key = ObjectKey(name[0], name[1]);
    if (const auto old = node.objects.find(key); old != node.objects.end()) Release(Cost(old->second));
    Charge(Cost(object));
    node.objects[key] = std::move(object);
    if (name[0] == object_class::Pin) verified_.erase({PathOf(directory), name[1]});
}

void CardOs::PutEnvironment(const Command& command) {
    File& directory = Files().CurrentDirectory();
    Demand(directory, operation::WriteObjects);
    const auto objects = SimpleObjects(command.data);
    const uint8_t number = Needed(objects, 0x83, 1, 1)[0];
    Needed(objects, 0x86, 2, 2);
    Needed(objects, 0x8F, 0, 255);
    NodeOf(directory).environments[number] = command.data;
}

void CardOs::PutControl(const Command& command) {
    constexpr uint8_t kName = 0x84;
    constexpr uint8_t kAccess = 0x86;
    constexpr uint8_t kM4SecureMessaging = 0x8B;
    constexpr uint8_t kV4SecureMessaging = 0xCB;
    File& file = Files().CurrentFile() ? *Files().CurrentFile() : Files().CurrentDirectory();
    Demand(file, operation::Administer);
    const auto objects = SimpleObjects(command.data);
    Require(!objects.empty(), sw::WrongData);
    Node changed = NodeOf(file);
    Bytes name = file.name;
    for (const auto& [tag, value] : objects) {
        switch (tag) {
            case kName:
                Require(file.IsDirectory(), sw::WrongFileType);
                name = Needed(objects, kName, 1, 16);
                break;
            case kAccess:
                changed.access = Needed(objects, kAccess, 6, 9);
                break;
            case kM4SecureMessaging:
            case kV4SecureMessaging:
                changed.secureMessaging = Needed(objects, tag, 16, 24);
                break;
            default:
                throw Refusal{sw::WrongData};
        }
    }
    NodeOf(file) = std::move(changed);
    file.name = std::move(name);
}

void CardOs::PutAnswerToReset(const Command& command) {
    constexpr uint8_t kInterfaceBytesFollow = 0x07;
    constexpr uint8_t kTdFollows = 0x08;
    Demand(Files().Root(), operation::Administer);
    // 01, then the answer from T0 on; the check byte may follow and must then be right.
    Cursor in(command.data);
    in.Expect({0x01});
    const uint8_t t0 = in.U8();
    for (uint8_t presence = t0 >> 4;;) {
        for (uint8_t bit = 1; bit & kInterfaceBytesFollow; bit <<= 1) {
            if (presence & bit) in.U8();
        }
        if ((presence & kTdFollows) == 0) break;
        presence = in.U8() >> 4;
    }
    Bytes historicalBytes = in.Take(t0 & 0x0F);
    if (in.Left() > 0) {
        in.U8();
        in.ExpectEnd();
        uint8_t check = 0;
        for (size_t i = 1; i < command.data.size(); ++i) check ^= command.data[i];
        Require(check == 0, sw::WrongData);
    }
    showHistoricalBytes_(std::move(historicalBytes));
}

void CardOs::RequirePhase(Phase phase) const {
    Require(phase_ == phase, sw::ConditionsNotMet);
}

void CardOs::RequireFormatted() const {
    Require(phase_ != Phase::Manufacturing, sw::ConditionsNotMet);
}

Bytes CardOs::PathOf(const File& file) const {
    // Files() has no const form; the search only reads.
    FileSystem& files = const_cast<CardOs*>(this)->Files();
    Bytes path;
    for (const File* at = &file; at != &files.Root(); at = files.ParentOf(*at)) {
        path.insert(path.begin(), {static_cast<uint8_t>(at->id >> 8), static_cast<uint8_t>(at->id)});
    }
    return path;
}

File& CardOs::DirectoryOf(File& file) {
    return file.IsDirectory() ? file : *Files().ParentOf(file);
}

File* CardOs::FileAt(const Bytes& path) {
    File* file = &Files().Root();
    for (Cursor in(path); file && in.Left() > 0;) file = file->Child(in.U16());
    return file;
}

Node& CardOs::NodeOf(const File& file) {
    return nodes_[PathOf(file)];
}

CardOs::Found CardOs::FindObject(Bytes directory, uint16_t key, bool upward) {
    for (;;) {
        if (const auto node = nodes_.find(directory); node != nodes_.end()) {
            if (const auto object = node->second.objects.find(key); object != node->second.objects.end()) {
                return {&object->second, directory};
            }
        }
        if (!upward || directory.empty()) return {};
        directory.resize(directory.size() - 2);
    }
}

bool CardOs::Satisfied(const Bytes& directory, uint8_t condition, int depth) {
    constexpr uint8_t kAnyone = 0x00;
    constexpr uint8_t kNoOne = 0xFF;
    constexpr int kDeepestList = 4;
    if (condition == kAnyone) return true;
    if (condition == kNoOne) return false;
    const Found found = FindObject(directory, ObjectKey(object_class::Pin, condition));
    if (!found.object) return false;
    const uint8_t kind = found.object->control[2];
    if (kind == object_kind::Pin || kind == object_kind::AuthenticationKey) {
        return verified_.contains({found.directory, condition});
    }
    if (kind != object_kind::List || depth >= kDeepestList) return false;
    for (const uint8_t member : found.object->value) {
        if (member == kNoOne) break;
        if (member != condition && Satisfied(found.directory, member, depth + 1)) return true;
    }
    return false;
}

void CardOs::Demand(File& file, size_t which) {
    const Node& node = NodeOf(file);
    const uint8_t condition = which < node.access.size() ? node.access[which] : 0xFF;
    Require(Satisfied(PathOf(DirectoryOf(file)), condition), sw::NotAuthorised);
}

void CardOs::DemandObject(const Found& found, size_t which) {
    const Bytes& access = found.object->access;
    Require(Satisfied(found.directory, which < access.size() ? access[which] : 0xFF), sw::NotAuthorised);
}

void CardOs::Charge(size_t bytes) {
    const size_t free = Files().FreeMemory();
    Require(bytes <= free, sw::NoMemory);
    Files().SetFreeMemory(free - bytes);
}

void CardOs::Release(size_t bytes) {
    Files().SetFreeMemory(Files().FreeMemory() + bytes);
}

void CardOs::Withdraw(File& file) {
    File* parent = Files().ParentOf(file);
    Require(parent != nullptr, sw::WrongFileType);
    Files().Select(*parent);
    ForgetBelow(PathOf(file));
    Files().Remove(file.id);
    Files().Select(Files().Root());
}

void CardOs::ForgetBelow(const Bytes& path) {
    for (auto node = nodes_.lower_bound(path); node != nodes_.end() && StartsWith(node->first, path);) {
        for (const auto& [key, object] : node->second.objects) Release(Cost(object));
        node = nodes_.erase(node);
    }
}

}  // namespace sim::cardos
