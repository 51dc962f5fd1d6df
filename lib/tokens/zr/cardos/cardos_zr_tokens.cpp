#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"

#include <typeinfo>

#include "lib/core/conversions.h"
#include "lib/os/profile_probe.h"
#include "lib/tokens/zr/cardos/cardos_zr_keys.h"

namespace tul {
namespace {

constexpr CardOSzrModel kM4{.className = "M4zrProfile", .aid = "D276000098C00000"};
constexpr CardOSzrModel kV4{.className = "V4zrProfile", .aid = "D276000098C00000"};
constexpr CardOSzrModel kKlvd{.className = "V4zrProfile", .aid = "A000000341000001"};

const ProfileProbe kZrProbe{TokenProfileType::Corporate,
                            {{SelectType::MasterFile, "3f00"}, {SelectType::DF, "2000"}, {SelectType::DF, "2001"}}};
const ProfileProbe kKlvdProbe{TokenProfileType::KLVD, {{SelectType::Application, "A000000341000001"}}};

template <class OS>
bool IsExactly(ISCardOS& os) {
    return typeid(os) == typeid(OS);
}

bool Finds(ISCardOS& os, const ProfileProbe& probe) {
    return Probe(os, std::span(&probe, 1)) == probe.profile;
}

template <class OS>
OS& Require(ISCardOS& os, const char* where) {
    auto* cardOS = dynamic_cast<OS*>(&os);
    if (!cardOS) throw SmartcardException("wrong OS type", where);
    return *cardOS;
}

}  // namespace

M4zrProfile::M4zrProfile(CardOS_M4& os) : M4zrProfile(os, kM4) {
    Load();
}

M4zrProfile::M4zrProfile(CardOS_M4& os, const CardOSzrModel& model) : CardOSzrProfile(os, model), m4_(os) {}

void M4zrProfile::GenerateOnCard(uint16_t keyDF, size_t bits, const PublicKeyInfoRecord& /*publicInfo*/) {
    m4_.GenerateRSAKeyPair(keyDF, bits);
}

void M4zrProfile::ImportOnCard(uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) {
    m4_.ImportRSAKeyPair(keyDF, modulus, d, e);
}

void M4zrProfile::ImportSecretOnCard(uint16_t keyDF, uint8_t algorithm, const Blob& key) {
    m4_.ImportSecretKey(keyDF, algorithm, key);
}

Blob M4zrProfile::ReadPublicKeyOnCard(const Blob& path) {
    return m4_.ReadPublicKeyObj(path);
}

Blob M4zrProfile::EncipherOnCard(const Blob& data) {
    return m4_.Encipher(data);
}

std::unique_ptr<IKey> M4zrProfile::MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) {
    return tulnew<M4zrKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

V4zrProfile::V4zrProfile(CardOS_V4& os) : V4zrProfile(os, kV4) {
    try {
        const Guard guard(*this);
        SelectRecordFile();
    } catch (const Exception&) {
        return;  // No application, so nothing to load.
    }
    Load();
}

V4zrProfile::V4zrProfile(CardOS_V4& os, const CardOSzrModel& model) : CardOSzrProfile(os, model), v4_(os) {}

void V4zrProfile::GenerateOnCard(uint16_t keyDF, size_t bits, const PublicKeyInfoRecord& publicInfo) {
    v4_.GenerateRSAKeyPair(keyDF, bits, publicInfo.attributes.GetAttribute(CKA_PUBLIC_EXPONENT));
}

void V4zrProfile::ImportOnCard(uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) {
    v4_.WriteRSAKeyPair(keyDF, modulus, d, e);
}

void V4zrProfile::ImportSecretOnCard(uint16_t keyDF, uint8_t algorithm, const Blob& key) {
    v4_.ImportSecretKey(keyDF, algorithm, key);
}

Blob V4zrProfile::ReadPublicKeyOnCard(const Blob& path) {
    return v4_.ReadPublicKeyObj(path);
}

Blob V4zrProfile::EncipherOnCard(const Blob& data) {
    return v4_.Encipher(data);
}

std::unique_ptr<IKey> V4zrProfile::MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) {
    return tulnew<V4zrKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

CardOSklvdProfile::CardOSklvdProfile(CardOS_V4& os) : V4zrProfile(os, kKlvd) {
    Load();
}

bool DetectM4zrProfile(ISCardOS& os) {
    return IsExactly<CardOS_M4>(os) && Finds(os, kZrProbe);
}

bool DetectV4zrProfile(ISCardOS& os) {
    return IsExactly<CardOS_V4>(os) && Finds(os, kZrProbe);
}

bool DetectCardOSklvdProfile(ISCardOS& os) {
    return IsExactly<CardOS_V4>(os) && Finds(os, kKlvdProbe);
}

std::unique_ptr<SCardToken> CreateM4zrProfile(ISCardOS& os) {
    return tulnew<M4zrProfile>(Require<CardOS_M4>(os, "M4zrProfile"));
}

std::unique_ptr<SCardToken> CreateV4zrProfile(ISCardOS& os) {
    return tulnew<V4zrProfile>(Require<CardOS_V4>(os, "V4zrProfile"));
}

std::unique_ptr<SCardToken> CreateCardOSklvdProfile(ISCardOS& os) {
    return tulnew<CardOSklvdProfile>(Require<CardOS_V4>(os, "CardOSklvdProfile"));
}

}  // namespace tul
