#pragma once

#include <bitset>

#include "lib/cards/token/token_calls.h"
#include "lib/os/plusid/plusid60_os.h"
#include "lib/tokens/zr/zr_profile.h"
#include "lib/tokens/zr/zr_profile_key.h"

namespace tul {

/// The zr profile on plusID devices, in DF 2001 of DF 2000. Every record is a file of its own, from a range of 32 for
/// each kind of object: key pair k is the device's key k, in C060 + k and C040 + k, with its info records 0C60 + k and
/// 0C40 + k; certificates are 0080 + k and 0C80 + k, data objects 00A0 + k and 0CA0 + k, containers 0CC0 + k.
///
/// Its PINs are the device's logins, without PIN objects: the user's, by finger as the device's factor mode asks,
/// and the administrator's as the security officer's. It has no secret keys.
class PlusID60Profile : public zrProfile {
public:
    /// It keeps no secret keys.
    static constexpr TokenCalls kRefusedCalls = call::CreateSecretKey;

    explicit PlusID60Profile(PlusID60OS& os);

    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// Logs the user and the administrator out, which also ends a session PIN.
    void ResetSecurityState() override;
    void VerifyUserPin(const Blob& pin) override;
    /// On a three-factor device only, after a matching finger.
    void ChangeUserPin(const Blob& oldPin, const Blob& newPin) override;
    void UnlockUserPin(const Blob& soPin, const Blob& newPin) override;
    /// The administrator is logged out again whatever happens.
    void ChangeSOPin(const Blob& oldPin, const Blob& newPin) override;

    void SelectRecordFile() override;
    ProfileDirectoryEntry MakeDirectoryEntry(ProfileObjectType type, bool isPrivate, size_t infoSize = 0,
                                             size_t valueSize = 0) const override;
    /// 1024 or 2048 bits.
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    /// The device needs the primes: this throws.
    size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                            const Blob& modulus, const Blob& d, const Blob& e) override;
    /// 1024 or 2048 bits, with the public exponent 65537.
    size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;
    Blob ReadPublicKeyObj(uint16_t keyReference) override;

    /// These throw "not implemented".
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;

    /// The lowest k from 0 to 31 whose base + k no object's records use. Throws "no free file found".
    uint16_t FindFreeOffset(uint16_t base) const;
    PlusID60OS& GetPlusID() const { return os_; }

protected:
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    /// Also drops the record from the cache. A record that is not there is no error.
    void DeleteRecord(uint16_t number) override;
    /// The public key's own file.
    void DeletePublicKeyObj(uint16_t keyReference) override;

private:
    static constexpr uint16_t kOffsets = PlusID60OS::kFilesPerKind;

    /// Of base + k, those in any object's records.
    std::bitset<kOffsets> UsedOffsets(uint16_t base) const;
    static uint16_t LowestFree(const std::bitset<kOffsets>& used);
    size_t StorePair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                     const std::function<void(uint8_t)>& install);

    PlusID60OS& os_;
};

/// An RSA key of the zr profile on plusID devices. Its PIN check is a login by finger.
class PlusID60Key : public zrProfileKey {
public:
    explicit PlusID60Key(PlusID60Profile& profile, int32_t usage = 0, uint16_t keyReference = 0, int32_t index = 0)
        : zrProfileKey(profile, usage, keyReference, index) {}

    std::unique_ptr<IKey> Clone() const override;
    /// Names the key and its size to the device; the same for every use.
    void ManageSecurityEnvironment(int32_t usage) override;
    /// Keeps the PIN for a three-factor device, and logs in after a matching finger.
    void VerifyPIN(const Blob& pin) override;

private:
    PlusID60Profile& GetPlusIDProfile() const;
};

/// True for a card OS of exactly the class PlusID60OS that has DF 2000.
bool DetectPlusID60Profile(ISCardOS& os);
std::unique_ptr<SCardToken> CreatePlusID60Profile(ISCardOS& os);

}  // namespace tul
