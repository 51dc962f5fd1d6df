#pragma once

#include <functional>
#include <map>
#include <optional>

#include "lib/cards/token/scard_token.h"
#include "lib/tokens/zr/records.h"

namespace tul {

class zrProfileBlockCipher;

/// The base of the tokens that keep their objects in the records of records.h. An object is known by its index in the
/// directory; an index beyond the directory is an OutOfRangeException. Reading an entry as a kind of object that it is
/// not throws "wrong object type.", and updating it "bad object type.". An object that another program has changed is
/// neither updated nor deleted. The caller verifies the PIN.
///
/// A variant supplies the card's commands. Once it is constructed, it calls ReadDirectory, AddPins and LoadKeys.
///
/// A card may hold the profile in more than one application, each with its own directory and records, which reuse the
/// same indexes and numbers. An object is then known by its application and its index: whatever takes an index means
/// the current application. Secret keys belong to the first one.
class zrProfile : public SCardToken {
public:
    static constexpr size_t kEntryCount = ProfileDirectory().size();
    static constexpr size_t kMaxApplications = 2;

    // Applications

    /// The application whose directory and records are meant; 0 on a card with one.
    virtual uint8_t CurrentApplication() const { return 0; }
    virtual uint8_t GetApplicationCount() const { return 1; }
    /// The application that holds key pairs of that CKK_ type.
    virtual uint8_t ApplicationOfKeyType(uint32_t /*keyType*/) const { return 0; }
    /// Makes that application the current one, selecting it if it is not.
    virtual void EnterApplication(uint8_t /*application*/) {}
    /// The usage of a certificate that was stored without a key.
    static constexpr uint32_t kUsageWithoutKey = 20;

    // The directory

    /// That of the current application.
    virtual ProfileDirectoryEntry GetDirectoryEntry(size_t index) const;
    /// The entry in that application's directory as it was read, whatever application is current.
    ProfileDirectoryEntry GetApplicationEntry(uint8_t application, size_t index) const;
    /// The indexes of the entries of that type, from `first` upward.
    std::vector<size_t> FindEntries(ProfileObjectType type, size_t first = 0) const;
    /// Writes to the card, in whatever DF is selected.
    virtual void SetDirectoryEntry(size_t index, const ProfileDirectoryEntry& entry);
    /// The first free index. Throws "no free record." if there is none.
    size_t GetFreeRecNr() const;
    /// Throws if the card's entry at that index, or its info record, is no longer what has been read from it.
    void RequireUnchanged(size_t index);
    /// The lowest record number that is neither in use nor `exclude`.
    virtual uint16_t GetFreeKeyDF(uint16_t exclude) const;
    /// An entry with free record numbers, which stay free until it is stored. The sizes are those of the content that
    /// the records are for, for a card that reuses its files.
    virtual ProfileDirectoryEntry MakeDirectoryEntry(ProfileObjectType type, bool isPrivate, size_t infoSize = 0,
                                                     size_t valueSize = 0) const;

    // Records

    /// Selects the DF that holds the records.
    virtual void SelectRecordFile() = 0;
    /// The whole file, slack included. Any record but the directory is read from the card only once.
    virtual Blob ReadRecord(uint16_t number);
    /// Here a record keeps its size, and longer content is refused before anything is written. Variants that create
    /// the record anew need `isPrivate`.
    virtual void UpdateRecord(uint16_t number, const Blob& content, bool isPrivate);

    // The token

    virtual TokenInfoRecord ReadTokenInfo();
    void UpdateTokenInfo(const TokenInfoRecord& info);
    /// The token's label, or else the card's name and ProfileNameSuffix.
    std::string GetProfileName() override;
    virtual std::string_view ProfileNameSuffix() const { return " corporate profile"; }
    /// That of the token information, or else the card's.
    Blob GetSerialNumber() override;

    SizeRange GetUserPinLengths() override;
    SizeRange GetSOPinLengths() override;
    void SetUserPinChanged() override { SetPinChanged(&TokenInfoRecord::userPinChangeDate); }
    void SetSOPinChanged() override { SetPinChanged(&TokenInfoRecord::soPinChangeDate); }
    bool MustChangeUserPin() override { return ReadTokenInfo().userPinChangeDate == TokenInfoRecord::kMustChange; }
    bool MustChangeSOPin() override { return ReadTokenInfo().soPinChangeDate == TokenInfoRecord::kMustChange; }

    // Info records

    PrivateKeyInfoRecord ReadPrivateKeyInfo(size_t index);
    PublicKeyInfoRecord ReadPublicKeyInfo(size_t index);
    CertificateInfoRecord ReadCertificateInfo(size_t index);
    DataInfoRecord ReadDataInfo(size_t index);
    ContainerInfoRecord ReadContainerInfo(size_t index);
    BlockCipherKeyInfoRecord ReadBlockCipherKeyInfo(size_t index);

    virtual void UpdatePrivateKeyInfo(size_t index, const PrivateKeyInfoRecord& info);
    virtual void UpdatePublicKeyInfo(size_t index, const PublicKeyInfoRecord& info);
    virtual void UpdateCertificateInfo(size_t index, const CertificateInfoRecord& info);
    virtual void UpdateDataInfo(size_t index, const DataInfoRecord& info);
    virtual void UpdateContainerInfo(size_t index, const ContainerInfoRecord& info);
    virtual void UpdateBlockCipherKeyInfo(size_t index, const BlockCipherKeyInfoRecord& info);

    // Whatever creates an object returns its index. It throws before it writes if the directory is full, if a value
    // has 64 KiB or more, or if another program has added objects since the directory was read.

    // Certificates

    /// Reads the certificates when it is first called, through ListCertificates.
    size_t GetCertificateCount() override;
    /// The value is private if CKA_PRIVATE says so.
    virtual size_t WriteCertificate(const CertificateInfoRecord& info, const Blob& certificate);
    /// The key is a zrProfileKey, or null.
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    void WriteCertificate(const Blob& certificate, const Blob& id, const Blob& label) override;
    /// What is left of a longer, earlier certificate may follow the DER.
    Blob ReadCertificate(size_t index);
    void UpdateCertificate(size_t index, const Blob& certificate);
    /// The first certificate with that id, from `first` upward.
    std::optional<size_t> FindCertificate(const Blob& id, size_t first = 0);

    // Data objects

    /// The value is private if CKA_PRIVATE says so.
    virtual size_t WriteData(const DataInfoRecord& info, const Blob& value);
    Blob ReadData(size_t index);
    /// Returns the object's index, which a longer value or another CKA_PRIVATE may change. If the card has no room for
    /// the value, the object is put back where it was and the card's error is thrown.
    [[nodiscard]] size_t UpdateData(size_t index, const Blob& value, bool isPrivate);

    // Containers

    virtual size_t WriteContainer(const ContainerInfoRecord& info);
    /// The containers whose first key is at that index.
    std::vector<size_t> FindContainers(size_t keyIndex);
    /// Leaves no other container marked as the default.
    void SetDefaultContainer(size_t index);

    // Key pairs. Generating or importing one returns the index of its private key, or 0 on a card that can't do it.
    // The key list gets the key only through AddProfileKey.

    virtual size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                      size_t bits);
    virtual size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                     size_t bits);
    /// Throws unless the variant has it.
    virtual size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                    const Blob& modulus, const Blob& d, const Blob& e);
    /// Here ImportRSAKeyPair, with the product of the primes.
    virtual size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                       const Blob& p, const Blob& q, const Blob& d, const Blob& e);
    /// Appends the key of a private key's entry to the key list, if the variant has keys of its type.
    virtual void AddProfileKey(int32_t usage, uint16_t keyReference, size_t index);
    /// The key_usage bits that CKA_SIGN and CKA_DECRYPT allow; both if neither is true.
    virtual int32_t GetKeyUsage(const AttributeList& attributes) const;

    /// A public key without a private one.
    virtual size_t WritePublicKey(const PublicKeyInfoRecord& info, const Blob& value);
    /// The public key with the id of the private key at that index; among several, the one that shares its key file.
    size_t GetPublicKeyRecNr(size_t index);
    /// The private key in that key file, or whose public key is in it.
    std::optional<size_t> FindPrivateKeyIn(uint16_t keyReference) const;
    /// A SEQUENCE of the modulus and the public exponent.
    virtual Blob ReadPublicKeyObj(uint16_t keyReference) = 0;

    // Secret keys. They are stored through the key that NewKey gives.

    virtual size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) = 0;
    virtual Blob Encrypt(uint16_t keyReference, const Blob& data) = 0;
    virtual Blob Decrypt(uint16_t keyReference, const Blob& data) = 0;
    /// A cipher whose key is not stored yet.
    virtual std::unique_ptr<zrProfileBlockCipher> NewBlockCipher();
    /// Appends a key for the cipher's stored key to the key list.
    virtual void AddBlockCipherKey(std::unique_ptr<zrProfileBlockCipher> cipher);

    // Deletion

    /// Also takes the object out of the key list or the certificate list. The token information stays.
    virtual void DeleteObj(size_t index);
    /// The private key at that index and its public key, or nothing.
    void DeleteKeyPair(size_t index);
    /// Everything but the token information. Throws at once if another program has added objects.
    void DeleteAll() override;

protected:
    /// Puts a key into the key file of that number. It finds the records' DF selected.
    using KeyInstaller = std::function<void(uint16_t keyReference)>;

    explicit zrProfile(ISCardOS& os) : SCardToken(os) {}

    // Loading

    /// The directory of the current application.
    virtual void ReadDirectory();
    /// Appends the certificates of the current application to the certificate list.
    void ListApplicationCertificates();
    /// Fills the certificate list; here with those of the current application.
    virtual void ListCertificates() { ListApplicationCertificates(); }
    /// Appends the user PIN and the SO PIN, each made with what follows the path.
    template <class Pin, class... More>
    void AddPins(uint8_t userReference, uint8_t soReference, const Blob& path = {}, const More&... more) {
        pins_.push_back(tulnew<Pin>(*this, PinKind::User, pin_flag::SignAndDecrypt, userReference, path, more...));
        pins_.push_back(tulnew<Pin>(*this, PinKind::SO, pin_flag::Unblocks, soReference, path, more...));
    }
    /// Appends the directory's private and secret keys to the key list, but for those that can't be read.
    void LoadKeys();
    /// The variant's key for a private key of that CKK_ type; null for a type that it does not have.
    virtual std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index);
    /// The variant's cipher for a stored secret key.
    virtual std::unique_ptr<zrProfileBlockCipher> MakeBlockCipher(uint16_t keyReference, size_t index);

    // Writing

    /// A size of 0 leaves room for the content to grow.
    virtual void CreateRecord(uint16_t number, const Blob& content, uint16_t size, bool isPrivate);
    /// Writes into a record of the selected DF, from that offset on.
    virtual void WriteRecordAt(uint16_t number, const Blob& data, uint16_t offset);
    /// Writes the content over a record of the selected DF from its start, through WriteRecordAt. If the card fails
    /// the write, what it covered of `old`, the record as it was, is written back, and the card's error is thrown.
    void OverwriteRecord(uint16_t number, const Blob& content, const Blob& old);
    /// Empty unless the record is cached.
    Blob GetCachedRecord(uint16_t number);
    /// Empty content drops the record from the cache.
    void CacheRecord(uint16_t number, const Blob& content);

    /// Throws unless that many entries are free, and the card has no entry that the directory in memory lacks.
    void RequireFreeEntries(size_t count);
    // These create an object's records and store its entry. If the card fails, an entry of the type FailedWrite keeps
    // the record numbers.
    virtual size_t WriteInfo(const ProfileDirectoryEntry& entry, const Blob& info);
    virtual size_t WriteInfoData(const ProfileDirectoryEntry& entry, const Blob& info, const Blob& value);
    // These install a key and then write its entries and info records. If those fail, the key is deleted again. A
    // pair goes into the key file that NewKeyReference gives, or into the one named. Where InstallsKeysLast, a pair's
    // records and entries come first, and a refusal of the card's key commands deletes them again.
    size_t StoreKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                        const KeyInstaller& install, std::optional<uint16_t> keyReference = {});
    size_t StoreSecretKey(const BlockCipherKeyInfoRecord& info, const KeyInstaller& install);
    /// Whether the card holds a file of that number which no entry names, left by a write that the card's removal cut
    /// short, and which it cannot delete: GetFreeKeyDF passes over it.
    virtual bool HoldsUnlistedFile(uint16_t /*number*/) const { return false; }
    /// For a card that can take back no key that it holds: a refusal must not come after the key.
    virtual bool InstallsKeysLast() const { return false; }
    /// Where the public key of a new pair gets its entry and info record before the private key does, so that the
    /// public key's come first in the directory and in the numbering. Here the private key's come first.
    virtual bool ListsPublicKeyFirst() const { return false; }
    /// The key file of a new pair, whose private key gets that entry. Here its value record.
    virtual uint16_t NewKeyReference(const ProfileDirectoryEntry& entry) const { return entry.valueRecord; }
    /// The value record of the public key of the pair in that key file. Here the key file, which holds both halves.
    virtual uint16_t PublicKeyRecordOf(uint16_t keyReference) const { return keyReference; }
    /// Undoes DeleteObj of a data object, given what its records held.
    virtual void RestoreObj(size_t index, const ProfileDirectoryEntry& entry, const Blob& info, const Blob& value);

    // Deleting. Each of the first four finds the records' DF selected, and leaves it so.

    /// Also drops the record from the cache. A record that does not exist is no error.
    virtual void DeleteRecord(uint16_t number) = 0;
    virtual void DeletePrivateKeyObj(uint16_t keyReference) { DeleteRecord(keyReference); }
    virtual void DeleteSecretKeyObj(uint16_t keyReference) { DeleteRecord(keyReference); }
    /// The public key of a pair whose private key is gone.
    virtual void DeletePublicKeyObj(uint16_t keyReference) { DeleteRecord(keyReference); }
    /// Whether DeleteAll leaves the object at that index, as a part of the card's own layout.
    virtual bool KeepsOnDeleteAll(size_t /*index*/) { return false; }
    /// Deletes what an entry names, through the three above.
    virtual void DeleteFiles(const ProfileDirectoryEntry& entry);
    /// Takes the first key with that index in the current application out of the key list.
    virtual void RemoveKey(size_t index);
    /// Takes the certificate with that index in the current application out of the certificate list.
    void RemoveCertificate(size_t index);

    std::string profileName_;

private:
    /// Throws "not enough memory." for a size that no file can have.
    static uint16_t CheckedRecordSize(size_t size);

    ProfileDirectoryEntry EntryToRead(size_t index, ProfileObjectType type, std::string_view where) const;
    ProfileDirectoryEntry EntryToUpdate(size_t index, ProfileObjectType type, std::string_view where);
    Blob ReadInfo(size_t index, ProfileObjectType type, std::string_view where);
    void UpdateInfo(size_t index, ProfileObjectType type, const Blob& info, std::string_view where);
    uint16_t TokenInfoRecordNumber(std::string_view where) const;
    void SetPinChanged(std::string TokenInfoRecord::*date);

    size_t WriteObject(const ProfileDirectoryEntry& entry, const Blob& info, const Blob* value, std::string_view error,
                       std::string_view where);
    size_t StoreKey(ProfileObjectType type, const Blob& info, const KeyInstaller& install,
                    std::optional<uint16_t> keyReference = {});
    size_t WriteKeyEntry(const ProfileDirectoryEntry& entry, const Blob& info);
    size_t WritePublicKeyEntry(const PublicKeyInfoRecord& info, uint16_t keyReference);
    size_t StoreKeyPairBeforeKey(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                 const KeyInstaller& install, std::optional<uint16_t> keyReference);
    size_t StoreKeyPairPublicFirst(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                   const KeyInstaller& install, std::optional<uint16_t> keyReference);
    size_t MoveData(size_t index, const DataInfoRecord& info, const Blob& value);
    std::vector<CertificateEntry>::iterator FindListedCertificate(size_t index);

    /// An object of the profile: its application and its index, or the number of its record.
    using ObjectName = std::pair<uint8_t, size_t>;
    ObjectName Named(size_t indexOrNumber) const { return {CurrentApplication(), indexOrNumber}; }

    std::array<ProfileDirectory, kMaxApplications> directories_{};
    std::map<ObjectName, Blob> recordCache_;
    bool certificatesLoaded_ = false;
    /// The objects of the last entries of the certificate list. Those before them are the variant's own.
    std::vector<ObjectName> listedCertificates_;
};

}  // namespace tul
