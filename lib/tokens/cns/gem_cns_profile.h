#pragma once

#include <optional>
#include <set>

#include "lib/cards/token/token_calls.h"
#include "lib/os/java/cns_applet.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {

/// The Italian CNS applet on Gemalto and Tarn cards: the card maker's key pairs 3 (signature) and 5 (decryption),
/// with their public keys in EF 1003 and EF 1008, and the zr records in DF 1400 beside them. Keys are generated and
/// imported after the administration key, which the caller gives; it is kept in memory only.
class GemCNSProfile : public zrProfile {
public:
    static constexpr uint8_t kSignatureKey = cns_applet_layout::kSignatureKey.number;
    static constexpr uint8_t kDecryptionKey = cns_applet_layout::kDecryptionKey.number;
    /// The applet keeps no secret keys.
    static constexpr TokenCalls kRefusedCalls = call::SeedRandom | call::CreateSecretKey | call::GenerateKey;

    /// Reads the card. Without the applet, the token has no keys and no PINs.
    explicit GemCNSProfile(ISCardOS& os);

    std::string_view ProfileNameSuffix() const override { return " CNS profile"; }
    /// Forgets the PINs that the card has taken.
    void ResetSecurityState() override;
    /// The user PIN that the card has last taken, kept to verify it again where the applet is selected anew; empty for
    /// a PIN from the reader's pad.
    void KeepUserPin(const Blob& pin) { cachedUserPin_ = pin; }
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    /// A TripleDES key of 16 or 24 bytes, else "wrong TripleDES key" and the old one stays.
    void SetAdminKey(const Blob& key);
    bool HasBSOSignKey();
    bool HasBSODecryptKey();
    /// The keys that are neither of the card maker's pairs.
    size_t CountOtherKeys();
    /// 1003 for the signature key, 1008 for the decryption key, else 10 and the low byte.
    static uint16_t GetPublicKeyEF(uint16_t keyReference);

    void SelectRecordFile() override;
    Blob ReadRecord(uint16_t number) override;
    uint16_t GetFreeKeyDF(uint16_t exclude) const override;
    /// A key whose record allows neither signing nor deciphering only signs.
    int32_t GetKeyUsage(const AttributeList& attributes) const override;
    ProfileDirectoryEntry MakeDirectoryEntry(ProfileObjectType type, bool isPrivate, size_t infoSize = 0,
                                             size_t valueSize = 0) const override;
    /// From the two records of the key's public-key EF.
    Blob ReadPublicKeyObj(uint16_t keyReference) override;

    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                            const Blob& modulus, const Blob& d, const Blob& e) override;
    size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// A new pair in the objects of the card maker's key 3 or 5, labelled as that key. Returns the index of its private
    /// key; the entries of an earlier pair in those objects go. Refused, before anything is written, where the key's
    /// public-key file holds a key that the token does not list.
    size_t GenerateKeyPair(uint8_t keyReference);
    /// Removes the profile: the key pairs' files, the records and DF 1400, after the administration key, which is
    /// given here. The token is then to be opened anew.
    void Erase_Profile(const Blob& key);
    // The applet keeps no secret keys: these refuse before anything is written.
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;

    CNSAppletCommands& Commands() { return commands_; }

protected:
    GemCNSProfile(ISCardOS& os, const CNSAppletModel& model);

    /// Reads the directory, the keys and the PINs, if the card has the applet.
    void Load();
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    void CreateRecord(uint16_t number, const Blob& content, uint16_t size, bool isPrivate) override;
    void WriteRecordAt(uint16_t number, const Blob& data, uint16_t offset) override;
    void DeleteRecord(uint16_t number) override;
    /// The private key object and its public-key EF.
    void DeletePrivateKeyObj(uint16_t keyReference) override;
    void DeletePublicKeyObj(uint16_t keyReference) override;
    /// The card maker's key pairs and their containers.
    bool KeepsOnDeleteAll(size_t index) override;

private:
    /// Authenticates with the administration key; "no administration key" without one.
    void Authenticate();
    /// Authenticates and installs a new pair, over what an earlier install cut short has left. Where the card fails,
    /// what the pair has on the card goes again, so that no key stays there unlisted.
    void InstallNewKeyPair(uint16_t keyReference, const std::function<void()>& install);
    /// Whether the public-key file of the key holds a key, whether or not the directory names it.
    bool HoldsKeyIn(uint16_t keyReference);
    /// The public-key file of the card maker's key anew, without records, as the profile's writer makes it: its key
    /// objects then hold no key that a generation must keep.
    void EmptyPublicKeyFile(uint16_t keyReference);
    /// Verifies the kept user PIN again, if there is one.
    void RestoreUserPin();
    /// The files of the directory's objects, the key pairs' public-key files and the directory.
    void DeleteProfileFiles();
    size_t CountKeys(const std::function<bool(int32_t)>& reference);

    CNSAppletCommands commands_;
    Blob adminKey_;
    Blob cachedUserPin_;
    /// Numbers that a new key pair must not take.
    mutable std::set<uint16_t> reserved_;
    /// The card maker's key whose pair is being made: a failure to list it takes only its public key off the card.
    std::optional<uint16_t> making_;
};

/// The same applet on the Tarn Java card, under an AID of its own.
class TarnCNSProfile : public GemCNSProfile {
public:
    explicit TarnCNSProfile(ISCardOS& os);
};

/// A key pair of the CNS applet. The card pads a DigestInfo itself and takes the padding off what it deciphers.
class GemCNSKey : public zrProfileKey {
public:
    explicit GemCNSKey(GemCNSProfile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0);

    std::unique_ptr<IKey> Clone() const override;
    using zrProfileKey::GetParam;
    /// Also KeyNumber, the key's reference on the card.
    int32_t GetParam(KeyParam id) const override;
    void ManageSecurityEnvironment(int32_t usage) override;
    /// With the KeyNumber of the card maker's key 3 or 5, a new pair in that key's objects, which signs or
    /// deciphers as that key does; otherwise a new pair of its own.
    void Generate(IRNGAlg* generator) override;
    using TokenKey::SignData;
    Blob SignData(IEMSAAlg& encoder) override;
    Blob SignData(const Blob& block) override;
    Blob DecryptData(const Blob& cryptogram) override;
    bool NeedsUnpad() const override { return false; }

private:
    GemCNSProfile& GetCNSProfile() const;
    Blob Sign(const Blob& data);
};

bool DetectGemCNSProfile(ISCardOS& os);
bool DetectTarnCNSProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateGemCNSProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateTarnCNSProfile(ISCardOS& os);

}  // namespace tul
