#pragma once

#include <set>

#include "sim/core/native_card.h"

/// An ACOS EMV card. Below the master file lie application DFs, each with PINs and keys of its own:
///
///     3F00                the transport PIN (reference 01); EF 0005 tells the chip's generation
///       2000, 2001, ...   applications, registered with 80 52 and made with 80 E0
///
/// The PINs of the master file count in every DF, those of a DF only in it. A DF keeps its logins while another one is
/// selected; a reset ends them all. Until a DF is finished, its conditions do not hold; its control information tells
/// it by the life cycle status (8A), 03 until then and 05 after.
///
/// The proprietary commands:
///
///     80 52 FF FF    register the identifier of a DF that is still to be made
///     80 E0 01 00    make a DF; 80 E0 03 00 make a transparent EF; 80 E0 02 00 finish a DF
///     80 F4 00 00    a PIN header (C1) or a key header (C3); 80 F4 01 00 a PIN value (C2), a private exponent (C4),
///                    the link of a key to its public-key EF (C5), a modulus (C6)
///     80 24 20 xx    change PIN xx; 80 24 30 xx set a PIN after its resetting code
///     80 F6 00 00    the serial number; 80 FA 00 00 the free memory
///     00 46 00 xx    generate key xx and write its public part into the linked EF
///
/// In a DF header, the second of the six condition bytes names who may make files, PINs and keys once it is finished;
/// in an EF header, the first two name who may read and who may write; in a key header, the byte after the length
/// names the PIN that the key's use needs. A DF made in the extended form of 80 E0 01 00 (with a leading byte) can
/// hold EC keys of the newer header, and its deciphering returns the whole block, padding and all.
///
/// The card has no record files and deletes nothing.
namespace sim::acos {

inline constexpr std::string_view kHistoricalBytes = "53494d2d41434f53";
/// The transport PIN of a blank card, hexadecimal. It has 8 tries.
inline constexpr std::string_view kTransportPin = "a1b2c3d4e5f60718";
inline constexpr uint8_t kTransportPinReference = 0x01;
inline constexpr uint16_t kChipFile = 0x0005;
inline constexpr std::string_view kSerialNumber = "4143534d00004711";
/// GENERATE, with the key number in P2.
inline constexpr uint8_t kGenerateInstruction = 0x46;

/// An access condition byte: 60 is anyone, FF no one, any other byte that PIN.
Access AccessFrom(uint8_t condition);

/// How the card left its factory.
struct Chip {
    /// Whether EC keys may be made in any application. If not, only in applications made in the extended form. The
    /// chip file tells it by an 'E' in byte 13.
    bool ecKeys = false;
    /// P1 of VERIFY: the EDU.CARD takes 20, the others 00.
    uint8_t verifyP1 = 0x00;
    size_t memory = 32768;
    Protocol protocol = Protocol::T0;

    void Persist(Archive& archive) { archive(ecKeys, verifyP1, memory, protocol); }
};

/// A key file of an application.
struct KeyFile {
    enum class Kind : uint8_t { Rsa, Ec };

    Kind kind = Kind::Rsa;
    /// The modulus, or the field, in bytes.
    size_t length = 0;
    /// OpenSSL's name, for an EC key.
    std::string curve{};
    /// The EF that the public part goes into, once it is linked.
    uint16_t publicFile = 0;
    /// The parts of an RSA key that is being imported.
    Bytes modulus{}, privateExponent{};
    KeySlot slot{};

    bool IsReady() const { return slot.rsa || slot.ec; }
    void Persist(Archive& archive) { archive(kind, length, curve, publicFile, modulus, privateExponent, slot); }
};

/// What a DF holds besides its files.
struct Security {
    std::map<uint8_t, Pin> pins{};
    std::set<uint8_t> verified{};
    std::map<uint8_t, KeyFile> keys{};
    /// Until a DF is finished anyone may make files, PINs and keys in it; afterwards whoever `creator` names.
    bool finished = true;
    Access creator = Access::Never();
    /// Made in the extended form: EC keys may be made in it, and deciphering keeps the padding for the host.
    bool extended = false;

    void Persist(Archive& archive) { archive(pins, keys, finished, creator, extended); }
};

class AcosApplication : public Application {
public:
    explicit AcosApplication(const Chip& chip);

    const Chip& GetChip() const { return chip_; }
    void SetChip(const Chip& chip) { chip_ = chip; }
    /// The security state of a DF below the master file, or of the master file itself; made if need be. A PIN that a
    /// caller adds here is in force from the next selection of its DF on.
    Security& SecurityOf(uint16_t directory);
    /// Makes the current DF's state the one in force, after a caller changed it.
    void Refresh();
    /// The security state of every DF, as it stands now.
    const std::map<uint16_t, Security>& Directories() {
        SaveState();
        return directories_;
    }

    void EndSession() override;
    /// The logins of the DFs in force as the session has them, and those that the other DFs keep.
    Logins HeldLogins() const override;
    void Persist(Archive& archive) override;

protected:
    Bytes Describe(const File& file) const override;

private:
    Answer Select(const Command& command);
    Answer Register(const Command& command);
    Answer Create(const Command& command);
    Answer Install(const Command& command);
    Answer Verify(const Command& command);
    Answer Change(const Command& command);
    Answer SetAfterResettingCode(const Command& command);
    Answer SerialNumber(const Command& command);
    Answer FreeMemory(const Command& command);
    Answer Generate(const Command& command);
    Answer ChooseKey(const Command& command);
    Answer InternalAuthenticate(const Command& command);
    Answer SecurityOperation(const Command& command);

    void InstallPin(Cursor& in);
    void InstallPinValue(Cursor& in);
    void InstallKey(Cursor& in);
    void InstallKeyPart(uint8_t tag, Cursor& in);

    /// Puts the PINs of the DF that is current now in force, if it changed.
    void Sync();
    /// Copies the PINs in force, with their counters and logins, back to their DFs.
    void SaveState();
    void LoadState();
    Security& Here();
    /// Refuses with `sw::NotAuthorised` unless files, PINs and keys may be made in the current DF.
    void DemandCreator();
    KeyFile& KeyHere(uint8_t reference);
    KeyFile& ChosenKey(uint8_t purpose);

    Chip chip_;
    std::map<uint16_t, Security> directories_;
    std::map<uint16_t, Bytes> registered_;
    /// The DF whose PINs are in force, besides those of the master file, and the DF that each of them belongs to.
    uint16_t inForce_ = kMasterFile;
    std::map<uint8_t, uint16_t> owners_;
    std::map<uint8_t, uint8_t> chosenKeys_;
    Bytes hash_;
};

class AcosCard : public NativeCard {
public:
    AcosCard(const Chip& chip, std::unique_ptr<AcosApplication> application)
        : NativeCard({Hex(kHistoricalBytes), chip.protocol}, std::move(application)) {}

    AcosApplication& Acos() { return static_cast<AcosApplication&>(App()); }
};

/// As it leaves the factory: the master file with the chip file and the transport PIN, and nothing else.
std::unique_ptr<AcosCard> MakeBlankCard(const Chip& chip = {});

}  // namespace sim::acos
