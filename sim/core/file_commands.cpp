#include <algorithm>

#include "sim/core/application.h"

namespace sim {
namespace {

enum SelectBy : uint8_t {
    kAnyId = 0x00,
    kChildDirectory = 0x01,
    kChildFile = 0x02,
    kParent = 0x03,
    kName = 0x04,
    kPathFromRoot = 0x08,
    kPathFromHere = 0x09,
};
enum SelectAnswer : uint8_t { kInformation = 0x00, kParameters = 0x04, kNothing = 0x0C };
enum RecordMode : uint8_t { kFirstRecord = 0x00, kNextRecord = 0x02, kRecordInP1 = 0x04 };
enum Descriptor : uint8_t { kTransparentFile = 0x01, kRecordFile = 0x04, kDirectoryFile = 0x38 };

uint16_t OnlyId(const Command& command) {
    Require(command.data.size() == 2, sw::WrongLength);
    return Cursor(command.data).U16();
}

size_t Offset(const Command& command, const File& file) {
    constexpr uint8_t kShortIdFlag = 0x80;
    Require((command.p1 & kShortIdFlag) == 0, sw::NotSupported);
    Require(command.P1P2() < file.content.size(), sw::WrongOffset);
    return command.P1P2();
}

File* Walk(File& start, ByteView path) {
    Require(!path.empty() && path.size() % 2 == 0, sw::WrongLength);
    File* file = &start;
    for (Cursor in(path); file && in.Left() > 0;) file = file->Child(in.U16());
    return file;
}

Access RuleFrom(uint8_t reference) {
    return reference == 0 ? Access::Always() : Access::After({reference});
}

}  // namespace

File* Application::FindForSelect(const Command& command) {
    File& here = files_.CurrentDirectory();
    switch (command.p1) {
        case kAnyId: {
            const uint16_t id = command.data.empty() ? kMasterFile : OnlyId(command);
            if (id == kMasterFile) return &files_.Root();
            if (File* child = here.Child(id)) return child;
            File* parent = files_.ParentOf(here);
            return !parent || parent->id == id ? parent : parent->Child(id);
        }
        case kChildDirectory:
        case kChildFile: {
            File* child = here.Child(OnlyId(command));
            return child && child->IsDirectory() == (command.p1 == kChildDirectory) ? child : nullptr;
        }
        case kParent:
            return files_.ParentOf(here);
        case kName:
            Require(!command.data.empty(), sw::WrongLength);
            return files_.FindByName(command.data);
        case kPathFromRoot:
            return Walk(files_.Root(), command.data);
        case kPathFromHere:
            if (command.data.size() > 2 && Cursor(command.data).U16() == kMasterFile) {
                return Walk(files_.Root(), ByteView(command.data).subspan(2));
            }
            return Walk(here, command.data);
        default:
            throw Refusal{sw::WrongParameters};
    }
}

Answer Application::Select(const Command& command) {
    Require(command.p2 == kInformation || command.p2 == kParameters || command.p2 == kNothing, sw::WrongParameters);
    File* file = FindForSelect(command);
    Require(file != nullptr, dialect_.missingFile);
    files_.Select(*file);
    currentRecord_ = 0;
    return command.p2 == kNothing ? Bytes{} : Describe(*file);
}

Bytes Application::Describe(const File& file) const {
    const Bytes id = Tlv(fcp::Id, BigEndian16(file.id));
    if (file.IsDirectory()) {
        const Bytes name = file.name.empty() ? Bytes{} : Tlv(fcp::Name, file.name);
        return Tlv(fcp::Template, {Tlv(fcp::Descriptor, Bytes{kDirectoryFile}), id, name});
    }
    const uint8_t descriptor = file.type == File::Type::Records ? kRecordFile : kTransparentFile;
    return Tlv(fcp::Template,
               {Tlv(dialect_.sizeTag, BigEndian16(file.Size())), Tlv(fcp::Descriptor, Bytes{descriptor}), id});
}

void Application::DemandAccess(const File& file, Operation operation) {
    pins_.Demand(operation == Operation::Read ? file.read : file.write);
}

File& Application::CurrentFile(File::Type type, Operation operation) {
    File* file = files_.CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    Require(file->type == type, sw::WrongFileType);
    DemandAccess(*file, operation);
    return *file;
}

Answer Application::ReadBinary(const Command& command) {
    Require(command.data.empty() && command.le, sw::WrongLength);
    const File& file = CurrentFile(File::Type::Transparent, Operation::Read);
    const ByteView rest = ByteView(file.content).subspan(Offset(command, file));
    if (rest.size() >= *command.le) return Join({rest.first(*command.le)});
    // Le 00 asks for whatever there is; any other Le for exactly that many bytes.
    return {Join({rest}), *command.le == kShortLeMax ? sw::Ok : sw::EndOfFile};
}

Answer Application::UpdateBinary(const Command& command) {
    Require(!command.data.empty(), sw::WrongLength);
    File& file = CurrentFile(File::Type::Transparent, Operation::Write);
    const auto target = std::span(file.content).subspan(Offset(command, file));
    Require(command.data.size() <= target.size(), sw::NoMemory);
    std::copy(command.data.begin(), command.data.end(), target.begin());
    return {};
}

size_t Application::RecordIndex(const Command& command, const File& file) {
    const bool absolute = command.p2 == kRecordInP1;
    Require(absolute || (command.p1 == 0 && (command.p2 == kFirstRecord || command.p2 == kNextRecord)),
            sw::WrongParameters);
    size_t number = command.p1 != 0 ? command.p1 : currentRecord_;
    if (!absolute) number = command.p2 == kFirstRecord ? 1 : currentRecord_ + 1;
    Require(number >= 1 && number <= file.records.size(), sw::RecordNotFound);
    if (!absolute) currentRecord_ = number;
    return number - 1;
}

Answer Application::ReadRecord(const Command& command) {
    Require(command.data.empty() && command.le, sw::WrongLength);
    const File& file = CurrentFile(File::Type::Records, Operation::Read);
    return file.records[RecordIndex(command, file)];
}

Answer Application::UpdateRecord(const Command& command) {
    Require(!command.data.empty(), sw::WrongLength);
    File& file = CurrentFile(File::Type::Records, Operation::Write);
    Bytes& record = file.records[RecordIndex(command, file)];
    Require(command.data.size() <= record.size() + files_.FreeMemory(), sw::NoMemory);
    record = command.data;
    return {};
}

Answer Application::AppendRecord(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    Require(!command.data.empty(), sw::WrongLength);
    File& file = CurrentFile(File::Type::Records, Operation::Write);
    Require(command.data.size() <= files_.FreeMemory(), sw::NoMemory);
    file.records.push_back(command.data);
    currentRecord_ = file.records.size();
    return {};
}

File Application::FileFrom(const TlvList& parameters) const {
    const auto id = static_cast<uint16_t>(parameters.Number(fcp::Id, 2));
    const uint32_t rules = parameters.Has(fcp::Security) ? parameters.Number(fcp::Security, 2) : 0;
    const Access read = RuleFrom(static_cast<uint8_t>(rules >> 8));
    const Access write = RuleFrom(static_cast<uint8_t>(rules));
    switch (Cursor(parameters.Get(fcp::Descriptor)).U8()) {
        case kTransparentFile:
            return File::Transparent(id, Bytes(parameters.Number(fcp::DataSize, 2)), read, write);
        case kRecordFile:
            return File::Records(id, {}, read, write);
        case kDirectoryFile:
            return File::Directory(id, write, parameters.Has(fcp::Name) ? parameters.Get(fcp::Name) : Bytes{});
        default:
            throw Refusal{sw::WrongData};
    }
}

Answer Application::CreateFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    File& here = files_.CurrentDirectory();
    DemandAccess(here, Operation::Create);
    files_.Select(files_.Add(here, FileFrom(TlvList(command.data).Inside(fcp::Template))));
    currentRecord_ = 0;
    return {};
}

Answer Application::DeleteFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    File& here = files_.CurrentDirectory();
    const File* file = command.data.empty() ? files_.CurrentFile() : here.Child(OnlyId(command));
    Require(file != nullptr, command.data.empty() ? sw::NoCurrentFile : dialect_.missingFile);
    DemandAccess(here, Operation::Delete);
    files_.Remove(file->id);
    return {};
}

}  // namespace sim
