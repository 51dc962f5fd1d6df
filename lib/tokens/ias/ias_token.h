#pragma once

#include <set>

#include "lib/os/ias/ias_files.h"
#include "lib/tokens/ias/ias_sdo.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"

namespace tul {

/// PKCS#15 in an IAS-ECC application. Its files lie side by side, and its RSA keys in security data objects, which are
/// never deleted but used again for a key of the same size. Every command goes in plain.
class IASToken : public PKCS15JCOPToken {
public:
    /// Throws if the card has no such application. One whose structure can't be read gives a token without objects.
    explicit IASToken(JavaCardOS& os);

    static bool IsIASProfile(ISCardOS& os) { return os.GetTokenProfileType() == TokenProfileType::IAS; }

    void SelectPKCS15Application() override;
    /// The card's own, or else the chip's; empty if neither can be read.
    Blob GetSerialNumber() override;
    /// Whatever the card answers.
    void ResetSecurityState() override;
    StatusWord SendSecureCmd(const Blob& apdu) override { return GetCardAccess().SendAPDU(apdu); }
    /// All data of the last command, which ended with this status.
    Blob ReadResponse(StatusWord status);
    /// Asks for a part of an object, and returns the status for ReadResponse.
    StatusWord GetData(const Blob& query);

    void SetTokenLabel(std::string_view label);

    // The user PIN is padded as its object says. With an empty value, all are entered on the reader's PIN pad.

    void VerifyUserPin(const Blob& pin) override;
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;

    /// The whole file, whether or not an object names it; empty where there is no such file, or where the card keeps it
    /// to the holder of the PIN.
    Blob ReadEF(const Blob& path) override;
    bool TrimValueToLength() const override { return false; }

    /// Only the labels and the iD count.
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    Blob Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    void DeleteAll() override;

private:
    /// The two objects that a new key goes into.
    struct KeyObjects {
        uint8_t reference;
        ias::Sdo privateKey;
        ias::Sdo publicKey;
        uint16_t size;  ///< Bytes.
        bool exist;
    };

    void ReadAccessConditionByte(const Blob& controlParameters);
    Blob ReadODFFile() override;
    Blob ReadAODFFile() override { return ReadDF(DirectoryKind::AODF); }

    Blob BodyOfDirectoryFile(const Blob& content) const override;
    Blob DirectoryFileOf(const Blob& body) const override;
    void AppendDFEntry(DirectoryKind kind, const Blob& der) override { PKCS15Token::AppendDFEntry(kind, der); }
    void ResetDirectoryFile(const Blob& path) override { WriteDF(path, PKCS15DODF()); }
    Blob NewValuePath(DirectoryKind kind, bool isPrivate) override;
    Blob FindFreeFileId(const Blob& df, uint16_t start) override;
    FileImage ReadValueFile(const Blob& fileId, size_t valueSize) override;
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    void DeleteEF(const Blob& fileId) override;
    void DeleteCurrentEF();

    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    Blob Padded(const Blob& userPin) const;
    int32_t GetPinRetries(uint8_t reference) override;

    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    uint8_t FindFreeSlot() override;
    PKCS15KeyPlace PlaceOfSlot(uint8_t reference) const override;
    void EraseKey(const PKCS15KeyObject& key) override;
    uint8_t GenerateKeyPair(size_t bits) override;
    /// Throws.
    uint8_t GenerateECCKeyPairOnCard(size_t bits) override;
    KeyObjects FindFreeKeyReference(size_t bits);
    StatusWord PutDataChained(const Blob& data);
    StatusWord PutShortHeader(const ias::Sdo& sdo, uint16_t size);
    void PutWholeObjects(const KeyObjects& objects, const RSAKeyParts& key);
    void PrepareGeneration(const KeyObjects& objects);
    void PutKey(const KeyObjects& objects, const RSAKeyParts& key);
    void StoreRSAKeyPair(PKCS15KeyPair pair);

    uint8_t accessConditionByte_ = ias::kUsualAccessCondition;
    std::optional<uint8_t> padChar_;
    size_t paddedPinLength_ = 0;
    /// Of objects that no key is listed for, but in which the card refuses to generate one.
    std::set<uint8_t> reservedKeyNumbers_;
};

/// True for a card OS of exactly the class JavaCardOS whose card has this layout.
bool DetectIASToken(ISCardOS& os);
/// Throws for a card OS that is not a JavaCardOS.
std::unique_ptr<SCardToken> CreateIASToken(ISCardOS& os);

}  // namespace tul
