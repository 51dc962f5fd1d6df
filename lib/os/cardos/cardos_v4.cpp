#include "lib/os/cardos/cardos_v4.h"

#include <array>

#include "lib/cards/apdu_builder.h"
#include "lib/os/cardos/cardos_packages.h"
#include "lib/os/cardos/cardos_v4_cns_layout.h"
#include "lib/os/cardos/cardos_zr_profile.h"

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/core/exceptions.h"
#include "lib/math/integer.h"
#include "lib/os/encoded_block.h"
#include "lib/os/minidriver_layout.h"
#include "lib/os/profile_probe.h"
#include "lib/pkcs15/card_files.h"

namespace tul {
namespace {

using namespace cardos_version;

constexpr CardOSVersion kVersions[] = {
    {0x06, kV42, "CardOS V4.2"},        {0x07, kV43, "CardOS V4.3"},   {0x08, kV43B, "CardOS V4.3B"},
    {0x09, kV42B, "CardOS V4.2B"},      {0x0A, kV42B, "CardOS V4.2B"}, {0x0B, kV42C, "CardOS V4.2C"},
    {0x0C, kV42CDI, "CardOS V4.2C DI"}, {0x0D, kV44, "CardOS V4.4"},
};

/// PUT DATA ATR of the zr profile, by version; V4.2C DI and V4.4 keep their answer.
Blob ZrAnswerToReset(int32_t version) {
    constexpr std::pair<int32_t, const char*> kAnswers[] = {
        {kV42, "01F41800FFC10A31FE5556347A72"},  {kV43, "01F4180002C10A31FE5556347A72"},
        {kV43B, "01F4180002C10A31FE5856347A72"}, {kV42B, "01F4180002C10A31FE5856343262"},
        {kV42C, "01F4180002C10A31FE5856343263"},
    };
    for (const auto& [code, data] : kAnswers) {
        if (code == version) return hex2blob("00DA02C00E") + hex2blob(data);
    }
    return {};
}

constexpr CardOSModel kModel{.className = "CardOS_V4",
                             .cryptoClassName = "CardOSV4",
                             .versions = kVersions,
                             .sizeTag = CardOSModel::SizeTag::Scan80,
                             .extendedPso = true,
                             .retryPsoWithZero = true,
                             .fcpIdAt = cardos_v4_fcp::kFileIdAt,
                             .createDFRefusal = "cannot create DF. Perhaps not enough memory.",
                             .createDFWhere = "CardOS_V4::CreateDF"};

std::string CNSPathOf(std::string_view name) {
    return blob2hex(CNSPath(FindCNSFile(name)));
}

// Two files of the MF that every CNS card has.
const std::string kCNSObjectsFile = CNSPathOf("EF.GDO");
const std::string kCNSStatusFile = CNSPathOf("EF_CardStatus");

constexpr FileIdText kMiniDriverTablesDF{minidriver_layout::kTablesDF};
constexpr FileIdText kMiniDriverDirectoryTable{minidriver_layout::kDirectoryTable};

/// The store of the CNS layout, in its vendor application, up to its token information.
const ProfileProbe kCNSStore{TokenProfileType::CNS,
                             {{SelectType::Application, cardos_zr::kApplication},
                              {SelectType::DF, cardos_zr::kDataDFText},
                              {SelectType::EF, cardos_zr::kTokenInfoText}}};

// The probes, in their order: the first whose selections all succeed names the profile.
const ProfileProbe kProbes[] = {
    cardos_zr::kProbe,
    {TokenProfileType::CNS,
     {{SelectType::Path, kCNSObjectsFile},
      {SelectType::Path, kCNSStatusFile},
      {SelectType::Application, cardos_zr::kApplication}}},
    {TokenProfileType::SiemensCNS, {{SelectType::Path, kCNSObjectsFile}, {SelectType::Path, kCNSStatusFile}}},
    {TokenProfileType::GDO, {{SelectType::Application, kCardOSGDOApplication}}},
    hipath::kProbe,
    {TokenProfileType::QvMiniDriver,
     {{SelectType::MasterFile, "3f00"},
      {SelectType::DF, kMiniDriverTablesDF},
      {SelectType::EF, kMiniDriverDirectoryTable},
      {SelectType::MasterFile, "3f00"}}},
};

// File control parameters. Not BER: 62 19 with 27 bytes after it. DFs and transparent EFs may be used by anyone first,
// and take the default access conditions after that.
constexpr auto kAnyoneFirst = "00";
constexpr auto kRecordEFAccess = "000000ffff0000ffff";
constexpr size_t kProtectionAt = cardos_v4_fcp::kFirstAccessAt;

constexpr auto kRSA2048Package = "E10901041C02C8068F0101";
constexpr auto kGetPackages = "00ca018800";
using iso7816::kGenerateKeyPair;

using cardos_key_df::kKeyDFSize;
using cardos_key_df::kPublicKeyFile;
using cardos_key_df::kPublicKeyRecordsSize;

constexpr uint8_t kFirstAccessPin = cardos_pin::kUser;
constexpr uint8_t kFirstAccessCNS = cns_access::kUserPin;
constexpr uint8_t kFirstAccessMiniDriver = cardos_minidriver::kLoggedIn;
using cardos_key_df::kKeyNumber;

// Key objects: class byte, and the control bytes.
constexpr auto kCrtControl = "22000A4FFFFF0000";
constexpr auto kCrtInverseControl = "02000A4FFFFF0000";

constexpr size_t kMinKeyBits = cardos_rsa::kMinBits;
constexpr size_t kMaxShortKeyBits = cardos_rsa::kMaxShortBits;
constexpr size_t kMaxKeyBits = cardos_rsa::kMaxBits;

/// The five CRT objects, with their class byte, control bytes and refusal.
struct CrtPart {
    uint8_t objectClass;
    const char* control;
    const char* what;
};
constexpr CrtPart kCrtParts[] = {
    {0x20, kCrtControl, "PUT_DATA_OCI: Prime p"},     {0x21, kCrtControl, "PUT_DATA_OCI: Prime q"},
    {0x22, kCrtControl, "PUT_DATA_OCI: dp"},          {0x23, kCrtControl, "PUT_DATA_OCI: dq"},
    {0x24, kCrtInverseControl, "PUT_DATA_OCI: dinv"},
};

Blob AccessConditions(uint8_t first, const Blob& defaults) {
    return Blob{first} + defaults;
}

}  // namespace

CardOS_V4::CardOS_V4(std::unique_ptr<ISCardAccess> cardAccess) : CardOS(std::move(cardAccess), kModel) {
    profileType_ = CardOS_V4::GetTokenProfileType();
    uint8_t condition = kFirstAccessPin;
    if (OnCNSCard()) condition = kFirstAccessCNS;
    if (profileType_ == TokenProfileType::QvMiniDriver) condition = kFirstAccessMiniDriver;
    defaultAccessConditions_ = Blob(8, condition);
}

bool CardOS_V4::OnCNSCard() const {
    return profileType_ == TokenProfileType::CNS || profileType_ == TokenProfileType::SiemensCNS;
}

std::string CardOS_V4::GetName() {
    if (name_.empty()) name_ = std::string(VersionName(CheckVersion()));
    return name_;
}

TokenProfileType CardOS_V4::GetTokenProfileType() {
    if (CheckVersion() == 0) throw SmartcardException("unknown CardOS Version", "CardOS_V4::GetTokenProfileType");
    if (CheckPhase() == CardOSLifeCycle::Manufacturing) return TokenProfileType::Empty;
    const TokenProfileType profile = Probe(*this, kProbes);
    // A store that a pull left without its token information holds no profile yet.
    if (profile == TokenProfileType::Corporate && !cardos_zr::HoldsTokenInfo(*this)) return TokenProfileType::Unknown;
    // Our CNS installer ends ADMINISTRATION after the store's token information, and the maker hands its CNS cards out
    // in OPERATIONAL: on a card still in ADMINISTRATION, the CNS files without that store whole are an installation
    // that a pull cut short. A token's write, which also passes through ADMINISTRATION, finds its store whole.
    const bool cns = profile == TokenProfileType::CNS || profile == TokenProfileType::SiemensCNS;
    if (cns && CheckPhase() == CardOSLifeCycle::Administration &&
        !(Probe(*this, std::span(&kCNSStore, 1)) == kCNSStore.profile && cardos_zr::HoldsTokenInfo(*this))) {
        return TokenProfileType::Unknown;
    }
    return profile;
}

std::vector<TokenProfileType> CardOS_V4::GetSupportedProfileTypes() {
    return {TokenProfileType::Corporate,  TokenProfileType::PKCS15, TokenProfileType::CNS,
            TokenProfileType::SiemensCNS, TokenProfileType::KLVD,   TokenProfileType::QvMiniDriver};
}

SizeRange CardOS_V4::GetPinLengthRange(TokenProfileType profile, ProfileParameterKind kind) {
    if (profile == TokenProfileType::CNS || profileType_ == TokenProfileType::SiemensCNS) {
        if (kind == ProfileParameterKind::UserPin) return cns_pins::kUser.limits;
        if (kind == ProfileParameterKind::SOPin) return cns_pins::kUnblocking.limits;
    } else if (profile == TokenProfileType::PKCS15) {
        if (kind == ProfileParameterKind::UserPin) return {pkcs15MinPinLength_, hipath::kUserPinLengths.max};
        if (kind == ProfileParameterKind::SOPin) return hipath::kSoPinLengths;
    }
    return CardOS::GetPinLengthRange(profile, kind);
}

SizeRange CardOS_V4::GetRSAKeySizeRange() {
    return *GetKeyLimits().rsaBits;
}

const KeyLimits& CardOS_V4::GetKeyLimits() {
    return HasRSA2048Package() ? cardos_limits::kRSA2048 : cardos_limits::kShortRSA;
}

bool CardOS_V4::HasRSA2048Package() {
    const int32_t version = CheckVersion();
    if (version >= kV43) return true;
    ISCardAccess& card = GetCardAccess();
    Require(card.SendAPDU(kGetPackages), "load executable error", "");
    // Only the first entry of the list counts.
    Blob first = card.GetResponse();
    first.resize(hex2blob(kRSA2048Package).size());
    return first == hex2blob(kRSA2048Package);
}

bool CardOS_V4::HasCNSDF() {
    static const std::string netlink = blob2hex(short2blob(kCNSNetlinkDF));
    return pkcs15::TolerateAnswers([this] {
        SelectFile(SelectType::MasterFile, "3f00");
        SelectFile(SelectType::DF, netlink);
        SelectFile(SelectType::MasterFile, "3f00");
    });
}

void CardOS_V4::CreateDF(const Blob& fileId, uint16_t size) {
    CreateDFFrom(FillTemplate(std::string(cardos_v4_fcp::kDF) + kAnyoneFirst + blob2hex(defaultAccessConditions_),
                              fileId, size));
}

void CardOS_V4::CreateDF(uint16_t fileId, uint16_t size) {
    CreateDF(short2blob(fileId), size);
}

void CardOS_V4::CreateEF(const Blob& fileId, uint16_t size, bool isPrivate) {
    Blob parameters = FillTemplate(
        std::string(cardos_v4_fcp::kTransparentEF) + kAnyoneFirst + blob2hex(defaultAccessConditions_), fileId, size);
    if (isPrivate) parameters[kProtectionAt] = OnCNSCard() ? kFirstAccessCNS : kFirstAccessPin;
    CreateEFFrom(parameters);
}

void CardOS_V4::CreateRecordEF(const Blob& fileId, uint16_t size) {
    CreateEFFrom(FillTemplate(std::string(cardos_v4_fcp::kRecordEF) + kRecordEFAccess, fileId, size));
}

void CardOS_V4::CreateRecordEF(uint16_t fileId, uint16_t size) {
    CreateRecordEF(short2blob(fileId), size);
}

void CardOS_V4::CreatePrivkeyOCIs(uint8_t number, size_t bits) {
    constexpr auto kWhere = "CardOS_V4::CreatePrivkeyOCIs";
    const Blob placeholder(bits / 8 + 2, 0xFF);
    const Blob access = AccessConditions(kFirstAccessPin, defaultAccessConditions_);
    PutDataOCI(BuildOCI(cardos_key_object::kModulus, number, access, placeholder), "cannot delete private key modulus.",
               kWhere);
    PutDataOCI(BuildOCI(cardos_key_object::kPrivateExponent, number, access, placeholder),
               "cannot delete private key exponent.", kWhere);
}

void CardOS_V4::WriteRSAKeyPair(uint16_t dfId, const Blob& modulus, const Blob& privateExponent,
                                const Blob& publicExponent) {
    constexpr auto kWhere = "V4zrProfile::ImportRSAKeyPair";
    CreateDF(dfId, kKeyDFSize);
    CreateRecordEF(kPublicKeyFile, kPublicKeyRecordsSize);
    SetAdminPhase();
    AppendPublicKeyRecords(modulus, publicExponent, kWhere);
    PutShortRSAKeyObjects(kKeyNumber, modulus, privateExponent,
                          AccessConditions(kFirstAccessPin, defaultAccessConditions_), kWhere);
    SetOperationalPhase();
}

void CardOS_V4::ImportRSAKeyPair(uint16_t dfId, const Blob& p, const Blob& q, const Blob& d, const Blob& e) {
    constexpr auto kWhere = "CardOS_V4::ImportRS2048AKeyPair";
    constexpr size_t kMaxShortModulus = 128;
    constexpr size_t kMaxModulus = 257;
    if (e.empty()) {
        // The public exponent is the inverse of d, which must exist.
        const Integer phi = (Integer::FromOctetString(p) - 1) * (Integer::FromOctetString(q) - 1);
        if (!Integer().SetGCD(Integer::FromOctetString(d), phi).IsOne()) {
            throw SmartcardException("invalid PRIVATEKEY: gcd(PRIVATEKEY, (p-1)*(q-1)) != 1", "");
        }
    }
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    const size_t length = parts.lenP + parts.lenQ;
    if (length <= kMaxShortModulus) return WriteRSAKeyPair(dfId, parts.UnsignedModulus(), d, parts.publicExponent);

    if (!HasRSA2048Package())
        throw SmartcardException("RSA Key > 1024 bit not supported", "CardOS_V4::ImportRSAKeyPair");
    const size_t difference = parts.lenP > parts.lenQ ? parts.lenP - parts.lenQ : parts.lenQ - parts.lenP;
    if (length > kMaxModulus || difference > cardos_rsa::kMaxPrimeDifference)
        throw SmartcardException("bad key size", "");

    CreateDF(dfId, kKeyDFSize);
    SetAdminPhase();
    PutCrtKeyObjects(kKeyNumber, {parts.primeP, parts.primeQ, parts.dP, parts.dQ, parts.qInv},
                     AccessConditions(kFirstAccessPin, defaultAccessConditions_), kWhere);
    SetOperationalPhase();

    // The public key in the file that the card reads it from: 7F49 { 81 n, 82 e }.
    CreateEF(kPublicKeyFile, LargeKeyFileSize(length), false);
    const auto withoutZero = [](const Blob& value) { return value.slice(!value.empty() && value[0] == 0 ? 1 : 0); };
    const Blob publicKey = ber::Constructed(0x7F49, BERCoder(0x81, withoutZero(parts.modulus)),
                                            BERCoder(0x82, withoutZero(parts.publicExponent)))
                               .Export();
    SCardOS::UpdateBinary(short2blob(kPublicKeyFile), publicKey, 0);
}

void CardOS_V4::GenerateRSAKeyPair(uint16_t dfId, size_t bits, const Blob& publicExponent) {
    constexpr auto kWhere = "CardOS_V4::GenerateRSAKeyPair";
    if (bits < kMinKeyBits || bits > kMaxKeyBits) throw SmartcardException("bad key size", kWhere);
    if (bits > kMaxShortKeyBits) {
        if (!HasRSA2048Package()) throw SmartcardException("RSA Key > 1024 bit not supported", kWhere);
        return GenerateRS2048AKeyPair(dfId, bits, publicExponent);
    }
    const Blob exponent = publicExponent.empty() ? Blob{} : EncodeKeyComponent(publicExponent);
    CreateDF(dfId, kKeyDFSize);
    CreateRecordEF(kPublicKeyFile, kPublicKeyRecordsSize);
    SetAdminPhase();
    CreatePrivkeyOCIs(kKeyNumber, bits);
    Require(GetCardAccess().SendAPDU(hex2blob(kGenerateKeyPair), hex2blob("2001000100100018") + exponent),
            "Generate key pair failed", kWhere);
    SetOperationalPhase();
}

void CardOS_V4::GenerateRS2048AKeyPair(uint16_t dfId, size_t bits, const Blob& publicExponent) {
    constexpr auto kWhere = "CardOS_V4::GenerateRS2048AKeyPair";
    const size_t bytes = (bits + 7) / 8;
    const size_t half = bytes / 2;
    CreateDF(dfId, kKeyDFSize);
    CreateEF(kPublicKeyFile, LargeKeyFileSize(bytes), false);
    SetAdminPhase();
    // p, dp and qinv have the first half of the length, q and dq the rest.
    const Blob first(half, 0xFF), second(bytes - half, 0xFF);
    PutCrtKeyObjects(kKeyNumber, {first, second, first, second, first},
                     AccessConditions(kFirstAccessPin, defaultAccessConditions_), kWhere);
    Require(GetCardAccess().SendAPDU(hex2blob(kGenerateKeyPair), hex2blob("2001000100000018") + publicExponent),
            "Generate key pair failed", kWhere);
    SetOperationalPhase();
}

void CardOS_V4::ImportSecretKey(uint16_t dfId, uint8_t algorithm, const Blob& key) {
    CreateDF(dfId, kKeyDFSize);
    SetAdminPhase();
    PutSecretKeyObject(kKeyNumber, algorithm, key,
                       AccessConditions(OnCNSCard() ? kFirstAccessCNS : kFirstAccessPin, defaultAccessConditions_),
                       "CardOS_V4::ImportSecretKey");
    SetOperationalPhase();
}

void CardOS_V4::PutCrtKeyObjects(uint8_t number, const std::array<Blob, 5>& parts, const Blob& access,
                                 std::string_view where) {
    for (size_t i = 0; i < std::size(kCrtParts); ++i) {
        const CrtPart& part = kCrtParts[i];
        PutDataOCI(BuildOCI(part.objectClass, number, hex2blob(part.control), access, parts[i]), part.what, where);
    }
}

uint16_t CardOS_V4::LargeKeyFileSize(size_t modulusBytes) {
    constexpr size_t kMargin = 32;
    return static_cast<uint16_t>((modulusBytes + kMargin) * 2);
}

Blob CardOS_V4::ReadPublicKeyObj(const Blob& path) {
    SelectFile(SelectType::EF, path);
    try {
        return ReadRecordPublicKey("CardOS_V4::ReadPublicKeyObj");
    } catch (const SmartcardException& error) {
        // A key of more than 1024 bits: 7F49 { 81 n, 82 e } in a transparent file. A card that failed the read has not
        // said that its file holds no records.
        if (IsDeviceFailure(error)) throw;
    }
    return ReadTransparentPublicKey(path.slice(path.size() - 2));
}

Blob CardOS_V4::ReadTransparentPublicKey(const Blob& fileId) {
    const BERCoder key = BERCoder::Decode(ReadBinary(fileId));
    return EncodeRSAPublicKeySequence(unsigned2integer(key[0].getValue()), unsigned2integer(key[1].getValue()));
}

void CardOS_V4::Install_zrProfile(const Blob& serialNumber, const Blob& adminPin, const Blob& soPin,
                                  const Blob& userPin, const Blob& label, uint8_t option1, uint8_t option2,
                                  int16_t retryCounter) {
    constexpr auto kWhere = "CardOS_V4::Install_zrProfile";
    const Lock lock(lock_);
    const TransactionGuard transaction(GetCardAccess());
    InstallCardOSZrProfile(
        *this, cardos_zr::V4, {serialNumber, adminPin, soPin, userPin, label, retryCounter}, kWhere, [&] {
            const int32_t version = CheckVersion();
            InstallPackageOf(version, {false, option1 != 0, option2 != 0, false}, kWhere);
            profileType_ = TokenProfileType::Corporate;
            return CardOSInstalledPackage{ZrAnswerToReset(version), std::string(VersionName(version))};
        });
}

void CardOS_V4::InstallPackageOf(int32_t version, std::array<bool, 4> options, std::string_view where) {
    const CardOSPackage* package = FindV4Package(version);
    if (!package) throw SmartcardException("wrong CardOS Version", where);
    // Of the flags of V4.2 (CF01, CF14, the RSA-2048 package, CF02) CF14 and the package do not fit together.
    if (version == kV42 && options[1] && options[2]) throw SmartcardException("size of packages excced 16 KB", where);
    // V4.2B takes only the first.
    if (version != kV42) options = {options[0]};
    InstallPackage(*this, *package, options);
}

void CardOS_V4::Erase_Profile(const Blob& adminPin) {
    const Lock lock(lock_);
    const TransactionGuard transaction(GetCardAccess());
    const int32_t version = CheckVersion();
    // One ERASE FILES cryptogram for V4.2C, V4.2C DI and V4.4 each, and one for the others.
    const int body = version == kV42C ? 1 : version == kV42CDI ? 2 : version == kV44 ? 3 : 4;
    const CardOSErasure erasure{.version = 0,
                                .versionWhat = "",
                                .where = "CardOS_V4::Erase_Profile",
                                .eraseWhere = "CardOS_V4::EraseV420_zrProfile",
                                .cryptogram = {"cardos/v4/erase-" + std::to_string(body) + ".bin", 16},
                                .keepEraseStatus = false};
    EraseCardOS(*this, erasure, CardOSAdminPin(adminPin));
}

std::unique_ptr<ISCardOS> CreateCardOS_V4(std::unique_ptr<ISCardAccess> access) {
    return std::make_unique<CardOS_V4>(std::move(access));
}

}  // namespace tul
