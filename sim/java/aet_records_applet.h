#pragma once

#include "sim/java/applets.h"

namespace sim::java {

/// The applet of the AET layout with StarCOS-style key records: the PKCS#15 application, selected by the PKCS#15 AID,
/// is a file system under the master file that answers the key commands of StarCOS SPK 2.x.
///
///     5031, 5032            ODF and TokenInfo
///     4401 to 4405          AODF, PrKDF, PuKDF, CDF and DODF, each ended by 00 in a larger file
///     4300, 4301            the values of certificates and public data objects, and of private data objects
///     4310                  the table of their free areas, read and written by short identifier 3
///     4601                  key entries for keys 84 to 8B (key_entries.h), the demo key's with its public key
///     5033                  the free room of 4300 and 4301
///
/// GENERATE (00 46, P2 the key, the size in bits as data) makes a key for an entry of EF 4601, READ PUBLIC KEY (80 F0
/// 9C 00) answers with the entry's head and the key's modulus and exponent, least significant byte first, and CREATE
/// KEY BODY (80 F4 01 00, C2: key, offset, part) takes a private key in CRT form: 0C 91 p 92 q 94 dP 95 dQ 97 qInv
/// 00 01, then p, q, 16 zeros, dP, 16 zeros, dQ and qInv, each least significant byte first, and 00; the head gives
/// the fields of dP and dQ rounded up, so a shorter one is found by the size of the whole. 80 F2 tells a PIN's tries
/// in its low nibble, INTERNAL AUTHENTICATE signs a DigestInfo with the key that MSE chose under template A4, and PSO
/// DECIPHER takes the padding indicator 00 and gives the message without its padding. There is no GET DATA and no
/// 80 3A. Keys are never deleted.
///
/// User PIN 03 is 123456 and SO PIN 01 12345678, both filled with 00 to 8 bytes; key 84 is the 1024-bit "Demo key",
/// whose certificate stands at the start of EF 4300. Files are read by anyone and written after the user PIN; EF
/// 4301 is read after it too.
class AetRecordsApplet : public Applet {
public:
    /// The module of the load file; its instance takes the PKCS#15 AID.
    static constexpr std::string_view kModuleAid = "a000000063504b43532d313552";
    static constexpr std::string_view kAid = "a000000063504b43532d3135";
    static constexpr uint8_t kUserPin = 0x03;
    static constexpr uint8_t kSoPin = 0x01;
    static constexpr uint16_t kPublicValuesSize = 0x1000;
    static constexpr uint16_t kPrivateValuesSize = 0x0800;
    static constexpr uint8_t kFirstKey = 0x84;
    static constexpr size_t kKeySlots = 8;

    explicit AetRecordsApplet(Host host);

    void Issue(ByteView serialNumber, size_t keySize);

    void EndSession() override;
    void Persist(Archive& archive) override;

private:
    Answer ByShortId(const Command& command, Answer (Application::*base)(const Command&));
    Answer CardData(const Command& command);
    Answer GenerateKey(const Command& command);
    Answer ReadPublicKey(const Command& command);
    Answer WriteKeyBody(const Command& command);
    Answer PinTries(const Command& command);
    Answer ChooseKey(const Command& command);
    Answer InternalAuthenticate(const Command& command);
    Answer Decipher(const Command& command);

    const Bytes& KeyEntries();
    /// A key of the card once its body is whole.
    void TakeBody(uint8_t number);

    Bytes serial_;
    std::map<uint8_t, Bytes> bodies_;
};

/// A Java card on which the issuer has installed and issued this applet.
std::unique_ptr<Card> IssueJavaAetRecords();
/// The same with the key entries, but the demo key's, for keys whose modulus has that many bytes.
std::unique_ptr<Card> IssueJavaAetRecordsForKeysOf(size_t modulusSize);

}  // namespace sim::java
