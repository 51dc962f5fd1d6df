#include "lib/tokens/zr/acos/acos_zr_profile.h"

#include <set>

#include "lib/cards/os/card_os_kind.h"
#include "lib/core/conversions.h"
#include "lib/core/key.h"
#include "lib/crypto/block/block_cipher.h"
#include "lib/math/integer.h"
#include "lib/os/encoded_block.h"
#include "lib/tokens/acos/acos_pins.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

constexpr uint8_t kUserPin = 0x81;
constexpr uint8_t kSoPin = 0x82;
constexpr uint16_t kFirstKeyNumber = 0x81;
constexpr uint16_t kNoKeyNumber = 0xFFFF;
constexpr size_t kRSABits = 1024;
constexpr uint16_t kVersionFile = 0x0005;
constexpr size_t kECFlagOffset = 13;
constexpr uint8_t kECFlag = 'E';

const Blob kPublicExponent{0x01, 0x00, 0x01};

// The key commands, with the bytes that name the key still to be set.
constexpr auto kRSAInstallHeader = "80F4000017C315FFFFFF810000FFFF810000FE068100020F5A0F0000";
constexpr auto kECInstallHeader = "80F4000017C315FFFFFF810000FFFF81000008068100020F5A0F0000";
constexpr size_t kCurveByte = 22;
constexpr auto kKeyLink = "80F4010007C505FFFFFF0000";
constexpr auto kGenerate = "004600FF00";
constexpr auto kPrivateExponent = "C4FFFF00000393FFFF";
constexpr auto kModulus = "C6FFFF0000";
constexpr auto kInstallData = "80F40100";
constexpr size_t kKeyNumberByte = 7;
constexpr size_t kKeyLengthBytes[] = {8, 13};

/// The curves that a key can be generated on, by the least size that asks for each.
struct ECSize {
    size_t minBits;
    size_t fieldBits;
    uint8_t curveByte;
};
constexpr ECSize kECSizes[] = {{256, 256, 0x42}, {192, 192, 0x40}, {160, 160, 0x41}};

/// The curve of a point by the bits of its field.
struct PointCurve {
    size_t fieldBits;
    std::string_view curve;
};
constexpr PointCurve kPointCurves[] = {{160, "SECGp160r1"}, {192, "ANSIp192r1"}, {256, "SECGp256k1"}};

const ACOSzrProfile::Model kCorporate{"ACOSzrProfile", ACOS::kMainApplication, true};
const ACOSzrProfile::Model kKlvd{"ACOSklvdProfile", ACOS::kKlvdApplication, false};

Blob InstallHeader(std::string_view hexTemplate, uint16_t keyNumber, size_t keyBytes) {
    Blob command = hex2blob(hexTemplate);
    command[kKeyNumberByte] = static_cast<uint8_t>(keyNumber);
    for (const size_t offset : kKeyLengthBytes) {
        command[offset] = static_cast<uint8_t>((0x8000 + keyBytes) >> 8);
        command[offset + 1] = static_cast<uint8_t>(0x8000 + keyBytes);
    }
    return command;
}

Blob KeyLink(uint16_t keyNumber) {
    Blob command = hex2blob(kKeyLink);
    command[kKeyNumberByte] = static_cast<uint8_t>(keyNumber);
    command[8] = static_cast<uint8_t>(keyNumber >> 8);
    command[9] = static_cast<uint8_t>(keyNumber);
    return command;
}

Blob GenerateCommand(uint16_t keyNumber) {
    Blob command = hex2blob(kGenerate);
    command[3] = static_cast<uint8_t>(keyNumber);
    return command;
}

/// The key command with a value: its template, then the value, with the lengths set.
Blob KeyValueData(std::string_view hexTemplate, uint16_t keyNumber, const Blob& value) {
    Blob data = hex2blob(hexTemplate);
    data[1] = static_cast<uint8_t>(data.size() - 2 + value.size());
    data[2] = static_cast<uint8_t>(keyNumber);
    if (data.size() > 7) {
        data[7] = static_cast<uint8_t>(value.size() >> 8);
        data[8] = static_cast<uint8_t>(value.size());
    }
    return data + value;
}

Blob WithoutLeadingZero(const Blob& number) {
    return !number.empty() && number[0] == 0x00 ? number.slice(1, number.size() - 1) : number;
}

void CheckRSASize(size_t bits) {
    if (bits < kRSABits) throw SmartcardException("key size too small", "ACOSzrProfile::GenerateKeyPair");
    if (bits > kRSABits) throw SmartcardException("key size too large", "ACOSzrProfile::GenerateKeyPair");
}

}  // namespace

ACOSzrProfile::ACOSzrProfile(ACOS& os) : ACOSzrProfile(os, kCorporate) {
    Load();
}

ACOSzrProfile::ACOSzrProfile(ACOS& os, const Model& model) : zrProfile(os), os_(os), model_(model) {}

ACOSklvdProfile::ACOSklvdProfile(ACOS& os) : ACOSzrProfile(os, kKlvd) {
    Load();
}

void ACOSzrProfile::Load() {
    const Guard guard(*this);
    SupportsECC();
    if (model_.mayBeMissing) {
        try {
            SelectApplication();
        } catch (const Exception&) {
            return;  // A card without the profile.
        }
        // A card with the EC application as well is the profile with two applications.
        if (ecApplication_ == 1) return;
    } else {
        SelectApplication();
    }
    ReadDirectory();
    AddPins<ACOSPIN>(kUserPin, kSoPin, hex2blob(model_.aid));
    LoadKeys();
}

void ACOSzrProfile::SelectApplication() {
    os_.SelectApp(hex2blob(model_.aid));
}

void ACOSzrProfile::ResetSecurityState() {
    const Guard guard(*this);
    os_.SelectMasterFile();
    SelectApplication();
}

bool ACOSzrProfile::SupportsECC() {
    const Lock lock(lock_);
    if (ecSupport_ != -1) return ecSupport_ == 1;
    try {
        os_.SelectMasterFile();
        const Blob version = os_.ReadBinary(kVersionFile);
        if (version.size() > kECFlagOffset && version[kECFlagOffset] == kECFlag) {
            ecSupport_ = 1;
            return true;
        }
    } catch (const Exception&) {
        // Then the EC application tells.
    }
    try {
        os_.SelectApp(hex2blob(ACOS::kECApplication));
        ecSupport_ = ecApplication_ = 1;
    } catch (const Exception&) {
        ecSupport_ = ecApplication_ = 0;
    }
    return ecSupport_ == 1;
}

std::unique_ptr<IKey> ACOSzrProfile::NewKey(KeyKind kind) {
    const Guard guard(*this);
    if (kind == KeyKind::Private) return MakeRSAKey(0, 0, 0);
    if (kind == KeyKind::PrivateEC) return tulnew<ACOSECKey>(*this);
    if (kind == KeyKind::Secret) return tulnew<zrProfileBlockCipherKey>(*this);
    return nullptr;
}

std::unique_ptr<IKey> ACOSzrProfile::MakeRSAKey(int32_t usage, uint16_t keyReference, size_t index) {
    return tulnew<ACOSKey>(*this, usage, keyReference, static_cast<int32_t>(index));
}

std::unique_ptr<IKey> ACOSzrProfile::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                    size_t index) {
    if (keyType == CKK_EC) return tulnew<ACOSECKey>(*this, usage, keyReference, static_cast<int32_t>(index));
    return keyType == CKK_RSA ? MakeRSAKey(usage, keyReference, index) : nullptr;
}

uint16_t ACOSzrProfile::NewKeyReference(const ProfileDirectoryEntry& entry) const {
    // A key number is also a file id, so it must not be the number of any record either.
    std::set<uint16_t> used{kUserPin, kSoPin, entry.infoRecord};
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry known = GetDirectoryEntry(index);
        used.insert({known.infoRecord, known.valueRecord});
    }
    for (uint16_t number = kFirstKeyNumber; number != kNoKeyNumber; ++number) {
        if (!used.contains(number)) return number;
    }
    throw SmartcardException("No free key slot available.", "ACOSzrProfile::GetFreeKeyDF");
}

void ACOSzrProfile::SendKeyCommand(const Blob& command, std::string_view error, std::string_view where) {
    Require(GetCardAccess().SendAPDU(command), error, where);
}

size_t ACOSzrProfile::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                         size_t bits) {
    CheckRSASize(bits);
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyNumber) {
        GenerateOnCard(keyNumber, bits / 8, InstallHeader(kRSAInstallHeader, keyNumber, bits / 8),
                       "Write RSA Key Install Header failed", "ACOSzrProfile::GenerateKeyPair");
    });
}

size_t ACOSzrProfile::GenerateECKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                        size_t bits) {
    constexpr auto kWhere = "ACOSzrProfile::GenerateECCKeyPair";
    const auto size =
        std::find_if(std::begin(kECSizes), std::end(kECSizes), [&](const ECSize& row) { return bits >= row.minBits; });
    if (size == std::end(kECSizes)) throw SmartcardException("key size too small", kWhere);
    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyNumber) {
        Blob header = InstallHeader(kECInstallHeader, keyNumber, size->fieldBits / 8);
        header[kCurveByte] = size->curveByte;
        GenerateOnCard(keyNumber, size->fieldBits / 4, header, "Write ECC Key Install Header failed", kWhere);
    });
}

void ACOSzrProfile::GenerateOnCard(uint16_t keyNumber, size_t publicKeySize, const Blob& header,
                                   std::string_view headerError, std::string_view where) {
    try {
        os_.CreateEF(keyNumber, static_cast<uint16_t>(publicKeySize), false);
    } catch (const SmartcardException& error) {
        // Left by an attempt that the card refused; the card writes the key's EF anew.
        if (error.code() != sw::FileExists) throw;
    }
    SendKeyCommand(header, headerError, where);
    SendKeyCommand(KeyLink(keyNumber), "Write Key Link Public Key failed", where);
    SendKeyCommand(GenerateCommand(keyNumber), "Generate Keypair failed", where);
    CacheRecord(keyNumber, {});
}

size_t ACOSzrProfile::ImportRSAKeyPair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                       const Blob& modulus, const Blob& d, const Blob& e) {
    constexpr auto kWhere = "ACOSzrProfile::ImportRSAKeyPair";
    const size_t bits = Integer::FromOctetString(modulus).BitLength();
    if (bits < kRSABits) throw SmartcardException("key size too small", kWhere);
    if (bits > kRSABits) throw SmartcardException("key size too large", kWhere);
    if (Integer::FromOctetString(e) != Integer(0x10001)) throw SmartcardException("bad public exponent", kWhere);
    const Blob n = WithoutLeadingZero(modulus);
    const Blob exponent = WithoutLeadingZero(d);

    return StoreKeyPair(privateInfo, publicInfo, [&](uint16_t keyNumber) {
        CreateRecord(keyNumber, n, static_cast<uint16_t>(n.size()), false);
        ISCardAccess& card = GetCardAccess();
        const Blob header = InstallHeader(kRSAInstallHeader, keyNumber, n.size());
        Require(card.SendAPDU(header.slice(0, 4), header.slice(5, header.size() - 5)),
                "Write RSA Key Install Header failed", kWhere);
        Require(card.SendAPDU(hex2blob(kInstallData), KeyValueData(kPrivateExponent, keyNumber, exponent)),
                "Write RSA Key failed", kWhere);
        SendKeyCommand(KeyLink(keyNumber), "Write Key Link Public Key failed", kWhere);
        Require(card.SendAPDU(hex2blob(kInstallData), KeyValueData(kModulus, keyNumber, n)), "Write RSA Key failed",
                kWhere);
    });
}

Blob ACOSzrProfile::ReadPublicKeyObj(uint16_t keyReference) {
    const TransactionGuard transaction(GetCardAccess());
    return EncodeRSAPublicKeySequence(ReadRecord(keyReference), kPublicExponent);
}

Blob ACOSzrProfile::ReadECPublicPoint(uint16_t keyReference) {
    const TransactionGuard transaction(GetCardAccess());
    return Blob{0x04} + ReadRecord(keyReference);
}

size_t ACOSzrProfile::ImportSecretKey(const BlockCipherKeyInfoRecord& info, const Blob& value) {
    if (info.cipherName != "DES" && info.cipherName != "TripleDES") {
        throw SmartcardException("wrong algorithm id", "ACOSzrProfile::ImportSecretKey");
    }
    return StoreSecretKey(info, [&](uint16_t valueRecord) {
        CreateRecord(valueRecord, value, static_cast<uint16_t>(value.size()), true);
    });
}

std::unique_ptr<IBlockCipher> ACOSzrProfile::HostCipher(uint16_t keyReference, std::string_view where) {
    // The directory, not the key list, so that a key stored since loading is found too.
    const std::vector<size_t> keys = FindEntries(Type::SecretKey);
    const auto index = std::find_if(keys.begin(), keys.end(),
                                    [&](size_t key) { return GetDirectoryEntry(key).valueRecord == keyReference; });
    if (keyReference == kNoRecord || index == keys.end()) throw SmartcardException("wrong key ID", where);

    const BlockCipherKeyInfoRecord info = ReadBlockCipherKeyInfo(*index);
    Blob key = ReadRecord(keyReference);
    if (key.size() > info.keyLength) key.resize(info.keyLength);
    std::unique_ptr<IBlockCipher> cipher = BlockCipherReg::CreateBlockCipher(info.cipherName);
    cipher->Import(key);
    Wipe(key.data(), key.size());
    return cipher;
}

Blob ACOSzrProfile::Encrypt(uint16_t keyReference, const Blob& data) {
    return CipherOneBlock(keyReference, data, true);
}

Blob ACOSzrProfile::Decrypt(uint16_t keyReference, const Blob& data) {
    return CipherOneBlock(keyReference, data, false);
}

Blob ACOSzrProfile::CipherOneBlock(uint16_t keyReference, const Blob& data, bool encrypt) {
    const std::string where = encrypt ? "ACOSzrProfile::Encrypt" : "ACOSzrProfile::Decrypt";
    const std::unique_ptr<IBlockCipher> cipher = HostCipher(keyReference, where);
    Blob block(cipher->GetBlockSize());
    if (data.size() < block.size()) throw SmartcardException("wrong data length", where);
    encrypt ? cipher->Encrypt(data.data(), block.data()) : cipher->Decrypt(data.data(), block.data());
    return block;
}

void ACOSzrProfile::DeleteRecord(uint16_t number) {
    // The card deletes no file: the record stays, and the entry that names it keeps it from reuse.
    CacheRecord(number, {});
}

void ACOSzrProfile::DeleteObj(size_t index) {
    const Guard guard(*this);
    const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
    if (entry.type == Type::Free || entry.type == Type::TokenInfo || entry.type == Type::FailedWrite) return;
    RequireUnchanged(index);
    SelectRecordFile();
    ProfileDirectoryEntry marker = entry;
    marker.type = Type::FailedWrite;
    SetDirectoryEntry(index, marker);
    if (entry.type == Type::PrivateKey || entry.type == Type::SecretKey) RemoveKey(index);
    if (entry.type == Type::Certificate) RemoveCertificate(index);
}

std::unique_ptr<IKey> ACOSKey::Clone() const {
    return tulnew<ACOSKey>(*this);
}

void ACOSKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kWhere = "ACOSKey::ManageSecurityEnvironment";
    Blob command;
    if (usage == key_usage::Sign) command = hex2blob("002241A4068401FF800101");
    if (usage == key_usage::Decrypt) command = hex2blob("002281b8038401FF");
    if (command.empty()) throw SmartcardException("usage not supported", kWhere);
    command[kKeyNumberByte] = static_cast<uint8_t>(keyNumber_);
    Require(GetProfile().GetCardAccess().SendAPDU(command), "MSE failure", kWhere);
}

ACOSECKey::ACOSECKey(ACOSzrProfile& profile, int32_t usage, uint16_t keyReference, int32_t index)
    : ECTokenKey("ACOSECKey", profile, usage, keyReference, index) {}

std::unique_ptr<IKey> ACOSECKey::Clone() const {
    return tulnew<ACOSECKey>(*this);
}

ACOSzrProfile& ACOSECKey::GetACOSProfile() const {
    return static_cast<ACOSzrProfile&>(GetProfile());
}

void ACOSECKey::ManageSecurityEnvironment(int32_t usage) {
    constexpr auto kWhere = "ACOSECKey::ManageSecurityEnvironment";
    if (usage != key_usage::Sign) throw SmartcardException("usage not supported", kWhere);
    Blob command = hex2blob("002281b6038401FF");
    command[kKeyNumberByte] = static_cast<uint8_t>(keyNumber_);
    Require(GetProfile().GetCardAccess().SendAPDU(command), "MSE failure", kWhere);
}

void ACOSECKey::Generate(IRNGAlg* /*generator*/) {
    GeneratePair(CKK_EC, "ACOSECKey::Generate");
}

IKey* ACOSECKey::GetPublicKey() const {
    if (publicKey_) return publicKey_.get();
    try {
        const Blob point = GetACOSProfile().ReadECPublicPoint(static_cast<uint16_t>(keyNumber_));
        const auto curve = std::find_if(std::begin(kPointCurves), std::end(kPointCurves),
                                        [&](const PointCurve& row) { return (point.size() - 1) * 4 == row.fieldBits; });
        if (curve == std::end(kPointCurves)) return nullptr;
        auto key = KeyReg::CreateKey("ECDSA");
        key->SetParam(KeyParam::CurveParameters, ECPGroup(curve->curve)->Export());
        key->SetParam(KeyParam::PublicKey, point);
        return KeepPublicKey(std::move(key));
    } catch (const Exception&) {
        return nullptr;
    }
}

Blob ACOSECKey::SignData(const Blob& hash) {
    return Perform(key_usage::Sign, [&] { return GetACOSProfile().GetACOS().ComputeDigitalSignatureHash(hash); });
}

bool DetectACOSzrProfile(ISCardOS& os) {
    return IsExactly<ACOS>(os) && os.GetTokenProfileType() == TokenProfileType::Corporate;
}

std::unique_ptr<SCardToken> CreateACOSzrProfile(ISCardOS& os) {
    return tulnew<ACOSzrProfile>(RequireCardOS<ACOS>(os, "ACOSzrProfile"));
}

bool DetectACOSklvdProfile(ISCardOS& os) {
    if (!IsExactly<ACOS>(os)) return false;
    try {
        os.SelectApp(hex2blob(ACOS::kKlvdApplication));
        return true;
    } catch (const Exception&) {
        return false;
    }
}

std::unique_ptr<SCardToken> CreateACOSklvdProfile(ISCardOS& os) {
    return tulnew<ACOSklvdProfile>(RequireCardOS<ACOS>(os, "ACOSklvdProfile"));
}

}  // namespace tul
