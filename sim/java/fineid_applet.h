#pragma once

#include "sim/java/rsa_import.h"
#include "sim/java/vendor_base.h"

namespace sim::java {

/// What the FinEID applet makes, or points to in its ODF. The installer or the token creates all other files.
namespace fineid_file {
inline constexpr uint16_t kAodf = 0x4401;
inline constexpr uint16_t kPrKdf = 0x4402;
inline constexpr uint16_t kCdf = 0x4403;
inline constexpr uint16_t kTrustedCdf = 0x4405;
inline constexpr uint16_t kDodf = 0x4408;
inline constexpr uint16_t kDataValues = 0x4444;
inline constexpr uint16_t kSignatureDirectory = 0x5016;
inline constexpr uint16_t kAuthenticationKey = 0x4B01;
inline constexpr uint16_t kSignatureKey = 0x4B02;
}  // namespace fineid_file

/// The vendor's FinEID applet. Its master file is the PKCS#15 application, and a missing file is 6A88.
///
/// Files and keys are made after PIN 1. Key 1 signs and deciphers after PIN 1. Key 2 makes one signature for each
/// presentation of PIN 2, which is known only in DF 5016. Both PINs come filled to eight bytes with 00. Closing the
/// profile fixes the keys.
class FinEidApplet : public VendorBase {
public:
    static constexpr std::string_view kAid = "a000000063000000";
    static constexpr uint8_t kUserPin = 0x81;
    static constexpr uint8_t kSignaturePin = 0x82;
    static constexpr uint8_t kSoPin = 0x83;
    /// In `Keys()`, and in commands as the number of the key's PIN.
    static constexpr uint8_t kAuthenticationKey = 1;
    static constexpr uint8_t kSignatureKey = 2;

    explicit FinEidApplet(Host host);

    bool IsClosed() const { return closed_; }

    bool AnswersTo(const Bytes& aid) const override;
    void EndSession() override;
    void Persist(Archive& archive) override;

protected:
    void Personalise(uint8_t layout, size_t memory, Cursor& in) override;
    File FileFrom(const TlvList& parameters) const override;

private:
    Answer SelectFileOrMaster(const Command& command);
    /// Refuses a command for PIN 2 outside its directory, and values that are not `count` filled fields.
    void CheckPinCommand(const Command& command, size_t count);

    Answer CreateKeyFile(const Command& command);
    Answer GenerateKeyPair(const Command& command);
    Answer ImportRsaKey(const Command& command);
    Answer CloseProfile(const Command& command);
    Answer ReadPublicKey(const Command& command);
    Answer ChooseKey(const Command& command);
    Answer UseKey(const Command& command);

    void DemandOpenProfile();
    void CheckOrder(const KeyOrder& order);
    void StoreKey(uint8_t number, RsaKey key);

    bool closed_ = false;
    RsaImport import_;
    /// The number of a key, by its purpose.
    std::map<uint8_t, uint8_t> chosen_;
};

}  // namespace sim::java
