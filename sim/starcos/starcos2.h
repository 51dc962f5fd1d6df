#pragma once

#include <string_view>

#include "sim/core/native_card.h"

/// A StarCOS SPK 2.x card with its proprietary commands of class 80.
///
/// A blank card has no master file. CREATE MF (80 E0 00 00) makes one, given the card's creation value; a
/// dedicated file is registered (80 52) before it is created (80 E0 01 00), and elementary files take a 16-byte
/// header (80 E0 03 00): the identifier, the read and write conditions (40 anyone, 10 after a PIN of the directory)
/// at bytes 3-4 when byte 2 is 05 and at bytes 2-3 otherwise, the short identifier at byte 12 and the size at bytes
/// 14-15. Until CREATE END
/// (80 E0 02 00) closes a directory, nothing in it asks for a PIN. Files are never removed, short of the whole card:
/// DELETE of the master file (80 E4) needs the card PIN once the master file is closed.
///
/// Keys are numbered across the card: the card PIN 81, and in the application the user PIN 82, the SO PIN 83 and the
/// RSA keys. The application's PINs hold until another directory is selected. The PINs are made by three commands that
/// are no well-formed APDUs, which the card knows by their first 24 bytes and takes as CREATE KEY; each is followed by
/// the eight bytes of the PIN, and the user PIN's carries its tries in both nibbles of byte 13 or, where that byte is
/// as in the template, of byte 15. RSA keys get a header (80 F4 00 00, C1) and then a body (80 F4 01 00, C2: key
/// number, offset, part): 06 90 n 93 r 00 57, the modulus, 16 zeros and the private exponent, both least significant
/// byte first; the public exponent is the one in the key's entry of EF 4601. GENERATE (00 46) takes the modulus length
/// from that entry, and READ PUBLIC KEY (80 F0) answers with the entry's head and the key's modulus and exponent, least
/// significant byte first. Writing a body of 8 bytes to a PIN (after the SO PIN) gives it a new value and all its
/// tries.
namespace sim::starcos {

/// "SPK23" 90 00, as StarCOS SPK 2.3 cards show themselves.
inline constexpr std::string_view kStarcos23HistoricalBytes = "53504b32339000";
/// The value without which CREATE MF makes no master file.
inline constexpr std::string_view kMasterFileCreationValue = "2594071836492713";

inline constexpr uint8_t kStarcos2CardPin = 0x81;
inline constexpr uint8_t kStarcos2UserPin = 0x82;
inline constexpr uint8_t kStarcos2SoPin = 0x83;

/// The first 24 bytes of the commands that make the card PIN, the SO PIN and the user PIN.
inline constexpr std::string_view kCardPinCommand = "92E611653AE82D102850A75496482448807092D88F463493";
inline constexpr std::string_view kSoPinCommand = "09D291768DA22D3888113A1F1B682249534797E54F713776";
inline constexpr std::string_view kUserPinCommand = "58A252342CB82A3741216D090C834155345413B12C393924";

class Starcos2 : public Application {
public:
    /// `version` is the third byte of the card's data: '#' for 2.3, '$' for 2.4.
    explicit Starcos2(char version = '#');

    Command Parse(ByteView apdu) const override;
    void EndSession() override;
    void Persist(Archive& archive) override;

    struct Key {
        /// What CREATE KEY gave as header, or the PIN's command.
        Bytes header{};
        /// A PIN's value, or an RSA key's body as it was written.
        Bytes body{};
        bool isPin = false;
        uint8_t maxTries = 0;
        uint8_t triesLeft = 0;
        /// A key that the card generated.
        std::optional<RsaKey> generated{};

        void Persist(Archive& archive) { archive(header, body, isPin, maxTries, triesLeft, generated); }
    };
    std::map<uint8_t, Key>& CardKeys() { return keys_; }

protected:
    void DemandAccess(const File& file, Operation operation) override;
    Bytes Describe(const File& file) const override;

private:
    /// Which PIN a command of 32 bytes makes, if it is one of the three.
    static std::optional<uint8_t> PinCommandOf(ByteView apdu);
    Answer MakePin(const Command& command);
    Answer Select(const Command& command);
    Answer ByShortId(const Command& command, Answer (Application::*base)(const Command&));
    Answer CreateFile(const Command& command);
    Answer RegisterDirectory(const Command& command);
    Answer DeleteMasterFile(const Command& command);
    Answer CardData(const Command& command);
    Answer Verify(const Command& command);
    Answer ChangePin(const Command& command);
    Answer PinTries(const Command& command);
    Answer WriteKey(const Command& command);
    Answer GenerateKey(const Command& command);
    Answer ReadPublicKey(const Command& command);
    Answer ManageSecurityEnvironment(const Command& command);
    Answer InternalAuthenticate(const Command& command);
    Answer PerformSecurityOperation(const Command& command);

    bool HasMasterFile() { return !Files().Root().control.empty(); }
    bool IsClosed(const File& directory) const;
    void DemandPinOf(const File& directory);
    Key& PinAt(uint8_t number);
    void Present(uint8_t number, ByteView value);
    /// The entry of a key in EF 4601 of the current directory: its head up to the key number, and the public
    /// exponent if the entry gives one.
    std::pair<Bytes, std::optional<Bytes>> KeyEntry(uint8_t number);
    RsaKey PrivateKey(uint8_t number);
    RsaKey UsableKey(uint8_t purpose);

    char version_;
    Bytes serial_;
    std::map<uint8_t, Key> keys_;
    /// Directories that were registered and not yet created: the identifier and the name.
    std::map<uint16_t, Bytes> registered_;
    std::map<uint8_t, uint8_t> chosen_;
};

/// A card without a master file.
std::unique_ptr<NativeCard> MakeBlankStarcos2();

}  // namespace sim::starcos
