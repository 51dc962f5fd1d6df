#pragma once

#include <optional>

#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_calls.h"
#include "lib/cards/token/token_key.h"

namespace tul {

class MiniDriverRaak;

/// A key of a Raak container: the key-exchange key (kind 1) or the signature key (2). The card gives its
/// public parts and does the bare RSA operation, for which the token pads.
class MiniDriverRaakKey : public TokenKey {
public:
    static constexpr uint8_t kKeyExchange = 1;
    static constexpr uint8_t kSignature = 2;

    MiniDriverRaakKey(MiniDriverRaak& token, int32_t usage, uint8_t container, uint8_t kind);
    MiniDriverRaakKey(const MiniDriverRaakKey& other);

    std::unique_ptr<IKey> Clone() const override;
    using TokenKey::GetParam;
    /// IsDefaultContainer: 1 for the container whose flags are exactly 3.
    int32_t GetParam(KeyParam id) const override;
    /// Identifier: the container and the key kind; ContainerName: the container's name in UTF-8.
    void GetParam(KeyParam id, Blob& value) const override;
    void Generate(IRNGAlg* /*generator*/) override {}

    /// The certificate of the same container and key kind.
    Blob GetCertificate() const override;
    /// From the card; the certificate's if the card gives none.
    IKey* GetPublicKey() const override;
    Blob SignData(IEMSAAlg& encoder) override;
    /// Of a hash or DigestInfo, which goes into a PKCS #1 v1.5 block.
    Blob SignData(const Blob& hash) override;
    Blob DecryptData(const Blob& cryptogram) override;
    Blob GetKeyReference() const override { return {container_, kind_}; }
    /// That which the container map records.
    int32_t GetKeySize() const override;

private:
    MiniDriverRaak& Raak() const;

    uint8_t container_;
    uint8_t kind_;
};

/// The token information that the module shows of a Raak card.
struct RaakTokenInfo {
    static constexpr size_t kSize = 56;
    /// The label, padded with blanks.
    static constexpr size_t kLabelAt = 0;
    static constexpr size_t kLabelSize = 32;
    /// The first digits of the serial number in hexadecimal.
    static constexpr size_t kSerialTextAt = 32;
    static constexpr size_t kSerialTextSize = 16;
    /// The shortest and the longest PIN, one byte each: the lengths that the module reports. The PIN's own check and
    /// the lengths that the token gives are MiniDriverRaakPIN's, and differ.
    static constexpr size_t kPinLengthsAt = 48;
    static constexpr SizeRange kPinLengths{4, 16};
    /// As the card information gives it. Byte 50 before it holds a 3 that nothing reads.
    static constexpr size_t kContainerCountAt = 51;
    /// The shortest and the longest key in bits, two bytes each, big-endian.
    static constexpr size_t kShortestKeyAt = 52;
    static constexpr size_t kLongestKeyAt = 54;

    Blob record = Blob(kSize);

    Blob Label() const { return record.slice(kLabelAt, kLabelSize); }
    Blob SerialText() const { return record.slice(kSerialTextAt, kSerialTextSize); }
    uint16_t ShortestKey() const { return Bits(kShortestKeyAt); }
    uint16_t LongestKey() const { return Bits(kLongestKeyAt); }

private:
    uint16_t Bits(size_t at) const { return static_cast<uint16_t>(record[at] << 8 | record[at + 1]); }
};

/// The Raak minidriver card: a Java card that keeps the minidriver files by name and takes its own commands in class
/// B0 or D0. A key for each key of every valid container of the container map, the certificates beside them, and one
/// user PIN. It writes nothing.
class MiniDriverRaak : public SCardToken {
public:
    /// It writes nothing, and only the user PIN is changed.
    static constexpr TokenCalls kRefusedCalls = call::AnyNewObject | call::InitPIN | call::SetSOPIN;

    /// Of the container map.
    struct Container {
        static constexpr size_t kSize = 86;
        Blob record;

        uint8_t Flags() const { return record[80]; }
        bool IsValid() const { return Flags() != 0; }
        bool IsDefault() const { return Flags() == kValidAndDefault; }
        uint16_t SignatureKeyBits() const { return static_cast<uint16_t>(record[82] | record[83] << 8); }
        uint16_t KeyExchangeKeyBits() const { return static_cast<uint16_t>(record[84] | record[85] << 8); }
        /// In UTF-8.
        std::string Name() const;

        static constexpr uint8_t kValidAndDefault = 3;
    };

    /// Reads the serial number, the container map and the certificates.
    explicit MiniDriverRaak(ISCardOS& os);

    std::string GetProfileName() override { return "Raak Minidriver"; }
    Blob GetSerialNumber() override { return serialNumber_; }
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    void ResetSecurityState() override;
    ITokenPIN& GetUserPin() override { return *pins_.front(); }
    ITokenPIN& GetSOPin() override;
    SizeRange GetUserPinLengths() override;

    uint8_t GetClassByte() const { return classByte_; }
    /// The control information of the file, by its name or by its directory's and its own.
    Blob SelectFileByName(std::string_view file);
    Blob SelectFileByName(std::string_view directory, std::string_view file);
    /// -1 if the card tells none.
    int32_t GetFileSize(std::string_view directory, std::string_view file);
    Blob ReadFile(std::string_view directory, std::string_view file);
    /// The free memory (tag 80) and the capacity (tag 81) of the card information; -1 if the card gives no answer.
    int32_t GetInfoTag80();
    int32_t GetInfoTag81();
    const RaakTokenInfo& GetLabel();

    bool IsContainerValid(size_t index) const;
    /// Throws for an index past the map.
    const Container& GetContainerRecord(size_t index) const;
    int32_t GetKeySize(size_t index, uint8_t kind) const;
    std::string GetContainerName(size_t index) const { return GetContainerRecord(index).Name(); }
    /// The container index of each entry of the certificate list.
    uint8_t GetCertificateContainer(size_t entry) const { return certificateContainers_.at(entry); }
    /// The entry of the certificate list that holds the certificate of the container's key of that kind; the count
    /// of certificates if there is none.
    size_t CertificatePlace(uint8_t container, uint8_t kind);

    /// The bare RSA operation of the container's key on the data, in parts where they are long.
    Blob SignDecryptCmd(uint8_t container, uint8_t kind, const Blob& data);
    Blob Decrypt(uint8_t container, uint8_t kind, const Blob& cryptogram);
    /// The signature of the PKCS #1 v1.5 block of a hash or DigestInfo.
    Blob SignPadded(uint8_t container, uint8_t kind, const Blob& hash);
    /// The signature of the block that the finalised encoder holds.
    Blob SignEncoded(uint8_t container, uint8_t kind, IEMSAAlg& encoder);

private:
    Blob Command(std::string_view text) const;
    void ReadSerialNumber();
    void LoadContainers();
    void LoadCertificate(uint8_t container, uint8_t kind);
    /// The 16-bit value after the tag and 02 in the card information, scanning as the card lays it out.
    std::optional<int32_t> ReadInfoTag(uint8_t tag);

    uint8_t classByte_;
    Blob serialNumber_;
    std::vector<Container> containers_;
    std::vector<uint8_t> certificateContainers_;
    int32_t infoTag81_ = 0;
    std::optional<RaakTokenInfo> tokenInfo_;
};

bool DetectMiniDriverRaak(ISCardOS& os);
std::unique_ptr<SCardToken> CreateMiniDriverRaak(ISCardOS& os);

}  // namespace tul
