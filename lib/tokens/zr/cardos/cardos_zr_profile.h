#pragma once

#include "lib/os/cardos/cardos_key_limits.h"
#include "lib/os/cardos/cardos_os.h"
#include "lib/tokens/zr/zr_profile.h"

namespace tul {

/// What tells the CardOS zr profiles apart besides their card OS: the class in where-texts, the application and the
/// form of the first command that sets an RSA key's environment.
struct CardOSzrModel {
    std::string_view className;
    std::string_view aid;
    std::string_view setEnvironment = cardos_key_df::kSetEnvironment;
};

/// The zr profile on a CardOS chip. The records lie in DF 2001 of the application; a key lies in a DF of its own in
/// DF 2001, whose id is the value record of its entry, and the key inside is number 01. Writes switch the chip to
/// ADMINISTRATION and back. A variant gives the card OS calls that put keys on the card.
class CardOSzrProfile : public zrProfile {
public:
    void SelectRecordFile() override;
    void ResetSecurityState() override;

    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    size_t GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                              size_t bits) override;
    size_t ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                            const Blob& modulus, const Blob& d, const Blob& e) override;
    /// From the records of the key's DF; the record itself for a value record that holds no private key.
    Blob ReadPublicKeyObj(uint16_t keyReference) override;
    /// A software RSA key, from its primes and exponents, under one new UUID as the label and the identifier of both
    /// halves. The key it gives back, which the token lists too, signs and decrypts.
    std::unique_ptr<IKey> WriteKey(const IKey& key) override;

    /// DES and TripleDES.
    size_t ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) override;
    Blob Encrypt(uint16_t keyReference, const Blob& data) override;
    Blob Decrypt(uint16_t keyReference, const Blob& data) override;
    std::unique_ptr<zrProfileBlockCipher> NewBlockCipher() override;

    /// Creates the record anew if the content is longer; if the card then has no room, the old content is put back.
    void UpdateRecord(uint16_t number, const Blob& content, bool isPrivate) override;

    CardOS& GetCardOS() const { return os_; }
    const CardOSzrModel& Model() const { return model_; }
    /// The keys that the token takes, those of its chip.
    virtual const KeyLimits& GetKeyLimits() = 0;
    /// Selects the DF of a key, for the key's own commands.
    void SelectKeyDF(uint16_t keyReference);
    /// The two MANAGE SECURITY ENVIRONMENT commands for key 01 of the selected DF: those of an RSA key, for
    /// deciphering and signing alike, or of an EC key.
    void SetCipherEnvironment(std::string_view where, bool ecKey = false);

protected:
    CardOSzrProfile(CardOS& os, const CardOSzrModel& model);

    /// Reads the card: the directory, the PINs and the keys. The card may hold no application at all.
    void Load();
    /// Puts a key into its new DF, in place of a file that an interrupted write left under that id. If the card
    /// refuses, the DF goes again, so that it takes no memory.
    void InstallInKeyDF(uint16_t keyDF, const std::function<void()>& install);

    // The card OS calls, in the selected DF 2001.
    virtual void GenerateOnCard(uint16_t keyDF, size_t bits, const PublicKeyInfoRecord& publicInfo) = 0;
    virtual void ImportOnCard(uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) = 0;
    virtual void ImportSecretOnCard(uint16_t keyDF, uint8_t algorithm, const Blob& key) = 0;
    /// The DER SEQUENCE {n, e} from the path of the key's EF 0001.
    virtual Blob ReadPublicKeyOnCard(const Blob& path) = 0;
    /// The RSA key of the variant.
    virtual std::unique_ptr<IKey> MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) = 0;

    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    std::unique_ptr<zrProfileBlockCipher> MakeBlockCipher(uint16_t keyReference, size_t index) override;
    void DeleteRecord(uint16_t number) override;
    /// The key DF with its EF 0001.
    void DeletePrivateKeyObj(uint16_t keyReference) override;

private:
    /// A file of the current DF, in ADMINISTRATION. One that is gone already is no error.
    void DeleteFile(uint16_t fileId);

    CardOS& os_;
    const CardOSzrModel& model_;
};

}  // namespace tul
