#pragma once

#include "lib/cards/encoding/tlv.h"
#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos20_layout.h"
#include "lib/tokens/aet/packed_values.h"
#include "lib/tokens/aet/terminated_directories.h"

namespace tul {

/// The PKCS#15 application of StarCOS SPK 2.x cards in the AET layout. A directory is a whole EF of objects ended by
/// 00; the values of certificates and data objects lie packed in EF 4300 and 4301 (packed_values.h); keys are StarCOS
/// key records in EF 4601, numbered from 84. The card deletes no key: a key's number goes to the next key once its
/// entry holds no public key. The card keeps no secret keys: an issuer's SKDF is listed, but its keys are no keys of
/// the token, and an erasure leaves them.
class PKCS15StarCOS20AETToken : public aet::PackedValues<aet::TerminatedDirectories<PKCS15Token, StripBERPadding>> {
public:
    static constexpr const KeyLimits& kKeyLimits = starcos::kKeyLimits;

    /// Selects the application and reads it.
    explicit PKCS15StarCOS20AETToken(StarCOS20& os);

    StarCOS20& GetStarCOS() const { return os_; }
    /// What the card counts as free in EF 4301.
    int32_t GetFreePrivateMemory();

    void ResetSecurityState() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    int32_t GetUserPinRetries() override;
    int32_t GetSOPinRetries() override;
    // From the minimum and stored lengths of the PINs labelled "User Pin" and "SO Pin"; 0 where there is none.
    SizeRange GetUserPinLengths() override { return aet::PinLengthsByLabel(aODF_, aet::kUserPinLabel); }
    SizeRange GetSOPinLengths() override { return aet::PinLengthsByLabel(aODF_, aet::kSOPinLabel); }

    // RSA keys of 1024 bits only.
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    /// A public exponent of more than four bytes is refused.
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) override;
    /// Every entry in EF 4601 is cleared too, also those of keys whose objects were lost.
    void DeleteAll() override;

protected:
    /// A key's entry in EF 4601 loses its public key only after its object has gone: an imported key's public
    /// exponent is nowhere else on the card.
    static constexpr PKCS15Layout kLayout{
        .className = "PKCS15StarCOS20AETToken",
        .userPinId = aet::kUserAuthId,
        // A certificate is found by its iD and lies in EF 4300, also where another program named it by a longer path.
        .valuePathSize = {2, SIZE_MAX},
        .erasesKeysAfterEntries = true,
        .unknownPublicKey = "DeleteKey",
        .unknownPrivateKey = "DeleteKey",
        .secretKeys = PKCS15Layout::SecretKeys::NotSupported,
        .erasesSecretKeys = false};

    const aet::PackedForm& Form() const override;
    Blob ReadPart(uint16_t file, uint16_t offset, uint16_t length) override;
    uint16_t ValueFileSize(uint16_t file) override;

    /// "SO Pin" is the security officer's; the reference is the second byte of two.
    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    /// For objects whose key reference has two bytes.
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    std::unique_ptr<IKey> MakeSecretKey(const PKCS15SecretKeyObject& /*object*/) override { return nullptr; }
    /// The card keeps the key; its entry in EF 4601 loses its public key, which frees the number.
    void EraseKey(const PKCS15KeyObject& key) override;

private:
    /// The lowest number from 84 that no object names and whose entry in EF 4601 holds no key (aet_key_objects.h).
    uint8_t FreeKeyNumber();
    /// Writes the key, or clears its entry again if that fails.
    void WriteKeyOrFreeNumber(const std::function<void()>& write, uint8_t number);
    void ClearKeyEntry(uint8_t number);
    int32_t RetriesOf(const ITokenPIN& pin);
    void RequireKeySize(size_t bits, std::string_view operation) const;

    StarCOS20& os_;
};

/// True for a card OS of exactly the class StarCOS20 whose card has the PKCS#15 application.
bool DetectPKCS15StarCOS20AETToken(ISCardOS& os);
/// Throws for a card OS that is no StarCOS20.
std::unique_ptr<SCardToken> CreatePKCS15StarCOS20AETToken(ISCardOS& os);

}  // namespace tul
