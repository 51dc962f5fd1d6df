#pragma once

#include "lib/os/java/java_card_os.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/tokens/vendor_applet/vendor_applet.h"

namespace tul {

/// PKCS#15 on a Java card with our own applet: the files lie in DF 5015, the keys in the applet's slots. It is also the
/// base of the other PKCS#15 layouts on Java cards.
class PKCS15JCOPToken : public PKCS15Token {
public:
    /// Reads the card. On a card without this layout the token stays empty.
    explicit PKCS15JCOPToken(JavaCardOS& os);

    /// Whether the constructor found this layout and read it.
    bool IsPKCS15Present() const { return pkcs15Present_; }
    /// Whether the card can generate EC keys.
    bool GetCardFlag() override { return applet_.HasECKeys(); }
    /// The keys that the card's type and the applet take.
    const KeyLimits& GetKeyLimits() { return os_.GetTypeTraits().Keys(GetCardFlag()); }
    JavaCardOS& GetJavaCardOS() const { return os_; }
    VendorApplet& GetApplet() { return applet_; }

    void SelectPKCS15Application() override;
    void ResetAppletState(const Blob& data) override;
    void ResetSecurityState() override;
    /// Secured where the card allows it, else in plain.
    StatusWord SendSecureCmd(const Blob& apdu) override;

    Blob ReadObjectValueByFid(uint16_t fileId);

    // The first object of the AODF counts as the user's PIN and the second as the security officer's. A length that the
    // card does not tell is 0.

    /// Goes in plain.
    void VerifyUserPin(const Blob& pin) override;
    int32_t GetUserPinRetries() override;
    int32_t GetSOPinRetries() override;
    SizeRange GetUserPinLengths() override { return GetPinLengths(kUserPinObject); }
    SizeRange GetSOPinLengths() override { return GetPinLengths(kSOPinObject); }
    void SetUserPinChanged() override { SetPinChanged(kUserPinObject); }
    void SetSOPinChanged() override { SetPinChanged(kSOPinObject); }
    bool MustChangeUserPin() override { return MustChangePin(kUserPinObject); }
    bool MustChangeSOPin() override { return MustChangePin(kSOPinObject); }

    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void GenerateECCKeyPair(size_t bits) override;
    /// CKA_EC_PARAMS of either list overrides `bits`; a curve that the applet does not have is refused.
    virtual void GenerateECCKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                    size_t bits);
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// Both halves share a slot, so the public key's object goes too.
    void DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry) override;
    // These do nothing.
    void DeletePuKey(const Blob& /*iD*/) override {}
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& /*entry*/) override {}

    void ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value) override;
    Blob Encrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    Blob Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    CipherDialect GetCipherDialect() const override { return {}; }

protected:
    static constexpr PKCS15Layout kLayout{.className = "PKCS15JCOPToken",
                                          .erasure = kErasureGoesOn,
                                          .directoryWrites = PKCS15Layout::DirectoryWrites::Moved};

    /// For another layout, whose own constructor reads the card.
    PKCS15JCOPToken(JavaCardOS& os, const PKCS15Layout& layout);

    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    uint16_t GetBlankDirectorySize() const override;
    void EraseKey(const PKCS15KeyObject& key) override;

    virtual uint8_t FindFreeSlot();
    virtual PKCS15KeyPlace PlaceOfSlot(uint8_t reference) const;
    void CheckKeySize(size_t bits) const;
    // These make a key in a free slot and return its reference. No directory lists it yet.
    virtual uint8_t GenerateKeyPair(size_t bits);
    virtual uint8_t GenerateECCKeyPairOnCard(size_t bits);
    void CreateSecretKeyObject(uint8_t reference, const BlockCipherKeyInfoRecord& record);

    /// -1 if the card does not tell.
    virtual int32_t GetPinRetries(uint8_t reference);

private:
    static constexpr size_t kUserPinObject = 0;
    static constexpr size_t kSOPinObject = 1;

    void SelectPinContext(const Blob& path);
    int32_t GetRetriesOf(const ITokenPIN& pin);
    void SetPinChanged(size_t object);
    bool MustChangePin(size_t object);

    JavaCardOS& os_;
    VendorApplet applet_;
    bool pkcs15Present_ = false;
};

/// True for a card OS of exactly the class JavaCardOS whose card has this layout.
bool DetectPKCS15JCOPToken(ISCardOS& os);
/// Throws for a card OS that is not a JavaCardOS.
std::unique_ptr<SCardToken> CreatePKCS15JCOPToken(ISCardOS& os);

}  // namespace tul
