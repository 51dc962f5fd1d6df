#pragma once

#include "lib/tokens/fineid/fineid_layout.h"
#include "lib/tokens/jcop/pkcs15_jcop_token.h"

namespace tul {

/// The FINEID layout: two RSA keys of 1024 bits and four certificates, each in a file of its own. The authentication
/// key takes the user PIN (PIN 1), and the signature key the signature PIN (PIN 2).
class FinEIDToken : public PKCS15JCOPToken {
public:
    /// Reads the card, with its directory of trusted certificates.
    explicit FinEIDToken(JavaCardOS& os);

    /// Whether the object names PIN 1. Every other key needs PIN 2.
    static bool IsGuardedByUserPin(const PKCS15PrivateKeyObject& key);

    void SelectPKCS15Application() override;
    // As FinEIDOS does them, whatever the card OS is.
    Blob SelectFile(SelectType type, const Blob& id);
    int32_t GetFileSize(const Blob& path);

    // Values of PIN 1 and PIN 2 have at most 8 bytes. With an empty one, all are entered on the reader's PIN pad.

    void VerifyUserPin(const Blob& pin) override;
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    SizeRange GetUserPinLengths() override;
    SizeRange GetSOPinLengths() override;

    void VerifySignaturePin(const Blob& pin);
    void ChangeSignaturePin(const Blob& oldPin, const Blob& newPin);
    /// Sets the signature PIN of the signature directory on the SO PIN's authority.
    void SetPinValue82(const Blob& soPin, const Blob& newPin);

    /// Creates the two key files.
    void CreateEF();
    /// Ends the card's personalisation.
    void CloseProfile(const Blob& userPin);

    /// Makes the signature key if the label holds "signature" or the authentication key exists, and else that one. An
    /// earlier key in that file is lost, and its object replaced. Only the label and the iD count.
    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    /// Overwrites the signature key if the label holds "signature", and else the authentication key. An object that the
    /// key file has already keeps its label and its iD. Returns the object's index.
    size_t ImportRSAKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                            const Blob& p, const Blob& q, const Blob& d);
    /// Does nothing: public keys have no objects.
    void UpdatePuKeyInfo(const Blob& /*iD*/, const AttributeList& /*attributes*/) override {}

    using PKCS15JCOPToken::WriteCertificate;
    /// Writes the certificate of the key with the record's id. One without a key, or with a bit of
    /// kAuthorityUsage, is trusted instead: as the root if it is self-issued or its label holds "Root", else as the
    /// authority. It takes the place of the certificate that was there, whose object keeps its label and its iD.
    std::shared_ptr<const PKCS15CertificateObject> WriteCertificate(const CertificateInfoRecord& record,
                                                                    const Blob& certificate);

private:
    using CertificatePointer = std::shared_ptr<const PKCS15CertificateObject>;
    using PKCS15JCOPToken::CreateEF;
    using PKCS15JCOPToken::GenerateKeyPair;

    [[noreturn]] static void FailOnFile(const SmartcardException& error);

    Blob ReadFileOrThrow(const Blob& path, const ReadEnough& end) override;
    Blob BodyOfDirectoryFile(const Blob& content) const override;
    void AppendDFEntry(DirectoryKind kind, const Blob& der) override;
    FileImage ReadValueFile(const Blob& fileId, size_t valueSize) override;
    /// Selects the application and, for what belongs to the signature key, its DF.
    void SelectDirectory(bool ofSignatureKey);

    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    ITokenPIN& GetSignaturePin();

    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    std::unique_ptr<IKey> MakeSecretKey(const PKCS15SecretKeyObject& /*object*/) override { return nullptr; }
    std::shared_ptr<PKCS15PrivateKeyObject> FindKeyObject(fineid::KeyNumber key) const;
    void GenerateOnCard(fineid::KeyNumber key);
    static PKCS15PrivateKeyObject BuildPrivateKeyObject(const Blob& label, const Blob& iD, fineid::KeyNumber key);
    void AddPrivateKeyObject(const Blob& label, const Blob& iD, fineid::KeyNumber key);

    Blob BuildCertificateObject(const Blob& path, const Blob& certificate, const Blob& iD, const Blob& label) override;
    static Blob BuildTrustedCertificateObject(const Blob& path, const Blob& certificate, const Blob& iD,
                                              const Blob& label);
    CertificatePointer WriteUserCertificate(uint16_t fileId, const Blob& certificate, const Blob& iD,
                                            const Blob& label);
    CertificatePointer StoreCertificate(DirectoryKind kind, uint16_t fileId, const Blob& certificate, const Blob& iD,
                                        const Blob& label);
    /// Returns what the file was before; nothing if it had to be created.
    std::optional<FileImage> WriteCertificateFile(const Blob& fileId, const FileImage& wanted);
};

/// True for a JavaCardOS of any class whose card has this layout.
bool DetectFinEIDToken(ISCardOS& os);
/// Throws for a card OS that is not a JavaCardOS.
std::unique_ptr<SCardToken> CreateFinEIDToken(ISCardOS& os);

}  // namespace tul
