#pragma once

#include <set>

#include "lib/cards/token/key_limits.h"
#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_calls.h"
#include "lib/tokens/gemsafe/gemsafe_objects.h"

namespace tul {

class JavaCardOS;

/// The applet makes and uses RSA keys of 1024 bits only.
inline constexpr KeyLimits kGemSafeKeyLimits{.rsaBits = SizeRange{1024, 1024}};
/// Neither the module nor the manager writes new objects to the card or changes or unblocks its PINs.
inline constexpr TokenCalls kGemSafeRefusedCalls = call::AnyNewObject | call::InitPIN | call::SetPIN | call::SetSOPIN;

/// The files of the GemSAFE applet.
namespace gemsafe {
inline constexpr uint16_t kMasterFile = 0x3F00;
/// In the master file.
inline constexpr uint16_t kSerialNumberFile = 0x0001;
inline constexpr uint16_t kApplicationFolder = 0x1600;
/// In the application's folder: two bytes of used length, a key directory, key entries, container records and
/// certificates, each after a header.
inline constexpr uint16_t kObjectFile = 0x0004;
/// In the application's folder: the moduli of the card's keys.
inline constexpr uint16_t kPublicKeyFile = 0x0005;
}  // namespace gemsafe

/// A Java card with the GemSAFE applet, whose files are those of tul::gemsafe.
class GemSafeToken : public SCardToken {
public:
    static constexpr std::string_view kDefaultContainer = "Default Key Container";
    /// The user PIN lengths that the module and the manager offer; the card takes up to 16 digits.
    static constexpr SizeRange kUserPinLengths{4, 16};

    explicit GemSafeToken(ISCardOS& os);

    std::string GetProfileName() override { return "GemSAFE"; }
    /// Empty, without an error, while the card does not give it.
    Blob GetSerialNumber() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    void VerifyUserPin(const Blob& pin) override;
    /// Resets the card, which forgets the PIN, and selects the applet again. Where the card fails that selection, the
    /// next command for the applet selects it first.
    void ResetSecurityState() override;

    /// Appends an entry of the identifier, the label and the certificate after the used area of the object file.
    void WriteCertificate(const Blob& certificate, const Blob& id, const Blob& label) override;
    using SCardToken::WriteCertificate;
    /// Only the sizes of kGemSafeKeyLimits. The key goes into the lowest free number from 3 to 7.
    void GenerateRSAKeyPair(const Blob& publicAttributes, const Blob& privateAttributes, int32_t bits);
    void GenerateKeyPair(int32_t bits);

    // For the keys. The key's security environment is set.
    Blob ComputeDigitalSignature(IEMSAAlg& encoder);
    Blob Decipher(const Blob& cryptogram);

    const std::vector<GemSafeContainer>& GetContainers() const { return containers_; }
    const std::vector<std::unique_ptr<GemSafeCertificate>>& GetCertificateObjects() const {
        return certificateObjects_;
    }
    const Blob& GetDefaultContainerReference() const { return defaultContainer_; }
    /// What is left of the object file; 0 until its size is known.
    int32_t GetFreeSpace() const { return freeSpace_; }
    const std::vector<uint8_t>& GetKeyNumbers() const { return keyNumbers_; }

    /// PIN values as the card takes them: packed BCD, filled with FF to 8 bytes.
    static Blob EncodePin(const Blob& pin);
    /// The size that a SELECT's control parameters give under 81; -1 if they give none.
    int32_t GetEFSize(const Blob& path);

private:
    void SelectApplication();
    /// Selects the application where a reset has left the card without it, whose commands would reach another applet.
    void ReturnToApplication();
    Blob SelectEF(const Blob& path);
    Blob ReadBinary(size_t offset, size_t length);
    void UpdateBinary(size_t offset, const Blob& data);
    void LoadObjects();
    void ParseKeyDirectory(const Blob& area);
    void ScanCertificates(const Blob& area, Blob& publicKeys, std::vector<Blob>& headers);
    void AddCertificate(const Blob& certificate, const Blob& header, Blob& publicKeys);
    void ScanContainers(const std::vector<Blob>& headers);
    void MatchContainers();
    void LinkKeys();
    uint8_t GetFreeKeyNumber() const;
    uint8_t GetNextReference() const;
    void SessionKeysDerivation();
    Blob ReadUsedLength();

    JavaCardOS& java_;
    Blob serialNumber_;
    std::vector<std::unique_ptr<GemSafeCertificate>> certificateObjects_;
    std::vector<GemSafeContainer> containers_;
    std::vector<uint8_t> keyNumbers_;
    std::set<uint8_t> references_;
    Blob defaultContainer_;
    int32_t freeSpace_ = 0;
    /// From a reset of the card until the application is selected again.
    bool outOfApplication_ = false;
};

bool DetectGemSafeToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreateGemSafeToken(ISCardOS& os);

}  // namespace tul
