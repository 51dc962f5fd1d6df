#pragma once

#include "lib/os/java/java_card_os.h"
#include "lib/tokens/vendor_applet/vendor_applet.h"
#include "lib/tokens/zr/zr_profile.h"

namespace tul {

/// The zr profile on a Java card with our own applet: the records lie in DF 2001, the keys in the applet's slots. The
/// value record of a key's entry is the number of its slot.
class JavaCardzrProfileToken : public zrProfile {
public:
    /// Reads the card.
    explicit JavaCardzrProfileToken(JavaCardOS& os);

    JavaCardOS& GetJavaCardOS() const { return os_; }
    VendorApplet& GetApplet() { return applet_; }
    /// Whether the card can generate EC keys.
    bool GetCardFlag() override { return applet_.HasECKeys(); }
    /// The keys that the card's type and the applet take.
    const KeyLimits& GetKeyLimits() { return os_.GetTypeTraits().Keys(GetCardFlag()); }

    void SelectRecordFile() override;
    void ResetAppletState(const Blob& data) override;
    void ResetSecurityState() override;
    /// Secured where the card allows it, else in plain.
    StatusWord SendSecureCmd(const Blob& apdu) override;

    int32_t GetUserPinRetries() override { return GetPinRetries(GetUserPin()); }
    int32_t GetSOPinRetries() override { return GetPinRetries(GetSOPin()); }
    /// Presents a biometric template in place of the user PIN.
    void VerifyBioData(const Blob& data);

    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    /// CKA_EC_PARAMS of either record overrides `bits`; a curve that the applet does not have is refused.
    size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                             size_t bits) override;
    size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    Blob ReadPublicKeyObj(uint16_t keyReference) override;
    /// 04, X and Y.
    Blob ReadECPublicKey(uint16_t keyReference);

    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;

private:
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    void DeleteRecord(uint16_t number) override;
    void DeletePrivateKeyObj(uint16_t keyReference) override;
    void DeleteSecretKeyObj(uint16_t keyReference) override { DeletePrivateKeyObj(keyReference); }

    void CheckImportKeySize(size_t bits) const;
    int32_t GetPinRetries(const ITokenPIN& pin);

    JavaCardOS& os_;
    VendorApplet applet_;
};

/// True for a card OS of exactly the class JavaCardOS whose card has this layout.
bool DetectJavaCardzrProfileToken(ISCardOS& os);
/// Throws for a card OS that is not a JavaCardOS.
std::unique_ptr<SCardToken> CreateJavaCardzrProfileToken(ISCardOS& os);

}  // namespace tul
