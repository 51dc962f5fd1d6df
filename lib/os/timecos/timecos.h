#pragma once

#include "lib/os/timecos/timecos_family.h"

namespace tul {

/// Watchdata TimeCOS/PK. Files are made with 80 E0 from a short header per type, whose condition bytes are those of
/// the access-condition byte; PINs and keys are records of a DF's key file, written with 80 D4; 80 0E erases a DF. Its
/// keys sign and decipher through the two operations that take a key's file id, not through the ISO ones.
class TimeCOS : public TimeCOSFamily {
public:
    /// The PINs of our application, records of its key file, whose value is filled with FF to this size.
    static constexpr size_t kPinSize = 8;
    static constexpr installed_pkcs15::PinObject kUserPin{.lengths = {4, kPinSize}, .reference = 0x01};
    static constexpr installed_pkcs15::PinObject kSOPin{.lengths = {6, kPinSize}, .reference = 0x02};
    /// The card's key, for external authentication and unblocking, in the key files of the MF and the application.
    static constexpr uint8_t kCardKey = 0x00;
    /// The directory files of our application, from the PrKDF's on.
    static constexpr installed_pkcs15::DirectoryFiles kDirectoryFiles{.first = 0x4470};

    explicit TimeCOS(std::unique_ptr<ISCardAccess> cardAccess) : TimeCOSFamily(std::move(cardAccess)) {}

    using SCardOS::CreateEF;

    std::string GetName() override { return "TimeCOSPK"; }
    /// PKCS15 once the application holds the directory file that the installer makes last. An application without it
    /// is an installation cut short, which no token opens: unknown, which an erasure takes as it takes any profile.
    /// Only the card's word that a file is missing answers; another failure is thrown.
    TokenProfileType GetTokenProfileType() override;
    // These four throw "function not supported.".
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& hash) override;
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;
    Blob Encipher(const Blob& data);

    /// A transparent EF, read by anyone and, unless it is private, written by anyone too.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    /// Without the access-condition byte it authenticates and then erases everything in the MF. A card without an MF
    /// is left as it is, and one whose MF has no key file yet is erased without authentication.
    void Erase_Profile(const Blob& key) override;
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;

    /// CREATE FILE with a header of the card's own.
    void CreateFile(uint16_t fileId, const Blob& header);
    /// The transparent EF of an object's value.
    void CreateBinaryEF(uint16_t fileId, uint16_t size);
    /// Key files of an RSA key of 2048 bits, or else of 1024.
    void CreatePrivateKeyEF(uint16_t fileId, size_t bits);
    void CreatePublicKeyEF(uint16_t fileId, size_t bits);
    void CreateDF(uint16_t fileId, const Blob& name, uint16_t size);
    /// A record of the current DF's key file.
    void Write_Key(uint8_t keyId, const Blob& record);
    /// Removes all that the DF holds.
    void EraseMF(uint16_t fileId);
    /// With the 16 bytes of the external-authentication key 00.
    void ExternalAuthenticate(const Blob& key);

    /// The bare private key of the key file: the data are a block as long as its modulus.
    Blob ComputeDigitalSignature(const Blob& data, const Blob& keyFile);
    Blob Decrypt(const Blob& data, const Blob& keyFile);
    /// A new pair in private-key EF 00nn, for 1024 bits or, for any other size, 2048. Returns the public key as the
    /// card gives it: 6E, 80 or 00, the modulus, 65, the exponent's length and the exponent.
    Blob GenerateRSA(size_t bits, uint8_t keyNumber);

    /// Personalises an empty card with our PKCS#15 application. `key` becomes the card's key for external
    /// authentication and for unblocking the user PIN.
    void Install_PKCS15Profile(const Blob& serialNumber, const Blob& key, const Blob& soPin, const Blob& userPin,
                               const Blob& label, uint32_t userRetryCounter, uint32_t soRetryCounter);

private:
    /// The answer to the last command, completed with GET RESPONSE while the card has more. A GET RESPONSE that the
    /// card refuses throws `what` with its status: the part already read is not the answer.
    Blob Transmit(StatusWord status, std::string_view what, std::string_view where);
    Blob UsePrivateKey(uint8_t instruction, const Blob& data, const Blob& keyFile);

    uint8_t access_ = 0xF1;
};

/// The public-key file of a pair, as GenerateRSA gives it and an import writes it: 6E, the length code, the modulus,
/// 65, the exponent's length and the exponent.
namespace timecos_public_key {
inline constexpr uint8_t kModulusTag = 0x6E;
inline constexpr uint8_t kExponentTag = 0x65;
/// The length codes of the modulus of the shorter key size and of the longer.
inline constexpr uint8_t kShortModulus = 0x80;
inline constexpr uint8_t kLongModulus = 0x00;
inline constexpr size_t kShortModulusSize = TimeCOSFamily::kRSAKeySizes.min / 8;
inline constexpr size_t kLongModulusSize = TimeCOSFamily::kRSAKeySizes.max / 8;
}  // namespace timecos_public_key

std::unique_ptr<ISCardOS> CreateTimeCOS(std::unique_ptr<ISCardAccess> access);

/// The key that the token manager personalises and erases TimeCOS cards with: the setting Watchdata_3DES, which has no
/// default. Without it, or with one that is not hexadecimal, "Wrong Triple DES key".
Blob TimeCOSCardKey();

}  // namespace tul
