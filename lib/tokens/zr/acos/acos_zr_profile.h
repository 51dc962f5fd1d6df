#pragma once

#include <span>

#include "lib/cards/token/ec_token_key.h"
#include "lib/cards/token/key_limits.h"
#include "lib/cards/token/token_calls.h"
#include "lib/crypto/block/block_cipher.h"
#include "lib/os/acos/acos_os.h"
#include "lib/tokens/acos/acos_pins.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_block_cipher.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {

/// The zr profile in an application of an ACOS card. Record n is the transparent EF n of the application, which stays
/// selected. The card deletes no file: a deleted entry keeps the type FailedWrite and, with it, its numbers. A key pair
/// lies in an ACOS key file whose number is also the id of the EF with its public key: the first from 0x81 upward that
/// is neither a PIN's (81, 82) nor a record's number. Secret keys are protected EFs, which are read back and used on
/// the host.
class ACOSzrProfile : public zrProfile {
public:
    /// The SO PIN is not changed here: the card checks it only when it authorises a new user PIN.
    static constexpr TokenCalls kRefusedCalls = call::SetSOPIN | call::SeedRandom;

    /// A curve that keys can be generated on, for the sizes from minBits to maxBits.
    struct ECSize {
        size_t minBits;
        size_t maxBits;
        size_t fieldBits;
        /// Byte 22 of the install header.
        uint8_t curveByte;
    };

    /// What tells the profiles in the applications apart.
    struct Model {
        std::string_view className;
        std::string_view aid;
        /// Whether the profile stays empty, rather than failing, when the card lacks the application.
        bool mayBeMissing;
        /// The RSA keys that it makes, in steps of 8 bits.
        SizeRange rsaBits;
        /// Tried in order; a size that none takes is refused with the error: below the last row or with none.
        std::span<const ECSize> ecSizes;
        std::string_view ecSizeError;
        /// The data of an EC key's install header, whose bytes that name the key are still to be set.
        std::string_view ecInstallHeader;
        /// The keys that the token offers on a card without EC support, and on one with it.
        const KeyLimits& rsaCardLimits;
        const KeyLimits& ecCardLimits;
    };

    /// The corporate profile.
    explicit ACOSzrProfile(ACOS& os);

    /// The records are in the application's DF, which is the current one unless HoldsUnlistedFile has left it.
    void SelectRecordFile() override;
    void ResetSecurityState() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    /// Whether the card can hold EC keys; asked of the card once.
    bool SupportsECC();
    /// The keys that the token offers, which depend on whether the card supports EC keys. Once the profile is loaded,
    /// it asks the card nothing.
    const KeyLimits& GetKeyLimits();
    using zrProfile::GetFreeKeyDF;
    /// The lowest key number that no entry uses.
    uint16_t GetFreeKeyDF() const { return NewKeyReference({}); }

    /// Of the model's RSA sizes.
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    /// On the curve of the model's first row that takes the size.
    size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                             size_t bits) override;
    /// 1024-bit keys with the exponent 65537.
    size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                            const Blob& modulus, const Blob& d, const Blob& e) override;
    /// The modulus from the key's EF, with the exponent 65537.
    Blob ReadPublicKeyObj(uint16_t keyReference) override;

    /// DES and TripleDES.
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;

    /// Marks the entry deleted; its numbers stay taken.
    void DeleteObj(size_t index) override;

    ACOS& GetACOS() const { return os_; }
    /// 04 || X || Y of the EC key with that number.
    Blob ReadECPublicPoint(uint16_t keyReference);

protected:
    ACOSzrProfile(ACOS& os, const Model& model);

    /// Reads the directory, the PINs and the keys of the model's application.
    void Load();
    /// The application of the model.
    void SelectApplication();

    /// The card keeps every key and file that it has made, listed or not.
    bool InstallsKeysLast() const override { return true; }
    bool ListsPublicKeyFirst() const override { return true; }
    bool HoldsUnlistedFile(uint16_t number) const override;
    void ReturnToRecords() const;
    uint16_t NewKeyReference(const ProfileDirectoryEntry& entry) const override;
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    void DeleteRecord(uint16_t number) override;
    /// Only after a failed write: the card deletes no file, so an entry of the type FailedWrite keeps the numbers of
    /// what is left, and nothing is made over it.
    void DeleteFiles(const ProfileDirectoryEntry& entry) override;
    /// DeleteObj has only marked the entry: its records still hold what they held.
    void RestoreObj(size_t index, const ProfileDirectoryEntry& entry, const Blob& info, const Blob& value) override;
    /// The installer, after whose refusal the number of the file that it may have made stays taken.
    KeyInstaller KeepingNumberOnRefusal(ProfileObjectType type, KeyInstaller install);

    /// The RSA key of the profile.
    virtual std::unique_ptr<IKey> MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index);
    /// Makes the pair in that key file, after its public-key EF, with that install header.
    void GenerateOnCard(uint16_t keyNumber, size_t publicKeySize, const Blob& header, std::string_view headerError,
                        std::string_view where);
    /// Sends one of the key commands; a refusal is that error with the card's status.
    void SendKeyCommand(const Blob& command, std::string_view error, std::string_view where);
    /// The model's name with that operation.
    std::string Where(std::string_view operation) const;

    int ecSupport_ = -1;
    int ecApplication_ = -1;

private:
    /// The secret key whose value lies in that EF, as a raw cipher.
    std::unique_ptr<IBlockCipher> HostCipher(uint16_t keyReference, std::string_view where);
    /// One block of the data, which is at least that long.
    Blob CipherOneBlock(uint16_t keyReference, const Blob& data, bool encrypt);

    ACOS& os_;
    const Model& model_;
    /// Set while a look for a leftover file has left the card outside the records' DF.
    mutable bool awayFromRecords_ = false;
};

/// The same profile in the KLVD application, which the card must have.
class ACOSklvdProfile : public ACOSzrProfile {
public:
    explicit ACOSklvdProfile(ACOS& os);
};

/// An RSA key in an ACOS key file. The card removes the padding of what it deciphers.
class ACOSKey : public zrProfileKey {
public:
    explicit ACOSKey(ACOSzrProfile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0)
        : zrProfileKey(profile, usage, keyReference, index) {}
    std::unique_ptr<IKey> Clone() const override;
    void ManageSecurityEnvironment(int32_t usage) override;
    bool NeedsUnpad() const override { return false; }
};

/// An EC key in an ACOS key file, which signs a hash. Its curve is known by the length of its point.
class ACOSECKey : public ECTokenKey<zrProfileKey> {
public:
    /// A key of another family's token has no public key, no size and no generation.
    explicit ACOSECKey(SCardToken& token, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0);
    std::unique_ptr<IKey> Clone() const override;
    void ManageSecurityEnvironment(int32_t usage) override;
    void Generate(IRNGAlg* generator) override;
    /// Null if the card gives no point of a known length.
    IKey* GetPublicKey() const override;
    using ECTokenKey::SignData;
    /// DER SEQUENCE { r, s }. Tried first without the PIN.
    Blob SignData(const Blob& hash) override;

protected:
    /// The curves are those of the token's limits. The security environment: the template, whose byte 7 takes the key
    /// number.
    ACOSECKey(const char* className, std::span<const TokenCurve> curves, std::string_view environment,
              SCardToken& token, int32_t usage, uint16_t keyReference, int32_t index);
    /// With the key's application current; "bad token." if the token is of another family.
    ACOSzrProfile& GetACOSProfile() const;

private:
    std::span<const TokenCurve> curves_;
    std::string_view environment_;
};

/// The zr profile with two applications: the main one, with the token information, RSA keys, secret keys and most
/// objects, and the EC one, with the EC keys and their certificates. The loader leaves the EC application current.
class ACOSzrECCProfile : public ACOSzrProfile {
public:
    enum Application : uint8_t { kMain = 0, kEC = 1 };

    explicit ACOSzrECCProfile(ACOS& os);

    uint8_t CurrentApplication() const override { return current_; }
    uint8_t GetApplicationCount() const override { return 2; }
    uint8_t ApplicationOfKeyType(uint32_t keyType) const override { return keyType == CKK_EC ? kEC : kMain; }
    void EnterApplication(uint8_t application) override;
    bool IsECCApplicationSelected() const { return current_ == kEC; }
    /// Each selects its application, even if it is current.
    void SelectMainApplication();
    void SelectECCApplication();
    ProfileDirectoryEntry GetECCDirectoryEntry(size_t index) const;

    void ResetSecurityState() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    // Each of these works in the application that holds keys of its kind.
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                             size_t bits) override;
    size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                            const Blob& modulus, const Blob& d, const Blob& e) override;
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;

protected:
    /// Both directories.
    void ReadDirectory() override;
    /// Those of the main application first.
    void ListCertificates() override;
    /// Only RSA keys in the main application and EC keys in the EC one.
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    std::unique_ptr<IKey> MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) override;

private:
    void Select(Application application);
    /// The operation in that application.
    template <class Operation>
    auto In(Application application, const Operation& operation) {
        const Guard guard(*this);
        EnterApplication(application);
        return operation();
    }

    Application current_ = kMain;
};

/// An RSA key of the main application of ACOSzrECCProfile. The padding of what it deciphers is removed here.
class ACOSzrRSAKey : public ACOSKey {
public:
    using ACOSKey::ACOSKey;
    std::unique_ptr<IKey> Clone() const override;
    uint8_t GetApplication() const override { return ACOSzrECCProfile::kMain; }
    bool NeedsUnpad() const override { return true; }
};

/// An EC key of the EC application of ACOSzrECCProfile. It signs after the PIN, if it holds one, with no second try.
class ACOSzrECCKey : public ACOSECKey {
public:
    explicit ACOSzrECCKey(ACOSzrECCProfile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0);
    std::unique_ptr<IKey> Clone() const override;
    uint8_t GetApplication() const override { return ACOSzrECCProfile::kEC; }
    using ACOSECKey::SignData;
    Blob SignData(const Blob& hash) override;
};

bool DetectACOSzrProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateACOSzrProfile(ISCardOS& os);
bool DetectACOSklvdProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateACOSklvdProfile(ISCardOS& os);
bool DetectACOSzrECCProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateACOSzrECCProfile(ISCardOS& os);

}  // namespace tul
