#pragma once

#include "sim/java/rsa_import.h"
#include "sim/java/vendor_base.h"

namespace sim::java {

/// The vendor's applet. Personalisation gives it its PINs and either the zr or the PKCS#15 files.
///
/// Files and keys are made, deleted and used after the user PIN. The SO PIN unblocks that, and may rewrite the files
/// that anyone can read, as those hold the dates of PIN changes. Generating or importing replaces the key in a slot.
class VendorApplet : public VendorBase {
public:
    static constexpr std::string_view kAid = "d276000098000000";
    static constexpr uint8_t kUserPin = 0x01;
    static constexpr uint8_t kSoPin = 0x02;
    static constexpr size_t kMaxKeys = 64;

    explicit VendorApplet(Host host);

    /// From now on these bytes, as a biometric template, log the user in.
    void EnrolTemplate(Bytes bytes) { enrolledTemplate_ = std::move(bytes); }

    void EndSession() override;
    void Persist(Archive& archive) override;

protected:
    void Personalise(uint8_t layout, size_t memory, Cursor& in) override;
    File FileFrom(const TlvList& parameters) const override;

private:
    Answer VerifyTemplate(const Command& command);
    Answer GenerateKeyPair(const Command& command);
    Answer ImportRsaKey(const Command& command);
    Answer ImportSecretKey(const Command& command);
    Answer ReadPublicKey(const Command& command);
    Answer DeleteKey(const Command& command);

    void DemandUser() { PinStore().Demand(Access::After({kUserPin})); }
    void StoreKey(uint8_t slot, KeySlot key);

    Bytes enrolledTemplate_;

    Bytes shownTemplate_;
    RsaImport import_;
};

}  // namespace sim::java
