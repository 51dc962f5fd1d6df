#include "sim/core/file_system.h"

#include <algorithm>

#include "sim/core/status.h"

namespace sim {
namespace {

size_t MemoryOf(const File& file) {
    size_t memory = FileSystem::kFileOverhead + file.Size();
    for (const File& child : file.children) memory += MemoryOf(child);
    return memory;
}

template <class Predicate>
File* Search(File& file, const Predicate& matches) {
    if (matches(file)) return &file;
    for (File& child : file.children) {
        if (File* found = Search(child, matches)) return found;
    }
    return nullptr;
}

bool IsReserved(uint16_t id) {
    return id == kMasterFile || id == 0x3FFF || id == 0xFFFF;
}

}  // namespace

File File::Directory(uint16_t id, Access write, Bytes name) {
    return {.type = Type::Directory, .id = id, .name = std::move(name), .write = std::move(write)};
}

File File::Transparent(uint16_t id, Bytes content, Access read, Access write) {
    return {.type = Type::Transparent,
            .id = id,
            .read = std::move(read),
            .write = std::move(write),
            .content = std::move(content)};
}

File File::Records(uint16_t id, std::vector<Bytes> records, Access read, Access write) {
    return {.type = Type::Records,
            .id = id,
            .read = std::move(read),
            .write = std::move(write),
            .records = std::move(records)};
}

File* File::Child(uint16_t childId) {
    for (File& child : children) {
        if (child.id == childId) return &child;
    }
    return nullptr;
}

size_t File::Size() const {
    size_t size = content.size();
    for (const Bytes& record : records) size += record.size();
    return size;
}

FileSystem::FileSystem(size_t capacity) : capacity_(capacity) {}

File* FileSystem::Find(std::initializer_list<uint16_t> path) {
    File* file = &root_;
    for (const uint16_t id : path) {
        if (file) file = file->Child(id);
    }
    return file;
}

File& FileSystem::Add(File& directory, File file) {
    Require(!IsReserved(file.id), sw::WrongData);
    Require(directory.Child(file.id) == nullptr, sw::FileExists);
    Require(MemoryOf(file) <= FreeMemory(), sw::NoMemory);
    return directory.children.emplace_back(std::move(file));
}

void FileSystem::Remove(uint16_t id) {
    file_ = nullptr;
    directory_->children.remove_if([id](const File& child) { return child.id == id; });
}

size_t FileSystem::FreeMemory() const {
    return capacity_ - std::min(capacity_, MemoryOf(root_));
}

void FileSystem::SetFreeMemory(size_t bytes) {
    capacity_ = MemoryOf(root_) + bytes;
}

void FileSystem::Reserve(size_t bytes) {
    Require(bytes <= FreeMemory(), sw::NoMemory);
    capacity_ -= bytes;
}

void FileSystem::Select(File& file) {
    directory_ = file.IsDirectory() ? &file : ParentOf(file);
    file_ = file.IsDirectory() ? nullptr : &file;
}

File* FileSystem::ParentOf(const File& file) {
    return Search(root_, [&](File& candidate) { return candidate.Child(file.id) == &file; });
}

Bytes FileSystem::PathOf(const File& file) {
    Bytes path;
    for (const File* at = &file; at != &root_; at = ParentOf(*at)) {
        path.insert(path.begin(), {static_cast<uint8_t>(at->id >> 8), static_cast<uint8_t>(at->id)});
    }
    return path;
}

File* FileSystem::At(ByteView path) {
    File* file = &root_;
    for (size_t at = 0; file && at + 1 < path.size(); at += 2) {
        file = file->Child(static_cast<uint16_t>(path[at] << 8 | path[at + 1]));
    }
    return file;
}

File* FileSystem::FindByName(ByteView name) {
    return Search(root_, [&](const File& candidate) {
        return candidate.name.size() >= name.size() && std::equal(name.begin(), name.end(), candidate.name.begin());
    });
}

void FileSystem::Persist(Archive& archive) {
    archive(capacity_, root_);
    if (archive.IsLoading()) Select(root_);
}

}  // namespace sim
