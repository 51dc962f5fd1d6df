#pragma once

#include "sim/java/java_card.h"

/// The GemSAFE applet on a Java card, issued by the simulator (`IssueGemSafe`), since no card image can be had:
///
///     3F00
///       0001            the 8-byte serial number kGemSafeSerialNumber
///       1600
///         0004          the object file: two bytes of used length, then the key directory, the key entries, the
///                       container record "Default Key Container" and each certificate with its header (below), the
///                       last one closed by FF; kObjectFileSize bytes in all, updated after the PIN
///         0005          the public-key file: 80 81 80 and the modulus of each key
///
/// SELECT tells a file's size under 81. The PIN 123456, reference 01 with 3 tries, comes as packed BCD filled with FF
/// to 8 bytes. MSE 00 22 41 B6 or 41 B8 (80 01 12, 84 and the key number) chooses the key for PSO 80 2A 9E AC (90, a
/// length and the DigestInfo, which the card pads) or 80 2A 80 84 (the cryptogram, whose padding the card takes
/// off). 8C 46 00 kk generates a 1024-bit key kk (3 to 7) and adds its modulus to EF 0005; its checksum is not
/// checked. GET CHALLENGE comes with class 80.
///
/// The object file holds one key, number 3, and its certificate: a key slot 01 00 00 01 00 00 00 00 03 among four
/// empty slots, a key block (20 84 ...) and the key entry (14 01 and the identifier, the label item, nine bytes),
/// the container record 43 53 50, the name item, and the key reference 01 14 and the identifier; then the
/// certificate's header 14 02 and the identifier, 00, the label item (length, 02, "Demo key"), 82 LL 02, and the
/// certificate.
///
/// `GemSafeKeys::AndOneWithoutKeyEntry` adds key number 4: a second key slot 01 00 00 04 00 00 00 00 04 and key
/// block, but no key entry, so that the token takes the key's number from its slot; its modulus in EF 0005, and after
/// the first certificate's FF its certificate with the header 14 05 and the identifier, 00, the label item (length,
/// 05, "Second key"), 82 LL 05, closed by FF.
namespace sim::java {

class GemSafeApplet : public Applet {
public:
    static constexpr std::string_view kAid = "a0000000180a000001634200";

    explicit GemSafeApplet(Host host);

    Answer OnSelect() override;
    void EndSession() override;

private:
    Answer GetChallenge(const Command& command);
    Answer SecurityOperation(const Command& command);
    Answer Generate(const Command& command);

    Bytes challenge_{};
};

inline constexpr std::string_view kGemSafePin = "123456";
inline constexpr std::string_view kGemSafeSerialNumber = "4745534146450001";
inline constexpr std::string_view kGemSafeContainer = "Default Key Container";
inline constexpr std::string_view kGemSafeKeyLabel = "Demo key";
inline constexpr uint8_t kGemSafeKeyNumber = 3;
inline constexpr uint8_t kGemSafeBareKeyNumber = 4;
inline constexpr std::string_view kGemSafeBareKeyLabel = "Second key";
inline constexpr size_t kObjectFileSize = 4096;

enum class GemSafeKeys { One, AndOneWithoutKeyEntry };

/// The PIN is given in decimal digits, of which the card takes up to 16.
std::unique_ptr<JavaCard> IssueGemSafe(std::string_view pin = kGemSafePin, GemSafeKeys keys = GemSafeKeys::One);

}  // namespace sim::java
