#pragma once

#include <functional>
#include <set>

#include "sim/cardos/chip.h"
#include "sim/cardos/data_objects.h"
#include "sim/core/application.h"

namespace sim::cardos {

/// The life-cycle phase, as GET DATA 83 reports it.
enum class Phase : uint8_t { Manufacturing = 0x34, Administration = 0x20, Operational = 0x10 };

/// What CardOS keeps about a file besides its content; for a DF also its objects and security environments.
struct Node {
    uint8_t descriptor = 0;
    uint16_t size = 0;
    /// One byte for each operation (see `operation`): 00 anyone, FF no one, else the number of a PIN or of a list of
    /// PINs, looked for in the file's DF and then in the DFs above it.
    Bytes access{};
    /// For each operation a pair of key numbers, for enciphering and for the MAC, that secure messaging must use;
    /// FF FF where it is not demanded.
    Bytes secureMessaging{};
    /// By object class and number, class in the high byte.
    std::map<uint16_t, Object> objects{};
    std::map<uint8_t, Bytes> environments{};

    void Persist(Archive& archive) { archive(descriptor, size, access, secureMessaging, objects, environments); }
};

/// Where an operation finds its byte of access conditions.
namespace operation {
inline constexpr size_t Read = 0;
inline constexpr size_t Update = 1;
inline constexpr size_t Append = 2;
inline constexpr size_t Delete = 5;
inline constexpr size_t Administer = 6;
inline constexpr size_t CreateEf = 7;
inline constexpr size_t CreateDf = 8;
/// Of a DF: PUT DATA of objects and security environments into it, the DF's own update. A closed CNS profile keeps it
/// open in DF 1200 alone, whose files take fresh secure-messaging keys with every write.
inline constexpr size_t WriteObjects = 1;
/// Of a key: using it; of a PIN: presenting it.
inline constexpr size_t Use = 0;
/// Of a PIN: giving it a new value.
inline constexpr size_t Change = 1;
}  // namespace operation

/// The third control byte of an object of class 00.
namespace object_kind {
inline constexpr uint8_t Pin = 0x87;
inline constexpr uint8_t List = 0x7F;
/// A TripleDES key that EXTERNAL AUTHENTICATE proves: its holder answers a challenge of GET CHALLENGE with it.
inline constexpr uint8_t AuthenticationKey = 0x82;
}  // namespace object_kind

/// The first control byte of a class-20 object that is a secret key, and not a part of a private key.
inline constexpr uint8_t kSecretKeyKind = 0x03;

/// Object classes of the first byte of tag 83.
namespace object_class {
inline constexpr uint8_t Pin = 0x00;
inline constexpr uint8_t SecureMessagingKey = 0x10;
inline constexpr uint8_t KeyPart = 0x20;
}  // namespace object_class

/// CardOS V4 and M4, the chips of `chip.h`: GET DATA, the life cycle, the chip maker's packages, files with CardOS
/// control parameters, PIN and key objects per DF, security environments, raw RSA, secret-key ciphers, key generation,
/// EC keys on chips that have the package, and secure messaging with the keys of a file's DF.
class CardOs : public Application {
public:
    /// `showHistoricalBytes` makes PUT DATA ATR reach the card's answer to reset.
    CardOs(const Chip& chip, std::function<void(Bytes)> showHistoricalBytes);

    const Chip& GetChip() const { return chip_; }
    Phase GetPhase() const { return phase_; }
    /// The node of a file of the tree.
    Node& NodeOf(const File& file);
    /// The nodes of all files, by the path of `PathOf`: with the objects of each DF, for tests that look into the chip.
    const std::map<Bytes, Node>& Nodes() const { return nodes_; }
    /// Takes a file with all that is in it off the card, as an issuer may have left the card without it.
    void Withdraw(File& file);

    void EndSession() override;
    Logins HeldLogins() const override { return verified_; }
    void Persist(Archive& archive) override;

protected:
    Bytes Describe(const File& file) const override;

private:
    struct Found {
        Object* object = nullptr;
        Bytes directory{};
    };

    // cardos.cpp: the chip, its life cycle and PUT DATA.
    Answer GetData(const Command& command);
    Answer PhaseControl(const Command& command);
    Answer ChangeKey(const Command& command);
    Answer Format(const Command& command);
    Answer LoadExecutable(const Command& command);
    Answer RegisterPackage(const Command& command);
    Answer EraseFiles(const Command& command);
    Answer PutData(const Command& command);
    void PutObject(const Command& command);
    void PutEnvironment(const Command& command);
    void PutControl(const Command& command);
    void PutAnswerToReset(const Command& command);
    void Wipe();

    // file_commands.cpp
    Answer SelectFile(const Command& command);
    Answer ReadFile(const Command& command);
    Answer UpdateFile(const Command& command);
    Answer ReadRecords(const Command& command);
    Answer UpdateRecords(const Command& command);
    Answer AppendRecords(const Command& command);
    Answer AppendDomainRecord(const Command& command);
    Answer CreateCardOsFile(const Command& command);
    Answer DeleteCardOsFile(const Command& command);
    File& CurrentEf(File::Type type);
    size_t RecordBytes(const File& file) const;

    // security_commands.cpp
    Answer VerifyPin(const Command& command);
    Answer ChangePin(const Command& command);
    Answer SetEnvironment(const Command& command);
    Answer Compute(const Command& command);
    Answer Challenge(const Command& command);
    Answer Authenticate(const Command& command);
    /// The object of class 00 that the reference names: with bit 80 in the current DF or above, else in the MF.
    Found FindAuthenticationObject(uint8_t reference, uint8_t kind);
    Found FindPin(uint8_t reference);

    // key_commands.cpp
    Answer GenerateRsa(const Command& command);
    Answer GenerateEc(const Command& command);

    // secure_messaging.cpp
    Answer UpdateUnderSecureMessaging(const Command& command);

    /// Refuses with `sw::ConditionsNotMet` in any other phase.
    void RequirePhase(Phase phase) const;
    void RequireFormatted() const;
    /// The ids from the MF down to the file, two bytes each; empty for the MF.
    Bytes PathOf(const File& file) const;
    File& DirectoryOf(File& file);
    /// The file at a path of `PathOf`, or null.
    File* FileAt(const Bytes& path);
    /// The object in this DF or the nearest DF above it that has it.
    Found FindObject(Bytes directory, uint16_t key, bool upward = true);
    bool Satisfied(const Bytes& directory, uint8_t condition, int depth = 0);
    /// Refuses with `sw::NotAuthorised` unless the file's condition for the operation is met.
    void Demand(File& file, size_t which);
    void DemandObject(const Found& found, size_t which);
    void Charge(size_t bytes);
    void Release(size_t bytes);
    /// Forgets the nodes of a file that is deleted and of all below it, with the memory of their objects.
    void ForgetBelow(const Bytes& path);

    const Chip& chip_;
    std::function<void(Bytes)> showHistoricalBytes_;
    Phase phase_ = Phase::Manufacturing;
    bool startKeyChanged_ = false;
    Bytes serial_;
    /// The entries of GET DATA 88, newest first.
    std::vector<Bytes> packages_{};
    /// The status of a cryptogram of the wrong length; a package changes it.
    uint16_t wrongLength_ = sw::WrongLength;
    std::map<Bytes, Node> nodes_{};

    /// The PINs presented and the keys proven in this session, by the DF that holds them and their number.
    Logins verified_{};
    /// The answer to the last GET CHALLENGE, until EXTERNAL AUTHENTICATE takes it.
    Bytes challenge_{};
    /// The key chosen for each template of MANAGE SECURITY ENVIRONMENT, by its DF and number.
    std::map<uint8_t, std::pair<Bytes, uint8_t>> chosen_{};
    /// Set while a command that secure messaging has unwrapped runs.
    bool unwrapped_ = false;
};

}  // namespace sim::cardos
