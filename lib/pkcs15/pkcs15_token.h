#pragma once

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "lib/cards/encoding/info_records.h"
#include "lib/cards/token/cipher_dialect.h"
#include "lib/cards/token/scard_token.h"
#include "lib/pkcs15/key_description.h"
#include "lib/pkcs15/model/directory.h"
#include "lib/pkcs15/model/odf.h"
#include "lib/pkcs15/model/token_info.h"

namespace tul {

class PKCS15BlockCipherKey;
class PKCS15TokenKey;

/// What tells the families' objects and value files apart.
struct PKCS15Layout {
    /// Where the first value of a kind goes.
    struct Place {
        uint16_t df;
        uint16_t firstEF;
    };

    std::string_view className;  ///< For the places of errors.
    uint8_t userPinId = 0x01;    ///< The authId of private objects.
    /// A certificate or data object with a path of another size can't be changed or deleted.
    SizeRange valuePathSize{4, SIZE_MAX};
    /// Whether such a certificate still takes new attributes where its file stays as it is: only its entry changes.
    bool changesEntriesOfAnyPath = false;
    /// The same for such a data object.
    bool changesDataEntriesOfAnyPath = false;
    /// The bytes of the index, offset 0, in the path of a value that the token writes.
    size_t pathIndexSize = 1;
    Place certificates{0x4304, 0x4301};
    Place data{0x4444, 0x4401};
    /// Whether a public key's path is a file of its own, which goes with its object.
    bool publicKeyFiles = false;
    /// Whether a private key is erased only once its entry has gone, since erasing it spoils a key still listed.
    bool erasesKeysAfterEntries = false;
    /// What DeleteAll does where the card refuses to delete an object's file or key: it ends with the card's error, or
    /// it goes on with the next object and throws the first refusal at the end. Either way an object that stays on the
    /// card keeps its entry.
    enum class Refusal : uint8_t { Ends, GoesOn };
    struct Erasure {
        Refusal certificates;
        Refusal data;
        Refusal keys;  ///< Public, private and secret.
    };
    Erasure erasure{Refusal::Ends, Refusal::Ends, Refusal::Ends};
    /// The order in which DeleteAll takes the directories, and the objects of each.
    enum class ErasureOrder : uint8_t {
        ValuesFirst,      ///< Certificates, data objects, public keys, then private keys; each from its first object.
        KeysFromTheLast,  ///< Private keys, public keys, certificates, then data objects; each from its last object.
    };
    ErasureOrder erasureOrder = ErasureOrder::ValuesFirst;
    /// What DeleteAll does with a certificate, a data object or a public key in a file of its own whose path has a
    /// size outside valuePathSize: where no operation is named, it passes over the object and drops its entry; else it
    /// ends there with "Wrong path" in the name of that operation.
    struct ShortPaths {
        std::string_view certificates;
        std::string_view data;
        std::string_view publicKeys;
    };
    ShortPaths shortPaths{};
    /// The operations in whose names an unknown public key and an unknown private key are reported.
    std::string_view unknownPublicKey = "DeletePuKey";
    std::string_view unknownPrivateKey = "DeletePrKey";
    /// Whether a free file id is probed as a DF before it is probed as an EF.
    bool probesDFsFirst = false;
    /// Whether the first object of the AODF gives the user's PIN lengths and the second the security officer's.
    bool pinLengthsByPosition = false;
    /// Whether GetValueSize throws "Wrong object" for an object that is no certificate or data object, and takes a
    /// length of more than four bytes for none.
    bool sizesOnlyValues = false;
    /// Whether an update leaves the label, the application and the private flag as they are where its attributes lack
    /// them. Else it takes them as empty and false.
    bool keepsAbsentAttributes = false;
    /// Whether the card's word that a file is not there may also be "referenced data not found" (6A88), which a
    /// deletion then takes as done. Else only "file not found" (6A82) is, and 6A88 is a refusal.
    bool missingFileAsReferenceNotFound = true;
    /// Whether a certificate's file that a longer value makes anew takes the private rules where the certificate is
    /// private. Else every certificate's file is readable by all, and the private flag marks only the entry.
    bool remakesPrivateCertificatesPrivate = false;
    /// Whether a directory's file holds its objects and nothing else, and is made anew for content of another size.
    /// Else it is a length of two bytes and then the body, and takes any content up to its size.
    bool bareDirectoryFiles = false;
    /// How a directory's file takes a change, which a pulled card may cut short at any command.
    enum class DirectoryWrites : uint8_t {
        /// Written over from its start, or made anew where it can't take the content.
        Rewritten,
        /// In place where one command makes the change that a reader sees, the bytes past what it reads written
        /// first; else as Rewritten. For a layout whose ODF takes no write.
        InPlace,
        /// As InPlace, else written whole into the other of the directory's two files, which the ODF is then made to
        /// name in one command; the old file goes after that.
        Moved,
    };
    DirectoryWrites directoryWrites = DirectoryWrites::Rewritten;
    /// Whether the token keeps secret keys, and if not, what its secret-key operations throw.
    enum class SecretKeys : uint8_t {
        Kept,
        NotOnThisToken,  ///< LogicalException "secret keys are not supported on this token"
        NotSupported,    ///< SmartcardException "function not supported."
    };
    SecretKeys secretKeys = SecretKeys::Kept;
    /// Whether DeleteAll erases the secret keys. Else they and the SKDF stay as they are.
    bool erasesSecretKeys = true;
};

/// For layouts whose DeleteAll passes over what the card refuses to delete.
inline constexpr PKCS15Layout::Erasure kErasureGoesOn{PKCS15Layout::Refusal::GoesOn, PKCS15Layout::Refusal::GoesOn,
                                                      PKCS15Layout::Refusal::GoesOn};

/// A PKCS#15 application: its directories, read once by the family's constructor, and the operations on their objects.
///
/// The directories in memory follow the card. An operation that fails throws, lists nothing new, and puts back what it
/// had replaced on the card, as far as the card still answers. Where several objects fit an iD or a path, the first is
/// meant; such an operation finds it and calls the form named ...Entry, which takes the object itself and is the one
/// that a family overrides. A new object is the last of its directory.
///
/// Once another program has changed a directory, whatever could destroy that program's objects throws instead, until
/// the token is opened anew. Certificates and data objects can still be added.
///
/// A family supplies its key commands and overrides those of the protected steps that its card does differently.
class PKCS15Token : public SCardToken {
public:
    // The structure. An index past the end is an Exception. Changes to an object show in it, and it stays valid after
    // it has been deleted.

    /// Null if the structure has not been read.
    const PKCS15TokenInfo* GetTokenInfo() const { return tokenInfo_ ? &*tokenInfo_ : nullptr; }
    /// The token's label or, without one, a name made from the card's.
    std::string GetProfileName() override;

    size_t GetPKCS15PrKeyObjCount() const { return prKDF_.GetObjectCount(); }
    size_t GetPKCS15PuKeyObjCount() const { return puKDF_.GetObjectCount(); }
    size_t GetPKCS15SecretKeyObjCount() const { return sKDF_.GetObjectCount(); }
    size_t GetPKCS15CertObjCount() const { return cDF_.GetObjectCount(); }
    size_t GetPKCS15TrustedCertObjCount() const { return trustedCDF_ ? trustedCDF_->GetObjectCount() : 0; }
    size_t GetPKCS15DataObjCount() const { return dODF_.GetObjectCount(); }

    std::shared_ptr<const PKCS15PrivateKeyObject> GetPKCS15PrKeyObj(size_t index) const;
    std::shared_ptr<const PKCS15PrivateKeyObject> GetPKCS15PuKeyObj(size_t index) const;
    std::shared_ptr<const PKCS15SecretKeyObject> GetPKCS15SecretKeyObj(size_t index) const;
    std::shared_ptr<const PKCS15CertificateObject> GetPKCS15CertObj(size_t index) const;
    /// Null on a token that has no such directory.
    std::shared_ptr<const PKCS15CertificateObject> GetPKCS15TrustedCertObj(size_t index) const;
    std::shared_ptr<const PKCS15DataObject> GetPKCS15DataObj(size_t index) const;

    /// Throws if the ODF does not name that directory.
    Blob GetODFentryPath(DirectoryKind kind) const;
    Blob GetPrKDFPath() const { return GetODFentryPath(DirectoryKind::PrKDF); }
    Blob GetPuKDFPath() const { return GetODFentryPath(DirectoryKind::PuKDF); }
    Blob GetSKDFPath() const { return GetODFentryPath(DirectoryKind::SKDF); }
    Blob GetCDFPath() const { return GetODFentryPath(DirectoryKind::CDF); }
    Blob GetTrustedCDFPath() const { return GetODFentryPath(DirectoryKind::TrustedCDF); }
    Blob GetDODFPath() const { return GetODFentryPath(DirectoryKind::DODF); }
    Blob GetAODFPath() const { return GetODFentryPath(DirectoryKind::AODF); }
    virtual bool HasSKDF() const { return oDF_.GetEntry(DirectoryKind::SKDF).hasPath; }

    virtual void SelectPKCS15Application();

    // The values of certificates and data objects. One of 65536 bytes or more is refused before any command.

    /// The value of the object that has this path; empty if there is none, if its file is missing, or if it is private
    /// and the card refuses it before the PIN. Any other error of the card is thrown.
    virtual Blob ReadEF(const Blob& path);
    /// Whether the card says that the file of the object's value is not there, as a deletion cut short after the file
    /// leaves the entry: the object then holds nothing. Any other answer counts as a file that is there, whose read
    /// tells a failing card; a card that has gone is thrown on.
    bool HasLostValue(const PKCS15ValueObject& object);
    /// The length that a certificate or data object records; else 0.
    virtual size_t GetValueSize(const PKCS15CommonObjectAttributes& object) const;
    /// Those of the layout's AODF objects, where it has them by position.
    SizeRange GetUserPinLengths() override;
    SizeRange GetSOPinLengths() override;
    /// Whether a value ends at the length that its entry records, or fills its file.
    virtual bool TrimValueToLength() const { return true; }
    /// The length that a certificate or data object records, if it records one that GetValueSize reads: one of more
    /// bytes than that counts as none, and the value ends where it would without one.
    std::optional<size_t> RecordedLength(const PKCS15ValueObject& object) const;
    /// What of a file's content is the object's value: no more than its RecordedLength, unless the layout's values
    /// fill their files. ReadEF and the certificate list give each value so.
    Blob CutToRecordedLength(const PKCS15ValueObject& object, Blob content) const;
    /// The value of a certificate object, as pkcs15::ReadValue reads it, from the card only the first time while the
    /// token is open: the token's own writes are the only ones that change it, and they make it be read again. An empty
    /// value is not kept.
    Blob GetCertificateValue(const std::shared_ptr<const PKCS15CertificateObject>& object);

    // For layouts whose values have no files of their own, where the recorded length is the value's room: no read
    // gives more. On the others they give and do nothing.
    virtual Blob ReadCertificateValue(const PKCS15CertificateObject& /*object*/) { return {}; }
    virtual Blob ReadDataObjectValue(const PKCS15DataObject& /*object*/) { return {}; }
    virtual void UpdateDataObject(const PKCS15DataObject& /*object*/, const Blob& /*value*/,
                                  const AttributeList* /*attributes*/, bool /*writeValue*/) {}
    virtual void DeleteDataObject(const PKCS15DataObject& /*object*/) {}

    // An update takes the label, the application and CKA_PRIVATE from the attributes even where they are absent, unless
    // the layout keeps them, and anything else only where it is there.

    /// The first call reads the certificates.
    size_t GetCertificateCount() override;
    using SCardToken::WriteCertificate;
    /// An empty iD becomes a UUID, an empty label the iD.
    void WriteCertificate(const Blob& certificate, const Blob& iD, const Blob& label) override;
    /// An empty certificate leaves the value as it is.
    void UpdateCertificate(const Blob& certificate, const Blob& iD, const AttributeList* attributes);
    virtual void UpdateCertificateEntry(const PKCS15CertificateObject& entry, const Blob& certificate,
                                        const AttributeList* attributes);
    void UpdateCertificateAttributes(const Blob& iD, const AttributeList& attributes);
    void DeleteCertificate(const Blob& iD);
    virtual void DeleteCertificateEntry(const PKCS15CertificateObject& entry);

    virtual void WriteData(const Blob& label, const Blob& application, const Blob& value, bool isPrivate);
    /// An object that becomes private gets a file that needs the PIN.
    virtual void UpdateData(const Blob& path, const Blob& value, const AttributeList* attributes, bool writeValue);
    void UpdateDataAttributes(const Blob& path, const AttributeList& attributes);
    virtual void DeleteData(const Blob& path);

    // Key pairs

    virtual void GenerateKeyPair(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                 size_t bits) = 0;
    /// An RSA pair whose label and iD are a new UUID.
    virtual void GenerateKeyPairBySize(size_t bits);
    /// The same on the curve of that field size. Throws on cards without EC keys.
    virtual void GenerateECCKeyPair(size_t bits);
    /// The numbers are big-endian.
    virtual void ImportRSAKeyPairCRT(const AttributeList& privateAttributes, const AttributeList& publicAttributes,
                                     const Blob& p, const Blob& q, const Blob& d, const Blob& e) = 0;
    void DeletePrKey(const Blob& iD);
    virtual void DeletePrKeyEntry(const PKCS15PrivateKeyObject& entry);
    virtual void DeletePuKey(const Blob& iD);
    /// With the file of its value, where the layout has such files.
    virtual void DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry);
    /// Reports only a failure to delete the private key.
    void DeleteKeyPair(const Blob& iD);

    /// Changes the label, the iD, and the usage and the access flags where the attributes set any.
    void UpdateKeyInfo(const Blob& iD, const AttributeList& attributes, bool isPublic);
    virtual void UpdateKeyEntry(const PKCS15PrivateKeyObject& entry, const AttributeList& attributes, bool isPublic);
    void UpdatePrKeyInfo(const Blob& iD, const AttributeList& attributes) { UpdateKeyInfo(iD, attributes, false); }
    virtual void UpdatePuKeyInfo(const Blob& iD, const AttributeList& attributes);
    void ChangePrivKeyLabel(const Blob& iD, const Blob& label);
    /// Ignores an iD that no public key has.
    void ChangePubKeyLabel(const Blob& iD, const Blob& label);

    /// The name under which a key is shown: a printable iD, else the hash of its certificate, else its label.
    Blob GetKeyObjectID(const PKCS15PrivateKeyObject& key);
    /// The SHA-1 hash as hexadecimal text.
    static Blob HashToHexID(const Blob& data);

    /// SEQUENCE {n, e} from the key's own file, on cards that keep it there; else empty.
    virtual Blob ReadPublicKeyRecord(const Blob& /*keyPath*/) { return {}; }

    // Secret keys. `reference` is the object's keyReference, unless the family names its keys otherwise.

    // On a token that keeps none, these throw as its layout says; a token that keeps them overrides the ones it must.

    virtual void ImportSecretKey(const BlockCipherKeyInfoRecord& record, const Blob& value);
    virtual void UpdateBlockCipherKeyInfo(const Blob& reference, const BlockCipherKeyInfoRecord& record);
    virtual void DeleteSecretKey(const Blob& reference);

    virtual Blob Encrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data);
    virtual Blob Decrypt(const Blob& keyPath, uint8_t keyReference, const Blob& data);
    // The same for cards that have to be told the cipher.
    virtual Blob EncryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data, std::string_view cipher);
    virtual Blob DecryptOverload(const Blob& keyPath, uint8_t keyReference, const Blob& data, std::string_view cipher);
    /// How PKCS15BlockCipher has to use Encrypt and Decrypt.
    virtual CipherDialect GetCipherDialect() const { return {.deciphering = CipherDialect::Deciphering::None}; }

    // The key with that iD, or null. A key that is deleted leaves the list, but lives as long as the token.
    PKCS15TokenKey* FindTokenKey(const Blob& iD);
    PKCS15BlockCipherKey* FindSecretTokenKey(const Blob& iD);
    /// The key of a private, public or secret key's object, also where several have its iD; or null.
    IKey* FindKeyOfEntry(const PKCS15KeyObject& entry);
    /// False once the object has been deleted.
    bool IsListed(const PKCS15KeyObject& entry) const { return RankOf(entry).has_value(); }

    /// Deletes every key, certificate and data object. The PINs stay. What the card refuses to delete stays listed, and
    /// ends the deletion with the card's error unless the layout goes on.
    void DeleteAll() override;

protected:
    /// The content of an EF, and whether reading it takes the PIN.
    struct FileImage {
        /// Which contents can be written over this one.
        enum class Takes { UpToItsSize, OnlyItsSize, AnySize };

        Blob content;
        bool isPrivate = false;
        Takes takes = Takes::UpToItsSize;
        /// The directory of the object whose value the file holds; none for the file of a directory.
        std::optional<DirectoryKind> valueOf;

        bool CanTake(const FileImage& other) const {
            if (other.isPrivate != isPrivate) return false;
            if (takes == Takes::OnlyItsSize) return other.content.size() == content.size();
            return takes == Takes::AnySize || other.content.size() <= content.size();
        }
    };

    /// Does not touch the card.
    PKCS15Token(ISCardOS& cardOS, const PKCS15Layout& layout);

    /// An error without a status word, thrown in the name of the family's class.
    [[noreturn]] void Fail(std::string_view what, std::string_view operation) const;
    /// Throws what the layout says of secret keys, unless the token keeps them.
    void RequireSecretKeys(std::string_view operation) const;

    // Loading

    /// Reads TokenInfo, the ODF and the directories, and makes the PINs and the keys.
    virtual void ReadPKCS15Structure();
    virtual Blob ReadTokenInfoFile();
    virtual Blob ReadODFFile();
    virtual Blob ReadCDFFile() { return ReadDF(DirectoryKind::CDF); }
    /// The AODF is a plain file, whatever form the other directories have.
    virtual Blob ReadAODFFile();
    virtual Blob ReadPrKDFFile() { return ReadDF(DirectoryKind::PrKDF); }
    virtual Blob ReadPuKDFFile() { return ReadDF(DirectoryKind::PuKDF); }
    virtual Blob ReadSKDFFile() { return ReadDF(DirectoryKind::SKDF); }
    virtual Blob ReadDODFFile() { return ReadDF(DirectoryKind::DODF); }
    /// A whole file of the application; empty after any error. One that holds a single value and that the card gives
    /// no size of is read only as far as `end` wants.
    Blob ReadFile(const Blob& path, const ReadEnough& end);
    Blob ReadFile(const Blob& path) { return ReadFile(path, {}); }
    /// ReadFile that throws the card's error.
    virtual Blob ReadFileOrThrow(const Blob& path, const ReadEnough& end);
    /// The file of a certificate's or data object's value, as ReadFileOrThrow reads it. A missing file, or a private
    /// one that the card refuses before the PIN, gives nothing; any other error is thrown.
    Blob ReadValueFileContent(const Blob& path, const ReadEnough& end);
    /// Where the value of a certificate or data object ends in its file: at the length that its path records, else, for
    /// an X.509 or attribute certificate, with the element that it begins with.
    ReadEnough ValueEnd(const PKCS15ValueObject& object) const;
    /// The body of a directory; empty after any error. Unless the file is just missing, the error is kept and thrown by
    /// whatever would overwrite the objects that could not be seen.
    Blob ReadDF(DirectoryKind kind);
    /// Throws that error.
    void RequireRead(DirectoryKind kind) const;
    /// The content for the certificate list.
    virtual Blob ReadListedCertificate(const PKCS15CertificateObject& object);

    // These walk the directories and ask for a PIN or key for each object. Null leaves the object out.
    virtual void CreatePINs();
    virtual void CreateTokenKeys();
    /// Whether the label holds "SO" or "PUK".
    static bool NamesSOPin(const Blob& label);
    /// `index` counts all objects of the AODF. The default is an SCardPIN of the MF, whose kind NamesSOPin tells.
    virtual std::unique_ptr<ITokenPIN> MakePIN(const Blob& label, const PKCS15PinAttributes& pin, size_t index);
    virtual std::unique_ptr<IKey> MakeTokenKey(const PKCS15PrivateKeyObject& object) = 0;
    /// The default is a PKCS15BlockCipherKey, for objects that have a key reference.
    virtual std::unique_ptr<IKey> MakeSecretKey(const PKCS15SecretKeyObject& object);
    /// What the object and the CDF tell about a key.
    PKCS15KeyInfo GetKeyInfo(const PKCS15PrivateKeyObject& object) const;
    /// Of the AODF's object with that index; null if there is none or it is no PIN.
    PKCS15PinAttributes* GetPinAttributes(size_t index) const;
    /// The first bytes of the minimum and maximum lengths of that object's PIN, the stored length standing in for a
    /// missing maximum; 0 where the card does not tell.
    SizeRange GetPinLengths(size_t index) const;

    // Changing a directory, in memory and on the card, or not at all

    /// Reads the directory again, and throws unless the card has what is in memory.
    void RequireUnchanged(DirectoryKind kind);
    void AddToDirectory(DirectoryKind kind, const Blob& der);
    /// `name` is the object's iD before the change or, for a data object, its path.
    template <class Object>
    void ChangeInDirectory(DirectoryKind kind, Object& object, const Object& changed);
    void RemoveFromDirectory(DirectoryKind kind, const PKCS15CommonObjectAttributes& object);
    /// For AppendDFEntry of a file that puts a new object before others: moves it, the last in memory, to that place.
    void PlaceNewEntry(DirectoryKind kind, size_t position) { GetDirectory(kind).MoveLastTo(position); }

    // How a directory is stored. The two entry steps are called once the change has been made in memory; by default
    // they are AppendToDF and WriteDF, and the file's form is the layout's.

    virtual void AppendDFEntry(DirectoryKind kind, const Blob& der);
    /// The entry that had the encoding `before` gets `der`; an empty one removes it. Several entries may share an iD.
    virtual void UpdateDFEntry(DirectoryKind kind, const Blob& before, const Blob& der);
    /// What a directory's reading throws when a card error stops it part of the way: the entries read before the error
    /// are shown, and the error keeps writes from taking a place that holds an entry the reading never reached.
    class PartlyReadDirectory : public Exception {
    public:
        PartlyReadDirectory(Blob body, std::exception_ptr error)
            : Exception("directory read in part", "PKCS15Token::ReadDirectoryBody"),
              body(std::move(body)),
              error(std::move(error)) {}

        Blob body;
        std::exception_ptr error;
    };
    /// Selects the application and reads the body. Throws, PartlyReadDirectory where it has read a part.
    virtual Blob ReadDirectoryBody(const Blob& path);
    virtual Blob BodyOfDirectoryFile(const Blob& content) const;
    /// Empty for an empty body, on cards that keep an empty directory as no file.
    virtual Blob DirectoryFileOf(const Blob& body) const;
    /// Which contents a directory's file can take without being made anew.
    FileImage::Takes DirectoryFileTakes() const;
    virtual void WriteDF(const Blob& path, const PKCS15BaseDF& directory);
    /// Writes the new content of a directory's file, as the layout's `directoryWrites` says, over `old`, which the file
    /// holds. The application is selected.
    void WriteDirectoryFile(const Blob& path, const Blob& old, const Blob& wanted);
    /// Makes in the file the change from `old` to `wanted`, where one command makes what a reader sees of it: the bytes
    /// past the first `seen` of `old`, which no reader looks at, go first. Returns false, having sent nothing, where
    /// that change takes more than one command.
    bool WriteChangeInOneCommand(const Blob& fileId, const Blob& old, size_t seen, const Blob& wanted);
    /// Writes the directory whole into its other file, makes the ODF name that one, and deletes the old one.
    void MoveDirectory(DirectoryKind kind, const Blob& path, const FileImage& wanted);
    /// Where the ODF's entry for that directory has the path's last file id: the offset in the ODF's file. Throws where
    /// the card's ODF names another file than the token.
    size_t OffsetOfDirectoryFileId(const Blob& odf, DirectoryKind kind) const;
    /// Whether an object's value or key lies in the file at that path, as the entry names it or within the application.
    /// Such a file is no directory's: another program put it there, and a directory stays out of it.
    bool NamesValueIn(const Blob& path) const;
    /// Deletes what a move that a pulled card cut short may have left in the other file of the directory at that path.
    void TakeBackLeftover(const Blob& path);
    /// Whether a file id of the application is that of a directory, or the other file of one, which its directory may
    /// move to: no value takes it.
    bool IsDirectoryFileId(const Blob& fileId) const;
    /// Adds to what the file holds, whose objects keep their bytes.
    virtual void AppendToDF(const Blob& path, const Blob& der);
    /// Makes the file anew, without objects.
    virtual void ResetDirectoryFile(const Blob& path);
    /// Empties a directory on the card, with ResetDirectoryFile, and then in memory.
    virtual void EraseDirectory(DirectoryKind kind);
    PKCS15BaseDF& GetDirectory(DirectoryKind kind);
    virtual uint16_t GetBlankDirectorySize() const { return 300; }

    // How values are stored

    /// For a value that needs the PIN or not. The default is the next free EF after that of the directory's last
    /// object, or else the layout's first place.
    virtual Blob NewValuePath(DirectoryKind kind, bool isPrivate);
    /// Empty if no id from `start` on is free.
    virtual Blob FindFreeFileId(const Blob& df, uint16_t start);
    /// Selects the application and, in it, the DF that the path leads through. Returns the id of the EF.
    virtual Blob SelectParentOf(const Blob& path);
    virtual Blob BuildCertificateObject(const Blob& path, const Blob& certificate, const Blob& iD, const Blob& label);
    /// Adds to the certificate list, if that has been read.
    void ListCertificate(const PKCS15CertificateObject& object, CertificateEntry entry);
    /// The same for an object that may be listed already. An empty value drops it from the list.
    void RelistCertificate(const PKCS15CertificateObject& object, const CertificateEntry& entry);
    /// A value's file in the current DF, before it is changed. By default it counts as no longer than its value.
    virtual FileImage ReadValueFile(const Blob& fileId, size_t valueSize);

    // Files of the current DF
    virtual void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate);
    /// The file for a content, of its size. The default is CreateEF.
    virtual void CreateFileFor(const Blob& fileId, const FileImage& file);
    /// Makes the file for a content and writes the content into it. The default is CreateFileFor and UpdateEF.
    virtual void WriteNewEF(const Blob& fileId, const FileImage& file);
    virtual void UpdateEF(const Blob& fileId, const Blob& content);
    /// Writes into the file from the offset on. The default is the card OS's UpdateBinary.
    virtual void UpdateEFAt(const Blob& fileId, const Blob& content, uint16_t offset);
    virtual void DeleteEF(const Blob& fileId);
    /// Gives a file another size or access rule. If that fails, it is put back as `old`.
    virtual void ReplaceEF(const Blob& fileId, const FileImage& old, const FileImage& wanted);
    /// Overwrites the start of the file, or replaces a file that can't take the content.
    void RewriteEF(const Blob& fileId, const FileImage& old, const FileImage& wanted);
    /// Undoes RewriteEF.
    void RestoreEF(const Blob& fileId, const FileImage& old, const FileImage& written);

    // Keys

    /// Throws unless the keys on the card are known. Else a new key might take the place of one that can't be seen.
    void RequireKeyDirectories();
    /// Throws unless every directory has been read and the card still has what is in memory, as DeleteAll needs.
    void RequireAllKnown();
    /// Removes a private or secret key itself from the card. The default deletes the file at its path.
    virtual void EraseKey(const PKCS15KeyObject& key);
    /// Selects the parent of the file at the path and deletes it; a file that is gone already is no error.
    void EraseValue(const Blob& path);
    /// DeleteEF, for which the card's word that the file is not there is no error.
    void DeleteEFUnlessGone(const Blob& fileId);
    /// Runs the steps of a deletion; that they end at the card's word that a file is not there is no error.
    void UnlessFileGone(const std::function<void()>& remove);
    /// The lowest reference from `start` on that no key's object has.
    uint8_t FindFreeKeyRef(uint8_t start);
    // These list a key that is on the card already. If they can't, they erase it again.
    void StoreKeyPair(const PKCS15KeyPair& pair);
    void StoreSecretKey(const PKCS15SecretKeyObject& object);
    /// Call it while the object is still listed.
    void RemoveTokenKey(const PKCS15KeyObject& entry);
    void RemoveTokenKey(const IKey* key);
    /// Removes a key's entry, and then its key from the token's list: a key whose entry stays on the card stays listed,
    /// as a new reading of the card would list it.
    void RemoveKeyEntry(DirectoryKind kind, const PKCS15KeyObject& entry);
    /// Forgets every key, certificate and data object, for a family whose card has just emptied those directories at
    /// once. The keys live as long as the token.
    void ForgetObjects();
    /// The same for the objects of one directory, which the card has just emptied; the PrKDF's take the token's keys.
    void ForgetObjects(DirectoryKind kind);
    /// Puts a new key for the object in the place of `old`, which lives as long as the token.
    void ReplaceTokenKey(const IKey* old, const PKCS15PrivateKeyObject& entry);
    /// Gives the listed secret key the record's label and attributes, on the card and in memory.
    void ChangeSecretKey(PKCS15SecretKeyObject& key, const BlockCipherKeyInfoRecord& record);
    /// Erases the listed secret key from the card, then its object and its key.
    void RemoveSecretKey(const PKCS15SecretKeyObject& key);
    /// The listed secret key with that key reference, or null.
    std::shared_ptr<PKCS15SecretKeyObject> FindSecretKey(const Blob& reference) const;

    const PKCS15Layout layout_;
    Blob applicationId_;
    std::optional<PKCS15TokenInfo> tokenInfo_;
    PKCS15ODF oDF_;
    PKCS15PrKDF prKDF_;
    PKCS15PuKDF puKDF_;
    PKCS15SKDF sKDF_;
    PKCS15CertDF cDF_;
    std::optional<PKCS15CertDF> trustedCDF_;  ///< Only where the family reads it.
    PKCS15DODF dODF_;
    PKCS15AuthODF aODF_;

private:
    /// What an update does to the file of a value.
    struct ValueChange {
        const Blob* content = nullptr;  ///< Null keeps the content.
        bool wasPrivate = false;
        bool isPrivate = false;
    };

    Blob ReadDirectoryFileForUpdate(const Blob& path);

    void RequireValuePath(const Blob& path, std::string_view operation) const;
    /// Null stands for an object that was not found.
    /// `touchesFile` tells whether the operation reaches the certificate's file, and not only its entry.
    std::shared_ptr<PKCS15CertificateObject> GetCertificateToChange(const PKCS15CertificateObject* entry,
                                                                    std::string_view operation,
                                                                    bool touchesFile = true) const;
    std::shared_ptr<PKCS15DataObject> GetDataToChange(const Blob& path, std::string_view operation,
                                                      bool touchesFile = true) const;
    template <class Describe>
    void StoreValue(DirectoryKind kind, const FileImage& file, Describe describe);
    template <class UpdateEntry>
    void ChangeValue(DirectoryKind kind, const PKCS15ValueObject& object, const ValueChange& change,
                     UpdateEntry updateEntry);

    void ChangeKeyLabel(DirectoryKind kind, PKCS15PrivateKeyObject& key, const Blob& label);
    /// How many objects before this one in its directory have the same iD. The key list has the same order.
    std::optional<size_t> RankOf(const PKCS15KeyObject& entry) const;
    IKey* FindInKeyList(KeyKind kind, const Blob& iD, size_t rank = 0);
    template <class Object>
    void ChangeKey(DirectoryKind kind, Object& key, const Object& changed);

    std::string profileName_;
    std::map<DirectoryKind, std::exception_ptr> readErrors_;
    bool certificatesRead_ = false;
    std::vector<const PKCS15CertificateObject*> listedCertificates_;  // The object of each entry of certificates_.
    // Each object is held, so that no other one can come to have its address.
    std::vector<std::pair<std::shared_ptr<const PKCS15CertificateObject>, Blob>> certificateValues_;
    std::vector<std::unique_ptr<IKey>> removedKeys_;
};

template <class Object>
void PKCS15Token::ChangeInDirectory(DirectoryKind kind, Object& object, const Object& changed) {
    RequireUnchanged(kind);
    const Object before = std::exchange(object, changed);
    try {
        UpdateDFEntry(kind, before.Export(), object.Export());
    } catch (...) {
        object = before;  // The token keeps what the card has.
        throw;
    }
}

}  // namespace tul
