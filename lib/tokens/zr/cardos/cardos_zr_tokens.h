#pragma once

#include "lib/os/cardos/cardos_m4.h"
#include "lib/os/cardos/cardos_v4.h"
#include "lib/tokens/zr/cardos/cardos_zr_profile.h"

namespace tul {

/// The zr profile on CardOS M4: keys of up to 1024 bits, imported as modulus and exponents.
class M4zrProfile : public CardOSzrProfile {
public:
    /// Reads the card.
    explicit M4zrProfile(CardOS_M4& os);

protected:
    M4zrProfile(CardOS_M4& os, const CardOSzrModel& model);

    void GenerateOnCard(uint16_t keyDF, size_t bits, const PublicKeyInfoRecord& publicInfo) override;
    void ImportOnCard(uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) override;
    void ImportSecretOnCard(uint16_t keyDF, uint8_t algorithm, const Blob& key) override;
    Blob ReadPublicKeyOnCard(const Blob& path) override;
    Blob EncipherOnCard(const Blob& data) override;
    std::unique_ptr<IKey> MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) override;

    CardOS_M4& m4_;
};

/// The zr profile on CardOS V4: keys of up to 2048 bits with the RSA-2048 package, generated with the exponent of
/// CKA_PUBLIC_EXPONENT when the public key has one.
class V4zrProfile : public CardOSzrProfile {
public:
    /// Reads the card. Without the application, the token has no PINs and no keys.
    explicit V4zrProfile(CardOS_V4& os);

protected:
    V4zrProfile(CardOS_V4& os, const CardOSzrModel& model);

    void GenerateOnCard(uint16_t keyDF, size_t bits, const PublicKeyInfoRecord& publicInfo) override;
    void ImportOnCard(uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) override;
    void ImportSecretOnCard(uint16_t keyDF, uint8_t algorithm, const Blob& key) override;
    Blob ReadPublicKeyOnCard(const Blob& path) override;
    Blob EncipherOnCard(const Blob& data) override;
    std::unique_ptr<IKey> MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) override;

    CardOS_V4& v4_;
};

/// The KLVD profile: the zr layout of CardOS V4 in another application.
class CardOSklvdProfile : public V4zrProfile {
public:
    /// Reads the card.
    explicit CardOSklvdProfile(CardOS_V4& os);
};

// A card OS of exactly the class, whose card has the application and DF 2001.
bool DetectM4zrProfile(ISCardOS& os);
bool DetectV4zrProfile(ISCardOS& os);
bool DetectCardOSklvdProfile(ISCardOS& os);
// These throw for a card OS of another class.
std::unique_ptr<SCardToken> CreateM4zrProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateV4zrProfile(ISCardOS& os);
std::unique_ptr<SCardToken> CreateCardOSklvdProfile(ISCardOS& os);

}  // namespace tul
