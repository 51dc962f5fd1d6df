#pragma once

#include "lib/os/cardos/cardos_os.h"

namespace tul {

/// CardOS M4, M4.01 and M4.01a. It caches nothing. Every write switches the chip to ADMINISTRATION and back; a refused
/// command leaves it in ADMINISTRATION, from where the next write starts.
class CardOS_M4 : public CardOS {
public:
    explicit CardOS_M4(std::unique_ptr<ISCardAccess> cardAccess);

    using CardOS::CreateEF;

    /// "CardOS M4.01a EC" for an M4.01a with the elliptic-curve package.
    /// Raises where the chip fails to tell its package, which it may hold; only its answers name the plainer chip.
    std::string GetName() override;
    /// GDO only once the GDO application holds its directory; before, as a cut zr store, Unknown.
    TokenProfileType GetTokenProfileType() override;
    std::vector<TokenProfileType> GetSupportedProfileTypes() override;
    /// Those of GenerateRSAKeyPair, as the zr profile on the chip gives them.
    SizeRange GetRSAKeySizeRange() override;

    /// An M4.01a whose GET DATA 96 tells of the elliptic-curve package. A chip that refuses the question, or gives no
    /// version, is the plain one; one that fails it (65xx, 6Fxx) or has gone is thrown, so that no package, erasure or
    /// name is chosen for the wrong variant.
    bool IsECCVariant();

    /// The DF becomes the current one.
    void CreateDF(const Blob& fileId);
    void CreateDF(uint16_t fileId);
    void CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) override;
    void CreateRecordEF(const Blob& fileId, uint16_t size);
    void CreateRecordEF(uint16_t fileId, uint16_t size);

    /// Placeholders for an RSA key that a generation fills. The chip must be in ADMINISTRATION.
    void CreatePrivkeyOCIs(uint8_t keyId, size_t bits);
    /// From 512 to 1024 bits, in a new DF whose EF 0001 gets the public key.
    void GenerateRSAKeyPair(uint16_t dfId, size_t bits);
    /// At most 1024 bits.
    void ImportRSAKeyPair(uint16_t dfId, const Blob& modulus, const Blob& privateExponent, const Blob& publicExponent);
    /// The algorithm is 1 for DES and 3 for TripleDES.
    void ImportSecretKey(uint16_t dfId, uint8_t algorithm, const Blob& key);
    /// DER SEQUENCE {n, e} from the records of the EF that the path names.
    Blob ReadPublicKeyObj(const Blob& path);

    /// Installs the operating-system package of the chip, its zr answer to reset, and the zr profile with the initial
    /// PINs replaced by the SO and user PIN. The admin PIN is kept as 10 bytes.
    void Install_zrProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin, const Blob& userPin,
                           const Blob& label, int16_t retryCounter);
    /// The package and the answer to reset alone.
    void InstallM4zrProfile();
    /// Takes the chip back to MANUFACTURING with the admin PIN, as 10 bytes; on a card with the GDO application as
    /// given. A card that holds neither that application nor our zr store, which a pull leaves, is erased with the PIN
    /// as given where it refuses the 10 bytes as a wrong PIN.
    void Erase_Profile(const Blob& adminPin) override;

private:
    /// IsECCVariant, raising also where the chip gives no version.
    bool HoldsECCPackage();
};

std::unique_ptr<ISCardOS> CreateCardOS_M4(std::unique_ptr<ISCardAccess> access);

}  // namespace tul
