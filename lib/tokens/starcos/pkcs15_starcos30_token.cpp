#include "lib/tokens/starcos/pkcs15_starcos30_token.h"

#include <algorithm>
#include <set>

#include "lib/cards/apdu_builder.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/core/conversions.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/pkcs15/card_files.h"
#include "lib/pkcs15/model/fields.h"
#include "lib/pkcs15/pkcs15_block_cipher_key.h"
#include "lib/tokens/starcos/starcos_pins.h"
#include "lib/tokens/starcos/starcos_tokens.h"

namespace tul {
namespace {

using pkcs15::kFileIdSize;
using pkcs15::LastFileId;
using pkcs15::Tolerate;

constexpr auto kGenerateWhere = "PKCS15StarCOS30Token::GenerateKeyPair";
constexpr auto kImportWhere = "PKCS15StarCOS30Token::ImportRSAKeyPairCRT";
constexpr auto kDeleteKeyWhere = "PKCS15StarCOS30Token::DeleteKey";

constexpr auto kUpdateRecord = "00DCFF04";
using iso7816::kAppendRecord;
constexpr size_t kFreeMarkSize = 2;
constexpr uint8_t kLastCountedRecord = starcos30::kDirectoryRecords;

constexpr uint16_t kKeyDF = starcos30::kKeyDF.id;

Blob KeyPath(uint16_t fileId) {
    return short2blob(kKeyDF) + short2blob(fileId);
}

/// The key number of a path in the key DF, if it is that of a file of a pair.
std::optional<uint8_t> KeyNumberOf(const Blob& path) {
    if (path.size() != 2 * kFileIdSize || blob2short(path.slice(0, kFileIdSize)) != kKeyDF) return std::nullopt;
    const uint8_t number = path.back();
    const uint16_t file = blob2short(LastFileId(path));
    if (file != starcos30::PublicKeyFile(number) && file != starcos30::PrivateKeyFile(number)) return std::nullopt;
    return number;
}

/// The id by which EF_KEYD names a key's file: the second of a path of two, else the first.
uint16_t KeyFileIdOf(const Blob& path) {
    return blob2short(path.size() == 2 * kFileIdSize ? LastFileId(path) : path.slice(0, kFileIdSize));
}

bool IsFree(ByteView record) {
    return record.size() >= kFreeMarkSize && record[0] == 0x00 && record[1] == 0x00;
}

}  // namespace

bool DetectPKCS15StarCOS30Token(ISCardOS& os) {
    return starcos::HoldsProfile<StarCOS30>(os, TokenProfileType::PKCS15);
}

std::unique_ptr<SCardToken> CreatePKCS15StarCOS30Token(ISCardOS& os) {
    return starcos::CreateOn<PKCS15StarCOS30Token, StarCOS30>(os, "CreatePKCS15StarCOS30Token");
}

PKCS15StarCOS30Token::PKCS15StarCOS30Token(StarCOS30& os) : PKCS15RecordToken(os, kLayout) {
    const Guard guard(*this);
    GetCardOS().SelectApp(applicationId_);
    ReadPKCS15Structure();
}

void PKCS15StarCOS30Token::ResetSecurityState() {
    const Guard guard(*this);
    // Selecting files alone would leave the PINs verified.
    SCardToken::ResetSecurityState();
    GetCardOS().SelectFile(SelectType::MasterFile, "3f00");
    GetCardOS().SelectApp(applicationId_);
}

std::unique_ptr<IKey> PKCS15StarCOS30Token::NewKey(KeyKind kind) {
    const Lock lock(lock_);
    if (kind == KeyKind::Private) return tulnew<PKCS15StarCOS30TokenKey>(*this, PKCS15KeyInfo());
    if (kind == KeyKind::Secret) return tulnew<PKCS15BlockCipherKey>(*this, PKCS15SecretKeyInfo());
    return nullptr;
}

// The directories

uint8_t PKCS15StarCOS30Token::FirstFreeRecord() {
    uint8_t number = 1;
    for (; number <= kLastCountedRecord; ++number) {
        Blob record;
        // Like a missing record, one that can't be read ends the count.
        if (!Tolerate([&] { record = ReadDirectoryRecord(number); }) || record.empty() || IsFree(record)) break;
    }
    return number;
}

Blob PKCS15StarCOS30Token::ReadDirectoryRecord(uint8_t number) {
    return GetCardOS().ReadRecord(number);
}

Blob PKCS15StarCOS30Token::ObjectOfRecord(const Blob& record) const {
    return IsFree(record) ? Blob() : record;
}

void PKCS15StarCOS30Token::UpdateDirectoryRecord(uint8_t number, const Blob& record) {
    Blob header = hex2blob(kUpdateRecord);
    header[apdu::kP1] = number;
    Require(GetCardAccess().SendAPDU(header, record), "Update record failed", "PKCS15StarCOS30Token::UpdateRecord");
}

void PKCS15StarCOS30Token::AppendDirectoryRecord(uint8_t /*number*/, const Blob& record) {
    constexpr auto kWhere = "PKCS15StarCOS30Token::AppendRecord";
    Require(GetCardAccess().SendAPDU(hex2blob(kAppendRecord), record), kWhere, kWhere);
}

void PKCS15StarCOS30Token::UpdateBlockCipherKeyInfo(const Blob& path, const BlockCipherKeyInfoRecord& record) {
    constexpr auto kOperation = "UpdateBlockCipherKeyInfo";
    const Guard guard(*this);
    if (path.size() < 2 * kFileIdSize) {
        // Shorter than any path: the key reference of a listed key, as the module names one.
        const auto key = FindSecretKey(path);
        if (!key) Fail("Wrong path", kOperation);
        ChangeSecretKey(*key, record);
        return;
    }
    const auto key = sKDF_.FindByPath(path);
    if (!key) Fail("Data Object not found", kOperation);
    ChangeSecretKey(*key, record);
}

void PKCS15StarCOS30Token::DeleteEF(const Blob& fileId) {
    starcos30::DeleteFileWithStatus(GetCardAccess(), fileId);
}

Blob PKCS15StarCOS30Token::NewValuePath(DirectoryKind kind, bool /*isPrivate*/) {
    Blob df = short2blob(layout_.certificates.df);
    uint16_t first = kCertificateFileBase;
    if (kind == DirectoryKind::DODF) {
        if (!oDF_.GetEntry(kind).hasPath) Fail("No EF(DODF) path in ODF", "WriteData");
        // After the file of the last data object, in its DF.
        df = short2blob(layout_.data.df);
        first = kDataFileBase;
        if (const auto objects = dODF_.GetObjects(); !objects.empty()) {
            if (const Blob& last = objects.back()->valuePath(); last.size() >= 2 * kFileIdSize) {
                df = last.slice(last.size() - 2 * kFileIdSize, kFileIdSize);
                first = static_cast<uint16_t>(blob2short(LastFileId(last)) + 1);
                if (first == pkcs15::kNoFileId) first = 1;
            }
        }
    }
    SelectDirectory(GetODFentryPath(kind));
    const auto numbered = static_cast<uint16_t>(first + FirstFreeRecord());
    // The number may be that of a file that a failed write left, or of one that came before it.
    const Blob fileId = FindFreeFileId(df, numbered);
    if (fileId.empty()) Fail("no free file id", "FindFreeFileId");
    return df + fileId;
}

// PINs and keys

std::unique_ptr<ITokenPIN> PKCS15StarCOS30Token::MakePIN(const Blob& label, const PKCS15PinAttributes& pin,
                                                         size_t /*index*/) {
    if (pin.pinReference.size() < 2) return nullptr;
    const PinKind kind = AsText(label) == "SO-PIN" ? PinKind::SO : PinKind::User;
    return tulnew<StarCOS30PIN>(*this, kind, pin_flag::All, pin.pinReference[1], applicationId_);
}

std::unique_ptr<IKey> PKCS15StarCOS30Token::MakeTokenKey(const PKCS15PrivateKeyObject& object) {
    if (object.keyReference.empty()) return nullptr;
    PKCS15KeyInfo info = GetKeyInfo(object);
    info.reference = object.keyReference.front();
    return tulnew<PKCS15StarCOS30TokenKey>(*this, info);
}

void PKCS15StarCOS30Token::SelectKeyApplication() {
    GetCardOS().SelectApp(hex2blob(kKeyApplicationAid));
}

uint8_t PKCS15StarCOS30Token::NewKeyNumber() {
    RequireKeyDirectories();
    GetPuKDFPath();
    RequireUnchanged(DirectoryKind::PuKDF);
    // One number for both files: a pair whose numbers differ could not be told from its key number.
    std::set<uint8_t> used;
    for (const auto* directory : {&prKDF_, &puKDF_}) {
        for (const auto& key : directory->GetObjects()) {
            if (const auto number = KeyNumberOf(key->valuePath())) used.insert(*number);
            if (const auto reference = ReferenceByte(key->keyReference)) used.insert(*reference);
        }
    }
    for (unsigned number = 1; number <= UINT8_MAX; ++number) {
        if (!used.contains(static_cast<uint8_t>(number))) return static_cast<uint8_t>(number);
    }
    Fail("No free key slot available.", "NextFileId");
}

void PKCS15StarCOS30Token::WriteKeyFiles(uint8_t number, size_t modulusBytes, std::string_view where,
                                         const std::function<void(const starcos30::KeyFileCommands&)>& fill) {
    SelectKeyApplication();
    ISCardAccess& card = GetCardAccess();
    const starcos30::KeyFileCommands files =
        starcos30::KeyFileCreation(starcos30::PublicKeyFile(number), starcos30::PrivateKeyFile(number), modulusBytes,
                                   starcos30::PrivateKeyRuleOf(card, where), where);
    starcos30::WriteKeyFiles(
        card, files, [&] { fill(files); }, [&] { starcos30::FreeKeyDescription(card, number, where, where); });
}

void PKCS15StarCOS30Token::RegisterKeyPair(PKCS15KeyPair pair, uint8_t number) {
    const Blob publicPath = KeyPath(starcos30::PublicKeyFile(number));
    pair.publicKey.keyReference.clear();
    pair.publicKey.path().efidOrPath = publicPath;
    try {
        StoreKeyPair(pair);
    } catch (...) {
        // StoreKeyPair has erased the private key.
        Tolerate([&] { EraseValue(publicPath); });
        throw;
    }
}

void PKCS15StarCOS30Token::GenerateKeyPair(const AttributeList& privateAttributes,
                                           const AttributeList& publicAttributes, size_t bits) {
    const Guard guard(*this);
    starcos30::CheckKeySize(bits, kGenerateWhere);
    const size_t modulusBytes = bits / 8;
    const uint8_t number = NewKeyNumber();
    WriteKeyFiles(number, modulusBytes, kGenerateWhere, [&](const starcos30::KeyFileCommands& /*files*/) {
        ISCardAccess& card = GetCardAccess();
        // The card fills in the parts; the public exponent is 65537.
        starcos30::AppendKeyRecords(card, starcos30::GenerationRecords(), false, kGenerateWhere);
        starcos30::DescribeKey(card, {.number = number, .modulusBytes = modulusBytes},
                               {.select = "PKCS15StarCOS30Token::AllocateKeydRecord",
                                .append = "PKCS15StarCOS30Token::AllocateKeydRecord",
                                .read = kGenerateWhere,
                                .update = kGenerateWhere});
        starcos30::GenerateInKeyFiles(card, number, kGenerateWhere);
    });
    RegisterKeyPair(
        DescribeGeneratedKeyPair(NameOnly(privateAttributes), NameOnly(publicAttributes),
                                 {.keyReference = {number}, .path = KeyPath(starcos30::PrivateKeyFile(number))}, bits),
        number);
}

void PKCS15StarCOS30Token::ImportRSAKeyPairCRT(const AttributeList& privateAttributes,
                                               const AttributeList& publicAttributes, const Blob& p, const Blob& q,
                                               const Blob& d, const Blob& e) {
    const Guard guard(*this);
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    const Blob modulus = parts.UnsignedModulus();
    starcos30::PublicKeyFileContent(modulus, parts.publicExponent);  // Refuses a key that the files can't hold.
    const uint8_t number = NewKeyNumber();
    WriteKeyFiles(number, modulus.size(), kImportWhere, [&](const starcos30::KeyFileCommands& files) {
        starcos30::WriteImportedKey(GetCardOS(), files, parts);
        starcos30::DescribeKey(GetCardAccess(),
                               {.number = number,
                                .modulusBytes = 2 * parts.primeP.size(),
                                .exponentThree = parts.publicExponent == Blob{0x03},
                                .imported = true},
                               {.select = "PKCS15StarCOS30Token::AllocateKeydRecord",
                                .append = "PKCS15StarCOS30Token::AllocateKeydRecord",
                                .read = kImportWhere,
                                .update = kImportWhere});
    });
    RegisterKeyPair(
        DescribeImportedKeyPair(privateAttributes, publicAttributes,
                                {.keyReference = {number}, .path = KeyPath(starcos30::PrivateKeyFile(number))},
                                parts.modulusBits),
        number);
}

bool PKCS15StarCOS30Token::IsKeyPathListed(const PKCS15KeyObject& other,
                                           const std::function<bool(const Blob&)>& taken) const {
    const auto listedIn = [&](const auto& directory) {
        return std::ranges::any_of(directory.GetObjects(),
                                   [&](const auto& key) { return key.get() != &other && taken(key->valuePath()); });
    };
    return listedIn(prKDF_) || listedIn(puKDF_) || listedIn(sKDF_);
}

bool PKCS15StarCOS30Token::IsKeyNumberListed(const PKCS15KeyObject& other, uint8_t number) const {
    return IsKeyPathListed(other, [&](const Blob& path) { return KeyNumberOf(path) == number; });
}

bool PKCS15StarCOS30Token::IsKeyFileListed(const PKCS15KeyObject& other, uint16_t keyFile) const {
    return IsKeyPathListed(
        other, [&](const Blob& path) { return KeyNumberOf(path) && blob2short(LastFileId(path)) == keyFile; });
}

bool PKCS15StarCOS30Token::IsKeyFileNamed(const PKCS15KeyObject& other, uint16_t keyFile) const {
    return IsKeyPathListed(
        other, [&](const Blob& path) { return path.size() >= kFileIdSize && KeyFileIdOf(path) == keyFile; });
}

void PKCS15StarCOS30Token::EraseKey(const PKCS15KeyObject& key) {
    if (dynamic_cast<const PKCS15SecretKeyObject*>(&key)) {
        // Another program's, since the token keeps none: its EF, which lies in a DF of the application. A longer path
        // names the EF at its end, below the application or, from 3F00, below the MF, as for every key. Taken as a DF
        // and an EF, its first four bytes would name a DF in a DF, or nothing, and leave the key's file unlisted.
        if (key.valuePath().size() < 2 * kFileIdSize) Fail("Wrong path", "DeleteAll");
        return EraseValue(key.valuePath());
    }
    const std::optional<uint8_t> number = KeyNumberOf(key.valuePath());
    if (!number) return EraseKeyElsewhere(key, false);
    EraseValue(key.valuePath());
    const auto* listed = dynamic_cast<const PKCS15PrivateKeyObject*>(&key);
    if (listed && !IsKeyNumberListed(*listed, *number)) {
        EraseValue(KeyPath(starcos30::PublicKeyFile(*number)));
    }
    // Only the private half frees the record: the pair's number stays in use while its private key does.
    SelectKeyApplication();
    starcos30::FreeKeyDescription(GetCardAccess(), *number, kDeleteKeyWhere, kDeleteKeyWhere);
}

void PKCS15StarCOS30Token::EraseKeyElsewhere(const PKCS15KeyObject& key, bool isPublic) {
    const Blob& path = key.valuePath();
    if (path.size() < kFileIdSize) Fail("Wrong path", "DeleteKey");
    const uint16_t keyFile = KeyFileIdOf(path);
    // The record of a pair of the key DF that has a file of that id is its own.
    if (IsKeyFileListed(key, keyFile)) return EraseValue(path);
    const auto findDescription = [&] {
        SelectKeyApplication();
        return starcos30::FindKeyDescriptionOf(GetCardAccess(), keyFile, kDeleteKeyWhere);
    };
    const auto described = findDescription();
    // Another key that the record names still uses it: the last of them to go frees it. The card signs and deciphers
    // with a private key only while the public-key EF that its record names is there.
    const bool used =
        described && (IsKeyFileNamed(key, described->privateFile) || IsKeyFileNamed(key, described->publicFile));
    if (used && isPublic) return;
    EraseValue(path);
    if (!described || used) return;
    // The public half whose object went first stayed for this key, in its DF: now nothing names it. It goes before
    // the record that names it, so that a deletion run again after a failure of the card finds it still.
    const Blob publicPath = path.slice(0, path.size() - kFileIdSize) + short2blob(described->publicFile);
    if (described->publicFile != keyFile && !cDF_.FindByPath(publicPath) && !dODF_.FindByPath(publicPath)) {
        // What the card answers leaves a file that only takes its room; a failure of the card or reader is told.
        pkcs15::TolerateAnswers([&] { EraseValue(publicPath); });
    }
    // The erasures have left EF_KEYD.
    if (const auto freed = findDescription()) starcos30::FreeKeyDescriptionAt(GetCardAccess(), *freed, kDeleteKeyWhere);
}

void PKCS15StarCOS30Token::DeletePuKeyEntry(const PKCS15PrivateKeyObject& entry) {
    const Guard guard(*this);
    const auto key = puKDF_.FindEntry(&entry);
    if (!key) Fail("Key iD not found", "DeletePuKey");
    RequireUnchanged(DirectoryKind::PuKDF);
    // The card signs and deciphers only with both files of a pair and its EF_KEYD record: while the private key is
    // listed, its deletion takes them.
    if (const std::optional<uint8_t> number = KeyNumberOf(key->valuePath())) {
        if (!IsKeyNumberListed(*key, *number)) EraseValue(key->valuePath());
    } else if (key->valuePath().size() >= kFileIdSize && !prKDF_.FindByID(key->iD)) {
        // Another program's, at a path outside the pairs; one that the object holds itself has no file.
        EraseKeyElsewhere(*key, true);
    }
    RemoveFromDirectory(DirectoryKind::PuKDF, *key);
}

Blob PKCS15StarCOS30Token::ReadPublicKey(uint16_t fileId) {
    const Guard guard(*this);
    SelectKeyApplication();
    return starcos30::ParsePublicKeyFile(GetCardOS().ReadBinary(fileId));
}

void PKCS15StarCOS30Token::DeleteAll() {
    const Guard guard(*this);
    PKCS15Token::DeleteAll();
    SelectPKCS15Application();
    SelectKeyApplication();
    starcos30::ResetKeyDescriptions(GetCardAccess(), "PKCS15StarCOS30Token::DeleteAll",
                                    "PKCS15StarCOS30Token::DeleteAll");
}

// The key

std::unique_ptr<IKey> PKCS15StarCOS30TokenKey::Clone() const {
    return tulnew<PKCS15StarCOS30TokenKey>(*this);
}

void PKCS15StarCOS30TokenKey::ManageSecurityEnvironment(int32_t /*usage*/) {
    GetCardOS().SelectApp(hex2blob(PKCS15StarCOS30Token::kKeyApplicationAid));
    starcos30::SetPrivateKeyEnvironment(token_.GetCardAccess(), GetReferenceByte(),
                                        "StarCOS30::ManageSecurityEnvironment");
}

std::unique_ptr<IKey> PKCS15StarCOS30TokenKey::ReadPublicKey() const {
    auto* token = dynamic_cast<PKCS15StarCOS30Token*>(&GetToken());
    if (!token) return nullptr;
    for (size_t i = 0; i < token->GetPKCS15PuKeyObjCount(); ++i) {
        const auto object = token->GetPKCS15PuKeyObj(i);
        if (object->iD != GetKeyID()) continue;
        const Blob& path = object->valuePath();
        if (path.size() < kFileIdSize) return nullptr;
        return DecodePublicKey(token->ReadPublicKey(KeyFileIdOf(path)));
    }
    return nullptr;
}

bool PKCS15StarCOS30TokenKey::IsOfFamily(const PKCS15Token& token) const {
    return dynamic_cast<const PKCS15StarCOS30Token*>(&token) != nullptr;
}

}  // namespace tul
