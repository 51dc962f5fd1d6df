#include "lib/tokens/cns/v4_cns_profile.h"

#include "lib/cards/apdu_builder.h"
#include "lib/cards/device_failure.h"
#include "lib/cards/os/access_conditions.h"
#include "lib/cards/os/card_os_kind.h"
#include "lib/cards/status_words.h"
#include "lib/core/ber_coder.h"
#include "lib/core/conversions.h"
#include "lib/os/cardos/cardos_zr_profile.h"
#include "lib/pkcs15/card_files.h"
#include "lib/tokens/cns/v4_cns_keys.h"
#include "lib/tokens/cns/v4_cns_pin.h"

namespace tul {
namespace {

// The CNS cards take the first command without a trailing byte.
constexpr CardOSzrModel kCns{.className = "V4CNSProfile", .aid = cardos_zr::kApplication, .setEnvironment = "00220340"};
constexpr CardOSzrModel kSiemens{
    .className = "V4SiemensCNSProfile", .aid = cardos_zr::kApplication, .setEnvironment = "00220340"};

constexpr size_t kSignaturePinIndex = 0;
constexpr size_t kSignatureSoPinIndex = 1;
constexpr size_t kUserPinIndex = 2;
constexpr size_t kSoPinIndex = 3;
constexpr size_t kShortCommandData = 255;

using iso7816::kCreateFile;
/// The classes of the objects of a key's modulus and exponent.
constexpr uint8_t kModulusClass = cardos_key_object::kModulus.objectClass;
constexpr uint8_t kExponentClass = cardos_key_object::kPrivateExponent.objectClass;

/// The public key objects that the token writes are those of the layout's empty public key, but of class 20 and 21.
cns_key_objects::Object InstalledPublicKey(cns_key_objects::Object empty, uint8_t keyClass) {
    empty.kind.objectClass = keyClass;
    return empty;
}

/// A key object's data: its header, the tag 8F with one length byte, and the encoded component.
Blob KeyObject(const cns_key_objects::Object& object, const Blob& value) {
    return object.With(CardOS::EncodeKeyComponent(value));
}

const CNSFile& AuthenticationKeyFile() {
    return CNSFileOf(CNSObject::AuthenticationKey);
}

Blob AuthenticationKeyPath() {
    return CNSPath(AuthenticationKeyFile());
}

/// GENERATE KEY PAIR into the objects of the authentication key, named by the class of the modulus and the key's
/// number, and into its EF, with the bytes that the card takes after them.
Blob GenerateAuthenticationKeyCommand() {
    return hex2blob("0046000008") + Blob{kModulusClass, cns_key_objects::kNumber} +
           short2blob(AuthenticationKeyFile().id) + hex2blob("00000018");
}

}  // namespace

V4CNSProfile::V4CNSProfile(CardOS_V4& os) : V4CNSProfile(os, kCns) {
    try {
        const Guard guard(*this);
        SelectRecordFile();
    } catch (const SmartcardException& error) {
        if (error.code() != sw::FileNotFound) throw;
        return;  // No vendor application, so nothing to load.
    }
    LoadTokenObjects();
}

V4CNSProfile::V4CNSProfile(CardOS_V4& os, const CardOSzrModel& model) : V4zrProfile(os, model) {}

void V4CNSProfile::LoadTokenObjects() {
    const Guard guard(*this);
    AddAuthenticationKey();
    AddSystemKeys(CNSTree::MasterFile);
    AddSystemKeys(CNSTree::CardData);
    SelectRecordFile();
    ReadDirectory();
    LoadKeys();
    certificates_.push_back({kCardCertificate, ReadFile(CNSFileOf(CNSObject::CardCertificate))});
    const Blob application = hex2blob(kCns.aid);
    pins_.push_back(
        tulnew<V4CNSPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, cns_pins::kSignature, application));
    pins_.push_back(
        tulnew<V4CNSPIN>(*this, PinKind::SO, pin_flag::Unblocks, cns_pins::kSignatureUnblocking, application));
    AddMasterFilePins();
    if (v4_.HasCNSDF()) AddSystemKeys(CNSTree::Netlink);
}

void V4CNSProfile::AddMasterFilePins() {
    pins_.push_back(tulnew<V4CNSPIN>(*this, PinKind::User, pin_flag::SignAndDecrypt, cns_pins::kUser));
    pins_.push_back(tulnew<V4CNSPIN>(*this, PinKind::SO, pin_flag::Unblocks, cns_pins::kUnblocking));
}

void V4CNSProfile::AddSystemKeys(CNSTree tree) {
    for (const CNSKey& row : CNSKeys()) {
        if (TreeOf(row.dfs) == tree) keys_.push_back(tulnew<CNSSystemKey>(*this, row));
    }
}

void V4CNSProfile::InstallKey(uint8_t number, const Blob& key) {
    CardOSAdminPhase admin(v4_);
    v4_.SetDES3KeyPure(number, key);
    admin.Done();
}

std::unique_ptr<IKey> V4CNSProfile::GetKeyByCertificate(const Blob& identifier) {
    const Lock lock(lock_);
    const std::string text(identifier.begin(), identifier.end());
    const bool byCipher = text == "DES" || text == "TripleDES";
    for (const auto& key : keys_) {
        const auto* secret = dynamic_cast<const BlockCipherKey*>(key.get());
        const auto* cipher = secret ? dynamic_cast<const OnCardBlockCipher*>(&secret->GetBlockCipher()) : nullptr;
        if (!cipher) continue;
        // The card's own keys say "TripelDES", so that only their names find them.
        const BlockCipherKeyInfoRecord& info = cipher->GetKeyInfo();
        if ((byCipher ? info.cipherName : info.label) == text) return key->Clone();
    }
    return SCardToken::GetKeyByCertificate(identifier);
}

void V4CNSProfile::AddAuthenticationKey() {
    keys_.push_back(MakeAuthenticationKey(HasAuthenticationKeyStrictly() ? key_usage::Sign | key_usage::Decrypt : 0));
}

std::unique_ptr<IKey> V4CNSProfile::MakeAuthenticationKey(int32_t usage) {
    return tulnew<V4CNSKey>(*this, usage, cns_key_objects::kNumber, kAuthenticationKeyIndex);
}

std::unique_ptr<IKey> V4CNSProfile::MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) {
    return tulnew<V4CNSKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

ITokenPIN& V4CNSProfile::GetUserPin() {
    return GetPIN(kUserPinIndex);
}

ITokenPIN& V4CNSProfile::GetSOPin() {
    return GetPIN(kSoPinIndex);
}

ITokenPIN& V4CNSProfile::GetSignaturePin() {
    return GetPIN(kSignaturePinIndex);
}

ITokenPIN& V4CNSProfile::GetSignatureSOPin() {
    return GetPIN(kSignatureSoPinIndex);
}

void V4CNSProfile::UnlockSignaturePin(const Blob& puk, const Blob& newPin) {
    GetSignaturePin().UnlockPin(GetSignatureSOPin(), puk, newPin);
}

Blob V4CNSProfile::ReadFile(const CNSFile& file) {
    const Guard guard(*this);
    return GetCardOS().ReadBinary(CNSPath(file));
}

void V4CNSProfile::SelectDirectory(std::string_view dfs) {
    const Guard guard(*this);
    GetCardOS().SelectMasterFile();
    if (!dfs.empty()) GetCardOS().SelectFile(SelectType::DF, hex2blob(dfs));
}

void V4CNSProfile::WriteFile(const CNSFile& file, const Blob& content) {
    const Guard guard(*this);
    if (file.encKey == 0) {
        SelectDirectory(file.dfs);
        // A content that the file cannot hold would be written in part before the card refuses the rest.
        const int32_t size = GetCardOS().GetEFSize(file.id);
        if (size >= 0 && content.size() > static_cast<size_t>(size)) {
            throw SmartcardException("not enough memory.", "V4CNSProfile::WriteFile", sw::NotEnoughMemory);
        }
        // The card takes it in pieces: one that it fails after the first gets the old content back. A read that ends
        // short of the content could not give all of that back.
        const Blob old = GetCardOS().ReadBinary(file.id);
        if (size >= 0 && old.size() < content.size()) {
            throw SmartcardException("error read binary", "V4CNSProfile::WriteFile");
        }
        pkcs15::OverwriteOrRestore(old, content,
                                   [&](const Blob& bytes) { GetCardOS().UpdateBinary(file.id, bytes, 0); });
        return;
    }
    // One length byte: a longer content would go out cut short.
    if (content.size() > kShortCommandData) throw SmartcardException("wrong data length", "V4CNSProfile::WriteFile");
    SelectDirectory(file.dfs);
    GetCardOS().SelectFile(SelectType::EF, file.id);
    Blob command = hex2blob(iso7816::kUpdateBinary);
    if (!content.empty()) command += Blob{static_cast<uint8_t>(content.size())} + content;
    v4_.SendSM(command, file.encKey, file.macKey);
}

bool V4CNSProfile::HasAuthenticationKey() {
    try {
        return HoldsAuthenticationKey();
    } catch (const Exception&) {
        // Asked only where the token's strict reading found no key, or after a write that failed and told so: a card
        // error keeps it at no key, and a write that replaces the key asks HoldsAuthenticationKey.
        return false;
    }
}

bool V4CNSProfile::HasAuthenticationKeyStrictly() {
    return ReadOr([this] { return HoldsAuthenticationKey(); }, [] { return false; });
}

bool V4CNSProfile::HoldsAuthenticationKey() {
    const Guard guard(*this);
    try {
        GetCardOS().SelectFile(SelectType::EF, AuthenticationKeyPath());
    } catch (const SmartcardException& error) {
        if (pkcs15::IsMissingFile(error)) return false;
        throw;
    }
    const StatusWord status = GetCardAccess().SendAPDU("00B2010400");
    // A new EF 3F01 has no record until a key is put.
    if (status == sw::RecordNotFound) return false;
    Require(status, "error read record", "V4CNSProfile::HoldsAuthenticationKey");
    return true;
}

bool V4CNSProfile::IsCNSProfileLocked() {
    const Guard guard(*this);
    return HasInitialAccessConditions(GetCardOS());
}

Blob V4CNSProfile::ReadAuthenticationPublicKey() {
    const Guard guard(*this);
    return v4_.ReadPublicKeyObj(AuthenticationKeyPath());
}

void V4CNSProfile::PrepareAuthenticationKeyFile() {
    if (HasInitialAccessConditions(GetCardOS())) {
        throw SmartcardException("cannot update key. profile is locked already", "");
    }
    // From here on EF 3F01 may lose the old key's public half or hold the new one's, whatever step the card refuses:
    // the token's key reads it again when it is next needed.
    if (auto* key = dynamic_cast<V4CNSKey*>(keys_.at(kAuthenticationKey).get())) key->ForgetPublicKey();
    CardOS_V4& os = v4_;
    os.SelectMasterFile();
    os.SetAdminPhase();
    pkcs15::UnlessNotFound([&] { os.DeleteEF(AuthenticationKeyFile().id); });
    Require(GetCardAccess().SendAPDU(hex2blob(kCreateFile), CNSControlParameters(AuthenticationKeyFile())),
            "Create EF_KeyPub, size = 0x012c=300, fid = 0x3F01", "");
}

void V4CNSProfile::InstallPublicKeyObjects(const Blob& modulus, const Blob& e) {
    CardOS_V4& os = v4_;
    os.SelectMasterFile();
    os.PutDataOCI(KeyObject(InstalledPublicKey(cns_key_objects::kPublicModulus, kModulusClass), modulus),
                  "PUT DATA_OCI:  BSO_DS.InstPubKey, Mod,, id = 03, size = 0x80", "");
    os.PutDataOCI(KeyObject(InstalledPublicKey(cns_key_objects::kPublicExponent, kExponentClass), e),
                  "PUT DATA_OCI:  BSO_DS.InstPubKey, pubexp, id = 03", "");
}

void V4CNSProfile::AdoptNewAuthenticationKey() {
    IKey& key = *keys_.at(kAuthenticationKey);
    if (key.GetParam(KeyParam::Usage) == 0) key.SetParam(KeyParam::Usage, key_usage::Sign | key_usage::Decrypt);
}

void V4CNSProfile::UpdateAuthenticationKeyPair(const Blob& modulus, const Blob& d, const Blob& e) {
    const Guard guard(*this);
    CardOS_V4& os = v4_;
    PrepareAuthenticationKeyFile();
    CardOSAdminPhase admin(os);
    os.AppendPublicKeyRecords(modulus, e, "V4CNSProfile::UpdateAuthenticationKeyPair");
    os.SelectMasterFile();
    os.PutDataOCI(KeyObject(cns_key_objects::kPrivateModulus, modulus), "PUT DATA_OCI:  BSO_KpriMod", "");
    os.PutDataOCI(KeyObject(cns_key_objects::kPrivateExponent, d), "PUT DATA_OCI:  BSO_KpriExp", "");
    InstallPublicKeyObjects(modulus, e);
    admin.Done();
    AdoptNewAuthenticationKey();
}

void V4CNSProfile::GenerateAuthenticationKeyPair() {
    const Guard guard(*this);
    CardOS_V4& os = v4_;
    PrepareAuthenticationKeyFile();
    CardOSAdminPhase admin(os);
    Require(GetCardAccess().SendAPDU(GenerateAuthenticationKeyCommand()),
            " Generate the RSA key, id = 0x01, pub_EF = 0x3f01", "");
    const BERCoder key = BERCoder::Decode(os.ReadPublicKeyObj(AuthenticationKeyPath()));
    InstallPublicKeyObjects(key[0].getValue(), key[1].getValue());
    admin.Done();
    AdoptNewAuthenticationKey();
}

V4SiemensCNSProfile::V4SiemensCNSProfile(CardOS_V4& os) : V4CNSProfile(os, kSiemens) {
    LoadTokenObjects();
}

namespace {

[[noreturn]] void RefuseOnSiemens(const char* operation) {
    throw SmartcardException("function not supported.", std::string("V4SiemensCNSProfile::") + operation);
}

}  // namespace

void V4SiemensCNSProfile::LoadTokenObjects() {
    const Guard guard(*this);
    AddAuthenticationKey();
    AddSystemKeys(CNSTree::MasterFile);
    certificates_.push_back({kCardCertificate, ReadFile(CNSFileOf(CNSObject::CardCertificate))});
    AddMasterFilePins();
    if (v4_.HasCNSDF()) AddSystemKeys(CNSTree::Netlink);
}

std::unique_ptr<IKey> V4SiemensCNSProfile::MakeAuthenticationKey(int32_t usage) {
    return tulnew<V4SiemensCNSKey>(*this, usage, cns_key_objects::kNumber, kAuthenticationKeyIndex);
}

std::string V4SiemensCNSProfile::GetProfileName() {
    const Lock lock(lock_);
    if (profileName_.empty()) profileName_ = GetCardOS().GetName() + " Siemens CNS profile";
    return profileName_;
}

Blob V4SiemensCNSProfile::GetSerialNumber() {
    return SCardToken::GetSerialNumber();
}

TokenInfoRecord V4SiemensCNSProfile::ReadTokenInfo() {
    // The token information is whole without it where the card refuses it; one that fails may have it.
    if (serialNumber_.empty())
        serialNumber_ = ReadOr([&] { return GetCardOS().GetSerialNumber(); }, [] { return Blob(); });
    TokenInfoRecord info;
    info.label = "Tessera Sanitaria";
    info.serialNumber = blob2hex(serialNumber_);
    info.userPinMaxLength = static_cast<uint8_t>(cns_pins::kUser.limits.max);
    info.userPinMinLength = static_cast<uint8_t>(cns_pins::kUser.limits.min);
    info.spareByte = 8;
    return info;
}

ITokenPIN& V4SiemensCNSProfile::GetUserPin() {
    return GetPIN(0);
}

ITokenPIN& V4SiemensCNSProfile::GetSOPin() {
    return GetPIN(1);
}

void V4SiemensCNSProfile::SelectRecordFile() {
    const Guard guard(*this);
    GetCardOS().SelectMasterFile();
    GetCardOS().SelectFile(SelectType::DF, cardos_zr::CNS.apiDFId);
}

void V4SiemensCNSProfile::UpdateAuthenticationKeyPair(const Blob& /*modulus*/, const Blob& /*d*/, const Blob& /*e*/) {
    RefuseOnSiemens("UpdateAuthenticationKeyPair");
}

void V4SiemensCNSProfile::GenerateAuthenticationKeyPair() {
    RefuseOnSiemens("GenerateAuthenticationKeyPair");
}

void V4SiemensCNSProfile::DeleteAll() {
    RefuseOnSiemens("DeleteAll");
}

void V4SiemensCNSProfile::DeleteObj(size_t /*index*/) {
    RefuseOnSiemens("DeleteObj");
}

void V4SiemensCNSProfile::SetDirectoryEntry(size_t /*index*/, const ProfileDirectoryEntry& /*entry*/) {
    RefuseOnSiemens("SetDirectoryEntry");
}

void V4SiemensCNSProfile::UpdateRecord(uint16_t /*number*/, const Blob& /*content*/, bool /*isPrivate*/) {
    RefuseOnSiemens("UpdateRecord");
}

size_t V4SiemensCNSProfile::WriteInfo(const ProfileDirectoryEntry& /*entry*/, const Blob& /*info*/) {
    RefuseOnSiemens("WriteCertificate");
}

size_t V4SiemensCNSProfile::WriteInfoData(const ProfileDirectoryEntry& /*entry*/, const Blob& /*info*/,
                                          const Blob& /*value*/) {
    RefuseOnSiemens("WriteCertificate");
}

size_t V4SiemensCNSProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                               const PublicKeyInfoRecord& /*publicInfo*/, size_t /*bits*/) {
    RefuseOnSiemens("GenerateRSAKeyPair");
}

size_t V4SiemensCNSProfile::ImportRSAKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                             const PublicKeyInfoRecord& /*publicInfo*/, const Blob& /*modulus*/,
                                             const Blob& /*d*/, const Blob& /*e*/) {
    RefuseOnSiemens("ImportRSAKeyPair");
}

size_t V4SiemensCNSProfile::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& /*privateInfo*/,
                                                const PublicKeyInfoRecord& /*publicInfo*/, const Blob& /*p*/,
                                                const Blob& /*q*/, const Blob& /*d*/, const Blob& /*e*/) {
    RefuseOnSiemens("ImportRSAKeyPairCRT");
}

size_t V4SiemensCNSProfile::ImportSecretKey(const BlockCipherKeyInfoRecord& /*info*/, const Blob& /*value*/) {
    RefuseOnSiemens("ImportSecretKey");
}

bool DetectV4CNSProfile(ISCardOS& os) {
    return IsExactly<CardOS_V4>(os) && os.GetTokenProfileType() == TokenProfileType::CNS;
}

bool DetectV4SiemensCNSProfile(ISCardOS& os) {
    return IsExactly<CardOS_V4>(os) && os.GetTokenProfileType() == TokenProfileType::SiemensCNS;
}

std::unique_ptr<SCardToken> CreateV4CNSProfile(ISCardOS& os) {
    return tulnew<V4CNSProfile>(RequireCardOS<CardOS_V4>(os, "V4CNSProfile"));
}

std::unique_ptr<SCardToken> CreateV4SiemensCNSProfile(ISCardOS& os) {
    return tulnew<V4SiemensCNSProfile>(RequireCardOS<CardOS_V4>(os, "V4SiemensCNSProfile"));
}

}  // namespace tul
