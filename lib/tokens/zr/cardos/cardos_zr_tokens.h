#pragma once

#include "lib/os/cardos/cardos_m4_ecc.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/tokens/zr/cardos/cardos_zr_profile.h"

namespace tul {

/// The card OS calls of a CardOS zr profile on the chip `Chip`, whose RSA keys are of the class `Key`. Of the five,
/// the chips differ only in how they generate a pair and import one from its modulus.
template <class Chip, class Key>
class CardOSzrProfileOn : public CardOSzrProfile {
protected:
    CardOSzrProfileOn(Chip& chip, const CardOSzrModel& model) : CardOSzrProfile(chip, model), chip_(chip) {}

    void GenerateOnCard(uint16_t keyDF, size_t bits, const PublicKeyInfoRecord& publicInfo) override;
    void ImportOnCard(uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) override;
    void ImportSecretOnCard(uint16_t keyDF, uint8_t algorithm, const Blob& key) override;
    Blob ReadPublicKeyOnCard(const Blob& path) override;
    std::unique_ptr<IKey> MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) override;

    Chip& chip_;
};

class M4zrKey;
class V4zrKey;

/// The zr profile on CardOS M4: keys of up to 1024 bits, imported as modulus and exponents.
class M4zrProfile : public CardOSzrProfileOn<CardOS_M4, M4zrKey> {
public:
    /// Reads the card.
    explicit M4zrProfile(CardOS_M4& os);

    const KeyLimits& GetKeyLimits() override { return cardos_limits::kShortRSA; }

protected:
    M4zrProfile(CardOS_M4& os, const CardOSzrModel& model);
};

/// The zr profile on CardOS M4.01a EC: that of M4, and EC keys. A key with a curve of its own has a DF with the
/// domain; one without uses the default domain in DF EC01, of which there is one key at most.
class M4zrECProfile : public M4zrProfile {
public:
    static constexpr uint16_t kDefaultDomain = 0xEC01;

    /// Reads the card.
    explicit M4zrECProfile(CardOS_M4_ECC& os);

    int32_t GetSupportedKeyTypes() override { return key_type::RSA | key_type::EC | key_type::Secret; }
    const KeyLimits& GetKeyLimits() override { return cardos_limits::kShortRSAAndEC; }
    /// The label, or the card's name and " zr profile (EC)".
    std::string GetProfileName() override;
    std::unique_ptr<IKey> NewKey(KeyKind kind) override;
    /// As the base does, in the name of M4's profile.
    void WriteCertificate(const Blob& certificate, const IKey* key) override;
    using M4zrProfile::WriteCertificate;

    /// The curve of CKA_EC_PARAMS in either record, else the default domain.
    size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                             size_t bits) override;
    /// In a new DF with the curve, and `parameters` in its EF 0003 unless they are empty.
    size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                             const ECPGroup& curve, const Blob& parameters);
    /// In a new DF with the curve, and `curveIdentifier` in its EF 0003 unless it is empty. The point may be
    /// compressed. Throws before anything is written for a curve whose order has more than 320 bits, or a directory
    /// without two free entries; after any other failure nothing of the pair stays and the chip is back in
    /// OPERATIONAL.
    size_t ImportECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                           const Blob& curveIdentifier, const ECPGroup& curve, const Blob& privateValue,
                           const Blob& point);
    /// On the default domain. Throws, before it changes anything, on a card without one or with a key on it.
    size_t GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo);

    ECPGroup ReadECDomain(uint16_t keyReference);
    /// 04, x and y.
    Blob ReadECPublicPoint(uint16_t keyReference);
    CardOS_M4_ECC& GetECCardOS() const { return ec_; }

protected:
    std::unique_ptr<IKey> MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference, size_t index) override;
    /// The default domain stays.
    void DeleteRecord(uint16_t number) override;
    /// The EFs of an RSA or EC key DF, and the DF; of the default domain the key's point alone.
    void DeletePrivateKeyObj(uint16_t keyReference) override;

private:
    /// A new DF with the curve, its parameters and an empty point file, in which `installKey` puts the key.
    size_t StoreECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                          const ECPGroup& curve, const Blob& parameters, const std::function<void()>& installKey);
    /// The private key in the selected DF, whose point file is selected, and the generation.
    void GenerateInSelectedDF();

    CardOS_M4_ECC& ec_;
};

/// The zr profile on CardOS V4: keys of up to 2048 bits with the RSA-2048 package, generated with the exponent of
/// CKA_PUBLIC_EXPONENT when the public key has one.
class V4zrProfile : public CardOSzrProfileOn<CardOS_V4, V4zrKey> {
public:
    /// Reads the card. Without the application, the token has no PINs and no keys.
    explicit V4zrProfile(CardOS_V4& os);

    /// Asks the chip for its package.
    const KeyLimits& GetKeyLimits() override { return v4_.GetKeyLimits(); }
    /// In CRT form above 1024 bits.
    size_t ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                               const Blob& p, const Blob& q, const Blob& d, const Blob& e) override;

protected:
    V4zrProfile(CardOS_V4& os, const CardOSzrModel& model);

    /// The chip, for the calls that V4 alone has.
    CardOS_V4& v4_;
};

/// The KLVD profile: the zr layout of CardOS V4 in another application.
class CardOSklvdProfile : public V4zrProfile {
public:
    /// Reads the card.
    explicit CardOSklvdProfile(CardOS_V4& os);
};

// A card OS of exactly the class, whose card has the application and DF 2001.
bool DetectM4zrECProfile(ISCardOS& os);
bool DetectM4zrProfile(ISCardOS& os);
bool DetectV4zrProfile(ISCardOS& os);
bool DetectCardOSklvdProfile(ISCardOS& os);
// These throw for a card OS of another class.
std::unique_ptr<SCardToken> CreateM4zrECProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateM4zrProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateV4zrProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateCardOSklvdProfile(ISCardOS& os);

}  // namespace tul
