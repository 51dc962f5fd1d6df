#pragma once

#include "sim/core/application.h"

namespace sim::piv {

inline constexpr std::string_view kAid = "a000000308000010000100";

/// References of the PINs and keys. The retired key management keys are 82 to 95.
enum Reference : uint8_t {
    kPin = 0x80,
    kPuk = 0x81,
    kFirstRetiredKey = 0x82,
    kAuthenticationKey = 0x9A,
    kAdministrationKey = 0x9B,
    kSignatureKey = 0x9C,
    kKeyManagementKey = 0x9D,
    kCardAuthenticationKey = 0x9E,
};

/// Tags of the data objects.
enum Object : uint32_t {
    kDiscovery = 0x7E,
    kCardAuthenticationCertificate = 0x5FC101,
    kCardHolderIdentifier = 0x5FC102,
    kFingerprints = 0x5FC103,
    kAuthenticationCertificate = 0x5FC105,
    kSecurityObject = 0x5FC106,
    kCapabilityContainer = 0x5FC107,
    kFacialImage = 0x5FC108,
    kPrintedInformation = 0x5FC109,
    kSignatureCertificate = 0x5FC10A,
    kKeyManagementCertificate = 0x5FC10B,
    kKeyHistory = 0x5FC10C,
    kFirstRetiredCertificate = 0x5FC10D,
    kIrisImages = 0x5FC121,
};

// These work on any application with a `CardEdge` and ask for no login, so tests can fill a card and look into it.

/// The content of a data object, without its tag 53 or 7E.
std::optional<Bytes> ReadObject(Application& application, uint32_t tag);
/// Refuses, and keeps the old content, if there is no room.
void WriteObject(Application& application, uint32_t tag, const Bytes& content);
/// Under the rule that the standard gives the slot.
void StoreKey(Application& application, uint8_t reference, RsaKey key);

/// The commands of NIST SP 800-73 with RSA keys, and with external or mutual authentication under a TripleDES or AES
/// administration key.
/// They work on the PINs, keys and memory of an application, whose other commands of class 00 they replace.
class CardEdge {
public:
    explicit CardEdge(Application& application);
    CardEdge(const CardEdge&) = delete;
    CardEdge& operator=(const CardEdge&) = delete;

    /// The AID, or a right truncation of it that keeps at least the provider identifier.
    static bool IsAid(const Bytes& aid);
    /// The application property template.
    static Bytes Properties();

    /// Carries out a command of class 00. For an application that has its own form of a command beside the standard's.
    Answer Process(const Command& command);
    void EndSession();

private:
    Answer Select(const Command& command);
    Answer GetData(const Command& command);
    Answer PutData(const Command& command);
    Answer Verify(const Command& command);
    /// CHANGE REFERENCE DATA and RESET RETRY COUNTER, which differ in whose value comes first.
    Answer ReplaceValue(const Command& command, uint8_t authority);
    Answer GenerateKeyPair(const Command& command);
    /// What the card gave the administrator to answer in the next command: a challenge or a witness, by its tag.
    struct Nonce {
        uint32_t tag = 0;
        Bytes value;
    };

    Answer AuthenticateAdministrator(const Command& command, const Nonce& issued);
    Answer UseKey(const Command& command, bool pinJustVerified);

    Application& application_;
    Pins& pins_;

    // Each of these holds only for the command that follows.
    Nonce nonce_;
    bool pinJustVerified_ = false;
};

}  // namespace sim::piv
