#pragma once

#include "sim/core/command_set.h"
#include "sim/core/file_system.h"
#include "sim/core/key.h"
#include "sim/core/tlv.h"

namespace sim {

/// Tags of the file control parameters.
namespace fcp {
inline constexpr uint32_t Template = 0x62;
inline constexpr uint32_t DataSize = 0x80;
inline constexpr uint32_t TotalSize = 0x81;
inline constexpr uint32_t Descriptor = 0x82;
inline constexpr uint32_t Id = 0x83;
inline constexpr uint32_t Name = 0x84;
inline constexpr uint32_t Security = 0x86;
}  // namespace fcp

/// The points on which cards differ by no more than a value.
struct Dialect {
    size_t memory = 32768;
    /// The tag under which SELECT reports a file's size.
    uint32_t sizeTag = fcp::DataSize;
    uint16_t missingFile = sw::FileNotFound;
    /// P1 of the MANAGE SECURITY ENVIRONMENT that chooses a key.
    uint8_t chooseKeyP1 = mse::Set;
    /// Whether a cryptogram for an RSA key comes after a padding indicator byte.
    bool paddingIndicator = true;
};

/// Files, PINs and keys behind the commands of ISO 7816-4, -8 and -9. A card dialect derives from it, passes its
/// `Dialect`, lays out its files, and adds, replaces or removes commands with `On` and `Without`.
class Application : public CommandSet {
public:
    explicit Application(const Dialect& dialect = {});

    FileSystem& Files() { return files_; }
    const FileSystem& Files() const { return files_; }
    Pins& PinStore() { return pins_; }
    /// The PINs and keys that this session has presented and that still count. A dialect that keeps logins of its own
    /// adds them.
    virtual Logins HeldLogins() const { return pins_.Held(); }
    std::map<uint8_t, KeySlot>& Keys() { return keys_; }
    /// Keeps the key under the reference, in place of any key there.
    void PutKey(uint8_t reference, KeySlot key);

    void EndSession() override;
    /// How the card reads the bytes of a command: as ISO 7816-4 has it, unless a dialect knows other forms.
    virtual Command Parse(ByteView apdu) const { return Command::Parse(apdu); }
    /// An override adds its own fields after those of its base.
    virtual void Persist(Archive& archive) { archive(files_, pins_, keys_); }

protected:
    /// What a command does to a file, as far as access rules tell the commands apart.
    enum class Operation { Read, Write, Create, Delete };

    /// Refuses with `sw::NotAuthorised` unless the session may do this to the file; for `Create` and `Delete` the
    /// file is the directory. By default reading asks for `File::read` and everything else for `File::write`.
    virtual void DemandAccess(const File& file, Operation operation);
    /// The answer to SELECT.
    virtual Bytes Describe(const File& file) const;
    /// The file that CREATE FILE asks for. Tag 86 holds two PIN references, to read and to write; 00 is anyone.
    virtual File FileFrom(const TlvList& parameters) const;

    /// P1 00 (any file nearby), 01, 02, 03 (parent), 04 (name), 08 and 09 (paths); P2 00, 04 or 0C.
    Answer Select(const Command& command);
    Answer ReadBinary(const Command& command);
    Answer UpdateBinary(const Command& command);
    Answer ReadRecord(const Command& command);
    Answer UpdateRecord(const Command& command);
    Answer AppendRecord(const Command& command);
    Answer CreateFile(const Command& command);
    /// The child of the current directory with the id in the data; without data, the current elementary file.
    Answer DeleteFile(const Command& command);

    /// Without data it only tells whether the PIN has been presented, or the tries left.
    Answer Verify(const Command& command);
    /// P1 00: the old value, then the new one. P1 01: the new value, after this PIN or its unblocker was presented.
    Answer ChangeReferenceData(const Command& command);
    /// P1 00 to 03, with the unblocker's value as the resetting code.
    Answer ResetRetryCounter(const Command& command);
    Answer GetChallenge(const Command& command);
    /// Chooses the key (tag 83 or 84) to sign with (P2 B6) or to cipher with (P2 B8).
    Answer ManageSecurityEnvironment(const Command& command);
    /// Bare RSA, ECDSA over a digest, or ECB with a secret key.
    Answer PerformSecurityOperation(const Command& command);

    /// Refuses with `sw::ReferenceNotFound`.
    KeySlot& KeyAt(uint8_t reference);
    /// The key that MSE chose for signing (`mse::Signature`) or ciphering, once the session may use it.
    const KeySlot& ChosenKey(uint8_t purpose);

private:
    File* FindForSelect(const Command& command);
    File& CurrentFile(File::Type type, Operation operation);
    size_t RecordIndex(const Command& command, const File& file);
    Bytes VerifyFront(uint8_t reference, ByteView values);

    Dialect dialect_;
    FileSystem files_;
    Pins pins_;
    std::map<uint8_t, KeySlot> keys_;
    std::map<uint8_t, uint8_t> chosenKeys_;
    size_t currentRecord_ = 0;
};

}  // namespace sim
