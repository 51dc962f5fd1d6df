#pragma once

#include "lib/os/timecos/timecos_family.h"

namespace tul {

/// A DF of our application on Feitian cards: its name, and the first file that an object of it takes.
struct FeitianObjectDF {
    uint16_t id;
    std::string_view name;
    uint16_t firstFile = 0;
};

/// The Feitian FIPS COS: ISO 7816-4 CREATE FILE with control parameters whose descriptors are the card's own (01
/// transparent, 10 PIN and key file, 11 public key, 12 private key, 15 object data, 38 and 78 DF), PINs and secret keys
/// written with 80 E3, RSA keys generated with 0046 and used through PSO DECIPHER and ENCIPHER.
class FeitianCOS : public TimeCOSFamily {
public:
    /// The PINs of our application, and the card PIN, which the MF keeps.
    static constexpr installed_pkcs15::PinObject kUserPin{.lengths = {8, 12}, .reference = 0x01};
    static constexpr installed_pkcs15::PinObject kSOPin{.lengths = {8, 12}, .reference = 0x02};
    static constexpr uint8_t kCardPin = 0x03;

    using ObjectDF = FeitianObjectDF;
    /// The DFs of our application, in the order that they are made. A key pair takes a private-key file from 4F01 on
    /// and a public-key file from 4E01 on; the secret keys are records of the key file of theirs.
    static constexpr ObjectDF kKeyPairs{0x5072, "RSA key pairs", 0x4F01};
    static constexpr ObjectDF kSecretKeys{0x536B, "Symmetric keys"};
    static constexpr ObjectDF kCertificates{0x4304, "Certificates", 0x4301};
    static constexpr ObjectDF kData{0x4444, "Data objects", 0x4401};
    static constexpr ObjectDF kObjectDFs[] = {kKeyPairs, kSecretKeys, kCertificates, kData};
    static constexpr uint16_t kFirstPublicKeyFile = 0x4E01;
    /// The key file of the MF and of the secret keys' DF.
    static constexpr uint16_t kKeyFile = 0x4F06;

    explicit FeitianCOS(std::unique_ptr<ISCardAccess> cardAccess) : TimeCOSFamily(std::move(cardAccess)) {}

    using SCardOS::CreateEF;
    using SCardOS::ReadBinary;

    std::string GetName() override { return "Feitian"; }
    /// The block with zeros in front, up to the length of the modulus, deciphered.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    /// The bare private key of the key chosen by MSE.
    Blob ComputeDigitalSignature(const Blob& block) override;
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;
    Blob Encipher(const Blob& data);

    /// By the size that the file's control parameters give.
    Blob ReadBinary(const Blob& path) override;
    /// Read by anyone and, unless it is private, written by anyone too.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    /// Deletes the MF after the card PIN. A card without an MF is left as it is.
    void Erase_Profile(const Blob& cardPin) override;
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;
    /// Empty also for a card that has never been initialised, which refuses every selection as it is; Unknown until the
    /// application holds its last object DF.
    TokenProfileType GetTokenProfileType() override;

    void CreatePinFile(uint16_t fileId, uint8_t keyAccess);
    void CreatePublicKeyFile(uint16_t fileId, size_t bits);
    void CreatePrivateKeyFile(uint16_t fileId, size_t bits);
    void CreateDataFile(uint16_t fileId, uint16_t size);
    /// A DF whose name may be empty. `forObjects` makes it one of descriptor 78, else 38.
    void CreateDF(uint16_t fileId, const Blob& name, bool forObjects);
    /// A new pair in these two files of the current DF.
    void GenerateRSA(size_t bits, uint16_t privateKeyFile, uint16_t publicKeyFile);
    /// The tries left, 0 when it is blocked; -1 when the card does not say. A failure of the card (6Fxx, 65xx) is
    /// thrown.
    int32_t GetPinRetryCounter(uint8_t reference);
    /// -1 if the control parameters do not give it.
    int32_t GetFileSize(const Blob& path);

    /// Personalises the card with our PKCS#15 application, after deleting whatever MF it holds or, on a new card,
    /// initialising it with its maker's block, which the setting FEITIAN_INITIALISATION_BLOCK has to hold.
    void Install_PKCS15Profile(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                               const Blob& label, uint32_t userRetryCounter, uint32_t soRetryCounter);

protected:
    bool SelectsByPath() const override { return true; }

private:
    /// Only a card that has never been initialised ends its historical bytes with 00 and a status word.
    bool IsNew();
};

std::unique_ptr<ISCardOS> CreateFeitianCOS(std::unique_ptr<ISCardAccess> access);

/// The card PIN with which our installer personalises Feitian cards and erases them again: FEITIAN_CARD_PIN.
Blob FeitianCardPin();

}  // namespace tul
