#pragma once

#include "sim/java/java_card.h"

/// The Raak minidriver applet on a Java card, issued by the simulator (`IssueRaak`), since no card image can be had.
/// It keeps the files of the minidriver card layout by name and takes its commands in one class byte,
/// B0 as issued; in the other one it answers 6881, and ISO's class 00 serves only to select it. It is selected after
/// every reset, which ends the login.
///
///     xx A4 08 01    select a file by an 8-byte name, or by a directory's and a file's: 80 02 and its size
///     xx B0 P1 P2    READ BINARY of the selected file
///     xx 56 01 00    card information: 80 02 the free memory, 81 02 the capacity, 82 02 the shortest and 82 02 the
///                    longest key in bits, 84 01 the largest container count
///     xx 56 02 0n    the modulus (n = 1) or the public exponent (n = 2) of the key named by container and key
///                    key kind in the data
///     xx 42 P1 P2    the bare RSA operation of container P1 (bit 80 on all but the last part), key kind P2
///     xx 20 00 00    VERIFY of the PIN, of any length; xx 24 00 00 changes it (length, old, length, new)
///     xx 28 00 01    ends the login
///
/// The files: cardid (16 bytes), cardapps, P11/label (kRaakLabel), mscp/cmapfile with two containers, and the
/// certificates mscp/kxc00 (container 0, "Demo key", valid and default, a 1024-bit key-exchange key) and mscp/ksc01
/// (container 1, "Signature key", valid, a 1024-bit signature key), each behind the compression header 01 00 and the
/// length, little-endian. The PIN is 123456 with 3 tries; the keys need it.
namespace sim::java {

class RaakApplet : public Applet {
public:
    static constexpr std::string_view kAid = "f14e45544944535953434e4701";

    explicit RaakApplet(Host host);

    /// The class byte that the applet takes.
    void SetClass(uint8_t classByte);
    /// A file under its path: a name, or a directory's and a file's joined by '/'.
    void SetFile(const std::string& path, Bytes content) { files_[path] = std::move(content); }
    /// The key of a container's key kind (1 key exchange, 2 signature).
    void SetKey(uint8_t container, uint8_t kind, const RsaKey& key);

    void EndSession() override;
    void Persist(Archive& archive) override;

private:
    Answer Dispatch(const Command& command);
    Answer SelectByName(const Command& command);
    Answer Read(const Command& command);
    Answer CardInformation(const Command& command);
    Answer Compute(const Command& command);
    Answer VerifyPin(const Command& command);
    Answer ChangePin(const Command& command);

    uint8_t class_ = 0xB0;
    std::map<std::string, Bytes> files_;
    std::optional<std::string> selected_;
    Bytes firstParts_;
};

inline constexpr std::string_view kRaakHistoricalBytes = "5241414b43327631";
inline constexpr std::string_view kRaakPin = "123456";
inline constexpr std::string_view kRaakLabel = "Demo card";
inline constexpr std::string_view kRaakCardId = "00112233445566778899aabbccddeeff";

/// On a chip of other historical bytes, the applet is as it is on its own card.
std::unique_ptr<JavaCard> IssueRaak(uint8_t classByte = 0xB0, std::string_view historicalBytes = kRaakHistoricalBytes);

}  // namespace sim::java
