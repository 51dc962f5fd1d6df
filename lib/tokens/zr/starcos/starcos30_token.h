#pragma once

#include <optional>

#include "lib/os/starcos/starcos30.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {

/// The zr profile on STARCOS 3.0. Its records are transparent EFs of the zr application, named by their file ids: info
/// records from 3000 on, values of certificates, data and secret keys too. A key pair with the number nn is the
/// public-key EF 0Enn and the private-key EF 0Fnn of the application, tied together by a record of its EF_KEYD; the
/// private key's entry names 0Fnn, the public key's 0Enn. The low bytes of all record numbers differ, so that each
/// pair's number is free. The card keeps no secret keys and no EC keys.
class StarCOS30Token : public zrProfile {
public:
    static constexpr const KeyLimits& kKeyLimits = starcos30::kKeyLimits;

    explicit StarCOS30Token(StarCOS30& os);

    void SelectRecordFile() override;
    /// Resets the card, and selects the MF and then the application.
    void ResetSecurityState() override;
    /// An RSA key, whatever the kind.
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    /// Whether the card is of version E, by the 14th byte of EF 0005 of the MF; asked once.
    bool IsVersionE();

    /// From 768 to 2048 bits, in steps of 8.
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    /// The key is that of a private key's entry, its EF 0Fnn.
    Blob ReadPublicKeyObj(uint16_t keyReference) override;

    // What the card can't keep: these throw "function not supported." before anything is written.
    size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                             size_t bits) override;
    size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                            const Blob& modulus, const Blob& d, const Blob& e) override;
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;

    /// One more than the greatest low byte of the record numbers in use and of `exclude`, from 2 on; past FF, the
    /// lowest low byte from 2 on that is not in use.
    uint16_t GetFreeKeyDF(uint16_t exclude) const override;
    ProfileDirectoryEntry MakeDirectoryEntry(ProfileObjectType type, bool isPrivate, size_t infoSize = 0,
                                             size_t valueSize = 0) const override;

    /// Also empties EF_KEYD.
    void DeleteAll() override;

protected:
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    bool ListsPublicKeyFirst() const override { return true; }
    uint16_t PublicKeyRecordOf(uint16_t keyReference) const override;
    /// A record that is missing is no error.
    void DeleteRecord(uint16_t number) override;
    /// The private-key EF and the pair's EF_KEYD record; the public-key EF too, unless an entry still names it.
    void DeletePrivateKeyObj(uint16_t keyReference) override;

private:
    /// Runs `fill` once the key files of a new pair are there; the private-key EF is selected for it.
    using KeyFiller = std::function<void(ISCardAccess& card, uint8_t number)>;
    /// What goes into a new public-key EF right after it is made, and the text of a refusal.
    struct PublicKeyContent {
        /// Written whole: content longer than the EF is refused by the card, never cut to fit.
        Blob content;
        /// The size of the EF; none keeps the size that the CREATE FILE of a generated key gives.
        std::optional<uint16_t> fileSize;
        std::string_view failure;
    };
    /// Makes the key files, the private-key EF with records of that size.
    void InstallKey(uint16_t keyReference, const PublicKeyContent& publicKey, uint8_t privateRecordSize,
                    std::string_view where, const KeyFiller& fill);
    size_t StorePair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                     const KeyInstaller& install);

    StarCOS30& os_;
    int versionE_ = -1;  ///< -1 until asked.
};

/// An RSA key of the zr profile on STARCOS 3.0.
class StarCOS30Key : public zrProfileKey {
public:
    explicit StarCOS30Key(StarCOS30Token& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0)
        : zrProfileKey(profile, usage, keyReference, index) {}

    std::unique_ptr<IKey> Clone() const override;
    /// Chooses the key by its number, whatever the use.
    void ManageSecurityEnvironment(int32_t usage) override;
};

/// True for a card OS of exactly the class StarCOS30 whose card has the zr application.
bool DetectStarCOS30Token(ISCardOS& os);
std::unique_ptr<SCardToken> CreateStarCOS30Token(ISCardOS& os);

}  // namespace tul
