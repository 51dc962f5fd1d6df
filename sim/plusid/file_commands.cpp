/*
 * Carries out the device's commands on files and their data objects, from selection and creation
 * to deletion. The contents are in the file system, while life cycle, access rules and data
 * objects are kept beside it in nodes found by path, so creating and deleting have to keep the two
 * in step. Apart from SELECT, the commands find their file or directory, ask Demand whether its
 * rules admit them, and only then act. A SELECT that failed is remembered in a flag, which
 * CurrentFile respects.
 */
#include <algorithm>

#include "sim/core/security_attributes.h"
#include "sim/plusid/plusid_card.h"

namespace sim::plusid {
namespace {

enum Descriptor : uint8_t { kTransparentFile = 0x01, kDirectoryFile = 0x38, kKeyFile = 0x79 };
enum FcpTag : uint32_t { kFci = 0x6F, kSize = 0xC0, kLifeCycle = 0x8A, kRules = 0xAB };
constexpr uint32_t kTagList = 0x5C;
constexpr uint16_t kFirstKeyFile = 0xC040;
constexpr uint16_t kLastKeyFile = 0xC07F;

bool StartsWith(const Bytes& path, const Bytes& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

/// A data object as the device answers it: a tag of three bytes, one length byte and the value.
Bytes DataObject(uint32_t tag, const Bytes& value) {
    // The length has to fit one byte. From 80 upwards that byte would announce a long form in BER,
    // so 127 bytes are the most.
    Require(value.size() < 0x80, sw::WrongData);
    return Join({Bytes{static_cast<uint8_t>(tag >> 16), static_cast<uint8_t>(tag >> 8), static_cast<uint8_t>(tag),
                       static_cast<uint8_t>(value.size())},
                 value});
}

Bytes Number32(size_t value) {
    // A larger value is held at FFFFFFFF instead of wrapping round to a small number. 0x12345
    // becomes 00 01 23 45.
    const auto narrow = static_cast<uint32_t>(std::min<size_t>(value, UINT32_MAX));
    return {static_cast<uint8_t>(narrow >> 24), static_cast<uint8_t>(narrow >> 16), static_cast<uint8_t>(narrow >> 8),
            static_cast<uint8_t>(narrow)};
}

}  // namespace

Bytes PlusId::Describe(const File& file) const {
    const Bytes id = Tlv(fcp::Id, BigEndian16(file.id));
    if (file.IsDirectory()) return Tlv(fcp::Template, {Tlv(fcp::Descriptor, Bytes{kDirectoryFile}), id});
    return Tlv(fcp::Template, {Tlv(fcp::DataSize, BigEndian16(file.content.size())),
                               Tlv(fcp::Descriptor, Bytes{kTransparentFile}), id});
}

Answer PlusId::SelectFile(const Command& command) {
    // Raised first and lowered only when Select returns. A refusal leaves by exception and skips
    // the lowering, so CurrentFile then reports that no file is current.
    selectionLost_ = true;
    Answer answer = Select(command);
    selectionLost_ = false;
    return answer;
}

File& PlusId::CurrentFile() {
    Require(!selectionLost_, sw::NoCurrentFile);
    File* file = Files().CurrentFile();
    // With no elementary file selected, the current directory takes its place, which lets
    // DeletePlusIdFile and Activate work on directories.
    return file ? *file : Files().CurrentDirectory();
}

void PlusId::Demand(const File& file, const Command& command, uint8_t operation) {
    const Node& node = NodeOf(file);
    // Until it is activated, a file is open to any operation, so it can be filled before its rules
    // bind. After that, the rules decide from the command, the operation and the PINs verified at
    // that moment.
    if (node.lifeCycle == LifeCycle::Creation) return;
    const Authentications authenticated{.pin = [this](uint8_t reference) { return PinStore().IsVerified(reference); }};
    Require(ExpandedAllows(node.rules, command, authenticated, operation), sw::NotAuthorised);
}

Answer PlusId::ReadFile(const Command& command) {
    File* file = Files().CurrentFile();
    // A current directory does not stand in for the file here, as it does in CurrentFile().
    Require(file != nullptr, sw::NoCurrentFile);
    Demand(*file, command);
    return ReadBinary(command);
}

Answer PlusId::UpdateFile(const Command& command) {
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    Demand(*file, command);
    return UpdateBinary(command);
}

Answer PlusId::CurrentFileInformation(const Command& command) {
    Require(command.P1P2() == 0xFFFF, sw::WrongParameters);
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    Demand(*file, command);
    return Tlv(kFci, {Describe(*file)});
}

Answer PlusId::CreatePlusIdFile(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    File& here = Files().CurrentDirectory();
    const TlvList parameters = TlvList(command.data).Inside(fcp::Template);
    const uint8_t descriptor = Cursor(parameters.Get(fcp::Descriptor)).U8();
    // The right to create is asked of the directory that receives the file, and differs for
    // directories and other files. An unknown descriptor counts as a file here and is refused in
    // the switch below.
    Demand(here, command, descriptor == kDirectoryFile ? access_mode::CreateDf : access_mode::CreateEf);
    Require(parameters.Number(kLifeCycle, 1) == static_cast<uint8_t>(LifeCycle::Creation), sw::WrongData);
    Node node{.lifeCycle = LifeCycle::Creation, .descriptor = descriptor};
    // The rules are optional; a node without them starts with an empty list.
    if (parameters.Has(kRules)) node.rules = parameters.Get(kRules);

    const auto id = static_cast<uint16_t>(parameters.Number(fcp::Id, 2));
    File file = File::Transparent(id, {});
    switch (descriptor) {
        case kDirectoryFile:
            file = File::Directory(id);
            break;
        case kKeyFile:
            // PutData recognises a key file by this range of identifiers, not by its descriptor,
            // so the two have to agree from the start.
            Require(id >= kFirstKeyFile && id <= kLastKeyFile, sw::WrongData);
            break;
        case kTransparentFile:
            // A size of 00 10 gives 16 zero bytes; without the element the file starts empty.
            if (parameters.Has(kSize)) file.content.assign(parameters.Number(kSize, 2), 0x00);
            break;
        default:
            throw Refusal{sw::WrongData};
    }
    File& created = Files().Add(here, std::move(file));
    // The node is written after Add, so a refused file leaves none behind; the path, too, is known
    // only once the file has its place.
    nodes_[Files().PathOf(created)] = std::move(node);
    // ISO 7816-9: the new file is the current one, also after a SELECT that failed.
    Files().Select(created);
    selectionLost_ = false;
    return {};
}

Answer PlusId::DeletePlusIdFile(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty(), sw::WrongParameters);
    File& file = CurrentFile();
    // The root has no parent to return to, and the parent is dereferenced below.
    Require(&file != &Files().Root(), sw::ConditionsNotMet);
    Demand(file, command, access_mode::DeleteSelf);
    File& parent = *Files().ParentOf(file);
    const Bytes path = Files().PathOf(file);
    // The map is sorted by path, so the nodes of a directory and of all below it stand together
    // from lower_bound on. Deleting 50 00 takes 50 00 and 50 00 C0 40 and stops at 50 01. A node
    // left behind would pass its rules and objects to a later file of the same path. erase returns
    // the next node, so the loop has no step of its own.
    for (auto node = nodes_.lower_bound(path); node != nodes_.end() && StartsWith(node->first, path);) {
        node = nodes_.erase(node);
    }
    const uint16_t id = file.id;
    // Remove receives only an identifier, so the parent is made current first. The identifier was
    // copied because the file is gone afterwards.
    Files().Select(parent);
    Files().Remove(id);
    return {};
}

Answer PlusId::Activate(const Command& command) {
    Require(command.P1P2() == 0 && command.data.empty(), sw::WrongParameters);
    File& file = CurrentFile();
    Demand(file, command, access_mode::Activate);
    // From here on the rules given at creation apply; the check above still passed freely if the
    // file was in creation.
    NodeOf(file).lifeCycle = LifeCycle::Operational;
    return {};
}

Answer PlusId::GetData(const Command& command) {
    Require(command.P1P2() == 0, sw::WrongParameters);
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    Demand(*file, command);
    Node& node = NodeOf(*file);
    // The entries are set anew at each GET DATA on this file, before the tags are looked up, so
    // they exist and are not stale.
    if (file->id == kDeviceInformation) {
        // What the memory counters say now.
        node.objects[0x5F8209] = Number32(Files().FreeMemory());
        node.objects[0x5F820A] = Number32(0);
        node.objects[0x5F820C] = Number32(Files().FreeMemory() + FileSystem::kFileOverhead);
    }
    const Bytes tags = TlvList(command.data).Get(kTagList);
    // Tags have three bytes each, so six bytes ask for two objects. They are answered in the order
    // asked, and one unknown tag refuses the whole command.
    Require(!tags.empty() && tags.size() % 3 == 0, sw::WrongData);
    Bytes answer;
    for (Cursor in(tags); in.Left() > 0;) {
        // 5F 82 09 is read as 5F shifted up by 16 bits, joined with 8209, which gives 5F8209.
        const uint32_t tag = static_cast<uint32_t>(in.U8()) << 16 | in.U16();
        Require(node.objects.contains(tag), sw::ReferenceNotFound);
        Append(answer, DataObject(tag, node.objects.at(tag)));
    }
    return answer;
}

Answer PlusId::PutData(const Command& command) {
    Require(command.P1P2() == 0 && !command.data.empty(), sw::WrongParameters);
    File* file = Files().CurrentFile();
    Require(file != nullptr, sw::NoCurrentFile);
    Demand(*file, command);
    // The identifier decides the format of the data: key files and the PIN record have their own,
    // and other files take a tag, a counted value and nothing after it.
    if (file->id >= kFirstKeyFile && file->id <= kLastKeyFile) {
        PutKey(*file, command.data);
    } else if (file->id == kUserPinRecord) {
        PutUserPinRecord(command.data);
    } else {
        Cursor in(command.data);
        const uint32_t tag = static_cast<uint32_t>(in.U8()) << 16 | in.U16();
        Node& node = NodeOf(*file);
        // PUT DATA only changes objects that exist. Their length is fixed as well: the new value
        // must be as long as the old.
        Require(node.objects.contains(tag), sw::ReferenceNotFound);
        Bytes value = in.TakeCounted();
        in.ExpectEnd();
        Require(value.size() == node.objects.at(tag).size(), sw::WrongData);
        // Two-factor or three-factor mode.
        Require(tag != kFactorModeTag || value.at(0) <= 1, sw::WrongData);
        // Reached only after all checks, so a refused command leaves the old value in place.
        node.objects[tag] = std::move(value);
    }
    return {};
}

}  // namespace sim::plusid
