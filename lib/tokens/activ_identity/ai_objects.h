#pragma once

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/token/key_limits.h"
#include "lib/cards/token/token_calls.h"
#include "lib/cards/token/token_key.h"

namespace tul {

class AIToken;

/// The PKI applets hold RSA keys of 1024 or 2048 bits, and make none.
inline constexpr KeyLimits kAIKeyLimits{.rsaBits = SizeRange{1024, 2048}};
/// No new object is written and the SO PIN is neither changed nor used to unblock: the user PIN is only changed. Nor
/// are random numbers given out.
inline constexpr TokenCalls kAIRefusedCalls = call::CreatePrivateKey | call::CreateCertificate | call::CreateData |
                                              call::CreateSecretKey | call::GenerateKeyPair | call::GenerateKey |
                                              call::InitPIN | call::SetSOPIN | call::SeedRandom | call::GenerateRandom;

/// The PKI applets, in the order in which they are looked for: the last byte of each AID is the number of its
/// container.
inline constexpr std::string_view kAIPkiApplets[] = {"A0000000790100", "A0000000790101", "A0000000790102",
                                                     "A0000000790103", "A0000000790104", "A0000000790105",
                                                     "A0000000790106", "A0000000790107", "A0000000790108"};

/// A tag of an applet's buffers: the container or object number, then bytes that form the code with bytes 2 and 4.
struct AITag {
    Blob bytes;  ///< Five bytes.

    uint8_t Number() const { return bytes[0]; }
    uint16_t Code() const { return static_cast<uint16_t>(bytes[2] << 8 | bytes[4]); }
};

struct AIBufferEntry {
    AITag tag;
    uint16_t length = 0;
};

struct AIBufferPair {
    AITag tag;
    Blob value;
};

/// The objects of one code, for container 0 or for a later container (plus 0x100).
namespace ai_object {
constexpr bool Is(uint16_t code, uint16_t object) {
    return code == object || code == object + 0x100;
}
inline constexpr uint16_t KeyAttributes = 0x1464;
inline constexpr uint16_t CertificateValue = 0x1466;
inline constexpr uint16_t CertificateAttributes = 0x1467;
inline constexpr uint16_t ContainerObject = 0x1468;
inline constexpr uint16_t PublicKeyAttributes = 0x1469;
inline constexpr uint16_t FurtherContainerObject = 0x1472;
inline constexpr uint16_t DataObject = 0x0CC8;
inline constexpr uint16_t AppletCertificate = 0x1EC8;
}  // namespace ai_object

/// A value or certificate as the applets store it, without its first byte: 00 plain, 01 zlib. Anything else, or
/// more than the layout holds (2000 bytes, before and after inflation), is empty.
Blob DecodeAIStored(const Blob& stored);

/// The attributes of a stored list: 32-bit type and length, little-endian, and the value. A list cut short keeps
/// what came before the cut.
std::vector<std::pair<uint32_t, Blob>> ParseAIAttributes(const Blob& list);

/// What a PKI applet tells about its container.
struct PKIAppletInfo {
    Blob aid;
    Blob objectAid;
    int32_t keySize = 0;
    uint8_t keyPresent = 0;
    uint8_t container = 0;
    std::vector<AIBufferPair> objects;
};

class AIData {
public:
    AIData(Blob content, bool isPrivate) : content_(std::move(content)), private_(isPrivate) {}

    DataInfoRecord GetDataInfo();
    Blob GetValue();
    bool IsPrivate() const { return private_; }
    void SetContent(const Blob& content);

private:
    Blob content_;
    bool private_;
    Blob value_;
};

class AICertificate {
public:
    /// From the container's objects, or from an attribute list of its own.
    AICertificate(AIToken& token, uint8_t container, bool onCard, const std::vector<AIBufferPair>& objects,
                  const Blob& attributes);

    /// Read from the container's PKI applet when the objects do not hold it.
    Blob GetValue();
    uint8_t GetContainer() const { return container_; }
    bool IsOnCard() const { return onCard_; }
    const Blob& GetIdentifier() const { return identifier_; }
    const Blob& GetLabel() const { return label_; }

private:
    Blob ReadFromApplet();

    AIToken& token_;
    uint8_t container_;
    bool onCard_;
    Blob value_, identifier_, serialNumber_, issuer_, subject_, label_;
};

/// The private key of a container. It applies the bare key of its PKI applet.
class AITokenKey : public TokenKey {
public:
    AITokenKey(AIToken& token, const PKIAppletInfo& info);
    AITokenKey(const AITokenKey& other);

    std::unique_ptr<IKey> Clone() const override;

    void SetKeyAttributes(const Blob& attributes);
    void SetPrivateAttributes(const Blob& attributes) { privateAttributes_ = attributes; }
    const Blob& GetPrivateAttributes() const { return privateAttributes_; }
    const Blob& GetLabel() const { return label_; }
    const PKIAppletInfo& GetInfo() const { return info_; }
    PublicKeyInfoRecord GetPublicKeyInfo() const;

    using TokenKey::GetParam;
    int32_t GetParam(KeyParam id) const override;
    int32_t GetKeySize() const override { return info_.keySize; }
    Blob GetKeyReference() const override;
    Blob GetCertificate() const override;
    IKey* GetPublicKey() const override;

    /// Only encryption, with the public key; any other mode is refused.
    std::unique_ptr<IAlgorithm> CreateAlgorithm(AlgorithmMode mode) const override;
    using TokenKey::CreateAlgorithm;
    Blob SignData(IEMSAAlg& encoder) override;
    // Signing and deciphering verify the KeyParam::Pin again when the card has forgotten the login, as another
    // program's logout makes it, and then try once more.

    /// A block as long as the modulus goes as it is; a shorter one, up to 11 bytes less, gets the padding of
    /// PKCS #1 v1.5 for signatures. Anything longer is refused.
    Blob SignData(const Blob& data) override { return SignHash(data); }
    Blob SignHash(const Blob& data);
    /// Whether SignHash takes an input of that size.
    bool TakesSignInput(size_t size) const;
    /// The bare result, padding and all.
    Blob DecryptData(const Blob& cryptogram) override;
    void ManageSecurityEnvironment(int32_t usage) override;
    /// With the token's own PIN encoding.
    void VerifyPIN(const Blob& value) override;

private:
    /// The raw RSA operation of the container's PKI applet.
    Blob PrivateKeyOperation(const Blob& block, const char* where);

    AIToken& ai_;
    const PKIAppletInfo& info_;
    Blob label_;
    mutable Blob identifier_;
    Blob modulus_;
    Blob privateAttributes_;
    mutable Blob certificate_;
};

}  // namespace tul
