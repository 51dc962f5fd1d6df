#pragma once

#include <optional>
#include <set>

#include "lib/cards/chaining.h"
#include "lib/cards/token/block_cipher_token.h"
#include "lib/cards/token/key_limits.h"
#include "lib/cards/token/scard_token.h"
#include "lib/cards/token/token_calls.h"
#include "lib/tokens/piv/key_container.h"
#include "lib/tokens/piv/piv_token_key.h"

namespace tul {

namespace piv {
/// The RSA keys of the standard. A card may take fewer (PivOS::GetRSAKeySizeRange), and the manager offers only the
/// smallest and the card's largest.
inline constexpr KeyLimits kKeyLimits{.rsaBits = SizeRange{kSmallestRsaKey, kLargestRsaKey},
                                      .offeredRSABits = kRsaKeyBits};
/// Private keys are generated on the card, never imported; no secret key is stored or generated, and the PUK is not
/// changed.
inline constexpr TokenCalls kRefusedCalls =
    call::CreatePrivateKey | call::CreateSecretKey | call::GenerateKey | call::SetSOPIN | call::SeedRandom;
}  // namespace piv

/// A PIV application (NIST SP 800-73), ours or anybody's. The user PIN is the application PIN and the SO PIN is the
/// PUK. Whatever writes to the card first authenticates with the administration key.
class PIVToken : public SCardToken, public ISecretKeyStore {
public:
    /// Selects the application and loads the keys of the four slots.
    explicit PIVToken(ISCardOS& cardOS);

    std::string GetProfileName() override;
    Blob GetSerialNumber() override { return {}; }
    const KeyLimits& GetKeyLimits() const { return piv::kKeyLimits; }
    void SelectApp();
    void ResetSecurityState() override;

    // Keys and certificates

    virtual void LoadKeys();
    /// Lists those of the first `count` retired keys that have a certificate on the card. Call it once.
    virtual void LoadRetiredKeys(size_t count);
    /// How many retired keys have one, by the key history.
    size_t GetKeysWithOnCardCerts();
    /// The containers of the retired keys that are listed.
    const std::vector<uint8_t>& GetRetiredObjects() const { return retiredObjects_; }
    size_t GetCertificateCount() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    /// Of the records, the labels and ids count, the private one's first. The label chooses the slot as in
    /// GetKeyIdForLabel, else FindFreeKeySlot does, and **a key in that slot is lost**. That key and its certificate
    /// leave the lists once the slot's container no longer describes it, though the key object lives as long as the
    /// token: a container that the card refuses to write is emptied, where the card lets it, and the lists show what it
    /// describes. The new key is the last in the list.
    PIVTokenKey& GenerateKeyPair(const PrivateKeyInfoRecord& privateRecord, const PublicKeyInfoRecord& publicRecord,
                                 size_t bits);

    using SCardToken::WriteCertificate;
    /// Replaces the certificate of the given key or, without one, of the key that the certificate is for. If there is
    /// no such key, or it is a retired one, the error is "bad key.".
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    /// The listed key whose certificate the last WriteCertificate wrote; null if it failed.
    PIVTokenKey* GetLastCertificateKey() const { return lastCertificateKey_; }

    /// Stores a label and an id in a slot's container, which keeps its certificate. The slot's listed key takes them
    /// once the card has; copies of it do not.
    void WriteKeyInfo(piv::KeyId key, const Blob& label, const Blob& id);
    /// Never fails.
    piv::KeyData ReadKeyData(piv::KeyId key);
    /// Decompressed; empty if the container has none.
    Blob ReadCertificate(uint8_t container);

    /// The first slot whose KeySlot::labelWords are in the label; else 0.
    virtual piv::KeyId GetKeyIdForLabel(std::string_view label, size_t bits) const;
    /// The first slot without a key, else the first whose key can't be read, else the first of all. 0 for an algorithm
    /// other than RSA.
    piv::KeyId FindFreeKeySlot(uint8_t algorithm, bool& allUsed) const;
    /// Whether generating in this slot may destroy a key: one that is listed, one whose container can't be read, or one
    /// that another program has made since the keys were loaded.
    bool MayHoldKey(uint8_t reference);
    /// piv::object::None unless the key is in one of the four slots.
    virtual uint8_t GetCertObjectForKey(piv::KeyId key) const;
    static uint8_t GetRetiredKeyReference(uint8_t container);

    // Data objects, by the numbers of piv::object

    /// Those that a user may look at. The card need not have them all.
    const std::vector<uint8_t>& GetDataObjects() const { return dataObjects_; }
    /// Empty for an object that has no name.
    static std::string_view GetDataObjectName(uint8_t object);
    static bool IsPinProtectedObject(uint8_t object);

    /// The content, without its tag and length. Empty if the card does not give all of it. A card that fails the
    /// command (65xx, 6Fxx) throws, here and in DataObjectExists: it has not told what it holds.
    Blob ReadDataObject(uint8_t object);
    /// False only if the card says that it has no such object.
    bool DataObjectExists(uint8_t object);
    /// `encoded` is the whole element 53, or 7E for the discovery object.
    void WriteDataObject(const Blob& adminKey, uint8_t object, const Blob& encoded);
    /// The same for what ReadDataObject is to give.
    void WriteDataObjectContent(const Blob& adminKey, uint8_t object, const Blob& content);
    /// The whole answer to the last command, which ended with this status.
    Blob GetResponseData(StatusWord status);

    // Administration, PINs and cryptography

    /// Keeps the key for later writes without trying it. Anything but 16 or 24 bytes throws and changes nothing.
    virtual void SetAdminKey(const Blob& key);
    virtual void AuthenticateAdministrator(const Blob& key);
    /// Empty if the card gives none.
    virtual Blob GetChallenge();
    /// The card's challenges, cut to the size. Shorter, even empty, where the card stops giving them.
    Blob GetRandom(size_t size) override;

    int32_t GetUserPinRetries() override { return GetRetries(piv::reference::Pin); }
    int32_t GetSOPinRetries() override { return GetRetries(piv::reference::Puk); }
    SizeRange GetUserPinLengths() override;
    SizeRange GetSOPinLengths() override { return GetUserPinLengths(); }

    /// Has the card apply a key to the data, and returns its answer as it comes.
    Blob GeneralAuth(piv::KeyId key, const Blob& data);
    /// The result in such an answer, or all of an answer that is no template.
    static Blob GetAuthResult(const Blob& answer);

    // Secret keys, which only our own applet takes. The card does not list them, so a new token knows none.

    /// A key never replaces one that this token has imported.
    int32_t ImportSecretKey(const BlockCipherKeyInfoRecord& keyInfo, const Blob& value) override;
    void AddSecretKey(std::unique_ptr<BlockCipherToken> cipher) override;
    virtual std::unique_ptr<BlockCipherToken> CreateBlockCipher();
    Blob Encrypt(piv::KeyId key, const Blob& data) override;
    Blob Decrypt(piv::KeyId key, const Blob& data) override;
    /// 0 when all are in use, as they count once the keys are loaded.
    piv::KeyId FindFreeSecretKeyId() const;

private:
    CollectedResponse Collect(StatusWord status);
    StatusWord SendGetData(uint8_t object);
    /// Empty for an object that the card does not have, and nothing for one that it does not give whole. Throws for a
    /// card that fails the command.
    std::optional<Blob> FetchDataObject(uint8_t object);
    /// Throws for a key that has none.
    uint8_t RequireContainer(piv::KeyId key, std::string_view where) const;

    void LoadSlot(const piv::KeySlot& slot);
    /// Looks again at the slots that seemed empty.
    void NoteUnlistedKeys();
    /// Null if the data describe no key.
    std::unique_ptr<PIVTokenKey> MakeKey(piv::KeyId id, const piv::KeyData& data);
    /// Lists the key and the certificate that it was made with; null for no key. The card is not asked again.
    PIVTokenKey* ListKey(std::unique_ptr<PIVTokenKey> key, const Blob& certificate);
    PIVTokenKey* ListKey(piv::KeyId id, const piv::KeyData& data);
    PIVTokenKey* FindKeyInSlot(uint8_t reference) const;
    PIVTokenKey* FindKeyForCertificate(const Blob& certificate) const;
    piv::KeyId ChooseKeySlot(std::string_view label, size_t bits);
    void UnlistKey(PIVTokenKey& key);
    void UnlistCertificate(const Blob& certificate);

    StatusWord SetCipherKey(piv::KeyId key);
    int32_t GetRetries(uint8_t reference);

    std::vector<uint8_t> dataObjects_;
    std::vector<uint8_t> retiredObjects_;
    bool certificatesListed_ = false;
    /// The references of slots that may hold a key although none is listed.
    std::set<uint8_t> unreadableSlots_;
    std::vector<std::unique_ptr<IKey>> replacedKeys_;
    std::set<piv::KeyId> secretKeyIds_;
    Blob adminKey_;
    uint8_t challengeReference_ = 0x00;
    PIVTokenKey* lastCertificateKey_ = nullptr;
};

bool DetectPIVToken(ISCardOS& os);
/// Accepts only the card product whose 32 bytes of production data are the setting PIV_CPLC, in hexadecimal.
bool DetectPIVTokenByCPLC(ISCardOS& os);
std::unique_ptr<SCardToken> CreatePIVToken(ISCardOS& os);

}  // namespace tul
