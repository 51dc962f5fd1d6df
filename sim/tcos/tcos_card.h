#pragma once

#include "sim/core/native_card.h"

/// A TCOS 2 card: ISO 7816-4 files, records and PINs, and the security commands that its signature applications use.
///
///     00 20 00 rr            VERIFY; without data it answers 63Cx whether or not the PIN holds, and 6985 for a PIN
///                            that still has its null value (six 00 bytes), with any data too
///     00 24 00 rr / 01 rr    CHANGE REFERENCE DATA: old and new value, or the new value after the PIN itself
///     00 2C 00 rr / 02 rr    RESET RETRY COUNTER: resetting code and new value, or the new value after the unblocker
///     00 22 C1 B8 / 41 B6    MSE SET of the key (84) for deciphering or for signing; 00 22 F3 01 restores the
///                            environment in which the DF's own signature key signs
///     00 2A 9E 9A            a signature over the DigestInfo in the data (the card pads it), or without data over the
///                            SHA-1 hash of PSO HASH
///     00 2A 90 A0            PSO HASH: 90 14 and the hash
///     00 2A 80 84            the bare RSA operation with the deciphering key: no padding is added or taken off
///     80 E0 00 00            CREATE FILE of a transparent EF, its parameters without a template (83, 82, 81 size)
///
/// A PIN or key reference with bit 8 set belongs to the current DF, as ISO 7816-4 has it; one without it to the
/// master file. A reset ends every login. READ RECORD of a transparent file answers with the chip's status for it.
namespace sim::tcos {

/// The historical bytes of the TCOS rows in the product's tables.
namespace chip {
inline constexpr std::string_view kNetKeyV2R1 = "00640560020331809000";
inline constexpr std::string_view kNetKeyE4 = "00640514020231809000";
inline constexpr std::string_view kTelesecTcos2 = "00640561020331809000";
inline constexpr std::string_view kTelesecTcos2x = "80670412b0030300008101";
}  // namespace chip

/// How TCOS versions differ where the layouts see it.
struct Chip {
    Bytes historicalBytes{};
    /// The answer to READ RECORD of a transparent file: the first version refuses it as ISO 7816-4 has it, later
    /// ones find no record in it.
    uint16_t recordOfTransparentFile = sw::WrongFileType;

    void Persist(Archive& archive) { archive(historicalBytes, recordOfTransparentFile); }
};

/// The value of a PIN that has never been set.
inline constexpr std::string_view kNullPin = "000000000000";

class TcosApplication : public Application {
public:
    explicit TcosApplication(const Chip& chip);

    /// The number under which the core keeps a reference as the card sees it in `directory`: a local reference
    /// (bit 8) gets one of the directory's own, a global one stays.
    uint8_t Stored(const File& directory, uint8_t reference);
    /// Adds a PIN of the directory, or of the master file for a global reference.
    void AddPin(const File& directory, uint8_t reference, Pin pin);
    /// Adds an RSA key of the directory, used after any of the PINs (references as the directory sees them).
    void AddKey(const File& directory, uint8_t reference, const RsaKey& key, std::initializer_list<uint8_t> pins);
    /// The key that signs in the directory without MSE.
    void SetSignatureKey(const File& directory, uint8_t reference);

    void EndSession() override;
    void Persist(Archive& archive) override;

private:
    uint8_t Here(uint8_t reference) { return Stored(Files().CurrentDirectory(), reference); }
    Command WithStoredReference(const Command& command);
    const KeySlot& KeyFor(uint8_t purpose);

    Answer Verify(const Command& command);
    Answer Change(const Command& command);
    Answer Reset(const Command& command);
    Answer ManageEnvironment(const Command& command);
    Answer SecurityOperation(const Command& command);
    Answer ReadRecord(const Command& command);
    Answer CreateFile(const Command& command);

    Chip chip_;
    /// The directories with local references, by their path.
    std::map<Bytes, uint8_t> slots_;
    std::map<Bytes, uint8_t> signatureKeys_;
    std::map<uint8_t, uint8_t> chosen_;
    Bytes hash_;
};

std::unique_ptr<NativeCard> MakeCard(const Chip& chip = {});
TcosApplication& ApplicationOf(NativeCard& card);

}  // namespace sim::tcos
