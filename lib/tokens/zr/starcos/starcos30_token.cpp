/*
 * Runs the profile on a card where each RSA key is a public-key file, a private-key file and a key
 * description that share one number. That number is the low byte of the file ids, so numbers are
 * handed out by low byte across records and keys alike. Generation and import prepare their
 * content, then go through StorePair to InstallKey, which creates the files and has a callback
 * fill them. Deleting a private key undoes this, but spares a public-key file that an entry still
 * names. The constructor settles the card version, the directory and the PIN references before it
 * loads the keys.
 */
#include "lib/tokens/zr/starcos/starcos30_token.h"

#include <set>

#include "lib/cards/device_failure.h"
#include "lib/cards/encoding/rsa_key_parts.h"
#include "lib/core/conversions.h"
#include "lib/os/sized_read.h"
#include "lib/os/starcos/starcos30_key_files.h"
#include "lib/os/starcos/starcos30_layout.h"
#include "lib/tokens/starcos/starcos_pins.h"
#include "lib/tokens/starcos/starcos_tokens.h"

namespace tul {
namespace {

using Type = ProfileObjectType;

constexpr uint8_t kGlobalUserPin = 0x81;
constexpr uint8_t kGlobalSoPin = 0x82;
constexpr uint8_t kLocalUserPin = starcos30::kUserPin;
constexpr uint8_t kLocalSoPin = starcos30::kSOPin;

// Info and value records share one base, so two of them with the same low byte would be the same
// file.
constexpr uint16_t kInfoRecords = starcos30::kZrRecordFiles;
constexpr uint16_t kValueRecords = starcos30::kZrRecordFiles;
// Serves both as the mask and as the highest number a file can have.
constexpr uint16_t kLowByte = 0x00FF;
constexpr uint16_t kFirstNumber = starcos30::kZrFirstRecordNumber;

constexpr uint16_t kVersionFile = 0x0005;
constexpr size_t kVersionAt = 13;
constexpr uint8_t kVersionE = 'E';

constexpr auto kNotSupported = "function not supported.";
constexpr auto kNoECKeys = "function not supported";
constexpr auto kGenerateWhere = "PKCS15StarCOS30Token::GenerateKeyPair";
constexpr auto kImportWhere = "StarCOS30Token::ImportRSAKeyPair";
constexpr auto kDeleteKeyWhere = "StarCOS30Token::DeleteKey";

// The key files: a public-key EF, of this size for a generated key, and a private-key EF of six records of a fixed
// size, which the card gives their room.
constexpr uint16_t kGeneratedPublicKeyFileSize = 0x010B;
constexpr uint8_t kGeneratedRecordSize = starcos30::kPrivateKeyRecordSize;
constexpr uint8_t kImportedRecordSize = 0xFF;
/// What the public-key EF holds before the card generates the key, and its size for an imported one.
constexpr uint16_t kShortPublicKeyFile = 254;
constexpr uint16_t kLongPublicKeyFile = 1024;
/// The most that one UPDATE BINARY writes into a public-key EF.
constexpr size_t kPublicKeyPiece = 254;

Blob Aid() {
    return hex2blob(starcos30::kZrApplication.aid);
}

// Ids that differ in the high byte alone give the same result: 0x0107 and 0x0207 both give 07.
uint8_t LowByte(uint16_t number) {
    return static_cast<uint8_t>(number & kLowByte);
}

constexpr starcos30::KeyDescriptionPlaces kDescriptionPlaces{.select = kDeleteKeyWhere,
                                                             .append = "StarCOS30Token::GenerateRSAKeyPair",
                                                             .read = "PKCS15StarCOS30Token::ReadRecord",
                                                             .update = "PKCS15StarCOS30Token::DeleteKey"};

}  // namespace

bool DetectStarCOS30Token(ISCardOS& os) {
    return starcos::SelectsApplication<StarCOS30>(os, starcos30::kZrApplication.aid);
}

std::unique_ptr<SCardToken> CreateStarCOS30Token(ISCardOS& os) {
    return starcos::CreateOn<StarCOS30Token, StarCOS30>(os, "StarCOS30Token");
}

StarCOS30Token::StarCOS30Token(StarCOS30& os) : zrProfile(os), os_(os) {
    const Guard guard(*this);
    // The result is dropped; the call fills versionE_ now, because asking moves the selection to
    // the master file. Later calls answer from memory and leave the application selected.
    IsVersionE();
    SelectRecordFile();
    ReadDirectory();
    // The installers of other programs gave the application global PINs; ours gives it local ones. A PIN that another
    // program has verified tells no tries, but is there.
    const auto reference = [&](uint8_t global, uint8_t local) {
        // The local PIN is taken only if it exists and the global one does not. With both or
        // neither on the card the global reference is used.
        return !os_.HasPin(global) && os_.HasPin(local) ? local : global;
    };
    const uint8_t userPin = reference(kGlobalUserPin, kLocalUserPin);
    const uint8_t soPin = reference(kGlobalSoPin, kLocalSoPin);
    // Both PINs keep to the user PIN's limits in the token information.
    SizeRange limits;
    try {
        const TokenInfoRecord info = ReadTokenInfo();
        limits = {info.userPinMinLength, info.userPinMaxLength};
    } catch (const Exception& error) {
        // Without a readable token information the PINs take the card's limits; a failing card says nothing of it.
        if (IsDeviceFailure(error)) throw;
    }
    // The limits stay at their defaults if the token information could not be read.
    AddPins<StarCOS30PIN>(userPin, soPin, Aid(), limits);
    LoadKeys();
}

void StarCOS30Token::SelectRecordFile() {
    os_.SelectApp(Aid());
}

void StarCOS30Token::ResetSecurityState() {
    const Guard guard(*this);
    // Selecting files alone would leave the PINs verified.
    SCardToken::ResetSecurityState();
    // Ends with the application selected, as the constructor leaves it.
    os_.SelectFile(SelectType::MasterFile, "3f00");
    SelectRecordFile();
}

std::unique_ptr<IKey> StarCOS30Token::NewKey(KeyKind /*kind*/) {
    const Lock lock(lock_);
    return tulnew<StarCOS30Key>(*this);
}

bool StarCOS30Token::IsVersionE() {
    // A negative value means the card has not been asked yet; 0 and 1 are the remembered answers.
    if (versionE_ >= 0) return versionE_ == 1;
    const Guard guard(*this);
    // A card without the version file, or one that refuses to give it, is no card of version E. One that fails says
    // nothing of its version: the failure is thrown, and the next question asks the card again.
    versionE_ = ReadOr(
        [&] {
            // This leaves the master file selected, so whoever asks first has to select the
            // application again.
            os_.SelectFile(SelectType::MasterFile, "3f00");
            const Blob version = os_.ReadBinary(kVersionFile);
            // The letter is the fourteenth byte, so a file of 13 bytes or fewer counts as another
            // version.
            return version.size() > kVersionAt && version[kVersionAt] == kVersionE ? 1 : 0;
        },
        [] { return 0; });
    return versionE_ == 1;
}

std::unique_ptr<IKey> StarCOS30Token::MakeProfileKey(uint32_t keyType, int32_t usage, uint16_t keyReference,
                                                     size_t index) {
    // Other key types yield a null pointer and no exception.
    if (keyType != CKK_RSA) return nullptr;
    return tulnew<StarCOS30Key>(*this, usage, keyReference, static_cast<int32_t>(index));
}

// Returns a bare number from 00 to FF, to which MakeDirectoryEntry adds the base of the file's
// kind. It goes one above the highest number in use, so a gap left by a deleted object is not
// filled until FF is taken.
uint16_t StarCOS30Token::GetFreeKeyDF(uint16_t exclude) const {
    // Low bytes are compared, not whole ids, because a key file and a record with the same number
    // would otherwise both seem free. The directory's own number is in the set, so it is never
    // empty.
    std::set<uint8_t> used{LowByte(exclude), LowByte(kDirectoryRecord)};
    for (size_t index = 0; index < kEntryCount; ++index) {
        const ProfileDirectoryEntry entry = GetDirectoryEntry(index);
        // Entries marked FailedWrite are not skipped: files may be left under their numbers.
        if (entry.type == Type::Free) continue;
        used.insert(LowByte(entry.infoRecord));
        used.insert(LowByte(entry.valueRecord));
    }
    // A set is sorted, so its last element is the highest number: if that is 05, the result is 06,
    // even when 03 is free.
    if (*used.rbegin() < kLowByte) return static_cast<uint16_t>(*used.rbegin() + 1);
    // Past FF the next number would be the key file of another kind.
    for (uint16_t number = kFirstNumber; number < kLowByte; ++number) {
        if (!used.contains(static_cast<uint8_t>(number))) return number;
    }
    throw SmartcardException("No free key slot available.", "zrProfile::GetFreeKeyDF");
}

ProfileDirectoryEntry StarCOS30Token::MakeDirectoryEntry(Type type, bool isPrivate, size_t /*infoSize*/,
                                                         size_t /*valueSize*/) const {
    if (type == Type::Free || type > Type::SecretKey) return {.type = type};
    // If 05 is the highest number in use, the info record gets 06 and the value 07, as the second
    // search is told of the first one's result.
    const auto info = static_cast<uint16_t>(kInfoRecords + GetFreeKeyDF(kNoRecord));
    uint16_t value = kNoRecord;
    switch (type) {
        case Type::PrivateKey:
            // For keys the value record is the id of a key file, made from the number alone.
            value = starcos30::PrivateKeyFile(LowByte(GetFreeKeyDF(info)));
            break;
        case Type::PublicKey:
            value = starcos30::PublicKeyFile(LowByte(GetFreeKeyDF(info)));
            break;
        case Type::Certificate:
        case Type::Data:
        case Type::SecretKey:
            value = static_cast<uint16_t>(kValueRecords + GetFreeKeyDF(info));
            break;
        // Containers and token information have no value record and keep kNoRecord.
        default:
            break;
    }
    return {type, isPrivate, info, value};
}

// Turns a private-key file into the public-key file of the same number. Any other reference comes
// back unchanged, so a public key can be passed as well.
uint16_t StarCOS30Token::PublicKeyRecordOf(uint16_t keyReference) const {
    const uint8_t number = LowByte(keyReference);
    return keyReference == starcos30::PrivateKeyFile(number) ? starcos30::PublicKeyFile(number) : keyReference;
}

// Builds the commands for both files and hands them to WriteKeyFiles with three actions: fill the
// private-key file, free the key description, and write the public-key content. Generation and
// import differ only in the content, the record size and the filler they pass.
void StarCOS30Token::InstallKey(uint16_t keyReference, const PublicKeyContent& publicKey, uint8_t privateRecordSize,
                                std::string_view where, const KeyFiller& fill) {
    const uint8_t number = LowByte(keyReference);
    // Without a size the file gets 267 bytes, room for more than the 254 zero bytes that
    // generation writes at first.
    const uint16_t publicFileSize = publicKey.fileSize.value_or(kGeneratedPublicKeyFileSize);
    ISCardAccess& card = GetCardAccess();
    starcos30::WriteKeyFiles(
        card,
        {.publicFile = starcos30::PublicKeyFile(number),
         .privateFile = starcos30::PrivateKeyFile(number),
         .publicKey = starcos30::CreateTransparentEFCommand(starcos30::PublicKeyFile(number), publicFileSize,
                                                            starcos30::kPublicRule),
         .privateKey = starcos30::CreateRecordFileCommand({.id = starcos30::PrivateKeyFile(number),
                                                           .recordSize = privateRecordSize,
                                                           .records = starcos30::kPrivateKeyRecords,
                                                           .size = std::nullopt,
                                                           .rule = starcos30::PrivateKeyRuleOf(card, where),
                                                           .descriptor = starcos30::kFixedRecords}),
         .where = where},
        [&] { fill(card, number); }, [&] { starcos30::FreeKeyDescription(card, number, where, where); },
        [&] { UpdateBySize(card, 0, publicKey.content, kPublicKeyPiece, publicKey.failure, where); });
}

size_t StarCOS30Token::StorePair(const PrivateKeyInfoRecord& privateInfo, const PublicKeyInfoRecord& publicInfo,
                                 const KeyInstaller& install) {
    // One guard spans the records, the key files and the directory entries of the pair.
    const Guard guard(*this);
    return StoreKeyPair(privateInfo, publicInfo, install);
}

size_t StarCOS30Token::GenerateRSAKeyPair(const PrivateKeyInfoRecord& privateInfo,
                                          const PublicKeyInfoRecord& publicInfo, size_t bits) {
    // Refused here, before any record or file exists, so a wrong size leaves nothing to clean up.
    starcos30::CheckKeySize(bits, "StarCOS30Token::GenerateKeyPair");
    return StorePair(privateInfo, publicInfo, [&](uint16_t keyReference) {
        InstallKey(keyReference,
                   {.content = Blob(kShortPublicKeyFile, 0x00), .fileSize = std::nullopt, .failure = "Create PuK RSA"},
                   kGeneratedRecordSize, kGenerateWhere, [&](ISCardAccess& card, uint8_t number) {
                       // The card fills in the parts; the public exponent is 65537.
                       starcos30::AppendKeyRecords(card, starcos30::GenerationRecords(kGeneratedRecordSize), false,
                                                   kGenerateWhere);
                       // The length is given in bytes: 2048 bits become 256.
                       starcos30::DescribeKey(card, {.number = number, .modulusBytes = bits / 8}, kDescriptionPlaces);
                       // The generation comes last, when the records and the description that it
                       // relies on are in place.
                       starcos30::GenerateInKeyFiles(card, number, kGenerateWhere);
                   });
    });
}

size_t StarCOS30Token::ImportRSAKeyPairCRT(const PrivateKeyInfoRecord& privateInfo,
                                           const PublicKeyInfoRecord& publicInfo, const Blob& p, const Blob& q,
                                           const Blob& d, const Blob& e) {
    // All parts, the file content and the records are worked out before StorePair, so numbers that
    // don't form a key fail before anything is stored.
    const RSAKeyParts parts = ComputeRSACRTParams(p, q, d, e);
    const Blob modulus = parts.UnsignedModulus();
    // A modulus of 2048 bits has 256 bytes and takes the long file; one of 1024 bits has 128 and
    // takes the short one.
    const uint16_t fileSize = modulus.size() > UINT8_MAX ? kLongPublicKeyFile : kShortPublicKeyFile;
    // The rest of the EF is zero. A modulus of 244 to 255 bytes leaves no room in the short EF for the exponent: the
    // card refuses the write past its end, and the key is not kept.
    Blob content = starcos30::PublicKeyFileContent(modulus, parts.publicExponent);
    // Shorter content is padded to the full file; longer content is left as it is, not cut.
    if (content.size() < fileSize) content.resize(fileSize, 0x00);
    const std::vector<Blob> records = starcos30::PrivateKeyRecords(parts, kImportedRecordSize);
    return StorePair(privateInfo, publicInfo, [&](uint16_t keyReference) {
        InstallKey(keyReference, {.content = content, .fileSize = fileSize, .failure = "Append Record 1"},
                   kImportedRecordSize, kImportWhere, [&](ISCardAccess& card, uint8_t number) {
                       starcos30::AppendKeyRecords(card, records, true, kImportWhere);
                       // The modulus length is taken as twice that of p, so a p of 128 bytes gives
                       // 256. The exponent counts as three only when it is the single byte 03.
                       starcos30::DescribeKey(card,
                                              {.number = number,
                                               .modulusBytes = 2 * parts.primeP.size(),
                                               .exponentThree = parts.publicExponent == Blob{0x03},
                                               .imported = true},
                                              {.select = kDeleteKeyWhere,
                                               .append = "StarCOS30Token::GenerateRSAKeyPair",
                                               .read = "StarCOS30Token::ReadRecord",
                                               .update = kDeleteKeyWhere});
                   });
    });
}

Blob StarCOS30Token::ReadPublicKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    // Accepts the reference of either half of a pair. The file comes through ReadRecord, so a
    // second call can be answered from the cache.
    return starcos30::ParsePublicKeyFile(ReadRecord(PublicKeyRecordOf(keyReference)));
}

size_t StarCOS30Token::GenerateECKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                         const PublicKeyInfoRecord& /*publicInfo*/, size_t /*bits*/) {
    throw SmartcardException(kNoECKeys, "StarCOS30Token::GenerateECKeyPair");
}

// The private-key records are built from the primes, which this form does not receive;
// ImportRSAKeyPairCRT is the import that does.
size_t StarCOS30Token::ImportRSAKeyPair(const PrivateKeyInfoRecord& /*privateInfo*/,
                                        const PublicKeyInfoRecord& /*publicInfo*/, const Blob& /*modulus*/,
                                        const Blob& /*d*/, const Blob& /*e*/) {
    throw SmartcardException(kNotSupported, kImportWhere);
}

size_t StarCOS30Token::ImportSecretKey(const BlockCipherKeyInfoRecord& /*info*/, const Blob& /*value*/) {
    throw SmartcardException(kNotSupported, "StarCOS30Token::ImportSecretKey");
}

Blob StarCOS30Token::Encrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    throw SmartcardException(kNotSupported, "StarCOS30Token::Encrypt");
}

Blob StarCOS30Token::Decrypt(uint16_t /*keyReference*/, const Blob& /*data*/) {
    throw SmartcardException(kNotSupported, "StarCOS30Token::Decrypt");
}

void StarCOS30Token::DeleteRecord(uint16_t number) {
    if (number == kNoRecord) return;
    const Guard guard(*this);
    // Dropped before the command, so that content of a file the card may have removed is not
    // returned later.
    CacheRecord(number, {});
    starcos30::DeleteFile(GetCardAccess(), number, "StarCOS30Token::DeleteEF");
}

void StarCOS30Token::DeletePrivateKeyObj(uint16_t keyReference) {
    const Guard guard(*this);
    // The private-key file goes first, then the public-key file if no entry needs it, and the
    // description last.
    DeleteRecord(keyReference);
    // The card uses a private key only with its public-key EF, which goes when the public key's entry does.
    const uint16_t publicKey = PublicKeyRecordOf(keyReference);
    const auto names = [&](size_t index) { return GetDirectoryEntry(index).valueRecord == publicKey; };
    const std::vector<size_t> publicKeys = FindEntries(Type::PublicKey);
    // While a public-key entry names the file, that key must stay readable. Once none does, no
    // later deletion of an entry would reach the file, so it goes here. A reference that is not a
    // private-key file maps to itself and has no second file to remove.
    if (publicKey != keyReference && std::none_of(publicKeys.begin(), publicKeys.end(), names)) {
        DeleteRecord(publicKey);
    }
    // The description is found by the number that it shares with the files.
    starcos30::FreeKeyDescription(GetCardAccess(), LowByte(keyReference), kDeleteKeyWhere, kDeleteKeyWhere);
}

void StarCOS30Token::DeleteAll() {
    const Guard guard(*this);
    zrProfile::DeleteAll();
    // Selected again instead of relying on the file that the base class has left current.
    SelectRecordFile();
    starcos30::ResetKeyDescriptions(GetCardAccess(), "StarCOS30Token::DeleteAll", "StarCOS30::DeleteAll");
}

std::unique_ptr<IKey> StarCOS30Key::Clone() const {
    return tulnew<StarCOS30Key>(*this);
}

void StarCOS30Key::ManageSecurityEnvironment(int32_t /*usage*/) {
    // The usage makes no difference: signing and deciphering get the same environment. The cast
    // keeps the low byte of the private-key file's id, which is the key's number.
    starcos30::SetPrivateKeyEnvironment(token_.GetCardAccess(), static_cast<uint8_t>(keyNumber_),
                                        "StarCOS30Key::ManageSecurityEnvironment");
}

}  // namespace tul
