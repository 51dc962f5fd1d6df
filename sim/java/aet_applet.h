#pragma once

#include "sim/java/applets.h"

namespace sim::java {

/// The applet of the AET layout: the PKCS#15 application, selected by the PKCS#15 AID, is a file system under the
/// master file that the token itself grows with proprietary commands. Files are created with 80E0 (P1 P2 the file id;
/// tags 10 kind, 11 structure, 12 size, 04 read rule, 05 write rule), resized with 80E2 and deleted with 80E4 in the
/// current directory. A rule is tag 01 holding INTEGERs 02 01 of PIN references, any one of which opens it; an empty
/// 01 is free access. Keys are numbered: 8038 sets the size and the use (06) and management (07) rules of the next
/// 0046, 803C takes a copy of the PKCS#8 key in EF AE09 of DF AE09 into the lowest free number, 8039
/// deletes the private (P1 02) or public (P1 00) half, 803A reads the modulus (P2 01) or exponent (P2 02). 8034 tells
/// a PIN's tries and 00CA0102 the free memory. MSE takes 84 (key) and 80 01 02 (RSA with PKCS#1 v1.5); the card pads
/// a DigestInfo to sign and takes the padding off what it deciphers.
class AetApplet : public Applet {
public:
    static constexpr std::string_view kAid = "a000000063504b43532d3135";
    static constexpr uint8_t kUserPin = 0x03;
    static constexpr uint8_t kSoPin = 0x01;
    static constexpr uint16_t kTransferFile = 0xAE09;
    static constexpr uint16_t kObjectDirectory = 0x4302;
    static constexpr size_t kKeyNumbers = 16;
    /// The number of the issued TripleDES key that the SKDF describes.
    static constexpr uint8_t kSecretKey = 0x0F;

    explicit AetApplet(Host host);

    /// Lays out the issued PKCS#15 application: user PIN 123456, SO PIN 12345678 and the 2048-bit "Demo key"
    /// (number 0) with its certificate in 4302/4301; with `secretKey`, also the TripleDES key "Demo secret key"
    /// (number `kSecretKey`), which the SKDF describes.
    void Issue(ByteView serialNumber, bool secretKey = false);

    /// Numbers of the keys whose public half is on the card.
    bool HasPublicKey(uint8_t number) const { return publicKeys_.contains(number); }
    /// The secret key of that number, if the card holds one.
    std::optional<SecretKey> SecretKeyAt(uint8_t number);

    void EndSession() override;
    void Persist(Archive& archive) override;

private:
    struct Generation {
        size_t bits;
        Access use;
        Access management;
    };

    Answer CreateEf(const Command& command);
    Answer ResizeEf(const Command& command);
    Answer DeleteEf(const Command& command);
    Answer GetData(const Command& command);
    Answer TriesLeft(const Command& command);
    Answer PrepareGeneration(const Command& command);
    Answer GenerateKeyPair(const Command& command);
    Answer ImportKey(const Command& command);
    Answer DeleteKey(const Command& command);
    Answer ReadPublicKey(const Command& command);
    Answer ChooseKey(const Command& command);
    Answer UseKey(const Command& command);

    /// The PINs that a rule names, checked to exist.
    Access RuleFrom(const Bytes& rule);
    /// Tags 06 and 07 of a key command.
    std::pair<Access, Access> KeyRules(const TlvList& parameters);
    void StoreKey(uint8_t number, RsaKey key, Access use, Access management);

    std::map<uint8_t, RsaKey> publicKeys_;
    std::map<uint8_t, Access> management_;
    std::optional<Generation> generation_;
};

/// What the issuers of both AET applets write under the master file: the PINs (user 03 123456, SO 01 12345678, filled
/// with 00 to 8 bytes; the user's unblocked by the SO's), the ODF, TokenInfo and the directories 4401 to 4405 (and
/// the SKDF 4406 where there are secret keys), each ended by 00 in a file of 1 KiB. The directories are written after
/// the user PIN.
struct AetDirectories {
    std::string_view label;
    Bytes privateKeys;
    Bytes publicKeys;
    Bytes certificates;
    Bytes secretKeys{};
};
void IssueAetApplication(Application& applet, ByteView serialNumber, const AetDirectories& directories);

/// The key that MSE SET chooses under template B6, B8 or A4 (which signs as B6): 84 with its number and, if given, 80
/// with algorithm 02 (RSA with PKCS#1 v1.5). Refuses other data.
Command AetKeyChoice(const Command& command);

struct JavaAetIssue {
    /// The application also holds an SKDF with a TripleDES key.
    bool secretKey = false;
};

/// A Java card on which the issuer has installed and issued the AET applet.
std::unique_ptr<Card> IssueJavaAet(const JavaAetIssue& issue = {});

}  // namespace sim::java
