/*
 * Binds the zr profile to the CardOS chips: M4, M4 with EC, V4, and V4 with the KLVD application.
 * A template passes the base's chip calls on to overloads that even out the differences between M4
 * and V4. The EC profile puts a key into a DF with a parameters, a domain and a point file, or
 * into the default domain's DF that the card may already hold. Loading is left to the constructor
 * of the class actually built. The Detect functions test chip class and application, and the
 * matching Create functions ask for that same chip class.
 */
#include "lib/tokens/zr/cardos/cardos_zr_tokens.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/os/card_os_kind.h"

#include <typeinfo>

#include "lib/core/conversions.h"
#include "lib/math/ec/ecp.h"
#include "lib/os/cardos/cardos_key_limits.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/os/profile_probe.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/zr/cardos/cardos_zr_keys.h"

namespace tul {
namespace {

/// The KLVD application, which holds the zr layout of V4 in place of the API DF.
constexpr std::string_view kKlvdApplication = kKlvdApplicationId;

constexpr CardOSzrModel kM4{.className = "M4zrProfile", .aid = cardos_zr::kApplication};
// The EC profile names what it inherits as M4's.
constexpr CardOSzrModel kM4EC{.className = "M4zrProfile", .aid = cardos_zr::kApplication};
constexpr CardOSzrModel kV4{.className = "V4zrProfile", .aid = cardos_zr::kApplication};
// Differs from kV4 only in the application; with the shared class name, its errors read as those
// of V4zrProfile.
constexpr CardOSzrModel kKlvd{.className = "V4zrProfile", .aid = kKlvdApplication};

const ProfileProbe kKlvdProbe{TokenProfileType::KLVD, {{SelectType::Application, kKlvdApplication}}};

// The files of an EC key's DF, and its private key.
using cardos_ec_key_df::kDomainFile;
using cardos_ec_key_df::kKeyOption;
using cardos_ec_key_df::kParametersFile;
using cardos_ec_key_df::kPointFile;
constexpr uint8_t kKeyId = cardos_ec_key_df::kKeyNumber;

bool Finds(ISCardOS& os, const ProfileProbe& probe) {
    return Probe(os, std::span(&probe, 1)) == probe.profile;
}

// Where the chips differ in the calls of their zr profile: M4 chooses the public exponent of a new pair itself, and
// the two name the import of a short key otherwise.

void GenerateOn(CardOS_M4& chip, uint16_t keyDF, size_t bits, const Blob& /*publicExponent*/) {
    chip.GenerateRSAKeyPair(keyDF, bits);
}

void GenerateOn(CardOS_V4& chip, uint16_t keyDF, size_t bits, const Blob& publicExponent) {
    chip.GenerateRSAKeyPair(keyDF, bits, publicExponent);
}

void ImportShortKeyOn(CardOS_M4& chip, uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) {
    chip.ImportRSAKeyPair(keyDF, modulus, d, e);
}

void ImportShortKeyOn(CardOS_V4& chip, uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) {
    chip.WriteRSAKeyPair(keyDF, modulus, d, e);
}

}  // namespace

template <class Chip, class Key>
void CardOSzrProfileOn<Chip, Key>::GenerateOnCard(uint16_t keyDF, size_t bits, const PublicKeyInfoRecord& publicInfo) {
    // The type of chip_ picks the overload at compile time. The exponent attribute may be empty;
    // M4 ignores it and V4 is given it as it is.
    GenerateOn(chip_, keyDF, bits, publicInfo.attributes.GetAttribute(CKA_PUBLIC_EXPONENT));
}

template <class Chip, class Key>
void CardOSzrProfileOn<Chip, Key>::ImportOnCard(uint16_t keyDF, const Blob& modulus, const Blob& d, const Blob& e) {
    ImportShortKeyOn(chip_, keyDF, modulus, d, e);
}

template <class Chip, class Key>
void CardOSzrProfileOn<Chip, Key>::ImportSecretOnCard(uint16_t keyDF, uint8_t algorithm, const Blob& key) {
    chip_.ImportSecretKey(keyDF, algorithm, key);
}

template <class Chip, class Key>
Blob CardOSzrProfileOn<Chip, Key>::ReadPublicKeyOnCard(const Blob& path) {
    return chip_.ReadPublicKeyObj(path);
}

template <class Chip, class Key>
std::unique_ptr<IKey> CardOSzrProfileOn<Chip, Key>::MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) {
    return tulnew<Key>(*this, usage, keyReference, static_cast<int32_t>(index));
}

// The template's members are defined in this source file, so a further chip needs its
// instantiation here, or its users fail to link.
template class CardOSzrProfileOn<CardOS_M4, M4zrKey>;
template class CardOSzrProfileOn<CardOS_V4, V4zrKey>;

M4zrProfile::M4zrProfile(CardOS_M4& os) : M4zrProfile(os, kM4) {
    Load();
}

// Does not load: a derived class calls Load itself. Loading here would make the keys before
// M4zrECProfile's MakeProfileKey is in place, and its EC keys would come out as null.
M4zrProfile::M4zrProfile(CardOS_M4& os, const CardOSzrModel& model) : CardOSzrProfileOn(os, model) {}

M4zrECProfile::M4zrECProfile(CardOS_M4_ECC& os) : M4zrProfile(os, kM4EC), ec_(os) {
    // ec_ has to be bound by now: loading an EC key runs MakeProfileKey and the M4zrECKey
    // constructor, which calls ReadECDomain, and that reads through ec_.
    Load();
}

std::string M4zrECProfile::GetProfileName() {
    const Lock lock(lock_);
    // The first answer is kept: the card's label or, if that is empty, a name made from the card
    // OS. The lock covers both the test and the filling.
    if (profileName_.empty()) profileName_ = ReadTokenInfo().label;
    if (profileName_.empty()) profileName_ = ec_.GetName() + " zr profile (EC)";
    return profileName_;
}

std::unique_ptr<IKey> M4zrECProfile::NewKey(KeyKind kind) {
    if (kind == KeyKind::PrivateEC) return tulnew<M4zrECKey>(*this);
    return M4zrProfile::NewKey(kind);
}

std::unique_ptr<IKey> M4zrECProfile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                    size_t index) {
    if (keyType == CKK_EC) return tulnew<M4zrECKey>(*this, key_usage::Sign, keyReference, static_cast<int32_t>(index));
    return M4zrProfile::MakeProfileKey(keyType, usage, keyReference, index);
}

void M4zrECProfile::WriteCertificate(const Blob& certificate, const IKey* key) {
    if (key && !dynamic_cast<const zrProfileKey*>(key))
        throw SmartcardException("bad key.", "M4zrProfile::WriteCertificate");
    M4zrProfile::WriteCertificate(certificate, key);
}

size_t M4zrECProfile::GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                        size_t /*bits*/) {
    // The curve comes from the private attributes, then from the public ones, and if neither names
    // one the default domain is used. The bit count is ignored, as the curve settles it.
    Blob parameters = privateInfo.attributes.GetAttribute(CKA_EC_PARAMS);
    if (parameters.empty()) parameters = publicInfo.attributes.GetAttribute(CKA_EC_PARAMS);
    if (parameters.empty()) return GenerateECKeyPair(privateInfo, publicInfo);
    return GenerateECKeyPair(privateInfo, publicInfo, ECPGroup(parameters), {});
}

void M4zrECProfile::GenerateInSelectedDF() {
    constexpr auto kGenerate = "804600000420010001";
    // Needs the key's DF selected and the chip in ADMINISTRATION, with the point file just
    // created, as both callers arrange. The key objects are made before the command that generates
    // into them.
    ec_.CreateECPrivkeyOCIs(kKeyId, kKeyOption);
    Require(GetCardAccess().SendAPDU(kGenerate), "Generate key pair failed", "M4zrECProfile::GenerateECKeyPair");
}

size_t M4zrECProfile::StoreECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                     const ECPGroup& curve, const Blob& parameters,
                                     const std::function<void()>& installKey) {
    // The key goes in first, so that a refusal leaves no entry behind.
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyDF) {
        InstallInKeyDF(keyDF, [&] {
            // Has to leave the new DF selected, because the files below are created without
            // another selection.
            ec_.CreateDF(keyDF);
            CardOSAdminPhase admin(ec_);
            ec_.CreateECTransparentEF(kParametersFile);
            if (!parameters.empty()) ec_.UpdateBinary(kParametersFile, parameters, 0);
            ec_.CreateECRecordEF(kDomainFile);
            ec_.SetECDomainParam(curve);
            ec_.CreateECSmallRecordEF(kPointFile);
            // Runs last: an import writes the point into the file created just above, and a
            // generation needs the domain in place.
            installKey();
            admin.Done();
        });
    });
}

size_t M4zrECProfile::GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                        const ECPGroup& curve, const Blob& parameters) {
    return StoreECKeyPair(privateInfo, publicInfo, curve, parameters, [this] { GenerateInSelectedDF(); });
}

size_t M4zrECProfile::ImportECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                      const Blob& curveIdentifier, const ECPGroup& curve, const Blob& privateValue,
                                      const Blob& point) {
    if (curve->GetOrder().BitLength() > cardos_limits::kShortRSAAndEC.ecBits->max) {
        throw SmartcardException("curve not supported", "M4zrECProfile::ImportKeypair");
    }
    // Decoded before anything is written, so that a point that is not on the curve changes nothing.
    const ECP decoded(curve, point);
    const Guard guard(*this);
    try {
        return StoreECKeyPair(privateInfo, publicInfo, curve, curveIdentifier, [&] {
            // The point file was the last one created, and is still selected.
            ec_.AppendECPublicPoint(curve, point);
            ec_.PutECPrivateKey(kKeyId, kKeyOption, curve, privateValue);
        });
    } catch (const Exception&) {
        // Whatever failed, the chip has to be left working; the first error is the one to report.
        try {
            // InstallInKeyDF has already tried to remove the DF; the chip may still be in
            // ADMINISTRATION if the failure came before admin.Done().
            ec_.SetOperationalPhase();
        } catch (const Exception&) {
            // A clean-up after the first error, which is the one told.
        }
        throw;
    }
}

size_t M4zrECProfile::GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                        const PublicKeyInfoRecord& publicInfo) {
    constexpr auto kWhere = "M4zrECProfile::GenerateECKeyPair";
    // The DF of the default domain is on the card already and holds one key at most. StoreKeyPair,
    // which hands out a new DF, is therefore not used, and the two directory entries are written
    // one by one below.
    const Guard guard(*this);
    SelectRecordFile();
    // A card without the default domain says so in the answer to this selection.
    SelectKeyDF(kDefaultDomain);
    bool hasKey = true;
    try {
        // The point file serves as the sign of a key: it is created with the key and deleted with
        // it.
        ec_.SelectFile(SelectType::EF, kPointFile);
    } catch (const SmartcardException& error) {
        // Only the card's word that the file is not there makes room for a new key.
        if (!pkcs15::IsMissingFile(error)) throw;
        hasKey = false;
    }
    if (hasKey) throw SmartcardException("EC key with the default EC domain exists already", kWhere);
    // Checked before the card is changed, so that a full directory does not leave a key without
    // its two entries.
    RequireFreeEntries(2);
    {
        SelectKeyDF(kDefaultDomain);
        CardOSAdminPhase admin(ec_);
        ec_.CreateECSmallRecordEF(kPointFile);
        GenerateInSelectedDF();
        admin.Done();
    }
    SelectRecordFile();
    ProfileDirectoryEntry privateEntry = MakeDirectoryEntry(ProfileObjectType::PrivateKey, true);
    // Both entries name the default domain's DF as their value record, which ties the halves
    // together; the index returned is the private key's.
    privateEntry.valueRecord = kDefaultDomain;
    const size_t index = WriteInfo(privateEntry, privateInfo.Export());
    ProfileDirectoryEntry publicEntry = MakeDirectoryEntry(ProfileObjectType::PublicKey, false);
    publicEntry.valueRecord = kDefaultDomain;
    WriteInfo(publicEntry, publicInfo.Export());
    return index;
}

ECPGroup M4zrECProfile::ReadECDomain(uint16_t keyReference) {
    const Guard guard(*this);
    SelectRecordFile();
    SelectKeyDF(keyReference);
    return ec_.ReadPublicKeyObj();
}

Blob M4zrECProfile::ReadECPublicPoint(uint16_t keyReference) {
    const Guard guard(*this);
    if (!FindPrivateKeyIn(keyReference)) return ReadRecord(keyReference);
    SelectRecordFile();
    SelectKeyDF(keyReference);
    return ec_.ReadECPublicY();
}

void M4zrECProfile::DeleteRecord(uint16_t number) {
    // For the default domain this does nothing, so DeletePrivateKeyObj can end with DeleteRecord
    // for every reference and the DF with its domain still stays.
    if (number != kDefaultDomain) M4zrProfile::DeleteRecord(number);
}

void M4zrECProfile::DeletePrivateKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    pkcs15::UnlessGone([&] {
        SelectKeyDF(keyReference);
        // An ordinary key loses three files and then its DF. For the default domain only the point
        // file goes, after which GenerateECKeyPair finds it missing and may make a new key.
        for (const uint16_t file : {kPointFile, kDomainFile, kParametersFile}) {
            // The default domain stays for the next key.
            if (keyReference == kDefaultDomain && file != kPointFile) continue;
            // Each file is handled by itself, so one that is missing does not keep the others from
            // being deleted.
            pkcs15::UnlessGone([&] {
                CardOSAdminPhase admin(ec_);
                ec_.DeleteEF(file);
                admin.Done();
            });
        }
    });
    SelectRecordFile();
    DeleteRecord(keyReference);
}

V4zrProfile::V4zrProfile(CardOS_V4& os) : V4zrProfile(os, kV4) {
    try {
        const Guard guard(*this);
        SelectRecordFile();
    } catch (const SmartcardException& error) {
        // A card without the application has nothing to load; any other failure is the caller's to know.
        if (!pkcs15::IsMissingFile(error)) throw;
        // The object is complete but holds no directory, PINs or keys.
        return;
    }
    Load();
}

V4zrProfile::V4zrProfile(CardOS_V4& os, const CardOSzrModel& model) : CardOSzrProfileOn(os, model), v4_(os) {}

size_t V4zrProfile::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                        const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyDF) {
        // WriteKey ends up here on V4, and the primes go to the chip without a modulus being made
        // of them.
        InstallInKeyDF(keyDF, [&] { v4_.ImportRSAKeyPair(keyDF, p, q, d, e); });
    });
}

CardOSklvdProfile::CardOSklvdProfile(CardOS_V4& os) : V4zrProfile(os, kKlvd) {
    // Unlike the public V4zrProfile constructor, this one does not catch a missing application:
    // the error goes to the caller.
    Load();
}

bool DetectM4zrECProfile(ISCardOS& os) {
    // An EC chip is also a CardOS_M4, so only the exact class keeps it apart from the plain M4
    // profile. The class is compared first, and a chip of another class is not probed at all.
    return IsExactly<CardOS_M4_ECC>(os) && cardos_zr::FindsStore(os);
}

std::unique_ptr<SCardToken> CreateM4zrECProfile(ISCardOS& os) {
    // The token keeps a reference to the card OS, which therefore has to outlive it.
    return tulnew<M4zrECProfile>(RequireCardOS<CardOS_M4_ECC>(os, "M4zrECProfile"));
}

bool DetectM4zrProfile(ISCardOS& os) {
    return IsExactly<CardOS_M4>(os) && cardos_zr::FindsStore(os);
}

bool DetectV4zrProfile(ISCardOS& os) {
    return IsExactly<CardOS_V4>(os) && cardos_zr::FindsStore(os);
}

bool DetectCardOSklvdProfile(ISCardOS& os) {
    // The chip class is the same as for V4; what decides is whether the KLVD application can be
    // selected.
    return IsExactly<CardOS_V4>(os) && Finds(os, kKlvdProbe);
}

std::unique_ptr<SCardToken> CreateM4zrProfile(ISCardOS& os) {
    return tulnew<M4zrProfile>(RequireCardOS<CardOS_M4>(os, "M4zrProfile"));
}

std::unique_ptr<SCardToken> CreateV4zrProfile(ISCardOS& os) {
    return tulnew<V4zrProfile>(RequireCardOS<CardOS_V4>(os, "V4zrProfile"));
}

std::unique_ptr<SCardToken> CreateCardOSklvdProfile(ISCardOS& os) {
    return tulnew<CardOSklvdProfile>(RequireCardOS<CardOS_V4>(os, "CardOSklvdProfile"));
}

}  // namespace tul
