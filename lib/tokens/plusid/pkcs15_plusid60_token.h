#pragma once

#include "lib/os/plusid/plusid60_os.h"
#include "lib/pkcs15/pkcs15_token.h"
#include "lib/pkcs15/pkcs15_token_key.h"

namespace tul {

/// The PKCS#15 application that our installer puts on plusID devices: DF 5015, with its directories as files of just
/// their objects, and the objects' files in DF 2001 in it. A certificate takes a free file from 0080 on, a data
/// object from 00A0 on, and key pair k the files C060 + k and C040 + k; each kind has 32. Objects' paths are 2001 and
/// the file id.
///
/// Its PINs are the device's logins, with no PKCS#15 objects: the user PIN, or on a two-factor device a matching
/// finger, and the administrator PIN as the security officer's. It has no secret keys.
class PKCS15PlusID60Token : public PKCS15Token {
public:
    /// Reads the device; throws if the application or its TokenInfo can't be read.
    explicit PKCS15PlusID60Token(PlusID60OS& os);

    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Logs the user and the administrator out.
    void ResetSecurityState() override;
    void SelectPKCS15Application() override;

    void VerifyUserPin(const Blob& pin) override;
    /// On a three-factor device only, after a matching finger.
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    /// With the administrator PIN.
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    /// The administrator PIN; the administrator is logged out again whatever happens.
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;
    SizeRange GetUserPinLengths() override { return PlusID60OS::kPinLengths; }
    SizeRange GetSOPinLengths() override { return PlusID60OS::kPinLengths; }

    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    /// 1024 or 2048 bits, with the public exponent 65537.
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// Deletes the public key's file; the private key stays usable.
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) override;
    /// Makes the directories and the object DF anew, empty, which also takes what the token could not read.
    void DeleteAll() override;

    PlusID60OS& GetPlusID() const { return os_; }
    /// Selects the application and its object DF.
    void SelectObjectDF();

protected:
    static constexpr PKCS15Layout kLayout{.className = "PKCS15PlusID60Token",
                                          .certificates = {PlusID60OS::kObjectDF, PlusID60OS::kFirstCertificateFile},
                                          .data = {PlusID60OS::kObjectDF, PlusID60OS::kFirstDataFile},
                                          .publicKeyFiles = true,
                                          .sizesOnlyValues = true,
                                          .keepsAbsentAttributes = true,
                                          .bareDirectoryFiles = true,
                                          .secretKeys = PKCS15Layout::SecretKeys::NotOnThisToken};

    std::unique_ptr<ITokenPIN> MakePIN(const Blob& /*label*/, const PKCS15PinAttributes& /*pin*/,
                                       size_t /*index*/) override {
        return nullptr;
    }
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;

    /// Through the DFs of the path.
    Blob ReadFileOrThrow(const Blob& path, const ReadEnough& end) override;
    Blob ReadDirectoryBody(const Blob& path) override;
    Blob ReadListedCertificate(const PKCS15CertificateObject& object) override;
    /// An empty file.
    void ResetDirectoryFile(const Blob& path) override;
    Blob NewValuePath(DirectoryKind kind, bool isPrivate) override;
    Blob SelectParentOf(const Blob& path) override;

private:
    /// The first file id from `start` on, of 32, that the object DF lacks.
    uint16_t FindFreeFID(uint16_t start);
    /// SelectObjectDF, making the object DF where a pulled deletion of all objects has left none.
    void SelectObjectDFToWrite();
    void StorePair(PKCS15KeyPair pair, uint16_t privateFile);

    PlusID60OS& os_;
};

/// A key pair of the plusID application. Its key reference is its number k, and its PIN check a login, which may be
/// by finger.
class PKCS15PlusID60TokenKey : public PKCS15TokenKey {
public:
    PKCS15PlusID60TokenKey(PKCS15PlusID60Token& token, const PKCS15KeyInfo& info) : PKCS15TokenKey(token, info) {}

    std::unique_ptr<IKey> Clone() const override;
    /// Names the key and its size to the device for its next operation; the same for every use.
    void ManageSecurityEnvironment(int32_t usage) override;
    void VerifyPIN(const Blob& pin) override;

protected:
    std::unique_ptr<IKey> ReadPublicKey() const override;
    /// Through the DFs of the path.
    Blob ReadCertificate() const override;

private:
    PKCS15PlusID60Token& GetPlusIDToken(std::string_view where) const;
};

/// True for a plusID device that has DF 5015.
bool DetectPKCS15PlusID60Token(ISCardOS& os);
std::unique_ptr<SCardToken> CreatePKCS15PlusID60Token(ISCardOS& os);

}  // namespace tul
