#pragma once

#include "sim/java/java_card.h"

/// The ActivIdentity PKI applet set on a Java card, issued by the simulator (`IssueActivIdentity`), since no card
/// image can be had:
///
///     A0000000790300   access control: the PIN (reference 0, 123456, 4 to 8 bytes filled with FF to 8, 3 tries)
///     A0000000790100   the PKI applet of container 0: the 1024-bit "Demo key"
///     A0000000790101   the PKI applet of container 1: the 1024-bit "Second key", whose key attributes have the
///                      label "Second key pair" and its public key's none
///     A0000000790200   the object applet of both containers, and the public data object "Demo data"
///     A00000007902FD   the private data object "Private data", and private attributes of container 0
///
/// Every applet answers 80 56 00 00 with its properties: of the access control, the shortest and longest PIN in
/// bytes 5 and 6 and the PIN field in byte 19; of a PKI applet, 80 in byte 28 for a 1024-bit key, its object applet
/// (a length in byte 29, then the AID), 01 in byte 46 for a key and the container number in byte 47.
///
///     00 20 00 00    VERIFY with the PIN field; without data 9000 while the PIN holds, else 63 0x with the tries
///     00 24 01 00    CHANGE REFERENCE DATA: the old and the new PIN field
///     00 52 (80 52)  READ BUFFER at offset P1 P2: 01 (tag buffer) or 02 (value buffer) and the count
///     00 42 P1 00    the bare RSA operation of the container's key, P1 80 for all but the last part of the block
///     00 36 00 00    the container's certificate object in parts of Le: 63 xx while xx (at most 64) bytes are left
///
/// A buffer begins with its length in two bytes, least significant first. A tag is five bytes (the container or
/// object number, 00, the code's high byte, 00, its low byte), followed by a length of one byte or FF and two bytes;
/// a stored value begins with 00 (plain) or 01 (zlib), and holds attributes of 32-bit type, 32-bit length and value,
/// all little-endian. Container 0's certificate is stored compressed among its objects (1466); container 1's is
/// stored empty there (1566) and comes compressed from its PKI applet. Code 67 (1467, 1567) holds the certificate's
/// label and identifier, never the certificate. READ BUFFER gives at most the 255 bytes that its one-byte count
/// names, and refuses a count of 00 with 6700. The PIN holds for all applets until the card
/// manager is selected or the card is reset; the private data applet's value buffer and the keys need it.
namespace sim::java {

class ActivIdentityApplet : public Applet {
public:
    enum class Role : uint8_t { AccessControl, Pki, Objects, PrivateData };

    static constexpr std::string_view kAccessControlAid = "a0000000790300";
    /// The module of the PKI applets, and the instance of container 0; container n is instance A00000007901 0n.
    static constexpr std::string_view kPkiAid = "a0000000790100";
    static constexpr std::string_view kObjectsAid = "a0000000790200";
    static constexpr std::string_view kPrivateDataAid = "a00000007902fd";

    ActivIdentityApplet(Host host, Role role);

    /// For a PKI applet.
    void SetContainer(uint8_t number, const Bytes& objectApplet, const RsaKey& key, const Bytes& certificateObject);
    /// For an object or private-data applet: the objects as tags and stored values.
    void SetObjects(const std::vector<std::pair<Bytes, Bytes>>& objects);

    void EndSession() override;
    /// The PIN counts only while this applet, or the one of access control, says it does.
    Logins HeldLogins() const override;
    void EndSharedSession() override { verified_ = false; }
    void Persist(Archive& archive) override;

private:
    bool PinHolds();
    void PresentPin(ByteView field);

    Answer Properties(const Command& command);
    Answer Verify(const Command& command);
    Answer Change(const Command& command);
    Answer ReadBuffer(const Command& command);
    Answer Compute(const Command& command);
    Answer ReadCertificate(const Command& command);

    Card& card_;
    Role role_;
    Bytes properties_{};
    Bytes tagBuffer_{}, valueBuffer_{};
    std::optional<RsaKey> key_{};
    Bytes certificateObject_{};
    size_t certificateRead_ = 0;
    Bytes firstPart_{};
    bool verified_ = false;
};

inline constexpr std::string_view kActivIdentityHistoricalBytes = "53494d2d414349";
inline constexpr std::string_view kActivIdentityPin = "123456";

struct ActivIdentityIssue {
    /// The second container's key attributes name the identifier 12, which its certificate does not share, and its
    /// public key's name none.
    bool keyIdentifierOfItsOwn = false;
    /// The second container's key attributes name no identifier.
    bool keyWithoutIdentifier = false;
    /// The second container's key attributes hold no modulus, and its PKI applet no certificate.
    bool secondKeyWithoutPublicKey = false;
    /// The object applet also holds a certificate "cn=Loose", of no container, under the number of container 0.
    bool certificateOfNoContainer = false;
    /// The first container's objects hold its certificate (1466) but no attributes of it (1467).
    bool certificateWithoutAttributes = false;
};

std::unique_ptr<JavaCard> IssueActivIdentity(const ActivIdentityIssue& issue = {});

}  // namespace sim::java
