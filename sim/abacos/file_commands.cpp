#include <algorithm>
#include <bit>

#include "sim/abacos/abacos.h"
#include "sim/core/security_attributes.h"

namespace sim::abacos {
namespace {

enum Descriptor : uint8_t { kTransparentFile = 0x01, kDirectoryFile = 0x38 };
/// P1 of CREATE FILE.
enum Creates : uint8_t { kCreateEf = 0x00, kCreateDf = 0x38 };
enum FcpTag : uint32_t {
    kFci = 0x6F,
    kLifeCycle = 0x8A,
    kCompactAccess = 0x8C,
    kReserved = 0xC1,
};
constexpr uint16_t kNameExists = 0x6A8A;
/// P1 of GET DATA.
constexpr uint8_t kCardData = 0x01;
enum DataObject : uint8_t { kFreeMemory = 0x80, kSerialNumber = 0x91, kProductionData = 0x93 };

bool StartsWith(const Bytes& path, const Bytes& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

Bytes Abacos::Describe(const File& file) const {
    FileSystem& files = const_cast<Abacos*>(this)->Files();  // the search only reads
    const auto found = nodes_.find(files.PathOf(file));
    const Node node = found != nodes_.end() ? found->second : Node{};
    const Bytes id = Tlv(fcp::Id, BigEndian16(file.id));
    const Bytes state = Tlv(kLifeCycle, Bytes{static_cast<uint8_t>(node.lifeCycle)});
    const Bytes access = Tlv(kCompactAccess, node.access);
    if (file.IsDirectory()) {
        const Bytes name = file.name.empty() ? Bytes{} : Tlv(fcp::Name, file.name);
        return Tlv(fcp::Template, {Tlv(fcp::Descriptor, Bytes{kDirectoryFile}), id, state,
                                   Tlv(kReserved, BigEndian16(node.reserved)), access, name});
    }
    return Tlv(fcp::Template, {Tlv(fcp::DataSize, BigEndian16(file.content.size())),
                               Tlv(fcp::Descriptor, Bytes{kTransparentFile}), id, state, access});
}

Answer Abacos::SelectFile(const Command& command) {
    selectionLost_ = true;
    Answer answer = Select(command);
    selectionLost_ = false;
    return answer;
}

File& Abacos::CurrentFile() {
    Require(!selectionLost_, sw::NoCurrentFile);
    File* file = Files().CurrentFile();
    return file ? *file : Files().CurrentDirectory();
}

void Abacos::DemandOn(const File& file, uint8_t bit) {
    const Node& node = NodeOf(file);
    if (node.lifeCycle == LifeCycle::Initialisation) return;
    Bytes directory = Files().PathOf(file.IsDirectory() ? file : *Files().ParentOf(file));
    const std::optional<uint8_t> condition = CompactCondition(node.access, bit);
    const Authentications authenticated{
        .environment = [&](uint8_t environment) { return Authenticated(directory, environment); }};
    Require(condition && ConditionMet(*condition, authenticated), sw::NotAuthorised);
}

Answer Abacos::ReadFile(const Command& command) {
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    DemandOn(*file, access_mode::Read);
    return ReadBinary(command);
}

Answer Abacos::UpdateFile(const Command& command) {
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    DemandOn(*file, access_mode::Update);
    return UpdateBinary(command);
}

Answer Abacos::CreateAbacosFile(const Command& command) {
    Require(command.p1 == kCreateEf || command.p1 == kCreateDf, sw::WrongParameters);
    Require(command.p2 == 0, sw::WrongParameters);
    File& here = Files().CurrentDirectory();
    DemandOn(here, command.p1 == kCreateDf ? access_mode::CreateDf : access_mode::CreateEf);

    const TlvList parameters = TlvList(command.data).Inside(kFci).Inside(fcp::Template);
    const uint8_t descriptor = Cursor(parameters.Get(fcp::Descriptor)).U8();
    Require(descriptor == (command.p1 == kCreateDf ? kDirectoryFile : kTransparentFile), sw::WrongData);
    Require(parameters.Number(kLifeCycle, 1) == static_cast<uint8_t>(LifeCycle::Initialisation), sw::WrongData);
    Node node{.lifeCycle = LifeCycle::Initialisation, .access = parameters.Get(kCompactAccess)};
    Require(!node.access.empty() && std::popcount(node.access[0] & 0x7Fu) + 1U == node.access.size(), sw::WrongData);

    const auto id = static_cast<uint16_t>(parameters.Number(fcp::Id, 2));
    File file = File::Transparent(id, {});
    if (descriptor == kDirectoryFile) {
        const Bytes name = parameters.Has(fcp::Name) ? parameters.Get(fcp::Name) : Bytes{};
        Require(name.empty() || Files().FindByName(name) == nullptr, kNameExists);
        node.reserved = parameters.Number(kReserved, 2);
        file = File::Directory(id, {}, name);
    } else {
        const size_t size = parameters.Number(fcp::DataSize, 2);
        Require(size > 0, sw::WrongData);
        file.content.assign(size, 0x00);
    }
    Require(here.Child(id) == nullptr, sw::FileExists);
    Require(FileSystem::kFileOverhead + file.content.size() + node.reserved <= Files().FreeMemory(), sw::NoMemory);
    File& created = Files().Add(here, std::move(file));
    Files().Reserve(node.reserved);
    nodes_[Files().PathOf(created)] = std::move(node);
    // ISO 7816-9: the new file is the current one, also after a SELECT that failed.
    Files().Select(created);
    selectionLost_ = false;
    return {};
}

Answer Abacos::DeleteAbacosFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(command.data.empty(), sw::WrongLength);
    File& file = CurrentFile();
    // The MF stays.
    Require(&file != &Files().Root(), sw::ConditionsNotMet);
    File& parent = *Files().ParentOf(file);
    DemandOn(file, access_mode::DeleteSelf);
    if (NodeOf(parent).lifeCycle == LifeCycle::Operational &&
        CompactCondition(NodeOf(parent).access, access_mode::DeleteChild)) {
        DemandOn(parent, access_mode::DeleteChild);
    }

    const Bytes path = Files().PathOf(file);
    for (auto node = nodes_.lower_bound(path); node != nodes_.end() && StartsWith(node->first, path);) {
        Files().Unreserve(node->second.reserved);
        node = nodes_.erase(node);
    }
    std::erase_if(verified_, [&](const auto& login) { return StartsWith(login.first, path); });
    const uint16_t id = file.id;
    Files().Select(parent);
    Files().Remove(id);
    return {};
}

Answer Abacos::Activate(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    File* file = &CurrentFile();
    if (!command.data.empty()) {
        Require(command.data.size() == 2, sw::WrongLength);
        file = Files().CurrentDirectory().Child(Cursor(command.data).U16());
        Require(file != nullptr, sw::FileNotFound);
    }
    DemandOn(*file, access_mode::Activate);
    NodeOf(*file).lifeCycle = LifeCycle::Operational;
    return {};
}

Answer Abacos::GetData(const Command& command) {
    Require(command.p1 == kCardData, sw::WrongParameters);
    Require(command.data.empty() && command.le, sw::WrongLength);
    switch (command.p2) {
        case kFreeMemory:
            return BigEndian16(std::min<size_t>(Files().FreeMemory(), 0xFFFF));
        case kSerialNumber:
            return chip_.serialNumber;
        case kProductionData:
            return chip_.productionData;
        default:
            throw Refusal{sw::ReferenceNotFound};
    }
}

}  // namespace sim::abacos
