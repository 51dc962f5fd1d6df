#pragma once

#include "lib/cards/token/token_calls.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"

namespace tul {

/// The application of the tree's data objects in the module and the token manager, and the setting that renames it.
inline constexpr char kCNSApplication[] = "Carta Regionale dei Servizi - CRS - CNS";

/// The Italian CNS layout on CardOS V4: the fixed file tree under the MF with the card's authentication key, and beside
/// it the zr records in DF 2001 of the vendor application, whose keys take the signature PIN. Key 0 is the
/// authentication key, which takes the CNS PIN of the MF; the card certificate, EF.C_Carta, comes first among the
/// certificates and stays there.
class V4CNSProfile : public V4zrProfile {
public:
    /// The certificate kind of EF.C_Carta.
    static constexpr int32_t kCardCertificate = 11;
    static constexpr int32_t kAuthenticationKeyIndex = -1;
    /// The authentication key's place among the token's keys, which it heads.
    static constexpr size_t kAuthenticationKey = 0;

    /// Reads the card. Without the vendor application, the token has no keys, no certificate and no PINs.
    explicit V4CNSProfile(CardOS_V4& os);

    std::string_view ProfileNameSuffix() const override { return " CNS profile"; }
    /// The CNS PIN and PUK of the MF.
    ITokenPIN& GetUserPin() override;
    ITokenPIN& GetSOPin() override;
    /// The signature PIN of the vendor application, and the PIN that unblocks it.
    virtual ITokenPIN& GetSignaturePin();
    virtual ITokenPIN& GetSignatureSOPin();
    void VerifySignaturePin(const Blob& pin) { GetSignaturePin().VerifyPin(pin); }
    void ChangeSignaturePin(const Blob& oldPin, const Blob& newPin) { GetSignaturePin().ChangePin(oldPin, newPin); }
    void VerifySecondPin(const Blob& pin) { GetSignatureSOPin().VerifyPin(pin); }
    void ChangeSecondPin(const Blob& oldPin, const Blob& newPin) { GetSignatureSOPin().ChangePin(oldPin, newPin); }
    void UnlockSignaturePin(const Blob& puk, const Blob& newPin);

    /// The whole file, selected from the MF.
    Blob ReadFile(const CNSFile& file);
    /// Writes from offset 0; the file keeps its size, and refuses a longer content with 6A84. A file with keys is
    /// written under secure messaging with fresh ones, which the card takes first; content that one short command
    /// cannot hold is refused before that.
    void WriteFile(const CNSFile& file, const Blob& content);

    /// The MF, and then each of these DFs in turn.
    void SelectDirectory(std::string_view dfs);
    /// Whether EF 3F01 holds the public part of the authentication key. Never throws: for the enabling of commands, a
    /// card error counts as no key.
    bool HasAuthenticationKey();
    /// The same test while the token is read: what the card answers still counts as no key, but a failure of the card
    /// or the reader (IsDeviceFailure) is thrown, since the card may hold the key that it could not show.
    bool HasAuthenticationKeyStrictly();
    /// The same test for a write that would replace the key: false only where the card says that EF 3F01 or its first
    /// record is missing. Any other failure is thrown.
    bool HoldsAuthenticationKey();
    /// Whether the profile has been closed, so that its fixed files and keys keep what they have.
    bool IsCNSProfileLocked();
    /// DER SEQUENCE {n, e} of the authentication key.
    Blob ReadAuthenticationPublicKey();
    /// A plain TripleDES key object in the selected DF.
    void InstallKey(uint8_t number, const Blob& key);
    CardOS_V4& GetV4CardOS() const { return v4_; }

    /// "DES" and "TripleDES" find the first stored secret key of that cipher, any other text the first secret key with
    /// that label; else the key whose certificate that is.
    std::unique_ptr<IKey> GetKeyByCertificate(const Blob& identifier) override;

    /// Replace the authentication key; both refuse a closed profile. Key 0 then signs and deciphers.
    virtual void UpdateAuthenticationKeyPair(const Blob& modulus, const Blob& d, const Blob& e);
    virtual void GenerateAuthenticationKeyPair();

protected:
    /// Builds the token without reading the card.
    V4CNSProfile(CardOS_V4& os, const CardOSzrModel& model);

    /// Appends the keys, the card certificate and the PINs.
    virtual void LoadTokenObjects();
    /// Appends key 0, with the usage that the card's key gives it.
    void AddAuthenticationKey();
    virtual std::unique_ptr<IKey> MakeAuthenticationKey(int32_t usage);
    /// The CNS PIN and PUK.
    void AddMasterFilePins();
    /// Appends key objects for the card's own keys in that part of the tree.
    void AddSystemKeys(CNSTree tree);
    std::unique_ptr<IKey> MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) override;

private:
    void PrepareAuthenticationKeyFile();
    void InstallPublicKeyObjects(const Blob& modulus, const Blob& e);
    /// After the card's authentication key has changed: the token's key signs and deciphers with the new one.
    void AdoptNewAuthenticationKey();
};

/// The CNS tree in the Siemens layout: no vendor application, the CNS PIN and PUK of the MF as its only PINs, the
/// authentication key as its only key, and no object that the token writes. Whatever would write keys, objects or
/// records is refused with "function not supported." before any command; the files of the tree are written as on any
/// CNS card, and the card rules on each.
class V4SiemensCNSProfile : public V4CNSProfile {
public:
    /// The token writes no key, so it generates none, not even one that would stay off the card.
    static constexpr TokenCalls kRefusedCalls = call::GenerateKeyPair | call::GenerateKey;

    explicit V4SiemensCNSProfile(CardOS_V4& os);

    /// The card's name and " Siemens CNS profile".
    std::string GetProfileName() override;
    /// The card's.
    Blob GetSerialNumber() override;
    TokenInfoRecord ReadTokenInfo() override;
    ITokenPIN& GetUserPin() override;
    ITokenPIN& GetSOPin() override;
    ITokenPIN& GetSignaturePin() override { return GetUserPin(); }
    ITokenPIN& GetSignatureSOPin() override { return GetSOPin(); }
    void SelectRecordFile() override;

    void UpdateAuthenticationKeyPair(const Blob& modulus, const Blob& d, const Blob& e) override;
    void GenerateAuthenticationKeyPair() override;
    void DeleteAll() override;
    void DeleteObj(size_t index) override;
    void SetDirectoryEntry(size_t index, const ProfileDirectoryEntry& entry) override;
    void UpdateRecord(uint16_t number, const Blob& content, bool isPrivate) override;
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                            const Blob& modulus, const Blob& d, const Blob& e) override;
    size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;

protected:
    void LoadTokenObjects() override;
    std::unique_ptr<IKey> MakeAuthenticationKey(int32_t usage) override;
    // Whatever stores an object's records comes here.
    size_t WriteInfo(const ProfileDirectoryEntry& entry, const Blob& info) override;
    size_t WriteInfoData(const ProfileDirectoryEntry& entry, const Blob& info, const Blob& value) override;

private:
    Blob serialNumber_;
};

// A card OS of exactly CardOS_V4, with the CNS tree and the vendor application, or the tree alone.
bool DetectV4CNSProfile(ISCardOS& os);
bool DetectV4SiemensCNSProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateV4CNSProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateV4SiemensCNSProfile(ISCardOS& os);

}  // namespace tul
