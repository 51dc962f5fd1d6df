#pragma once

#include <functional>

#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/os/cardos/cardos_key_limits.h"
#include "lib/os/cardos/cardos_v4_pkcs15_layout.h"
#include "lib/pkcs15/pkcs15_record_token.h"

namespace tul {

class CardOS;

/// The PKCS#15 application of HiPath cards on CardOS V4 and M4: each directory is a record file of one object a record,
/// the AODF too, and the values lie in files of DFs of their own beside them.
///
/// A private key has a key DF of its own in DF 5072, holding its key objects and the key EF 55RR, RR being its key
/// reference; its public key is a 7F49 template in an EF of DF 5075. A secret key is a key DF of DF 536B whose low byte
/// is its reference. Keys over 1024 bits need CardOS V4 with the RSA-2048 package.
class PKCS15HiPathToken : public PKCS15RecordToken {
public:
    /// Reads the card; throws if the application can't be read.
    explicit PKCS15HiPathToken(ISCardOS& os);

    void ResetSecurityState() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Those of the chip: on V4 by its package, which it asks the card for; on M4 up to 1024 bits.
    const KeyLimits& GetKeyLimits();

    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// DES and TripleDES only.
    void ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value) override;
    /// The key is named by its path, DF and key DF.
    void DeleteSecretKey(const Blob& path) override;
    Blob Encrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    Blob Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    CipherDialect GetCipherDialect() const override;

    /// Also the 7F49 template of a public key.
    Blob ReadEF(const Blob& path) override;

    /// 7F49 { 81 modulus, 82 exponent }, the numbers as given; empty if they can't be encoded.
    static Blob BuildPublicKeyTemplate(const Blob& modulus, const Blob& exponent);
    /// The template of the card's answer to a generation, which may give each number after a zero and a length of one
    /// byte; an answer that is neither stays as it is.
    static Blob NormalizePublicKeyTemplate(const Blob& answer);

protected:
    static constexpr PKCS15Layout kLayout{
        .className = "PKCS15HiPathToken",
        .changesEntriesOfAnyPath = true,
        .certificates = {hipath::kCertificates.df, 0x4301},
        .data = {hipath::kData.df, 0x4401},
        .publicKeyFiles = true,
        .shortPaths = {.certificates = "DeleteCertificate", .data = "DeleteData", .publicKeys = "DeletePuKey"},
        .unknownPublicKey = "DeletePrKey",
        .probesDFsFirst = true,
        .pinLengthsByPosition = true,
        .sizesOnlyValues = true,
        .missingFileAsReferenceNotFound = false,
        .remakesPrivateCertificatesPrivate = true};

    /// Only a PIN whose label is exactly "SO-PIN" is the security officer's.
    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;
    /// The card keeps DES and triple-DES keys only: a key of any other type is a triple-DES one, and one without a
    /// reference has the first.
    std::unique_ptr<IKey> MakeSecretKey(const PKCS15SecretKeyObject& object) override;

    // The records of a directory: a number and a length byte, and then the object; a free record is 00 00. A record
    // is read as the next one, which a CardOS V4 card gives again by number where a short answer can't hold it.
    Blob ReadDirectoryRecord(uint8_t number) override;
    void UpdateDirectoryRecord(uint8_t number, const Blob& record) override;
    void AppendDirectoryRecord(uint8_t number, const Blob& record) override;
    Blob ObjectOfRecord(const Blob& record) const override;
    Blob RecordOf(uint8_t number, const Blob& der) const override;
    Blob FreedRecord(const Blob& /*record*/) const override { return {0x00, 0x00}; }

    // Writing
    /// With the layout's own control parameters on CardOS V4.
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    /// A certificate's file has the card OS's own control parameters, and is deleted again if the card refuses its
    /// content (SecureCreate).
    void WriteNewEF(const Blob& fileId, const FileImage& file) override;
    void UpdateEF(const Blob& fileId, const Blob& content) override;
    void DeleteEF(const Blob& fileId) override;
    /// Refuses a certificate or data object whose directory the ODF does not name before its file is made.
    Blob NewValuePath(DirectoryKind kind, bool isPrivate) override;
    /// A private key's key EF and then its key DF; a secret key's key DF.
    void EraseKey(const PKCS15KeyObject& key) override;

private:
    /// DF, key DF and key EF of a new private key; DF and EF of its public key.
    struct KeyPaths {
        Blob privateKey;
        Blob publicKey;

        uint8_t Reference() const { return privateKey.back(); }
    };

    CardOS& GetCardOSChip();
    /// Whether keys of more than 1024 bits fit the card.
    bool TakesLargeKeys();
    /// The first byte 01, for the user's PIN, and then the token's eight access conditions.
    Blob KeyAccess() const;

    KeyPaths NewKeyPaths();
    /// Selects the application and, in it, the DF.
    void SelectDF(const Blob& df);
    /// Writes the key files of a new pair: the key DF, which `writeKey` fills and which is current for it, and the
    /// public key that it returns. If anything fails, both are deleted again.
    void WriteKeyFiles(const KeyPaths& paths, const std::function<Blob()>& writeKey);
    /// Returns the public key's template.
    Blob GenerateOnCard(const KeyPaths& paths, size_t bits, Blob data);
    Blob ImportOnCard(const KeyPaths& paths, const RSAKeyParts& parts, const Blob& privateExponent);
    /// The public key's object gets its own path and no key reference.
    void RegisterKeyPair(PKCS15KeyPair pair, const KeyPaths& paths);

    void CreateKeyDF(const Blob& fileId, uint16_t size);
    /// The public key's record EF of the current key DF.
    void CreateKeyEF(const Blob& fileId, uint16_t size);
    /// Creates the EF with the card OS's own control parameters and writes the value. If the card refuses the value,
    /// the EF is deleted and the refusal is "Could not write new EF to token"; a card or reader that fails is thrown
    /// as it is.
    void SecureCreate(const Blob& fileId, const Blob& value, bool isPrivate = false);
    /// Selects the key DF and sets the key for the cipher.
    void SetCipherKey(const Blob& keyPath, uint8_t keyReference, std::string_view where);

    /// APPEND or UPDATE RECORD.
    StatusWord SendRecord(const Blob& header, const Blob& record);

    const Blob accessConditions_;
};

/// True for a card OS of exactly the class CardOS_V4 or CardOS_M4 whose card has the PKCS#15 application.
bool DetectPKCS15HiPathToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreatePKCS15HiPathToken(ISCardOS& os);

}  // namespace tul
