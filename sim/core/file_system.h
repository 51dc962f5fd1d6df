#pragma once

#include <list>

#include "sim/core/pin.h"

namespace sim {

inline constexpr uint16_t kMasterFile = 0x3F00;

struct File {
    enum class Type { Directory, Transparent, Records };

    static File Directory(uint16_t id, Access write = {}, Bytes name = {});
    static File Transparent(uint16_t id, Bytes content, Access read = {}, Access write = {});
    static File Records(uint16_t id, std::vector<Bytes> records, Access read = {}, Access write = {});

    bool IsDirectory() const { return type == Type::Directory; }
    /// Null if there is none.
    File* Child(uint16_t childId);
    /// The bytes in the file itself.
    size_t Size() const;

    void Persist(Archive& archive) { archive(type, id, name, read, write, content, records, children, control); }

    Type type = Type::Directory;
    uint16_t id = 0;
    /// A directory's application identifier, if it has one.
    Bytes name{};
    Access read{};
    /// For a directory: who may create and delete files in it.
    Access write{};
    Bytes content{};
    std::vector<Bytes> records{};
    std::list<File> children{};
    /// File control parameters that a dialect keeps for what the core does not model, such as limits of records or
    /// a reference to an access rule.
    Bytes control{};
};

/// A tree of files under the master file, in limited memory, with a current directory and a current elementary file.
/// It checks no access rules: that is for the commands, so tests can use it to lay a card out and to look into it.
class FileSystem {
public:
    /// What each file takes on top of its size.
    static constexpr size_t kFileOverhead = 16;

    explicit FileSystem(size_t capacity);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    File& Root() { return root_; }
    /// The file at a path below the master file, such as `{0x5015, 0x5032}`, or null.
    File* Find(std::initializer_list<uint16_t> path);
    /// Refuses an id that is taken or reserved, and a file that does not fit.
    File& Add(File& directory, File file);
    /// Removes a child of the current directory with all that is in it.
    void Remove(uint16_t id);

    size_t FreeMemory() const;
    /// Changes the capacity so that exactly this much is free.
    void SetFreeMemory(size_t bytes);

    File& CurrentDirectory() { return *directory_; }
    /// Null while no elementary file is selected.
    File* CurrentFile() { return file_; }
    /// Makes any file of the tree the current one.
    void Select(File& file);
    /// Null for the master file.
    File* ParentOf(const File& file);
    /// The first directory whose name begins with these bytes, or null.
    File* FindByName(ByteView name);

    void Persist(Archive& archive);

private:
    size_t capacity_;
    File root_ = File::Directory(kMasterFile);
    File* directory_ = &root_;
    File* file_ = nullptr;
};

}  // namespace sim
