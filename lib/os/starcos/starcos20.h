#pragma once

#include "lib/cards/os/scard_os.h"

namespace tul {

/// StarCOS SPK 2.3 and 2.4: files with 16-byte headers that are reused rather than removed, keys whose headers live in
/// EF 4601 of the current DF, and free memory as the PKCS#15 UnusedSpace file counts it.
class StarCOS20 : public SCardOS {
public:
    explicit StarCOS20(std::unique_ptr<ISCardAccess> cardAccess);

    using SCardOS::CreateEF;
    using SCardOS::DeleteEF;
    using SCardOS::ReadBinary;
    using SCardOS::UpdateBinary;

    /// The card data of 80 F6; empty if the card gives none.
    Blob GetSerialNumber() override;
    /// "StarCOS 2.3", "StarCOS 2.4" or "StarCOS", asked once.
    std::string GetName() override;
    /// INTERNAL AUTHENTICATE of the DigestInfo, or of the whole block for another encoder than PKCS #1 v1.5.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder) override;
    Blob ComputeDigitalSignature(const Blob& data) override;
    Blob Decipher(const Blob& cryptogram) override;
    Blob AgreeKey(const Blob& input) override;

    /// A file id of the current DF, read whole by its size.
    Blob ReadBinary(const Blob& path) override;
    /// Refuses data longer than the file, wherever they go.
    void UpdateBinary(const Blob& path, const Blob& data, uint16_t offset) override;
    /// Overwrites the file with zeros: the card removes no file.
    void DeleteEF(const Blob& fileId) override;
    /// Does nothing to a file that exists.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;

    TokenProfileType GetTokenProfileType() override;
    /// What the UnusedSpace file gives for DF 4300.
    int32_t GetFreeMemory() override;
    /// Deletes the master file with the card PIN.
    void Erase_Profile(const Blob& cardPin) override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override;
    SizeRange GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) override;

    /// Deletes the master file and builds the zr profile with the given PINs and the retry counter of the user PIN; an
    /// empty label names the card.
    void Install_zrProfile(const Blob& serialNumber, const Blob& cardPin, const Blob& soPin, const Blob& userPin,
                           std::string_view label, uint16_t retryCounter);

    /// 1 for 2.3, 2 for 2.4, 0 when the card's answer does not tell. A card that fails the command, or is gone, raises:
    /// the name that GetName keeps is then not the plainer one.
    int32_t GetVersionCode();
    /// The same, in the name of `where`.
    int32_t VersionCodeAsTold(std::string_view where);
    Blob ReadBinaryPart(const Blob& fileId, int16_t offset, int16_t length);
    Blob ReadBinaryPart(uint16_t fileId, int16_t offset, int16_t length);
    /// 0 if the control information gives no size.
    int32_t GetFileSize(const Blob& fileId);

    /// The offset of the key's entry in EF 4601, or of the next free one.
    uint16_t GetKeyRecordOffset(uint8_t keyNumber);
    Blob ReadPublicKey(uint8_t keyNumber);
    /// DER SEQUENCE { n, e } with the numbers as the card gives them, without a sign octet.
    Blob ReadPublicKeyObj(uint8_t keyNumber);
    /// The tries left of a PIN key: 0 when blocked, -1 when the card does not say.
    int32_t GetKeyInfo(uint8_t pinKeyNumber);
    /// Writes the key's entry in EF 4601 and returns its offset.
    uint16_t BuildKeyHeader(size_t keyBits, uint8_t keyNumber, const Blob& modulus, const Blob& publicExponent);
    void CreatePrivateKeyBody(uint8_t keyNumber, const Blob& body);
    /// Throws what GenerateKeyPair throws for a size that the card does not generate.
    static void RequireGeneratedKeyBits(size_t keyBits);
    /// Only 1024-bit keys. Afterwards the key's entry holds the new public key.
    void GenerateKeyPair(size_t keyBits, uint8_t keyNumber);
    void WriteRSAPrivateKey(size_t keyBits, uint8_t keyNumber, const Blob& modulus, const Blob& privateExponent,
                            const Blob& publicExponent);
    /// The sum of the UnusedSpace entries of the DF, or what was summed before the file stopped making sense.
    int32_t GetFreeMemoryOfDF(uint16_t dfId);

private:
    static std::string NameOf(int32_t version);

    std::string name_;
};

std::unique_ptr<ISCardOS> CreateStarCOS20(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
