#pragma once

#include <set>

#include "lib/os/starcos/starcos20.h"
#include "lib/os/starcos/starcos20_layout.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {

/// The zr profile on StarCOS SPK 2.x. Its records are transparent EFs of the zr application, named by their file ids.
/// The card removes no EF: a deleted record is emptied, and a new record takes the first free EF that is large enough.
/// A key pair is one of the six StarCOS keys from 84 on, whose headers the installer has written; the value record of
/// its two entries is the key number. A deleted key stays on the card until its number is used again.
class StarCOS20zrProfile : public zrProfile {
public:
    static constexpr uint8_t kFirstKeyNumber = starcos::kFirstKeyNumber;
    static constexpr size_t kKeyCount = starcos::kZrKeyCount;
    static constexpr const KeyLimits& kKeyLimits = starcos::kKeyLimits;

    explicit StarCOS20zrProfile(StarCOS20& os);

    void SelectRecordFile() override;
    /// Selects the MF and then the application.
    void ResetSecurityState() override;
    int32_t GetUserPinRetries() override { return GetPinRetries(GetUserPin()); }
    int32_t GetSOPinRetries() override { return GetPinRetries(GetSOPin()); }

    /// An RSA key, whatever the kind.
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;

    /// Only 1024 bits.
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    /// Only 1024 bits, with a public exponent of at most 4 bytes.
    size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    Blob ReadPublicKeyObj(uint16_t keyReference) override;

    /// The card keeps no secret keys: these throw "function not supported.".
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;

    /// Info records from EF 0001 on, values of public objects from 0100 on and of private ones from 1000 on; the value
    /// record of a private key is a free key number.
    ProfileDirectoryEntry MakeDirectoryEntry(ProfileObjectType type, bool isPrivate, size_t infoSize = 0,
                                             size_t valueSize = 0) const override;

    /// Longer content than its EF holds moves the record to another EF, which its entry then names; the old EF is
    /// emptied.
    void UpdateRecord(uint16_t number, const Blob& content, bool isPrivate) override;

    StarCOS20& GetStarCOS() const { return os_; }

protected:
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    /// Empties the EF. One that does not exist is no error.
    void DeleteRecord(uint16_t number) override;
    /// The key stays on the card; its number is free once no entry names it.
    void DeletePrivateKeyObj(uint16_t /*keyReference*/) override {}
    /// A public key of a pair has no value record of its own.
    void DeleteFiles(const ProfileDirectoryEntry& entry) override;
    /// The card takes back no key: a refused write must not leave one behind, unlisted.
    bool InstallsKeysLast() const override { return true; }

private:
    int32_t GetPinRetries(const ITokenPIN& pin);
    /// The first EF from `first` on that is in no entry and not excluded, and that is absent or holds `size` bytes.
    uint16_t FindRecordFile(size_t size, uint16_t first, std::set<uint16_t> excluded) const;
    /// The lowest key number that no key entry names: a public key whose private half is deleted still reads its
    /// modulus from the card's key. Throws when all six are used.
    uint8_t FindFreeKeyNumber() const;
    size_t StorePair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                     const std::function<void(uint8_t)>& install);

    StarCOS20& os_;
};

/// An RSA key of the zr profile on StarCOS SPK 2.x.
class StarCOS20zrKey : public zrProfileKey {
public:
    explicit StarCOS20zrKey(StarCOS20zrProfile& profile, int32_t usage = 0, uint16_t keyReference = 0,
                            int32_t index = 0)
        : zrProfileKey(profile, usage, keyReference, index) {}

    std::unique_ptr<IKey> Clone() const override;
    /// Template A4 for signing, B8 for anything else, with the key number.
    void ManageSecurityEnvironment(int32_t usage) override;
    /// The card takes the padding off what it deciphers.
    bool NeedsUnpad() const override { return false; }
};

/// True for a card OS of exactly the class StarCOS20 whose card has the zr application.
bool DetectStarCOS20zrProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateStarCOS20zrProfile(ISCardOS& os);

}  // namespace tul
