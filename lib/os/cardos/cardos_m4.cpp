#include "lib/os/cardos/cardos_m4.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/status_words.h"
#include "lib/os/cardos/cardos_key_limits.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/os/cardos/gdo_directory_file.h"

#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/os/profile_probe.h"

namespace tul {
namespace {

using cardos_version::kM401;
using cardos_version::kM401a;

constexpr CardOSVersion kVersions[] = {
    {0x02, cardos_version::kM4, "CardOS M4"},
    {0x03, kM401, "CardOS M4.01"},
    {0x04, kM401a, "CardOS M4.01a"},
};

constexpr CardOSModel kModel{.className = "CardOS_M4",
                             .cryptoClassName = "CardOSM4",
                             .versions = kVersions,
                             .sizeTag = CardOSModel::SizeTag::Tag81In6F,
                             .extendedPso = false,
                             .retryPsoWithZero = false,
                             .fcpIdAt = 13,
                             .createDFRefusal = "cannot create DF. Perhaps not enough memory",
                             .createDFWhere = "M4zrProfile::CreateDF"};

const ProfileProbe kProbes[] = {
    cardos_zr::kProbe,
    {TokenProfileType::GDO, {{SelectType::Application, kCardOSGDOApplication}}},
};

/// The first DF of our zr store, which our installers make after the card PIN.
const ProfileProbe kZrStoreBegun[] = {
    {cardos_zr::kProbe.profile, {{SelectType::MasterFile, "3f00"}, {SelectType::DF, cardos_zr::kApiDFText}}}};

/// Whether the GDO application holds a directory that reads whole: a script that a pull cut short may have made the
/// application and only begun its directory, and no token reads such a card.
bool HoldsGdoDirectory(CardOS_M4& os) {
    try {
        os.SelectApp(hex2blob(kCardOSGDOApplication));
        static_cast<void>(gdo::DirectoryFile(os.ReadBinary(short2blob(gdo::kDirectoryFile))));
        return true;
    } catch (const Exception&) {
        // As a refused selection of the probe: the slot's DeviceFailureLog tells a card that failed it.
        return false;
    }
}

// File control parameters: size at 4 and 5 (fixed for a DF), file id at 13 and 14.
constexpr auto kDFTemplate = "6f1d8102001082033800008302FFFF85030102008609000101010101010101";
constexpr auto kEFTemplate =
    "6f378102FFFF82030100008302FFFF850300000086090001000000010100008b18fffffffffffffffffffffffffffffffffffffffffffffff"
    "f";
constexpr auto kRecordEFTemplate =
    "6f378102FFFF82030500008302FFFF850301012c8609000000ffff0000ffff8b18fffffffffffffffffffffffffffffffffffffffffffffff"
    "f";
constexpr uint16_t kDFSize = 0x0010;
constexpr size_t kProtectionAt = 22;
constexpr uint8_t kProtected = cardos_pin::kUser;

constexpr auto kGetPackage = "00ca019600";
constexpr size_t kEccMarkAt = 2;
constexpr uint8_t kEccMark = 0xC0;

using iso7816::kGenerateKeyPair;
constexpr auto kGenerateFromPlaceholders = "2001000100000018";

using cardos_key_df::kPublicKeyFile;
using cardos_key_df::kPublicKeyRecordsSize;
constexpr size_t kMaxEncodedModulus = 130;

using cardos_key_df::kKeyNumber;

const Blob kAccess(8, cardos_pin::kUser);
const Blob kNoSecureMessaging(16, 0xFF);

}  // namespace

CardOS_M4::CardOS_M4(std::unique_ptr<ISCardAccess> cardAccess) : CardOS(std::move(cardAccess), kModel) {}

std::string CardOS_M4::GetName() {
    const int32_t version = CheckVersion();
    return version == kM401a && IsECCVariant() ? "CardOS M4.01a EC" : std::string(VersionName(version));
}

bool CardOS_M4::IsECCVariant() {
    // A chip that fails to tell its package may hold it: only what it answers names the plainer chip.
    return ReadOr([&] { return HoldsECCPackage(); }, [] { return false; });
}

bool CardOS_M4::HoldsECCPackage() {
    if (CheckVersion() != kM401a) return false;
    ISCardAccess& card = GetCardAccess();
    const StatusWord status = card.SendAPDU(kGetPackage);
    if (!CarriedOut(status, "error GET DATA", "CardOS_M4::IsECCVariant")) return false;
    const Blob answer = card.GetResponse();
    return answer.size() > kEccMarkAt && answer[kEccMarkAt] == kEccMark;
}

SizeRange CardOS_M4::GetRSAKeySizeRange() {
    return *cardos_limits::kShortRSA.rsaBits;
}

TokenProfileType CardOS_M4::GetTokenProfileType() {
    if (CheckVersion() == 0) throw SmartcardException("unknown CardOS Version", "CardOS_M4::GetTokenProfileType");
    if (CheckPhase() == CardOSLifeCycle::Manufacturing) return TokenProfileType::Empty;
    const TokenProfileType profile = Probe(*this, kProbes);
    // A store that a pull left without its token information holds no profile yet, nor a GDO application without its
    // directory.
    if (profile == cardos_zr::kProbe.profile && !cardos_zr::HoldsTokenInfo(*this)) return TokenProfileType::Unknown;
    if (profile == TokenProfileType::GDO && !HoldsGdoDirectory(*this)) return TokenProfileType::Unknown;
    return profile;
}

std::vector<TokenProfileType> CardOS_M4::GetSupportedProfileTypes() {
    return {TokenProfileType::Corporate};
}

void CardOS_M4::CreateDF(const Blob& fileId) {
    CreateDFFrom(FillTemplate(kDFTemplate, fileId, kDFSize));
}

void CardOS_M4::CreateDF(uint16_t fileId) {
    CreateDF(short2blob(fileId));
}

void CardOS_M4::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    Blob parameters = FillTemplate(kEFTemplate, fileId, size);
    if (isPrivate) parameters[kProtectionAt] = kProtected;
    CreateEFFrom(parameters);
}

void CardOS_M4::CreateRecordEF(const Blob& fileId, uint16_t size) {
    CreateEFFrom(FillTemplate(kRecordEFTemplate, fileId, size));
}

void CardOS_M4::CreateRecordEF(uint16_t fileId, uint16_t size) {
    CreateRecordEF(short2blob(fileId), size);
}

void CardOS_M4::CreatePrivkeyOCIs(uint8_t keyId, size_t bits) {
    constexpr auto kWhere = "M4zrProfile::CreatePrivkeyOCIs";
    // The key's size reaches the chip only as the length of these.
    const Blob placeholder(bits / 8 + 2, 0xFF);
    PutDataOCI(BuildOCI(cardos_key_object::kModulus, keyId, kAccess, placeholder, kNoSecureMessaging),
               "cannot delete private key modulus.", kWhere);
    PutDataOCI(BuildOCI(cardos_key_object::kPrivateExponent, keyId, kAccess, placeholder, kNoSecureMessaging),
               "cannot delete private key exponent.", kWhere);
}

void CardOS_M4::GenerateRSAKeyPair(uint16_t dfId, size_t bits) {
    constexpr auto kWhere = "CardOS_M4::GenerateRSAKeyPair";
    if (!GetRSAKeySizeRange().Contains(bits)) throw SmartcardException("bad key size", kWhere);
    CreateDF(dfId);
    CreateRecordEF(kPublicKeyFile, kPublicKeyRecordsSize);
    SetAdminPhase();
    CreatePrivkeyOCIs(kKeyNumber, bits);
    Require(GetCardAccess().SendAPDU(hex2blob(kGenerateKeyPair), hex2blob(kGenerateFromPlaceholders)),
            "Generate key pair failed", kWhere);
    SetOperationalPhase();
}

void CardOS_M4::ImportRSAKeyPair(uint16_t dfId, const Blob& modulus, const Blob& privateExponent,
                                 const Blob& publicExponent) {
    constexpr auto kWhere = "M4zrProfile::ImportRSAKeyPair";
    if (modulus.size() > kMaxEncodedModulus) throw SmartcardException("key size > 1024 bit not supported", kWhere);
    CreateDF(dfId);
    CreateRecordEF(kPublicKeyFile, kPublicKeyRecordsSize);
    SetAdminPhase();
    AppendPublicKeyRecords(modulus, publicExponent, kWhere);
    PutShortRSAKeyObjects(kKeyNumber, modulus, privateExponent, kAccess, kWhere);
    SetOperationalPhase();
}

void CardOS_M4::ImportSecretKey(uint16_t dfId, uint8_t algorithm, const Blob& key) {
    CreateDF(dfId);
    SetAdminPhase();
    PutSecretKeyObject(kKeyNumber, algorithm, key, kAccess, "CardOS_M4::ImportSecretKey");
    SetOperationalPhase();
}

Blob CardOS_M4::ReadPublicKeyObj(const Blob& path) {
    SelectFile(SelectType::EF, path);
    return ReadRecordPublicKey("CardOS_M4::ReadPublicKeyObj");
}

namespace {

/// PUT DATA ATR with its check byte, the exclusive-or from T0 to the last historical byte.
void SetAnswerToReset(CardOS_M4& os, std::string_view data, std::string_view where) {
    Blob answer = hex2blob(data);
    uint8_t check = 0;
    for (size_t i = 1; i < answer.size(); ++i) check ^= answer[i];
    answer.push_back(check);
    os.SelectMasterFile();
    Require(os.GetCardAccess().SendAPDU(hex2blob("00da02c0"), answer), "PUT DATA_ATR error", where);
}

}  // namespace

void CardOS_M4::InstallM4zrProfile() {
    if (IsECCVariant()) {
        InstallPackage(*this, cardos_package::M401aECC);
        return SetAnswerToReset(*this, "01F69800FFC11031FE554D347A725F45", "CardOS_M4::Set_zrProfile_EC_ATR");
    }
    const int32_t version = CheckVersion();
    if (version == kM401) {
        InstallPackage(*this, cardos_package::M401);
    } else if (version == kM401a) {
        InstallPackage(*this, cardos_package::M401a);
    } else {
        throw SmartcardException("wrong CardOS Version", "CardOS_M4::InstallM4zrProfile");
    }
    SetAnswerToReset(*this, "01F49800FFC11031FE554D347A72", "CardOS_M4::Set_zrProfile_ATR");
}

void CardOS_M4::Install_zrProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin,
                                  const Blob& userPin, const Blob& label, int16_t retryCounter) {
    const TransactionGuard transaction(GetCardAccess());
    InstallCardOSZrProfile(*this, cardos_zr::M4, {serialNumber, adminPin, soPin, userPin, label, retryCounter},
                           "CardOS_M4::Install_zrProfile", [&] {
                               // The name labels a profile given none. Asked before the package goes on, so that
                               // a card that fails to tell it stops here.
                               std::string name = label.empty() ? GetName() : std::string();
                               InstallM4zrProfile();
                               return CardOSInstalledPackage{{}, std::move(name)};
                           });
}

void CardOS_M4::Erase_Profile(const Blob& adminPin) {
    const TransactionGuard transaction(GetCardAccess());
    const int32_t version = CheckVersion();
    const bool ecc = version == kM401a && IsECCVariant();
    CardOSErasure erasure;
    if (version == kM401) {
        erasure = {kM401,
                   "wrong CardOS Version (version != 4.01)",
                   "CardOS_M4::EraseM401_zrProfile",
                   "CardOS_M4::EraseM401_zrProfile",
                   {"cardos/m4.01/erase.bin", 16},
                   false};
    } else if (version == kM401a) {
        const char* where = ecc ? "CardOS_M4::EraseM401a_zr_EC_Profile" : "CardOS_M4::EraseM401a_zrProfile";
        erasure = {kM401a,
                   "wrong CardOS Version (version != 4.01a)",
                   where,
                   where,
                   {ecc ? "cardos/m4.01a-ec/erase.bin" : "cardos/m4.01a/erase.bin", 16},
                   true};
    } else {
        throw SmartcardException("wrong CardOS Version", "CardOS_M4::EraseM4zrProfile");
    }
    // The Siemens layout keeps its card PIN as it was given, our installers as 10 bytes, which they set before their
    // zr store. A card that holds neither, as a script cut short after the card PIN leaves it, may keep either: the
    // PIN as given is tried once the card has refused ours as wrong.
    const TokenProfileType profile = GetTokenProfileType();
    const bool ours = profile == cardos_zr::kProbe.profile || Probe(*this, kZrStoreBegun) != TokenProfileType::Unknown;
    if (!ours && (profile == TokenProfileType::GDO || HasApplication(*this, kCardOSGDOApplication))) {
        return EraseCardOS(*this, erasure, adminPin);
    }
    try {
        EraseCardOS(*this, erasure, CardOSAdminPin(adminPin));
    } catch (const SmartcardException& error) {
        const bool eitherForm = !ours && profile == TokenProfileType::Unknown && CardOSAdminPin(adminPin) != adminPin;
        if (!eitherForm || !sw::IsWrongPin(static_cast<StatusWord>(error.code()))) throw;
        EraseCardOS(*this, erasure, adminPin);
    }
}

std::unique_ptr<ISCardOS> CreateCardOS_M4(std::unique_ptr<ISCardAccess> access) {
    return std::make_unique<CardOS_M4>(std::move(access));
}

}  // namespace tul
