#pragma once

#include <functional>

#include "sim/core/cipher.h"
#include "sim/core/native_card.h"

/// A Feitian FIPS COS card. A new card answers SELECT of the MF with 6985 until 84 E1 00 00 18 with the maker's
/// 24-byte block initialises it; from then on it has no MF until CREATE FILE makes one, and DELETE FILE of 3F00 takes
/// the MF with all that is in it.
///
/// - CREATE FILE 00E0 takes an FCP 62 with 80 (size), 82 (descriptor: 01 transparent, 04 records, 10 the PIN and key
///   file, 11 a public-key file, 12 a private-key file, 15 object data, 38 or 78 a DF), 83, 84 (a DF's name), 85 and
///   86 with eight condition bytes. SELECT answers it with the size under 80.
/// - A condition byte is FF (no one) or names in its low nibble the lowest security state that meets it. A PIN that is
///   presented raises the session's state to the level of its record. The bytes stand for 0 reading, 1 writing (of a
///   DF: creating in it; of a key file: importing, generating and using the key) and 3 deleting the file itself.
/// - 80E3 0000 writes a record into the current DF's PIN and key file: 06 (PIN), its reference, four conditions
///   (presenting, changing, unblocking, one more), 00 FF, its level, the tries in both nibbles and the value; or 05
///   (secret key), its number, 10 11 10 10 00 00 FF 33 and the value. A record of the same reference is replaced only
///   under the old record's condition for changing, the second of its conditions, for a secret key as for a PIN.
/// - VERIFY without data answers 9000 when the PIN holds in this session, else 63Cx with the tries left (63C0 when
///   it is blocked). CHANGE REFERENCE DATA and RESET RETRY COUNTER are those of ISO 7816-4; the SO PIN 02 unblocks
///   the user PIN 01.
/// - 0046 0000 with 01, the key's bits and the ids of a private-key and a public-key file of the current DF, in
///   either order, generates a key into them; 80E7 (01 e, 02 n of a public-key file; 03 d, 04 p, 05 q, 06 dp, 07 dq,
///   08 qinv of a private-key file) with the file's id and the number imports one, in extended form where it is
///   long; 80B4 01 (e) or 02 (n) 00 with the id of a public-key file reads it.
/// - MSE 0022 41 B8 with 80 01 84 81 02 (file id) chooses a private key of the current DF; 41 or 81 B8 with 80 01
///   (01 DES or TripleDES by the key's length, 03 AES) and 83 01 (number) a secret key of the current DF's key file,
///   which is used under the same condition as it was installed.
///   PSO DECIPHER 002A 8086 applies the bare private key to a block as long as the modulus, in short or extended
///   form; with a secret key, PSO DECIPHER and PSO ENCIPHER 002A 8680 cipher whole blocks in ECB mode. The card adds
///   no padding and takes none off, and its data carry no padding indicator.
namespace sim::feitian {

inline constexpr std::string_view kNewHistoricalBytes = "006646530501001171df0000006a82";
inline constexpr std::string_view kHistoricalBytes = "006646530501001171df0000039000";
/// What the simulated card takes for its maker's initialisation block; a real card wants its maker's own.
inline constexpr std::string_view kInitialisationBlock = "5a1e93c07d42b8f6e0314c9a2d7b5f860a63e1d4297cb05f";

/// The PINs of the card that the simulator issues, and the card PIN that the product uses by default.
inline constexpr std::string_view kUserPin = "12345678";
inline constexpr std::string_view kSoPin = "87654321";
inline constexpr std::string_view kCardPin = "3160852749";
inline constexpr uint8_t kUserPinReference = 0x01;
inline constexpr uint8_t kSoPinReference = 0x02;
inline constexpr uint8_t kCardPinReference = 0x03;
/// The demo key of the issued card: its files in DF 5072 and its certificate in DF 4304 of the application.
inline constexpr std::string_view kDemoKeyLabel = "Demo key";
inline constexpr size_t kDemoKeyBits = 1024;
inline constexpr uint16_t kKeyPairs = 0x5072;
inline constexpr uint16_t kCertificates = 0x4304;
inline constexpr uint16_t kDemoPrivateKey = 0x4F01;
inline constexpr uint16_t kDemoPublicKey = 0x4E01;
inline constexpr uint16_t kDemoCertificate = 0x4301;

class Feitian : public Application {
public:
    explicit Feitian(std::function<void(Bytes)> showHistoricalBytes);

    bool IsInitialised() const { return initialised_; }
    bool HasMasterFile() const { return masterFile_; }
    /// The parts of each key that the card holds, by the path of its file and the P1 of 80E7 that names the part.
    const std::map<Bytes, std::map<uint8_t, Bytes>>& KeyParts() const { return keyParts_; }

    void EndSession() override;
    void Persist(Archive& archive) override;

protected:
    void DemandAccess(const File& file, Operation operation) override;
    Bytes Describe(const File& file) const override;
    File FileFrom(const TlvList& parameters) const override;

private:
    struct PinRule {
        Bytes conditions{};
        uint8_t level = 0;

        void Persist(Archive& archive) { archive(conditions, level); }
    };
    /// A secret key and the conditions of its record, which stand where a PIN's do.
    struct SecretKey {
        Bytes conditions{};
        Bytes value{};

        void Persist(Archive& archive) { archive(conditions, value); }
    };

    Answer Initialise(const Command& command);
    Answer SelectFile(const Command& command);
    Answer CreateFeitianFile(const Command& command);
    Answer DeleteFeitianFile(const Command& command);
    Answer WriteRecord(const Command& command);
    Answer VerifyPin(const Command& command);
    Answer Generate(const Command& command);
    Answer ImportPart(const Command& command);
    Answer ReadPublicKey(const Command& command);
    Answer SetEnvironment(const Command& command);
    Answer Operate(const Command& command);
    Answer UseSecretKey(const Command& command);

    uint8_t State();
    bool Met(uint8_t condition);
    void Demand(const File& file, size_t which);
    /// A child of the current DF that is a key file of this descriptor.
    File& KeyFile(uint16_t id, uint8_t descriptor);
    std::map<uint8_t, Bytes>& PartsOf(const File& file) { return keyParts_[Files().PathOf(file)]; }
    void Wipe();

    std::function<void(Bytes)> showHistoricalBytes_;
    bool initialised_ = false;
    bool masterFile_ = false;
    std::map<uint8_t, PinRule> pinRules_;
    /// The parts of the keys by the path of their file and the P1 of 80E7.
    std::map<Bytes, std::map<uint8_t, Bytes>> keyParts_;
    /// The secret keys by the path of their DF and their number.
    std::map<Bytes, std::map<uint8_t, SecretKey>> secretKeys_;
    struct SecretKeyChoice {
        Bytes directory;
        uint8_t number = 0;
        Cipher cipher = Cipher::Des;
    };

    /// The private-key file that MSE chose.
    std::optional<Bytes> chosenKey_;
    std::optional<SecretKeyChoice> chosenSecretKey_;
};

class FeitianCard : public NativeCard {
public:
    FeitianCard();

    Feitian& Os() { return static_cast<Feitian&>(App()); }

protected:
    Answer Process(const Command& command) override;
};

/// A new card, as it leaves its maker: not yet initialised.
std::unique_ptr<FeitianCard> MakeBlankCard();

/// The card with the PKCS#15 profile that the product's installer writes, written with the same commands: the user
/// PIN kUserPin (5 tries), the SO PIN kSoPin (3 tries) and the card PIN kCardPin; and the demo key, imported as the
/// token imports a key, with its certificate and its entries in the PrKDF, PuKDF and CDF.
std::unique_ptr<FeitianCard> IssueCard();

}  // namespace sim::feitian
