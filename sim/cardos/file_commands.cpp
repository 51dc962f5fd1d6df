/*
 * Carries out the file commands of the simulated CardOS chip, from selecting and reading to
 * creating, deleting and describing. A handler checks the card's phase first, then the file and
 * its access condition, and after that does the work here or hands over to a general one such as
 * ReadBinary. The file tree holds contents and records, while nodes_, keyed by path, holds what
 * CREATE FILE announced: descriptor, size, access bytes and secure-messaging keys. Creation has to
 * fill both.
 */
#include <algorithm>
#include <numeric>

#include "sim/cardos/cardos.h"
#include "sim/cardos/data_objects.h"
#include "sim/cardos/elliptic_curves.h"

namespace sim::cardos {
namespace {

enum Descriptor : uint8_t { kTransparentFile = 0x01, kRecordFile = 0x05, kCodeFile = 0x21, kDirectoryFile = 0x38 };
enum FcpTag : uint8_t {
    kDataSize = 0x80,
    kTotalSize = 0x81,
    kDescriptor = 0x82,
    kId = 0x83,
    kName = 0x84,
    kProprietary = 0x85,
    kAccess = 0x86,
    kSecureMessaging = 0x8B,
};
constexpr uint8_t kV4Template = 0x62;
constexpr uint8_t kM4Template = 0x6F;
/// P2 of READ RECORD with a record identifier in P1.
enum Occurrence : uint8_t { kFirst = 0x00, kLast = 0x01 };

}  // namespace

Bytes CardOs::Describe(const File& file) const {
    const auto found = nodes_.find(PathOf(file));
    const Node node = found != nodes_.end() ? found->second : Node{};
    // A transparent file, code files included, reports the bytes it holds; a directory or record
    // file reports the size announced at creation.
    const size_t size = file.type == File::Type::Transparent ? file.content.size() : node.size;
    const Bytes name = file.name.empty() ? Bytes{} : Tlv(kName, file.name);
    const Bytes id = Tlv(kId, BigEndian16(file.id));
    if (chip_.v4) {
        const uint8_t sizeTag = file.IsDirectory() ? kTotalSize : kDataSize;
        return Tlv(kV4Template, {Tlv(sizeTag, BigEndian16(size)), Tlv(kDescriptor, Bytes{node.descriptor}), id, name,
                                 Tlv(kProprietary, Bytes{0x00}), Tlv(kAccess, node.access)});
    }
    const Bytes secureMessaging = node.secureMessaging.empty() ? Bytes{} : Tlv(kSecureMessaging, node.secureMessaging);
    return Tlv(kM4Template, {Tlv(kTotalSize, BigEndian16(size)), Tlv(kDescriptor, Bytes{node.descriptor, 0, 0}), id,
                             name, Tlv(kProprietary, Bytes(3, 0x00)), Tlv(kAccess, node.access), secureMessaging});
}

File& CardOs::CurrentEf(File::Type type) {
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    Require(file->type == type, sw::WrongFileType);
    return *file;
}

// Counts record contents alone, with no overhead per record; the callers hold this sum against the
// size announced at creation.
size_t CardOs::RecordBytes(const File& file) const {
    return std::accumulate(file.records.begin(), file.records.end(), size_t{0},
                           [](size_t sum, const Bytes& record) { return sum + record.size(); });
}

Answer CardOs::SelectFile(const Command& command) {
    RequireFormatted();
    return Select(command);
}

Answer CardOs::ReadFile(const Command& command) {
    RequireFormatted();
    Demand(CurrentEf(File::Type::Transparent), operation::Read);
    return ReadBinary(command);
}

Answer CardOs::UpdateFile(const Command& command) {
    constexpr uint8_t kNone = 0xFF;
    RequireFormatted();
    File& file = CurrentEf(File::Type::Transparent);
    Demand(file, operation::Update);
    const Bytes& keys = NodeOf(file).secureMessaging;
    // The keys come in pairs per operation, so Update's pair starts at twice its number. Either
    // byte other than FF demands secure messaging; a list too short to reach the pair demands
    // none.
    const size_t pair = 2 * operation::Update;
    const bool demandsSecureMessaging = keys.size() > pair + 1 && (keys[pair] != kNone || keys[pair + 1] != kNone);
    Require(unwrapped_ || !demandsSecureMessaging, sw::NotAuthorised);
    return UpdateBinary(command);
}

Answer CardOs::ReadRecords(const Command& command) {
    RequireFormatted();
    File& file = CurrentEf(File::Type::Records);
    Demand(file, operation::Read);
    // P1 of 0 or another P2 leaves the choice of the record to ReadRecord. With P2 of 00 or 01, P1
    // is an identifier and not a record number: 84 with 01 returns the last record that starts
    // with 84, which in a complete domain file is the y coordinate.
    if (command.p1 == 0 || (command.p2 != kFirst && command.p2 != kLast)) return ReadRecord(command);

    // A record's identifier is its first byte.
    Require(command.data.empty() && command.le, sw::WrongLength);
    const auto matches = [&](const Bytes& record) { return !record.empty() && record[0] == command.p1; };
    if (command.p2 == kFirst) {
        const auto found = std::find_if(file.records.begin(), file.records.end(), matches);
        Require(found != file.records.end(), sw::RecordNotFound);
        return *found;
    }
    const auto found = std::find_if(file.records.rbegin(), file.records.rend(), matches);
    Require(found != file.records.rend(), sw::RecordNotFound);
    return *found;
}

Answer CardOs::UpdateRecords(const Command& command) {
    constexpr uint8_t kRecordInP1 = 0x04;
    RequireFormatted();
    File& file = CurrentEf(File::Type::Records);
    Demand(file, operation::Update);
    Require(command.p2 == kRecordInP1, sw::WrongParameters);
    Require(command.p1 >= 1 && command.p1 <= file.records.size(), sw::RecordNotFound);
    // The record being replaced does not count: with 90 bytes of records in a file of 100, a
    // record of 20 can grow to 30, since 70 + 30 still fits. P1 is checked first because it serves
    // as an index that starts at 1.
    const size_t others = RecordBytes(file) - file.records[command.p1 - 1].size();
    Require(others + command.data.size() <= NodeOf(file).size, sw::NoMemory);
    return UpdateRecord(command);
}

Answer CardOs::AppendRecords(const Command& command) {
    RequireFormatted();
    File& file = CurrentEf(File::Type::Records);
    Demand(file, operation::Append);
    Require(RecordBytes(file) + command.data.size() <= NodeOf(file).size, sw::NoMemory);
    return AppendRecord(command);
}

Answer CardOs::AppendDomainRecord(const Command& command) {
    constexpr uint8_t kPrime = 0x81;
    constexpr uint8_t kOrder = 0x85;
    constexpr uint8_t kDomainComplete = 0xC1;
    constexpr uint8_t kOneRecord = 0x01;
    RequirePhase(Phase::Administration);
    File& file = CurrentEf(File::Type::Records);
    Demand(file, operation::Append);
    Require(command.p2 == kOneRecord, sw::WrongParameters);
    // P1 of C1 appends nothing. It tests that the records so far make up a known curve, so it
    // comes after the appends of 81 to 85.
    if (command.p1 == kDomainComplete) {
        Require(command.data.empty(), sw::WrongLength);
        Require(CurveOf(file.records) != nullptr, sw::WrongData);
        return {};
    }
    Require(command.p1 >= kPrime && command.p1 <= kOrder, sw::WrongParameters);

    // Each value (its length plus one, its unused leading bits, its bytes) becomes a record of its own, so that the
    // two coordinates of the base point are the first and the last record with identifier 84.
    Cursor in(command.data);
    in.Expect({command.p1});
    Require(in.U8() == in.Left(), sw::WrongLength);
    std::vector<Bytes> values;
    while (in.Left() > 0) {
        const uint8_t length = in.U8();
        // The length byte counts the unused-bits byte too, hence at least 2 for one byte of value.
        // A value of 32 bytes arrives with length 21 and becomes a record of 36 bytes: identifier,
        // 22, 21, unused bits, value.
        Require(length >= 2, sw::WrongData);
        const uint8_t unusedBits = in.U8();
        values.push_back(
            Join({Bytes{command.p1, static_cast<uint8_t>(length + 1), length, unusedBits}, in.Take(length - 1u)}));
    }
    Require(values.size() <= 2, sw::WrongData);
    size_t added = 0;
    for (const Bytes& value : values) added += value.size();
    // Room is checked for all values together before the first is stored, so a refusal here leaves
    // no x coordinate without its y.
    Require(RecordBytes(file) + added <= NodeOf(file).size && added <= Files().FreeMemory(), sw::NoMemory);
    for (Bytes& value : values) file.records.push_back(std::move(value));
    return {};
}

Answer CardOs::CreateCardOsFile(const Command& command) {
    RequirePhase(Phase::Administration);
    Require(command.P1P2() == 0, sw::WrongParameters);
    Cursor in(command.data);
    const uint8_t form = in.U8();
    Require(form == kV4Template || form == kM4Template, sw::WrongData);
    // The chip reads the parameters to the end of the data: those of the PKCS#15 DFs announce 19 bytes and carry 1B.
    Require(in.U8() <= in.Left(), sw::WrongLength);
    const auto parameters = SimpleObjects(in.TakeRest());

    const uint16_t id = Cursor(Needed(parameters, kId, 2, 2)).U16();
    const uint8_t descriptor = Needed(parameters, kDescriptor, 1, 6)[0];
    const bool dataSize = parameters.contains(kDataSize);
    const uint16_t size = Cursor(Needed(parameters, dataSize ? kDataSize : kTotalSize, 2, 2)).U16();
    Node node{.descriptor = descriptor, .size = size, .access = Needed(parameters, kAccess, 6, 9)};
    if (parameters.contains(kSecureMessaging)) node.secureMessaging = parameters.at(kSecureMessaging);

    // Creation is governed by the access bytes of the parent directory, deletion by those of the
    // file itself.
    File& here = Files().CurrentDirectory();
    File file;
    switch (descriptor) {
        case kDirectoryFile:
            Demand(here, operation::CreateDf);
            file = File::Directory(id, {}, parameters.contains(kName) ? parameters.at(kName) : Bytes{});
            break;
        case kTransparentFile:
        case kCodeFile:
            Demand(here, operation::CreateEf);
            file = File::Transparent(id, Bytes(size));
            break;
        case kRecordFile:
            Demand(here, operation::CreateEf);
            // A record file starts empty; its size lives in the node, where UpdateRecords and
            // AppendRecords look it up.
            file = File::Records(id, {});
            break;
        default:
            throw Refusal{sw::WrongData};
    }
    // The node goes in after Add, because its key is the path of the file in the tree. Selecting
    // the new file is what lets Issuer::CreateWritten write to it at once.
    File& created = Files().Add(here, std::move(file));
    nodes_[PathOf(created)] = std::move(node);
    Files().Select(created);
    return {};
}

Answer CardOs::DeleteCardOsFile(const Command& command) {
    RequireFormatted();
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.size() == 2, sw::WrongLength);
    File* file = Files().CurrentDirectory().Child(Cursor(command.data).U16());
    Require(file != nullptr, sw::FileNotFound);
    Demand(*file, operation::Delete);
    // The path is derived from the file, so this has to run before Remove takes the file away.
    ForgetBelow(PathOf(*file));
    Files().Remove(file->id);
    return {};
}

}  // namespace sim::cardos
