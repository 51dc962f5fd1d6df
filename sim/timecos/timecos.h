#pragma once

#include <set>

#include "sim/core/application.h"
#include "sim/core/native_card.h"

/// A TimeCOS/PK card. Files are made with 80 E0 from a short header per type; each directory keeps its PINs and keys
/// as records of a key file (id 0000) that 80 D4 fills. A header's condition byte is F0 (anyone), FF (no one) or
/// another value, met once a PIN of the directory was presented. Until its key file holds a PIN, a directory is in
/// its creation state and meets every condition but FF. No one reads a key file: the card reads it for itself.
///
/// Private-key files keep the CRT parts (71 q, 51 dq, 70 p, 50 dp, 49 qinv, each with a one-byte length) and are
/// never read. 80 CE fills one and answers 6E, 80 (00 above 1024 bits), the modulus, 65, the exponent's length and
/// the exponent. 80 C2 and 80 C8 apply the bare private key to a block as long as the modulus; P1 80 marks a part
/// that more parts follow. 84 2C gives the user PIN a new value once it is blocked: the data is, under the key of type
/// 37 in TripleDES ECB with ISO 9797-1 padding 2, 10, the SO PIN and the new PIN (8 bytes each, FF-filled), followed
/// by the first 4 bytes of the retail MAC of the header, Lc and that cryptogram, chained from the last 4-byte
/// challenge and 00000000.
namespace sim::timecos {

/// Watchdata TimeCOS/PK, as its two chip versions announce it.
inline constexpr std::string_view kHistoricalBytes = "5744360669869300210086251e1d";
inline constexpr std::string_view kHistoricalBytesV2 = "5744360c69869302300805271725";

/// The first byte of each file header and key record.
namespace header {
inline constexpr uint8_t Directory = 0x38;
inline constexpr uint8_t Transparent = 0x28;
inline constexpr uint8_t KeyFile = 0x3F;
inline constexpr uint8_t PrivateKey = 0x3D;
inline constexpr uint8_t PublicKey = 0x3E;
}  // namespace header
namespace record {
inline constexpr uint8_t UnblockKey = 0x37;
inline constexpr uint8_t ExternalKey = 0x39;
inline constexpr uint8_t UserPin = 0x3A;
inline constexpr uint8_t SoPin = 0xFB;
/// Installed by 80 E3 00 00: 05, the key number, 10 11 10 10 00 00 FF 33 and the value.
inline constexpr uint8_t SecretKey = 0x05;
}  // namespace record

inline constexpr uint16_t kKeyFile = 0x0000;

class Timecos : public Application {
public:
    Timecos();

    void EndSession() override;

protected:
    void DemandAccess(const File& file, Operation operation) override;

private:
    Answer CreateFile(const Command& command);
    Answer WriteKey(const Command& command);
    /// Needs the creation condition of the current DF.
    Answer InstallSecretKey(const Command& command);
    /// 00 22 41 or 81 B8 with 80 01 (01 TripleDES, 03 AES) and 83 01 and a key that 80 E3 installed. The card
    /// ciphers nothing with it.
    Answer ChooseSecretKey(const Command& command);
    Answer EraseDirectory(const Command& command);
    Answer VerifyPin(const Command& command);
    Answer ChangePin(const Command& command);
    Answer Challenge(const Command& command);
    Answer Authenticate(const Command& command);
    Answer Generate(const Command& command);
    Answer UsePrivateKey(const Command& command);
    Answer Unblock(const Command& command);

    /// The directory that holds a file, or the directory itself.
    const File& Home(const File& file);
    bool Met(uint8_t condition, const File& directory);
    /// The record of a key or PIN in the current directory, key id first; refuses with `sw::ReferenceNotFound`.
    Bytes& KeyRecord(uint8_t type, uint8_t id);
    /// Compares a presented value with a PIN or key record, counting a wrong one.
    void Check(Bytes& record, ByteView value, uint16_t mismatch);
    /// A right presentation restores the counter; a wrong one costs a try and refuses with `mismatch` and the tries
    /// left.
    void Count(Bytes& record, bool right, uint16_t mismatch);
    File& PrivateKeyFile(uint8_t number);

    std::set<const File*> loggedIn_;
    Bytes challenge_;
    Bytes pendingAnswer_;
    Bytes chained_;
};

class TimecosCard : public NativeCard {
public:
    TimecosCard() : NativeCard({.historicalBytes = Hex(kHistoricalBytes)}, std::make_unique<Timecos>()) {}

    Timecos& Os() { return static_cast<Timecos&>(App()); }
};

std::unique_ptr<TimecosCard> MakeBlankCard();

}  // namespace sim::timecos
