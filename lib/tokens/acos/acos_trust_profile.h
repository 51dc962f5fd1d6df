#pragma once

#include <optional>
#include <span>

#include "lib/tokens/acos/acos_file_profile.h"

namespace tul {

/// The TrustSign layout, which is only read: the signature application DF70 with an EC key and its certificate in
/// EF C002, and the decryption application DF71 with an RSA key, its modulus in EF B001, its certificate in EF C001
/// and the serial number in EF D001. Both keys are key 88 of their DF, and each has its own user PIN. Certificate n
/// is that of key n, empty if its file is missing.
class AcosTrustProfile : public ACOSFileProfile {
public:
    static constexpr uint16_t kSignatureDF = 0xDF70;
    static constexpr uint16_t kDecryptionDF = 0xDF71;
    static constexpr std::string_view kSignatureAid = "A0000001184543";
    static constexpr std::string_view kDecryptionAid = "A000000118454E";

    explicit AcosTrustProfile(ACOS& os);

    std::string GetProfileName() override { return "ACOS TrustSign"; }
    /// That of EF D001, if the card has one.
    Blob GetSerialNumber() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Refused: the card is only read.
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    /// Resets the card, which ends the PINs of both applications, and selects the master file.
    void ResetSecurityState() override;

    /// The free bytes of the card, or -1 if it does not tell.
    int32_t GetFreeMemory();

    /// A PIN of an application, in its DF.
    struct ApplicationPin {
        PinKind kind;
        int32_t flags;
        uint8_t reference;
    };
    /// One application of the card: the name of its container, its DF, the usage of its key, its PINs (the first is
    /// the key's) and the file of its certificate. Its key is key n of the token.
    struct Application {
        std::string_view name;
        uint16_t df;
        int32_t usage;
        std::span<const ApplicationPin> pins;
        uint16_t certificate;
    };
    static constexpr int32_t kKeyPinFlags = 8;
    static constexpr ApplicationPin kSignaturePins[] = {{PinKind::User, 1, 0x81},
                                                        {PinKind::SO, pin_flag::Unblocks, 0x83}};
    static constexpr ApplicationPin kDecryptionPins[] = {{PinKind::User, pin_flag::SignAndDecrypt, 0x81},
                                                         {PinKind::SO, pin_flag::Unblocks, 0x82},
                                                         {PinKind::SO, kKeyPinFlags, 0x83},
                                                         {PinKind::SO, kKeyPinFlags, 0x84}};
    static constexpr Application kApplications[] = {
        {"DF_SIG", kSignatureDF, key_usage::Sign, kSignaturePins, 0xC002},
        {"DF_DEC", kDecryptionDF, key_usage::Sign | key_usage::Decrypt, kDecryptionPins, 0xC001},
    };
    /// A data object of the decryption application: its file and its name.
    struct DataObject {
        uint16_t fileId;
        std::string_view name;
    };
    /// The cardholder's id, which is the serial number too, and the VK object.
    static constexpr size_t kDataObjectCount = 2;
    static constexpr DataObject kDataObjects[kDataObjectCount] = {{0xD001, "EF_Cardholder ID"}, {0xC003, "EF_VK"}};
    /// That data object, read from the card once; nothing for another index, or for a missing file.
    Blob GetDataObj(size_t index);

private:
    /// The certificate in that file of the current DF, or nothing.
    Blob ReadCertificateFile(uint16_t fileId);

    Blob serialNumber_;
    std::optional<Blob> dataObjects_[kDataObjectCount];
};

/// A key of TrustSign, in the DF of its application (0 signs by EC, 1 deciphers and signs by RSA). Each operation
/// selects that DF first.
class ACOSTrustKey : public ACOSFileKey {
public:
    ACOSTrustKey(AcosTrustProfile& profile, int32_t usage, int32_t keyNumber, int32_t application);

    std::unique_ptr<IKey> Clone() const override;
    using ACOSFileKey::GetParam;
    int32_t GetParam(KeyParam id) const override;
    /// Bits of the curve's order or of the modulus; 1024 when neither can be had.
    int32_t GetKeySize() const override;
    IKey* GetPublicKey() const override;
    Blob GetCertificate() const override;
    /// Refused: the card makes no keys.
    void Generate(IRNGAlg* generator) override;
    void ManageSecurityEnvironment(int32_t usage) override;

    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    using ACOSFileKey::CreateAlgorithm;
    /// The EC key signs the hash that the encoder holds.
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& hash) override;

    bool IsEC() const { return index_ == 0; }

private:
    AcosTrustProfile& GetTrustProfile() const { return static_cast<AcosTrustProfile&>(token_); }
};

bool DetectAcosTrustProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateAcosTrustProfile(ISCardOS& os);

}  // namespace tul
