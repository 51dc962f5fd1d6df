#pragma once

#include "sim/java/vendor_base.h"

namespace sim::java {

/// The files that the IAS applet comes with. The first three are in the master file, the others in the application.
namespace ias_file {
inline constexpr uint16_t kDir = 0x2F00;
inline constexpr uint16_t kSerialNumber = 0xD003;
inline constexpr uint16_t kApplication = 0x5015;
inline constexpr uint16_t kAodf = 0x7001;
inline constexpr uint16_t kPrKdf = 0x7002;
inline constexpr uint16_t kSkdf = 0x7003;
inline constexpr uint16_t kPuKdf = 0x7004;
inline constexpr uint16_t kCdf = 0x7005;
inline constexpr uint16_t kDodf = 0x7006;
}  // namespace ias_file

/// The vendor's IAS-ECC applet: a PKCS#15 application with compact access rules, and RSA keys in security data
/// objects (SDOs). Files and keys are made after the user PIN, which may come filled with FF; a key is used as its
/// private SDO's header rules.
///
/// The key in the SDOs of number n is at 80 + n in `Keys()`. SDOs are never deleted, only emptied.
class IasApplet : public VendorBase {
public:
    static constexpr std::string_view kAid = "a000000077010800070000fe";
    static constexpr std::string_view kApplicationAid = "e828bd080fd2500000040301";
    static constexpr uint8_t kUserPin = 0x01;
    static constexpr uint8_t kSoPin = 0x02;

    explicit IasApplet(Host host);

    /// From now on it behaves as other makers' cards do. It answers 6A80 to an SDO that is created without its key, to
    /// file parameters with a short id or a life cycle, and to an empty file; and its rules name the user by 13,
    /// not 17.
    void BecomeOtherMakersCard() { otherMaker_ = true; }

    bool AnswersTo(const Bytes& aid) const override;
    void EndSession() override;
    void Persist(Archive& archive) override;

protected:
    void Personalise(uint8_t layout, size_t memory, Cursor& in) override;
    Bytes Describe(const File& file) const override;
    File FileFrom(const TlvList& parameters) const override;

private:
    /// The public and the private SDO of one number. A size is that of the modulus, and 0 while there is no such SDO.
    struct SdoPair {
        void Persist(Archive& archive) { archive(publicSize, privateSize, key, use); }
        Access UseFor(uint8_t purpose) const { return use.contains(purpose) ? use.at(purpose) : Access::Never(); }

        size_t publicSize = 0;
        size_t privateSize = 0;
        RsaKey key{};
        /// By purpose: what the private SDO's header asks before its key is used so.
        std::map<uint8_t, Access> use{};
    };

    struct Choice {
        uint8_t key;
        uint8_t algorithm;
    };

    /// The security condition byte that stands for the user PIN.
    uint8_t UserCondition() const { return otherMaker_ ? 0x13 : 0x17; }
    /// What the compact rule in these control parameters asks for the operation with this bit of the access mode.
    Access RuleFor(const TlvList& parameters, uint8_t operation) const;
    void DemandUser() { PinStore().Demand(Access::After({kUserPin})); }

    Answer GetSdo(const Command& command);
    Answer PutSdo(const Command& command);
    Answer GenerateKeyPair(const Command& command);
    Answer ImportSecretKey(const Command& command);
    Answer DeleteKey(const Command& command);
    Answer ChooseKey(const Command& command);
    Answer SignOrDecipher(const Command& command);
    Answer InternalAuthenticate(const Command& command);

    Bytes SdoPart(uint32_t tag, const Bytes& wanted);
    void StoreSdos(uint8_t number, const SdoPair& sdos);
    const KeySlot& KeyFor(uint8_t purpose);

    bool otherMaker_ = false;
    std::map<uint8_t, SdoPair> sdos_;
    /// By purpose.
    std::map<uint8_t, Choice> chosen_;
};

}  // namespace sim::java
