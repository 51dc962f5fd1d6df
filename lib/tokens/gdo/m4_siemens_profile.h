#pragma once

#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_key.h"
#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/gdo_directory.h"
#include "lib/os/cardos/gdo_directory_file.h"

namespace tul {

class M4SiemensProfile;

/// An RSA key of a GDO card: one object of sequence 18, whose DF holds the key and its public-key record file. The
/// object stays the directory's. A key of usage 0 is a blank one, which only Generate fills.
class M4SiemensKey : public TokenKey {
public:
    M4SiemensKey(SCardToken& token, int32_t usage, int32_t keyNumber, RSAObject* object);
    M4SiemensKey(const M4SiemensKey& other) = default;

    std::unique_ptr<IKey> Clone() const override;
    void Generate(IRNGAlg* generator) override;
    /// That of the token's certificates whose public key is the card's; empty if none is.
    Blob GetCertificate() const override;
    /// From the record file; null where the card answers without one or with bytes that don't parse. A failure of the
    /// card or the reader is thrown.
    IKey* GetPublicKey() const override;
    /// The same commands serve both usages.
    void ManageSecurityEnvironment(int32_t usage) override;
    /// The CKA_ID of the object's nested attributes.
    Blob GetKeyReference() const override;

    RSAObject* GetObject() const { return object_; }

private:
    M4SiemensProfile& Profile() const;
    /// DER SEQUENCE { n, e } of the record file.
    Blob ReadPublicKey() const;

    RSAObject* object_;
    mutable Blob certificate_;
};

/// The Siemens layout on CardOS M4: application 05040200, whose file 0001 holds the GDO directory of the PINs, keys
/// and certificates. The directory is read once and rewritten whole, from offset 0, after every change.
class M4SiemensProfile : public SCardToken {
public:
    /// The size of every key of the card.
    static constexpr size_t kKeyBits = 1024;

    /// Reads the directory, the certificates, the PINs and the keys; "no GDO file" if the directory can't be read.
    explicit M4SiemensProfile(CardOS_M4& os);

    TokenState GetTokenState() override;
    std::string GetProfileName() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// RSA keys of up to 1024 bits, which are refused before anything is written.
    std::unique_ptr<IKey> WriteKey(const IKey& key) override;
    /// A certificate for an M4SiemensKey takes its identifier, and is refused unless their public keys are the same.
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    /// With this label and identifier, or the defaults for empty ones.
    void WriteCertificate(const Blob& certificate, const Blob& id, const Blob& label) override;
    /// The same, and returns the object.
    GDOBaseObject& StoreCertificate(const Blob& certificate, const Blob& label, const Blob& id);
    /// Throws "wrong key or certificate." unless the certificate is of that key.
    static void RequireSameKey(const Blob& certificate, const M4SiemensKey& key);
    /// Those of the objects labelled "PIN" and "PUK".
    SizeRange GetUserPinLengths() override;
    SizeRange GetSOPinLengths() override;

    CardOS_M4& GetM4() const { return m4_; }
    CardOSM4_GDO& GetGDO() const { return *gdo_; }
    GDOObjectSequence* FindSequence(uint8_t type) const { return gdo_->FindSequence(type); }

    // The user PIN is PIN 2, the PUK PIN 1.
    ITokenPIN& getUserPIN(PinKind kind);
    void VerifyPIN2(const Blob& value);
    void VerifyPIN1(const Blob& value);
    void ChangePIN2(const Blob& oldValue, const Blob& newValue);
    void ChangePIN1(const Blob& oldValue, const Blob& newValue);
    void UnblockPIN2(const Blob& puk, const Blob& newValue);

    /// A certificate object that holds none, made anew if all do.
    GDOBaseObject& getFreeCertSequence();
    /// Into `object`, or into a free one if it is null; returns the object used. The certificate goes into a file made
    /// at its size: a file that is there already is made anew, and the card's refusal of either is thrown.
    GDOBaseObject& WriteCertificateFile(GDOBaseObject* object, const Blob& certificate);
    Blob ReadCertificate(const GDOBaseObject& object);
    /// DER SEQUENCE { n, e } of the key's record file, whose records are read so.
    Blob ReadPublicKey(const RSAObject& object, CardOS::PublicKeyRecords records = CardOS::PublicKeyRecords::ByTag);
    /// Only plain DER is known.
    static Blob DecompressCertificate(const Blob& certificate);
    /// Fills the object: state 2 and usage 3, and the label and identifier, or the defaults for empty ones.
    void CreateKeyAttributeObject(GDOBaseObject& object, const Blob& label, const Blob& id);
    void CreateCertificateAttributeObject(GDOBaseObject& object, const Blob& label, const Blob& id);
    /// Replaces label and identifier alone, as they stand.
    void RelabelKeyObject(GDOBaseObject& object, const Blob& label, const Blob& id);
    void RelabelCertificateObject(GDOBaseObject& object, const Blob& label, const Blob& id);
    void WriteGDO();
    /// Deletes the object's file and frees it. Once the file has gone, the object is free and its certificate gone
    /// from the token's list, even if a later step fails.
    void DeleteObjectFile(GDOBaseObject& object);
    /// Gives the object that STATE and writes the directory.
    void SetObjectState(GDOBaseObject& object, uint8_t state);

    /// A key object that holds no key, made with its DF, public-key file and placeholders if all do. An object that is
    /// taken again has its public-key file emptied first: an import that the card failed after it had taken the modulus
    /// record leaves it there.
    RSAObject& getFreeKeyObject();
    void GenerateKeyPair(RSAObject& object);
    void ImportKeypair(RSAObject& object, const Blob& modulus, const Blob& privateExponent, const Blob& publicExponent);
    /// Generates a pair into a free object and lists it with `label` and `id` (the defaults where empty); if any of
    /// that fails, the object holds no key.
    RSAObject& GenerateKeyObject(const Blob& label = {}, const Blob& id = {});
    /// The same, with a key that is given.
    RSAObject& ImportKeyObject(const Blob& modulus, const Blob& privateExponent, const Blob& publicExponent,
                               const Blob& label = {}, const Blob& id = {});
    /// Empties the public-key file and frees the object; the private key stays until the object is reused.
    void DeleteKey(IKey& key);
    /// Deletes every certificate file, and then every key as DeleteKey does. Its lists of keys and certificates are
    /// empty afterwards; after a failure, what is deleted stays deleted.
    void DeleteAll() override;

    /// Selects the application and the directory of an object, where it names them.
    void SelectPlace(const GDOBaseObject& object);

private:
    void initGDO();
    void LoadCertificates();
    void LoadPINs();
    void LoadKeys();
    SizeRange PinLengths(std::string_view label);
    void DeleteKeyObject(RSAObject& object);
    /// Makes the object's public-key file anew, empty; a file that a deletion cut short has left missing is made.
    void EmptyPublicKeyFile(const RSAObject& object);
    /// Writes the directory as DirectoryFile tells, the bytes that differ from what the file holds.
    void WriteDirectory(const Blob& content);
    /// The transparent EF of a certificate in the selected directory, empty and of that size.
    void MakeCertificateFile(const Blob& fileId, uint16_t size);
    void SetAttributeObject(GDOBaseObject& object, const Blob& label, const Blob& id, bool key);
    void AddCertificate(const GDOBaseObject& object, CertificateEntry entry);
    /// Installs a key into a free object by `install` and lists it with `label` and `id`. If that fails, the object
    /// holds no key.
    template <class Install>
    RSAObject& InstallKeyObject(Install install, const Blob& label = {}, const Blob& id = {});
    /// Runs a change of the card. If it fails, the directory in memory is again what it was, as on the card.
    template <class Operation>
    decltype(auto) Changing(Operation&& operation);

    CardOS_M4& m4_;
    std::unique_ptr<CardOSM4_GDO> gdo_;
    /// The object of each of certificates_, in the same order.
    std::vector<const GDOBaseObject*> certificateObjects_;
    std::string profileName_;
    /// Whether a change is under way, and whether it has begun to write the directory.
    bool changing_ = false;
    bool directoryWritten_ = false;
};

/// A CardOS M4 itself, not a subclass, with the application.
bool DetectM4SiemensProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateM4SiemensProfile(ISCardOS& os);

}  // namespace tul
