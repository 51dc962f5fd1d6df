#pragma once

#include <string_view>

#include "sim/core/native_card.h"

/// A STARCOS 3.0 card in the ISO 7816-4 dialect of that system.
///
/// Files are created with FCP templates (62) that the card keeps as they came: record files carry their structure,
/// greatest record size and number of records (82), the space reserved for their records (85) and a short file
/// identifier (88); every file may name an access rule (A1 8B nn), a record of the EF_RULE 0030 of the directory that
/// holds it. The master file names rule 1 of its own EF_RULE. Rules bind once the master file has been activated
/// (ACTIVATE FILE); until then the card is in its creation state and allows everything. DELETE FILE of the master
/// file empties it and returns the card to that state.
///
/// PINs live in record files too: a PIN_DESCRIPTION 0015 names the record of the PIN file 0012 and of the counter
/// file 0016 that belong to a PIN (tag 93 for the global PINs of the master file, 83 for the local PINs of a
/// directory, which are addressed with bit 8 set), and the resetting code is the first record of EF_RC 0034, counted
/// in EF_RCZ 0036. A PIN record is 08 and the PIN's stored form; a counter record begins with the number of tries and
/// the tries left. A PIN value is eight bytes; global PINs also take an ISO 9564 format 2 block. Changing a PIN with
/// its old value also presents it.
///
/// A key is a record of the key-description file EF_KEYD 0013 in the directory of its files: byte 2 is the key's
/// identifier, bytes 4-5 the private-key file (records 92 to 97: p, q, q^-1 mod p, d mod p-1, d mod q-1, e, each as
/// tag, 81, length, value, with zeros after it in a file of fixed records), bytes 6-7 the public-key file (81 82 length
/// modulus, 82 82 length exponent), bytes 12-13 the modulus length in bytes; its access rule (A1 8B nn) names the
/// commands that use it. A record whose bytes 4-5 or 6-7 are FF FF, or whose life cycle (8A) is 04, is free. MSE names
/// the key by 80, the identifier and a version, or by the identifier with bit 8 set. PSO DECIPHER takes the padding
/// indicator 00 or 81.
namespace sim::starcos {

/// "SIM-SC30": the product knows no STARCOS 3.x card by its historical bytes, so tests list it in ATRList.ini.
inline constexpr std::string_view kStarcos3HistoricalBytes = "53494d2d53433330";

/// The global PIN of the master file that guards its deletion.
inline constexpr uint8_t kCardPin = 0x07;
/// The bit of a PIN reference that makes it a local PIN of a directory.
inline constexpr uint8_t kLocalPin = 0x80;

/// How the card stores a PIN is its own. These are the stored forms that the installers write, with the values they
/// stand for. Any other value is stored as DES of the value under itself.
struct StoredPin {
    std::string_view record;
    std::string_view value;
};
inline constexpr StoredPin kInstallerPins[] = {
    {"7e4a0c51f9d2368b", "3538303439360000"},
    {"b3197d40e2a6c85e", "3735323936303438"},
};

/// How the card keeps a PIN value of eight bytes.
Bytes StoredPinForm(ByteView value);

class Starcos3 : public Application {
public:
    Starcos3();

    void EndSession() override;
    void Persist(Archive& archive) override;

    /// The eight bytes at the end of GET DATA DF20.
    Bytes& SerialNumber() { return serial_; }
    bool IsActivated();

protected:
    void DemandAccess(const File& file, Operation operation) override;
    Bytes Describe(const File& file) const override;

private:
    Answer CreateFile(const Command& command);
    Answer DeleteFile(const Command& command);
    Answer ActivateFile(const Command& command);
    Answer RecordCommand(const Command& command, Answer (Application::*base)(const Command&));
    Answer Verify(const Command& command);
    Answer ChangeReferenceData(const Command& command);
    Answer ResetRetryCounter(const Command& command);
    Answer ManageSecurityEnvironment(const Command& command);
    Answer GenerateKeyPair(const Command& command);
    Answer PerformSecurityOperation(const Command& command);
    Answer GetData(const Command& command);
    Answer InternalAuthenticate(const Command& command);
    Answer SearchRecord(const Command& command);
    /// Makes the file that P2 names by its short identifier the current one, and returns the command without it.
    Command SelectByShortId(const Command& command);

    using RuleMatcher = std::function<bool(uint32_t tag, const Bytes& value)>;

    void EmptyMasterFile();
    /// The directory whose EF_RULE holds the file's rule.
    File& HolderOf(const File& file);
    /// Once the card is activated, refuses with `sw::NotAuthorised` unless the rule of this number grants what the
    /// matcher picks out: an access mode or a command.
    void DemandRule(File& holder, std::optional<uint8_t> number, const RuleMatcher& matches);
    void DemandMode(const File& file, uint8_t mode);
    void DemandCommand(File& holder, std::optional<uint8_t> number, const Command& command);
    void CheckRecordLimits(const File& file, size_t replaced, size_t added);

    struct PinRecords;
    PinRecords FindPin(uint8_t reference);
    void DemandPinCommand(const PinRecords& pin, const Command& command);
    void Present(const PinRecords& pin, ByteView value);

    struct KeyFiles {
        File* privateKey;
        File* publicKey;
        size_t modulusSize;
    };
    /// Refuses a command that the key's rule does not allow; MSE itself is always allowed.
    KeyFiles ChosenKey(uint8_t purpose, const Command& command);
    static RsaKey PrivateKeyOf(const KeyFiles& key);

    std::map<uint8_t, uint8_t> chosen_;
    Bytes serial_;
};

/// A card as it leaves the factory: an empty master file in the creation state.
std::unique_ptr<NativeCard> MakeBlankStarcos3();

}  // namespace sim::starcos
