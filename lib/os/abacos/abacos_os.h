#pragma once

#include <optional>
#include <vector>

#include "lib/cards/os/scard_os.h"
#include "lib/os/installed_pkcs15.h"

namespace tul {

/// What an ABACOS card tells of its chip (GET DATA 93).
struct ChipInfo {
    std::string manufacturer;
    std::string chipFamily;  ///< Empty if not known.
    int32_t eepromSize = 0;
    int32_t ramSize = 0;
    std::vector<std::string> hardware;  ///< The chip's accelerators.
    Blob flags;                         ///< 5 bytes.
};

/// The production data of GET DATA 93, of at least 12 bytes.
ChipInfo DecodeChipInfo(const Blob& productionData);

/// The values of a PKCS#15 installation on ABACOS, in the order that the installers take them.
struct ABACOSValues {
    /// At most 16 bytes; if empty, the chip's serial number in hexadecimal.
    Blob serialNumber;
    /// The digits that become the card PIN. Only the first 8 count.
    std::string cardPin;
    Blob soPin;    ///< 4 to 16 bytes.
    Blob userPin;  ///< 4 to 16 bytes.
    /// If empty, "ABACOS PKCS#15 Profile".
    std::string label;
    /// The user PIN's tries where the caller has no setting for them.
    static constexpr uint16_t kUsualRetryCounter = 3;
    uint16_t retryCounter = kUsualRetryCounter;  ///< The user PIN's tries, from 1 to 15.
};

/// ABACOS cards. Every command goes through ABACOSHAL, so only 9000 is success. Signing and deciphering are bare RSA
/// with the key of the key DF that is selected; key number n lives in DF A080 + n of the PKCS#15 application, whose
/// security environment 1 names the user PIN and the key.
///
/// PINs: 2 the user PIN and 3 the SO PIN of the application, both as they are typed; 8 the card PIN of the MF, with
/// which the card is personalised and erased, as its ISO 9564 format-2 block.
class ABACOS : public SCardOS {
public:
    static constexpr uint8_t kUserPin = 0x02;
    static constexpr uint8_t kSOPin = 0x03;
    static constexpr uint8_t kCardPin = 0x08;
    /// The application's security environment of the user PIN, which its EFs name.
    static constexpr uint8_t kUserEnvironment = 0x02;
    /// Of the user PIN and the SO PIN.
    static constexpr SizeRange kPinLengths{4, 16};
    /// The keys that the card generates.
    static constexpr SizeRange kRSAKeySizes{1024, 2048};

    explicit ABACOS(std::unique_ptr<ISCardAccess> cardAccess);

    using SCardOS::ReadBinary;

    std::string GetName() override { return "ABACOS"; }

    /// The block as the encoder gives it.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& block) override { return Decipher(block); }
    /// Bare RSA with the key of the current DF.
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;

    /// Selects the EF and reads all of it.
    Blob ReadBinary(uint16_t fileId) override;
    /// A file id is read as above, a longer path as on any card.
    Blob ReadBinary(const Blob& path) override;

    /// PKCS15 if the application can be selected, Unknown while its DF is still being initialised, else Empty.
    TokenProfileType GetTokenProfileType() override;
    /// Read once.
    int32_t GetFreeMemory() override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override { return {TokenProfileType::PKCS15}; }
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;
    SizeRange GetRSAKeySizeRange() override { return kRSAKeySizes; }

    /// Verifies the card PIN before anything else, deletes the application and gives the card PIN its delivery value
    /// again, so that the card can be personalised anew.
    void Erase_Profile(const Blob& cardPin) override;
    /// On an empty card only. The card PIN is changed from its delivery value before anything is created, and a
    /// failure leaves what was made on the card. Where an installation cut short has changed it already, it is
    /// verified instead, unless the card has refused it with fewer than two tries left.
    void InstallPKCS15Profile(const ABACOSValues& values);

    /// SEQUENCE { n, e } of key number n.
    Blob ReadPublicKeyObj(uint8_t keyNumber);
    /// Replaces any key DF with that id; the current DF is then its parent again.
    void GenerateRSAKeyPair(uint16_t keyDF, uint16_t bits);
    /// The numbers are big-endian.
    void ImportRSAKeyPair(uint16_t keyDF, const Blob& p, const Blob& q, const Blob& d, const Blob& e);
    /// Replaces the EF of the current DF; empty data only deletes it. Updating and deleting it then need the user PIN,
    /// and so does reading a private one.
    void WriteTransparentEF(uint16_t fileId, const Blob& data, bool isPrivate);
    /// An EF of the current DF with those rules, in its initialisation state.
    void CreateTransparentEF(uint16_t fileId, uint16_t size, bool isPrivate);

    // PIN values go to the card as they are.
    void VerifyUserPin(const Blob& pin);
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin);
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin);
    void UnlockUserPin(const Blob& soPin, const Blob& newPin);
    void SelectMF();
    /// 127 when the PIN holds now, -1 when the card does not tell.
    int GetUserPinTries();
    int GetSOPinTries();

    /// Read from the card once.
    ChipInfo GetChipInfo();

private:
    int32_t freeMemory_ = -1;
    std::optional<ChipInfo> chipInfo_;
};

std::unique_ptr<ISCardOS> CreateABACOS(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
