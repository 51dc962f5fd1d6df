#pragma once

#include "lib/pkcs15/pkcs15_token.h"

namespace tul {

/// The PKCS#15 application of HiPath cards on CardOS V4 and M4: each directory is a record file of one object a record,
/// the AODF too, and the values lie in files of DFs of their own beside them.
///
/// The token opens, lists its objects and logs in, and adds and deletes certificates and data objects. It neither
/// writes nor deletes keys yet, nor grows a file: those operations throw before they change the card.
class PKCS15HiPathToken : public PKCS15Token {
public:
    /// Reads the card; throws if the application can't be read.
    explicit PKCS15HiPathToken(ISCardOS& os);

    void ResetSecurityState() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    // The first object of the AODF gives the user's PIN lengths and the second the security officer's.
    SizeRange GetUserPinLengths() override { return GetPinLengths(kUserPinObject); }
    SizeRange GetSOPinLengths() override { return GetPinLengths(kSOPinObject); }

    /// The length that the object's path records, in up to four bytes; else 0.
    size_t GetValueSize(const PKCS15CommonObjectAttributes& object) const override;

    void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                         size_t bits) override;
    void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                             const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) override;
    /// Refused as a whole, before it would erase the values of objects whose records it can't yet clear.
    void DeleteAll() override;
    void ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value) override;
    Blob Encrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;
    Blob Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data) override;

protected:
    static constexpr PKCS15Layout kLayout{.className = "PKCS15HiPathToken"};

    Blob ReadAODFFile() override { return ReadDF(DirectoryKind::AODF); }
    /// The records' objects in their order; a free record adds nothing.
    Blob ReadDirectoryBody(const Blob& path) override;

    /// Only a PIN whose label is exactly "SO-PIN" is the security officer's.
    std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index) override;
    std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) override;

    // Writing
    void AppendDFEntry(DirectoryKind kind, const Blob& der) override;
    void UpdateDFEntry(DirectoryKind kind, const Blob& before, const Blob& der) override;
    void WriteDF(const Blob& path, const PKCS15BaseDF& directory) override;
    void AppendToDF(const Blob& path, const Blob& der) override;
    void ResetDirectoryFile(const Blob& path) override;
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    void UpdateEF(const Blob& fileId, const Blob& content) override;
    void DeleteEF(const Blob& fileId) override;
    void ReplaceEF(const Blob& fileId, const FileImage& old, const FileImage& wanted) override;
    void EraseKey(const PKCS15KeyObject& key) override;

private:
    static constexpr size_t kUserPinObject = 0;
    static constexpr size_t kSOPinObject = 1;

    /// Nothing on the card may change until this layout's records and files are written as its cards expect.
    [[noreturn]] void RefuseWrite(std::string_view operation) const;

    /// Into the first free record of the directory at that path, or a new one.
    void AppendRecord(const Blob& path, const Blob& der);
    /// Of the record file that is selected.
    void UpdateRecord(uint8_t number, const Blob& record);
    /// Whether the record holds the object of that encoding, and not merely one of its iD or path.
    bool HoldsObject(DirectoryKind kind, const Blob& content, const Blob& encoding);
};

/// True for a card OS of exactly the class CardOS_V4 or CardOS_M4 whose card has the PKCS#15 application.
bool DetectPKCS15HiPathToken(ISCardOS& os);
std::unique_ptr<SCardToken> CreatePKCS15HiPathToken(ISCardOS& os);

}  // namespace tul
